// The differential test: per seed three random tables on a driver server
// with the SQLite driver, then random statements through the SQL-packet
// request and the query request, each answer compared with SQLite's answer
// to the same SQL on the same file. A disagreement prints its case, shrunk.
//
// ZELK_DIFF_SEEDS (number of seeds), ZELK_DIFF_FIRST (the first seed) and
// ZELK_DIFF_SECONDS (run further seeds until that many seconds have passed,
// scripts/soak) choose the run; the default is the fixed seed set of CI.
// ZELK_DIFF_TRACE=1 prints the driver's statements after a failing case,
// ZELK_DIFF_PROBE runs one SQL statement on the first seed's file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diff_model.h"
#include "diff_run.h"
#include "diff_shrink.h"

namespace {

using namespace zd;

// Statements per seed and road.
constexpr int kPerSeed = 60;
#ifdef NDEBUG
constexpr int kSeeds = 500;
#else
constexpr int kSeeds = 100;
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

std::vector<std::pair<int, bool>> OrderOf(const Case& c, Road road) {
    std::vector<std::pair<int, bool>> keys;
    if (road == QUERY_ROAD) return c.query.orderBy;
    if (c.tree.kind == Node::SORT)
        for (const SortSpec& s : c.tree.sort) keys.push_back({s.column, s.descending});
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
};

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
        o.want = server.Reference(SqlOf(c, road), types);
        o.got = road == SQL_ROAD ? server.Tree(c) : server.Query(c);
        o.failure = Compare(o.want, o.got, OrderOf(c, road), types);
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
    long run = 0, failed = 0, known = 0;
};

}  // namespace

TEST(Differential, BothRoadsAnswerWhatSqliteAnswers) {
    long seeds = Env("ZELK_DIFF_SEEDS", kSeeds);
    long first = Env("ZELK_DIFF_FIRST", 1);
    long seconds = Env("ZELK_DIFF_SECONDS", 0);
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    };
    Counts counts[2];
    int printed = 0;
    long seed = first;
    for (long n = 0; seconds > 0 ? elapsed() < seconds : n < seeds; n++, seed++) {
        Random r(static_cast<uint64_t>(seed));
        std::vector<Table> tables = MakeTables(r);
        Server server(tables);
        ASSERT_TRUE(server.ok()) << "seed " << seed << ": " << server.failure();
        Runner run{server, ""};
        if (const char* probe = getenv("ZELK_DIFF_PROBE")) {
            // SQL of one's own on the first seed's file (a look at a case)
            printf("%s", AnswerText(server.Reference(probe, {})).c_str());
            return;
        }
        for (int i = 0; i < kPerSeed; i++) {
            Case c;
            c.tables = tables;
            c.tree = MakeTree(r, tables, c.params);
            c.query = MakeQuery(r, tables);
            for (Road road : {SQL_ROAD, QUERY_ROAD}) {
                Counts& k = counts[road];
                k.run++;
                Outcome o = run.Run(c, road);
                if (o.failure.empty()) continue;
                if (const char* known = KnownOpenFault(c, road)) {
                    k.known++;
                    // a soak counts them in its line per seed
                    if (seconds == 0) printf("known open fault \"%s\" (seed %ld, case %d)\n", known, seed, i);
                    continue;
                }
                k.failed++;
                if (printed >= Env("ZELK_DIFF_SHOW", 6)) continue;
                printed++;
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
        // One line per seed, written at once (not in the pipe's batches).
        if (seconds > 0) {
            printf("seed %ld done, %ld s: SQL road %ld (%ld failed, %ld known), query road %ld (%ld failed, %ld known)\n",
                   seed, long(elapsed()), counts[0].run, counts[0].failed, counts[0].known, counts[1].run,
                   counts[1].failed, counts[1].known);
            fflush(stdout);
        }
    }
    printf("seeds %ld..%ld: SQL road %ld statements, %ld disagree, %ld known open; "
           "query road %ld statements, %ld disagree, %ld known open\n",
           first, seed - 1, counts[0].run, counts[0].failed, counts[0].known, counts[1].run, counts[1].failed,
           counts[1].known);
}
