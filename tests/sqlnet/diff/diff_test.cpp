// The differential test: per seed three random tables on a driver server
// with the SQLite driver, then random statements through the SQL-packet
// request and the query request, each answer compared with SQLite's answer
// to the same SQL on the same file. A disagreement prints its case, shrunk.
//
// ZELK_DIFF_SEEDS (number of seeds), ZELK_DIFF_FIRST (the first seed) and
// ZELK_DIFF_SECONDS (run further seeds until that many seconds have passed,
// scripts/soak) choose the run, in the first shard (the others skip); the
// default is the fixed seed set of CI, in shards of a few seconds each.
// ZELK_DIFF_LARGE=1 gives every seed large tables; ZELK_DIFF_NEST the
// percentage of correlated subqueries over nests of joins. A statement fails too when the server needs more CPU time than
// ZELK_DIFF_SLOW times SQLite's and more than ZELK_DIFF_SLOW_FLOOR seconds.
// A statement whose server time passes ZELK_DIFF_REPORT (10) times SQLite's
// and ZELK_DIFF_REPORT_FLOOR (0.01) seconds is reported with its seed and
// case, not failed. ZELK_DIFF_TRACE=1 prints the driver's statements after a failing case,
// ZELK_DIFF_PROBE runs one SQL statement on the first seed's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diff_model.h"
#include "diff_run.h"
#include "diff_shrink.h"

namespace {

using namespace zd;

// Statements per seed and road; every tenth seed has tables of about 150
// rows (sorts, groups and joins past the layer's row cache) and fewer.
constexpr int kPerSeed = 60;
constexpr int kPerLargeSeed = 12;
// ZELK_DIFF_LARGE=1: every seed has large tables.
bool LargeSeed(long seed) {
    const char* all = getenv("ZELK_DIFF_LARGE");
    return (all && *all == '1') || seed % 10 == 0;
}
// The fixed seed set of CI in shards, each a ctest test of a few seconds.
#ifdef NDEBUG
constexpr int kShards = 25, kShardSeeds = 20;
#else
constexpr int kShards = 20, kShardSeeds = 5;
#endif

// Shapes of known open faults, each with its name: a failing case of such a
// shape is counted apart and printed, not failed. Empty while every fault
// the test has found is mended.
const char* KnownOpenFault(const Case& c, Road road) {
    (void)c;
    (void)road;
    return nullptr;
}

long Env(const char* name, long fallback) {
    const char* v = getenv(name);
    return v && *v ? strtol(v, nullptr, 10) : fallback;
}
double EnvReal(const char* name, double fallback) {
    const char* v = getenv(name);
    return v && *v ? strtod(v, nullptr) : fallback;
}

// The time limit of a statement: a few times SQLite's time, and never
// below a floor that covers the round trips (a build with sanitizers runs
// the server many times slower than SQLite's own library).
#ifdef NDEBUG
constexpr double kSlowFactor = 4, kSlowFloor = 0.5;
#else
constexpr double kSlowFactor = 40, kSlowFloor = 5;
#endif
std::string TooSlow(double server, double sqlite) {
    double limit = std::max(EnvReal("ZELK_DIFF_SLOW", kSlowFactor) * sqlite, EnvReal("ZELK_DIFF_SLOW_FLOOR", kSlowFloor));
    if (server <= limit) return "";
    char text[160];
    snprintf(text, sizeof text, "too slow: the server took %.2f s of CPU time, SQLite %.2f s (the limit %.2f s)", server,
             sqlite, limit);
    return text;
}

// Every case may be replaced by a correlated subquery over a nest of joins,
// chosen by a stream of its own, so that the other cases of a seed stay as
// they were. ZELK_DIFF_NEST sets the percentage.
constexpr int kNestPercent = 4;

std::vector<std::pair<int, bool>> OrderOf(const Case& c, Road road) {
    std::vector<std::pair<int, bool>> keys;
    if (road == QUERY_ROAD) return c.query.orderBy;
    const Node* n = &c.tree;
    // hints and a prepare at the root keep the sort's order
    while ((n->kind == Node::PREPARE || n->kind == Node::HINTS) && !n->kids.empty()) n = &n->kids[0];
    if (n->kind == Node::SORT)
        for (const SortSpec& s : n->sort) keys.push_back({s.column, s.descending});
    return keys;
}

std::vector<ColType> TypesOf(const Case& c, Road road) {
    if (road == SQL_ROAD) return c.tree.cols;
    std::vector<ColType> out;
    for (const auto& t : QueryOutTypes(c.query, c.tables)) out.push_back(ColType{t.first == 6 ? S : t.first == 5 ? D : I, t.second});
    return out;
}

std::string SqlOf(const Case& c, Road road) {
    return road == SQL_ROAD ? TreeSql(c.tree, c.tables, c.params) : QuerySql(c.query, c.tables);
}

struct Outcome {
    std::string failure;  // "" when the answers agree
    Answer want, got;
    bool slow = false;  // the answers agree, the server was too slow
    double server = 0, sqlite = 0;  // CPU seconds of each side
};

// Past the report's ratio to SQLite and its floor: a slow shape to report.
bool Reported(const Outcome& o) {
    return o.server > EnvReal("ZELK_DIFF_REPORT", 10) * o.sqlite && o.server > EnvReal("ZELK_DIFF_REPORT_FLOOR", 0.01);
}

double ProcessSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Runner {
    Server& server;
    std::string loaded;  // the rows in the file, as text

    void Ensure(const Case& c) {
        std::string text;
        for (const Table& t : c.tables) text += TableText(t);
        if (text == loaded) return;
        server.Load(c.tables);
        loaded = text;
    }
    Outcome Run(const Case& c, Road road) {
        Ensure(c);
        Outcome o;
        std::vector<ColType> types = TypesOf(c, road);
        double start = ProcessSeconds();
        o.want = server.Reference(SqlOf(c, road), types);
        double sqlite = ProcessSeconds() - start;
        start = server.CpuSeconds();
        o.got = road == SQL_ROAD ? server.Tree(c) : server.Query(c);
        double took = server.CpuSeconds() - start;
        o.server = took;
        o.sqlite = sqlite;
        o.failure = Compare(o.want, o.got, OrderOf(c, road), types);
        if (o.failure.empty() && !o.got.crashed) {
            o.failure = TooSlow(took, sqlite);
            o.slow = !o.failure.empty();
        }
        return o;
    }
};

std::string CaseText(const Case& c, Road road, const Outcome& o) {
    std::string s;
    for (const Table& t : c.tables) s += TableText(t);
    if (road == SQL_ROAD) s += "tree:\n" + TreeText(c.tree, c.params);
    else s += "query:\n" + QueryText(c.query, c.tables);
    s += "SQL: " + SqlOf(c, road) + "\n";
    s += "SQLite:\n" + AnswerText(o.want) + "the server:\n" + AnswerText(o.got);
    return s;
}

struct Counts {
    long run = 0, failed = 0, known = 0, errors = 0;  // errors: agreed error answers
    long reported = 0;  // agreed, but past the report's ratio to SQLite
};

}  // namespace

// Seeds from first on, so many of them or (seconds > 0) until that many
// seconds have passed.
static void RunSeeds(long first, long seeds, long seconds) {
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    };
    Counts counts[2];
    int printed = 0;
    long seed = first;
    for (long n = 0; seconds > 0 ? elapsed() < seconds : n < seeds; n++, seed++) {
        const Counts before[2] = {counts[0], counts[1]};
        const auto seed_start = std::chrono::steady_clock::now();
        Random r(static_cast<uint64_t>(seed));
        const bool large = LargeSeed(seed);
        std::vector<Table> tables = MakeTables(r, large);
        Server server(tables);
        ASSERT_TRUE(server.ok()) << "seed " << seed << ": " << server.failure();
        Runner run{server, ""};
        if (const char* probe = getenv("ZELK_DIFF_PROBE")) {
            // SQL of one's own on the first seed's file (a look at a case)
            printf("%s", AnswerText(server.Reference(probe, {})).c_str());
            return;
        }
        for (int i = 0; i < (large ? kPerLargeSeed : kPerSeed); i++) {
            Case c;
            c.tables = tables;
            c.tree = MakeTree(r, tables, c.params);
            Random shape(static_cast<uint64_t>(seed) * 1000003u + static_cast<uint64_t>(i));
            if (shape.Chance(static_cast<int>(Env("ZELK_DIFF_NEST", kNestPercent)))) c.tree = MakeCorrelatedNest(shape, tables, c.params);
            // row limits: fetches of a few rows each, continued to the end
            if (r.Chance(15)) c.fetch = large ? 97 : 1 + r.Int(4);
            c.query = MakeQuery(r, tables);
            for (Road road : {SQL_ROAD, QUERY_ROAD}) {
                Counts& k = counts[road];
                k.run++;
                Outcome o = run.Run(c, road);
                if (o.failure.empty()) {
                    k.errors += o.want.error;
                    if (Reported(o)) {
                        k.reported++;
                        printf("slow: %s, seed %ld, case %d: the server %.1f ms of CPU time, SQLite %.1f ms (%.0fx)\n%s",
                               road == SQL_ROAD ? "SQL road" : "query road", seed, i, o.server * 1e3, o.sqlite * 1e3,
                               o.sqlite > 0 ? o.server / o.sqlite : 0.0,
                               (road == SQL_ROAD ? TreeText(c.tree, c.params) : QueryText(c.query, c.tables)).c_str());
                        fflush(stdout);
                    }
                    continue;
                }
                if (const char* known = KnownOpenFault(c, road)) {
                    k.known++;
                    // a soak counts them in its line per seed
                    if (seconds == 0) printf("known open fault \"%s\" (seed %ld, case %d)\n", known, seed, i);
                    continue;
                }
                k.failed++;
                if (printed >= Env("ZELK_DIFF_SHOW", 6)) continue;
                printed++;
                if (o.slow) {
                    // a smaller case is no clearer, and each try takes the time again
                    ADD_FAILURE() << (road == SQL_ROAD ? "SQL road" : "query road") << ", seed " << seed << ", case "
                                  << i << ": " << o.failure << "\n" << CaseText(c, road, o);
                    continue;
                }
                // a smaller case fails the same way (a diagnostic with the same state)
                auto kind = [](const Outcome& x) { return x.failure + " " + x.got.sqlstate; };
                std::string want = kind(o);
                Case small = Shrink(c, road, [&](const Case& x) { return kind(run.Run(x, road)) == want; }, 600);
                Outcome so = run.Run(small, road);
                ADD_FAILURE() << (road == SQL_ROAD ? "SQL road" : "query road") << ", seed " << seed << ", case " << i
                              << ": " << o.failure << "\nshrunk:\n"
                              << CaseText(small, road, so) << "\nas generated:\n"
                              << CaseText(c, road, o);
                if (getenv("ZELK_DIFF_TRACE")) printf("%s\n", server.Log().c_str());
                run.Ensure(c);
            }
        }
        // One line per seed of what that seed did, written at once (not in
        // the pipe's batches).
        if (seconds > 0) {
            Counts seed_counts[2];
            for (int road : {0, 1})
                seed_counts[road] = {counts[road].run - before[road].run, counts[road].failed - before[road].failed,
                                     counts[road].known - before[road].known,
                                     counts[road].errors - before[road].errors};
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - seed_start;
            printf("seed %ld (%s tables) in %.2f s: SQL road %ld statements (%ld errors, %ld failed, %ld known, "
                   "%ld slow), query road %ld statements (%ld failed, %ld known, %ld slow); %ld s in all\n",
                   seed, large ? "large" : "small", took.count(), seed_counts[0].run, seed_counts[0].errors,
                   seed_counts[0].failed, seed_counts[0].known, counts[0].reported - before[0].reported,
                   seed_counts[1].run, seed_counts[1].failed, seed_counts[1].known,
                   counts[1].reported - before[1].reported, long(elapsed()));
            fflush(stdout);
        }
    }
    printf("seeds %ld..%ld: SQL road %ld statements (%ld of them errors), %ld disagree, %ld known open, %ld slow; "
           "query road %ld statements, %ld disagree, %ld known open, %ld slow (slow: past %gx SQLite's time and %g s)\n",
           first, seed - 1, counts[0].run, counts[0].errors, counts[0].failed, counts[0].known, counts[0].reported,
           counts[1].run, counts[1].failed, counts[1].known, counts[1].reported, EnvReal("ZELK_DIFF_REPORT", 10),
           EnvReal("ZELK_DIFF_REPORT_FLOOR", 0.01));
}

// A shard of the fixed seed set; with a run chosen by the environment the
// first shard runs it and the others skip.
class Differential : public testing::TestWithParam<int> {};

TEST_P(Differential, BothRoadsAnswerWhatSqliteAnswers) {
    const bool chosen = getenv("ZELK_DIFF_SEEDS") || getenv("ZELK_DIFF_FIRST") || getenv("ZELK_DIFF_SECONDS");
    if (chosen) {
        if (GetParam() != 0) GTEST_SKIP() << "the run chosen by the environment is the first shard's";
        RunSeeds(Env("ZELK_DIFF_FIRST", 1), Env("ZELK_DIFF_SEEDS", kShards * kShardSeeds), Env("ZELK_DIFF_SECONDS", 0));
        return;
    }
    RunSeeds(1 + GetParam() * kShardSeeds, kShardSeeds, 0);
}

INSTANTIATE_TEST_SUITE_P(Shard, Differential, testing::Range(0, kShards));
