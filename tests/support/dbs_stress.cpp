// The driver server's stress run over SQLite, on this machine only: N
// servers on one installation root and one database commit and abort
// buffered updates and read them back by query; servers are killed (-9)
// during the update request, between it and the commit and during the
// commit; a client disappears while it holds the write lock; the file
// system fills up (or a file-size limit is reached); the database is read
// only. Every committed row is checked against the run's own exact model.
//
//   dbs_stress --bin DIR --phase load|kills|gone|full|readonly [--seconds S]
//              [--servers N] [--readers R] [--root DIR] [--fsize KB]
//              [--lock-timeout S] [--shm 1] [--large N] [--kills K] [--trail FILE]
//
// --readers R adds R servers to the load phase whose sessions run short
// queries (every row fetched, the query closed) beside the writers: the
// WAL must stay within its bound, and the phase prints the times of the
// writers' updates with their commits and of the readers' queries.
// --shm 1 runs the servers with the shared dictionary cache (a shared
// segment for the installation); the kill phase takes --servers workers
// (default 1), transactions of 2N changes with --large N, stops after K
// kills with --kills (else after the seconds) and appends a line per
// iteration to the trail.
//
// Prints one line of figures per phase; exit status 1 when a row was lost,
// a partial transaction was seen, the WAL outgrew its bound or an answer
// was not the expected one.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dbsquery.h"
#include "dbsclient/dd_builder.h"
#include "dbsclient/dub_image.h"
#include "dbsclient/query_rows.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "support/child.h"
#include "support/installation.h"
#include "tool_help.h"

namespace {

using Clock = std::chrono::steady_clock;
using Model = std::map<std::string, int32_t>;  // committed rows of a worker: key -> value

enum : int32_t { INS = 1, DEL = 2, SET_ROW = 3, UPD = 4, D_COMMIT = 1, D_ABORT = 3, T_CRTBL = 4 };

const char* kTable =
    "table ttstr001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k string 8\ncolumn w long\n"
    "column v long\ncolumn pad string 200\nindex 1 unique k\nindex 2 dupl w\n";
const zt::DubLayout kLayout = {{4}, {4}, {8}, {4}, {4}, {200, true}};

struct Options {
    std::string bin, phase = "load", root, trail;
    int seconds = 30, servers = 8, fsize_kb = 0, lock_timeout = 10, large = 0, readers = 0;
    long kills = 0;
    bool servers_given = false, shm = false;
};
Options opt;

std::string key_of(int w, int n) {
    char k[16];
    snprintf(k, sizeof k, "%02d%06d", w % 100, n % 1000000);
    return k;
}
std::string image(const std::string& k, int w, int32_t v) {
    return zt::RowImage().i32(0).i32(0).str(k, 8).i32(w).i32(v).str("p" + std::to_string(v) + std::string(150, '.'), 200).bytes;
}

// The installation: made by the parent, shared by every server.
std::unique_ptr<zt::Installation> inst;
std::string root_path() { return opt.root.empty() ? inst->path() : opt.root; }
std::string db_file() { return root_path() + "/db/grp1.sqlite"; }

std::vector<std::string> server_env() {
    std::vector<std::string> env = inst->env({"QHV_USER=tester", "ZELK_CIPHER_KEYS=" + zt::Installation::cipher_keys(),
                                              "INFENV_LOCK_TIMEOUT=" + std::to_string(opt.lock_timeout)});
    if (!opt.root.empty())
        for (std::string& e : env)
            if (e.rfind("QHV=", 0) == 0) e = "QHV=" + opt.root;
    return env;
}

// One client with its server and session.
struct Worker {
    int w = 0;
    zt::DbsClient c;
    int32_t s = 0;
    bool start() {
        c = zt::DbsClient::socketpair(opt.bin + "/dbs_server", server_env());
        if (!c.ok()) return false;
        c.init(zt::InitArgs{});
        c.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}}));
        s = c.open_session("stress").id;
        return s > 0 && c.errno_only(zt::dbsclient::dd_encode_request8(kTable, s)) == 0;
    }
    zt::UpdateReply update(const std::vector<std::string>& dubs) {
        return c.update(s, {{"ttstr001", 0, zt::dub_image(kLayout, dubs), int32_t(dubs.size())}});
    }
    // The worker's rows by query (w = its number): key -> value, or false.
    bool read_back(Model* out) {
        const std::vector<zt::OutCol> cols = {{0, 0, "k", 6, 8, 1}, {0, 0, "v", 3, 4, 1}};
        zt::QueryTokens t;
        t.sel().tables(0, {{"ttstr001", 1}}).outcols(cols).where().tok(1).col(0, "w").l(w).end_expr();
        t.end_query().fetch().end_msg();
        zt::QueryReply r = c.query(0, s, t.bytes, true);
        out->clear();
        for (int i = 0; i < 10000; ++i) {
            for (const std::string& line : zt::query_rows(r, cols, "|")) {
                size_t bar = line.find('|');
                if (bar != std::string::npos) (*out)[line.substr(0, bar)] = std::atoi(line.c_str() + bar + 1);
            }
            if (r.token != zt::QR_FETCH_CONT) break;
            r = c.query(r.handle, s, zt::QueryTokens().fetch().end_msg().bytes, true);
        }
        bool ok = r.token == zt::QR_FETCH_END;
        if (r.handle) c.query(r.handle, s, zt::QueryTokens().close({r.handle}).end_msg().bytes, false);
        return ok;
    }
    void stop() {
        if (!c.ok()) return;
        c.detach();
        c.finish();
    }
};

// The rows of the database file, read directly: key -> (worker, value).
std::map<std::string, std::pair<int, int32_t>> database_rows(std::string* integrity) {
    std::map<std::string, std::pair<int, int32_t>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (integrity) *integrity = "cannot open";
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite_register_collations(db);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT t_k, t_w, t_v FROM ttstr001000", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string k(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            while (!k.empty() && k.back() == ' ') k.pop_back();
            rows[k] = {sqlite3_column_int(st, 1), sqlite3_column_int(st, 2)};
        }
    sqlite3_finalize(st);
    if (integrity) {
        integrity->clear();
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            *integrity = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

Model rows_of_worker(int w, std::string* integrity = nullptr) {
    Model m;
    for (const auto& e : database_rows(integrity))
        if (e.second.first == w) m[e.first] = e.second.second;
    return m;
}

// The differences of a worker's rows from its model: rows lost (missing or
// with another value) and rows that no commit made.
void compare(const Model& model, const Model& seen, long* lost, long* extra) {
    for (const auto& e : model) {
        auto it = seen.find(e.first);
        if (it == seen.end() || it->second != e.second) ++*lost;
    }
    for (const auto& e : seen)
        if (!model.count(e.first)) ++*extra;
}

bool is_lock_refusal(int32_t code) { return code == 107 || code == 202 || code == 313; }

// One transaction of up to four changes on the worker's own rows.
std::vector<std::string> changes(int w, const Model& model, int* next, std::mt19937& rng, Model* after) {
    *after = model;
    std::vector<std::string> dubs;
    std::set<std::string> touched;
    const int n = 1 + int(rng() % 4);
    for (int i = 0; i < n; ++i) {
        int what = model.size() < 20 ? 0 : int(rng() % 3);
        int32_t seq = int32_t(dubs.size() + 1);
        if (what == 0) {
            std::string k = key_of(w, (*next)++);
            int32_t v = int32_t(rng() % 100000);
            dubs.push_back(zt::dub(seq, INS, 0, image(k, w, v)));
            (*after)[k] = v;
            touched.insert(k);
            continue;
        }
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        if (touched.count(it->first)) continue;
        touched.insert(it->first);
        if (what == 1) {
            int32_t v = it->second + 1;
            dubs.push_back(zt::dub(seq, SET_ROW, 0, image(it->first, w, it->second)));
            dubs.push_back(zt::dub(seq + 1, UPD, 0, image(it->first, w, v)));
            (*after)[it->first] = v;
        } else {
            dubs.push_back(zt::dub(seq, DEL, 0, image(it->first, w, it->second)));
            after->erase(it->first);
        }
    }
    return dubs;
}

struct Tally {
    long commits = 0, aborts = 0, attempts = 0, refusals = 0, unexpected = 0, reads = 0, lost = 0, extra = 0;
    void add(const Tally& o) {
        commits += o.commits, aborts += o.aborts, attempts += o.attempts, refusals += o.refusals;
        unexpected += o.unexpected, reads += o.reads, lost += o.lost, extra += o.extra;
    }
};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Times in milliseconds (an update and its commit, a reader's query): the
// share at or below which 99 % lie, the longest, how many took over a second.
struct Times {
    std::vector<double> ms;
    void add(const Times& o) { ms.insert(ms.end(), o.ms.begin(), o.ms.end()); }
    double p99() {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
    double longest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    long over(double limit) const { return long(std::count_if(ms.begin(), ms.end(), [&](double t) { return t > limit; })); }
    void save(const std::string& path) const {
        std::ofstream f(path);
        for (double t : ms) f << t << '\n';
    }
    void load(const std::string& path) {
        std::ifstream f(path);
        for (double t; f >> t;) ms.push_back(t);
    }
};

void note_unexpected(Tally* t, const char* what, int32_t code) {
    if (t->unexpected++ < 5) fprintf(stderr, "stress: %s answered %d\n", what, code);
}

// A load worker (a child process): transactions until the end time; its
// tally and model go to out (one line of figures, then key value lines).
void load_worker(int w, Clock::time_point end, const std::string& out) {
    Worker k;
    k.w = w;
    Tally t;
    Times took, committed;
    Model model;
    if (!k.start()) {
        note_unexpected(&t, "start", -1);
    } else {
        std::mt19937 rng(unsigned(w * 7919 + 17));
        int next = 0;
        while (Clock::now() < end) {
            if (k.c.eof()) {  // the server ended: every later request would fail
                note_unexpected(&t, "the server ended", -1);
                break;
            }
            Model after;
            std::vector<std::string> dubs = changes(w, model, &next, rng, &after);
            if (dubs.empty()) continue;
            ++t.attempts;
            const Clock::time_point t0 = Clock::now();
            zt::UpdateReply r = k.update(dubs);
            int32_t code = r.err ? (r.action_err ? r.action_err : r.err) : 0;
            if (code == 0 && rng() % 5 == 0) {
                if (k.c.transaction(k.s, D_ABORT).err != 0) note_unexpected(&t, "abort", -1);
                ++t.aborts;
            } else if (code == 0) {
                const Clock::time_point c0 = Clock::now();
                code = k.c.transaction(k.s, D_COMMIT).err;
                if (code == 0) {
                    model = after, ++t.commits;
                    took.ms.push_back(ms_since(t0));
                    committed.ms.push_back(ms_since(c0));
                }
            }
            if (code != 0) {
                if (is_lock_refusal(code)) ++t.refusals;
                else note_unexpected(&t, "update or commit", code);
                k.c.transaction(k.s, D_ABORT);
            }
            if ((t.attempts % 10) == 0) {
                Model seen;
                if (!k.read_back(&seen)) note_unexpected(&t, "read-back", -1);
                compare(model, seen, &t.lost, &t.extra);
                ++t.reads;
            }
        }
        Model seen;
        if (k.read_back(&seen)) compare(model, seen, &t.lost, &t.extra), ++t.reads;
        k.stop();
    }
    std::ofstream f(out);
    f << t.commits << ' ' << t.aborts << ' ' << t.attempts << ' ' << t.refusals << ' ' << t.unexpected << ' '
      << t.reads << ' ' << t.lost << ' ' << t.extra << '\n';
    for (const auto& e : model) f << e.first << ' ' << e.second << '\n';
    took.save(out + ".times");
    committed.save(out + ".commits");
}

// A reader (a child process) until the end time: short queries of the rows
// of one writer, every row fetched and the query closed, each in its
// session; the reader's count of queries, those that failed, and its times.
void read_worker(int r, Clock::time_point end, const std::string& out) {
    Worker k;
    k.w = 0;
    long queries = 0, failed = 0;
    Times took;
    std::mt19937 rng(unsigned(r * 104729 + 3));
    if (!k.start()) {
        ++failed;
    } else {
        while (Clock::now() < end && !k.c.eof()) {
            k.w = 1 + int(rng() % unsigned(opt.servers));
            Model seen;
            const Clock::time_point t0 = Clock::now();
            if (!k.read_back(&seen)) {
                if (failed++ < 5) fprintf(stderr, "stress: reader %d: a query failed\n", r);
            }
            took.ms.push_back(ms_since(t0));
            ++queries;
        }
        k.stop();
    }
    std::ofstream f(out);
    f << queries << ' ' << failed << '\n';
    took.save(out + ".times");
}

// The WAL's bound under readers: three times the 4 MB the driver keeps of
// its file when it starts again.
const off_t kWalBound = 3 * (4 << 20);

off_t file_size(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The table, and 5000 rows of no worker (about 1.5 MB), so the database
// has the size of a small real one; they are checked at the end as well.
const int kBaseRows = 5000;
bool create_table() {
    Worker k;
    if (!k.start()) return false;
    int32_t e = k.c.table(k.s, "ttstr001", 0, T_CRTBL).err;
    k.c.transaction(k.s, D_COMMIT);
    if (e == 0)
        for (int i = 0; i < kBaseRows && e == 0; i += 250) {
            std::vector<std::string> dubs;
            for (int j = 0; j < 250; ++j) dubs.push_back(zt::dub(j + 1, INS, 0, image(key_of(0, i + j), 0, i + j)));
            e = k.update(dubs).err;
            if (e == 0) e = k.c.transaction(k.s, D_COMMIT).err;
        }
    k.stop();
    return e == 0 || e == 507;
}

// A phase that runs longer than a few seconds tells how far it is, every
// kProgressSeconds, on a line of its own ("  load: 10 of 60 s ...").
constexpr int kProgressSeconds = 5;
struct progress {
    const char* phase;
    Clock::time_point start = Clock::now(), next = start + std::chrono::seconds(kProgressSeconds);
    void tick(const std::string& detail) {
        const Clock::time_point now = Clock::now();
        if (now < next) return;
        while (next <= now) next += std::chrono::seconds(kProgressSeconds);
        const long done = long(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
        printf("  %s: %ld of %d s%s%s\n", phase, done, opt.seconds, detail.empty() ? "" : ", ", detail.c_str());
        fflush(stdout);
    }
};

Model base_rows() {
    Model m;
    for (int i = 0; i < kBaseRows; ++i) m[key_of(0, i)] = i;
    return m;
}

int phase_load() {
    if (!create_table()) return fprintf(stderr, "stress: cannot create the table\n"), 1;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(opt.seconds);
    std::vector<pid_t> kids;
    std::string dir = root_path();
    // Writers 1..N (files stress.w<i>), then readers (stress.r<i>), each a child.
    for (int i = 0; i < opt.servers + opt.readers; ++i) {
        const bool writer = i < opt.servers;
        const int n = writer ? i + 1 : i - opt.servers + 1;
        pid_t p = fork();
        if (p == 0) {
            (writer ? load_worker : read_worker)(n, end, dir + (writer ? "/stress.w" : "/stress.r") + std::to_string(n));
            _exit(0);
        }
        kids.push_back(p);
    }
    off_t wal_max = 0;
    progress shown{"load"};
    while (Clock::now() < end + std::chrono::seconds(2)) {
        wal_max = std::max(wal_max, file_size(db_file() + "-wal"));
        char wal[64];
        snprintf(wal, sizeof wal, "WAL largest %.2f MB", double(wal_max) / 1048576.0);
        if (Clock::now() < end) shown.tick(wal);
        usleep(50 * 1000);
        int status = 0;
        bool all = true;
        for (pid_t p : kids) all = all && waitpid(p, &status, WNOHANG) != 0;
        if (all) break;
    }
    for (pid_t p : kids) waitpid(p, nullptr, 0);
    wal_max = std::max(wal_max, file_size(db_file() + "-wal"));
    Tally all;
    Times took, committed, queried;
    std::string integrity;
    auto rows = database_rows(&integrity);
    long lost_in_file = 0, extra_in_file = 0;
    for (int w = 1; w <= opt.servers; ++w) {
        took.load(dir + "/stress.w" + std::to_string(w) + ".times");
        committed.load(dir + "/stress.w" + std::to_string(w) + ".commits");
        std::ifstream f(dir + "/stress.w" + std::to_string(w));
        Tally t;
        f >> t.commits >> t.aborts >> t.attempts >> t.refusals >> t.unexpected >> t.reads >> t.lost >> t.extra;
        if (!f) {
            ++all.unexpected;
            continue;
        }
        Model model, seen;
        std::string k;
        int32_t v;
        while (f >> k >> v) model[k] = v;
        for (const auto& e : rows)
            if (e.second.first == w) seen[e.first] = e.second.second;
        compare(model, seen, &lost_in_file, &extra_in_file);
        all.add(t);
    }
    {
        Model seen;
        for (const auto& e : rows)
            if (e.second.first == 0) seen[e.first] = e.second.second;
        compare(base_rows(), seen, &lost_in_file, &extra_in_file);
    }
    long queries = 0, queries_failed = 0;
    for (int r = 1; r <= opt.readers; ++r) {
        queried.load(dir + "/stress.r" + std::to_string(r) + ".times");
        std::ifstream f(dir + "/stress.r" + std::to_string(r));
        long q = 0, bad = 0;
        if (!(f >> q >> bad)) ++bad;
        queries += q, queries_failed += bad;
    }
    const off_t db = file_size(db_file());
    const double refused = all.attempts ? 100.0 * double(all.refusals) / double(all.attempts) : 0;
    printf("load: %d servers %d s: %.1f committed transactions/s (%ld commits, %ld aborts), %ld of %ld attempts "
           "refused (%.2f%%), %ld read-backs, rows lost %ld (read-backs %ld, file %ld), rows no commit made %ld, "
           "WAL largest %.2f MB, database %.2f MB (%.2fx), integrity %s, unexpected answers %ld\n",
           opt.servers, opt.seconds, double(all.commits) / opt.seconds, all.commits, all.aborts, all.refusals,
           all.attempts, refused, all.reads, all.lost + lost_in_file, all.lost, lost_in_file, all.extra + extra_in_file,
           double(wal_max) / 1048576.0, double(db) / 1048576.0, db ? double(wal_max) / double(db) : 0.0,
           integrity.c_str(), all.unexpected);
    printf("  an update and its commit: p99 %.1f ms, longest %.1f ms, %ld over 1 s; the commit alone: p99 %.1f ms, "
           "longest %.1f ms, %ld over 1 s\n",
           took.p99(), took.longest(), took.over(1000), committed.p99(), committed.longest(), committed.over(1000));
    // Readers come and go: the WAL stays within a small multiple of the
    // size the driver keeps (sqlite_conn.cpp), whatever the database's size.
    const bool wal_bounded = opt.readers == 0 ? db < (1 << 20) || wal_max < 4 * db : wal_max <= kWalBound;
    if (opt.readers > 0)
        printf("  %d readers: %ld queries (%.1f/s), %ld failed, p99 %.1f ms, longest %.1f ms; WAL largest %.2f MB "
               "against the bound %.0f MB\n",
               opt.readers, queries, double(queries) / opt.seconds, queries_failed, queried.p99(), queried.longest(),
               double(wal_max) / 1048576.0, double(kWalBound) / 1048576.0);
    fflush(stdout);
    bool ok = all.lost + lost_in_file == 0 && all.extra + extra_in_file == 0 && integrity == "ok" &&
              all.unexpected == 0 && queries_failed == 0 && wal_bounded;
    return ok ? 0 : 1;
}

// Kill -9 at the three points of a commit, again and again, by one or more
// workers at once (each a child process with its own rows, so the others'
// servers keep the database open while one is killed): the rows are the
// model before the transaction (killed before its commit) or, killed during
// the commit, either before or after, never a part. The killed server is
// waited for (waitpid) before its rows are read through a fresh connection;
// the next server of the worker reads them again and, when the transaction
// was judged out, commits the very same changes: a transaction that came in
// later shows as rows that changed or as a duplicate key. With --large N a
// transaction deletes the worker's block of N rows and inserts the other
// block; each iteration leaves a line in the trail (--trail FILE).
struct KillTally {
    long kills[3] = {0, 0, 0}, committed_at_kill = 0, partial = 0, lost = 0, late = 0, unexpected = 0,
         wait_timeouts = 0, retries = 0;
    double wait_max_ms = 0;
};

// The large transaction: the worker's rows of block b (n rows) deleted, the
// n rows of the other block inserted.
std::vector<std::string> block_swap(int w, const Model& model, int b, int n, std::mt19937& rng, Model* after) {
    *after = model;
    std::vector<std::string> dubs;
    for (int i = 0; i < n; ++i) {
        std::string k = key_of(w, b * n + i);
        auto it = model.find(k);
        if (it == model.end()) continue;
        dubs.push_back(zt::dub(int32_t(dubs.size() + 1), DEL, 0, image(k, w, it->second)));
        after->erase(k);
    }
    for (int i = 0; i < n; ++i) {
        std::string k = key_of(w, (1 - b) * n + i);
        int32_t v = int32_t(rng() % 100000);
        dubs.push_back(zt::dub(int32_t(dubs.size() + 1), INS, 0, image(k, w, v)));
        (*after)[k] = v;
    }
    return dubs;
}

// The block that holds a worker's rows (1 when any row of block 1 is there).
int block_of(int w, const Model& model) {
    for (int i = 0; i < opt.large; ++i)
        if (model.count(key_of(w, opt.large + i))) return 1;
    return 0;
}

const char* state_name(const Model& seen, const Model& before, const Model& after) {
    return seen == before ? "before" : seen == after ? "after" : "partial";
}

// One line of the trail, written whole (O_APPEND) so the workers' lines do
// not mix.
void trail_line(int fd, const std::string& line) {
    if (fd >= 0) (void)!write(fd, line.data(), line.size());
}

// Waits for the killed server: its exit status, the milliseconds waited and
// whether the wait passed 10 s (then it waits on, so the check never runs
// beside a live server).
int wait_killed(zt::DbsClient& c, double* ms, bool* timed_out) {
    const pid_t pid = c.pid();
    const Clock::time_point t0 = Clock::now();
    int status = 0;
    *timed_out = false;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (Clock::now() - t0 > std::chrono::seconds(10)) {
            *timed_out = true;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(200);
    }
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    c.finish();  // the child is reaped: only the descriptors are left
    return status;
}

void kill_worker(int w, Clock::time_point end, long quota, int trail_fd, KillTally* t) {
    Model model;
    std::mt19937 rng(unsigned(4711 + w * 7919));
    int next = 0, block = 0;
    std::vector<std::string> retry;  // the changes of a transaction judged out
    Model retry_after;
    char buf[512];
    progress shown{"kills"};
    for (long it = 0; Clock::now() < end && (quota <= 0 || it < quota); ++it) {
        if (w == 90)
            shown.tick(std::to_string(t->kills[0] + t->kills[1] + t->kills[2]) +
                       " kill -9 so far by the first worker, partial transactions " + std::to_string(t->partial));
        Worker k;
        k.w = w;
        if (!k.start()) {
            ++t->unexpected;
            break;
        }
        // What the previous kill left, through this new server and directly.
        Model by_server, direct;
        std::string integrity = "ok";
        const bool read_ok = k.read_back(&by_server);
        direct = rows_of_worker(w, it % 200 == 199 ? &integrity : nullptr);
        const bool same = read_ok && by_server == model && direct == model;
        if (!same) {
            ++t->late;
            long l = 0, x = 0;
            compare(model, direct, &l, &x);
            t->lost += l;
            snprintf(buf, sizeof buf, "w=%d i=%ld LATE: the model has %zu rows, the new server read %zu (%s), directly %zu\n",
                     w, it, model.size(), by_server.size(), read_ok ? "answered" : "no answer", direct.size());
            trail_line(trail_fd, buf);
            fputs(buf, stderr);
            model = direct;  // go on from what is there
            block = block_of(w, model);
            retry.clear();
        }
        if (integrity != "ok") {
            ++t->unexpected;
            fprintf(stderr, "stress: integrity %s\n", integrity.c_str());
            k.stop();
            break;
        }
        // A committed transaction first: the one judged out, again, or a
        // small one, so there is something to lose.
        int32_t retry_code = -1;
        Model after;
        std::vector<std::string> dubs = retry;
        if (!retry.empty()) after = retry_after, ++t->retries;
        else if (opt.large > 0) dubs = block_swap(w, model, block, opt.large, rng, &after);
        else dubs = changes(w, model, &next, rng, &after);
        if (!dubs.empty()) {
            zt::UpdateReply r = k.update(dubs);
            retry_code = r.err ? (r.action_err ? r.action_err : r.err) : k.c.transaction(k.s, D_COMMIT).err;
            if (retry_code == 0) {
                model = after;
                if (opt.large > 0) block = 1 - block;
            } else {
                k.c.transaction(k.s, D_ABORT);
                if (!is_lock_refusal(retry_code)) {
                    ++t->unexpected;
                    if (!retry.empty()) ++t->late;  // a duplicate key: the transaction came in after all
                }
            }
        }
        const bool was_retry = !retry.empty();
        retry.clear();
        // The transaction that is killed.
        const int point = int(it % 3);
        if (opt.large > 0) dubs = block_swap(w, model, block, opt.large, rng, &after);
        else dubs = changes(w, model, &next, rng, &after);
        if (dubs.empty())
            dubs = {zt::dub(1, INS, 0, image(key_of(w, next), w, 1))}, after = model, after[key_of(w, next++)] = 1;
        const std::string update =
            zt::encode_update(k.s, {{"ttstr001", 0, zt::dub_image(kLayout, dubs), int32_t(dubs.size())}});
        const int max_delay = opt.large > 0 ? 5000 : 1000;
        useconds_t delay = 0;
        int32_t update_code = 0;
        if (point == 0) {
            k.c.send(update);  // killed while the request is read or run
            delay = useconds_t(rng() % 2 ? 0 : rng() % unsigned(max_delay));
        } else {
            zt::UpdateReply r = k.update(dubs);
            update_code = r.err ? (r.action_err ? r.action_err : r.err) : 0;
            if (update_code != 0 && !is_lock_refusal(update_code)) ++t->unexpected;
            if (point == 2) {
                k.c.send(zt::encode_transaction(k.s, D_COMMIT));
                delay = useconds_t(rng() % 2 ? 0 : rng() % unsigned(max_delay));
            }
        }
        if (delay) usleep(delay);
        kill(k.c.pid(), SIGKILL);
        double waited = 0;
        bool timed_out = false;
        const int status = wait_killed(k.c, &waited, &timed_out);
        ++t->kills[point];
        t->wait_max_ms = std::max(t->wait_max_ms, waited);
        if (timed_out) ++t->wait_timeouts;
        Model seen = rows_of_worker(w);
        const char* state = state_name(seen, model, after);
        snprintf(buf, sizeof buf,
                 "w=%d i=%ld start=%s first=%s:%d point=%d changes=%zu update=%d delay_us=%u wait_ms=%.2f "
                 "timed_out=%d killed_by=%d check=%s rows=%zu before=%zu after=%zu\n",
                 w, it, same ? "as-model" : "DIFFERENT", was_retry ? "retry" : "new", int(retry_code), point,
                 dubs.size(), int(update_code), unsigned(delay), waited, timed_out ? 1 : 0,
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0, state, seen.size(), model.size(), after.size());
        trail_line(trail_fd, buf);
        if (seen == model) {
            retry = dubs, retry_after = after;
            continue;
        }
        if (point == 2 && seen == after) {
            model = after;
            if (opt.large > 0) block = 1 - block;
            ++t->committed_at_kill;
            continue;
        }
        long l = 0, x = 0;
        compare(model, seen, &l, &x);
        t->lost += l;
        ++t->partial;
        fputs(buf, stderr);
        model = seen;
        block = block_of(w, model);
    }
}

int phase_kills() {
    if (!create_table()) return fprintf(stderr, "stress: cannot create the table\n"), 1;
    const int workers = opt.servers_given ? opt.servers : 1;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(opt.seconds);
    const long quota = opt.kills > 0 ? (opt.kills + workers - 1) / workers : 0;
    const Clock::time_point never = Clock::now() + std::chrono::hours(24 * 365);
    int trail_fd = opt.trail.empty() ? -1 : open(opt.trail.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::vector<pid_t> kids;
    const std::string dir = root_path();
    for (int i = 0; i < workers; ++i) {
        pid_t p = fork();
        if (p == 0) {
            KillTally t;
            kill_worker(90 - i, quota > 0 ? never : end, quota, trail_fd, &t);
            std::ofstream f(dir + "/stress.k" + std::to_string(i));
            f << t.kills[0] << ' ' << t.kills[1] << ' ' << t.kills[2] << ' ' << t.committed_at_kill << ' ' << t.partial
              << ' ' << t.lost << ' ' << t.late << ' ' << t.unexpected << ' ' << t.wait_timeouts << ' ' << t.retries
              << ' ' << t.wait_max_ms << '\n';
            f.close();
            _exit(0);
        }
        kids.push_back(p);
    }
    for (pid_t p : kids) waitpid(p, nullptr, 0);
    KillTally all;
    long missing = 0;
    for (int i = 0; i < workers; ++i) {
        std::ifstream f(dir + "/stress.k" + std::to_string(i));
        KillTally t;
        f >> t.kills[0] >> t.kills[1] >> t.kills[2] >> t.committed_at_kill >> t.partial >> t.lost >> t.late >>
            t.unexpected >> t.wait_timeouts >> t.retries >> t.wait_max_ms;
        if (!f) {
            ++missing;
            continue;
        }
        for (int j = 0; j < 3; ++j) all.kills[j] += t.kills[j];
        all.committed_at_kill += t.committed_at_kill, all.partial += t.partial, all.lost += t.lost;
        all.late += t.late, all.unexpected += t.unexpected, all.wait_timeouts += t.wait_timeouts;
        all.retries += t.retries, all.wait_max_ms = std::max(all.wait_max_ms, t.wait_max_ms);
    }
    if (trail_fd >= 0) close(trail_fd);
    std::string integrity;
    database_rows(&integrity);
    // The servers used the cache: its slot is in the segment's directory.
    std::string cache;
    if (opt.shm) {
        zt::ChildResult r = zt::run_program({opt.bin + "/shmadm", "show"}, server_env());
        cache = r.out.find("Db driver DD") != std::string::npos ? ", the shared dictionary cache" : ", NO CACHE";
    }
    printf("kills: %d server%s%s%s: %ld kill -9 during the update request, %ld between it and the commit, %ld during "
           "the commit (%ld of those committed), %ld judged out and committed again, partial transactions %ld, "
           "changed after the check %ld, rows lost %ld, waits for a killed server longer than 10 s %ld (longest "
           "%.1f ms), integrity %s, unexpected answers %ld\n",
           workers, workers == 1 ? "" : "s", cache.c_str(),
           opt.large > 0 ? (", transactions of " + std::to_string(2 * opt.large) + " changes").c_str() : "",
           all.kills[0], all.kills[1], all.kills[2], all.committed_at_kill, all.retries, all.partial, all.late,
           all.lost, all.wait_timeouts, all.wait_max_ms, integrity.c_str(), all.unexpected + missing);
    fflush(stdout);
    return all.partial == 0 && all.lost == 0 && all.late == 0 && integrity == "ok" && all.unexpected + missing == 0 &&
                   all.wait_timeouts == 0 && cache != ", NO CACHE"
               ? 0
               : 1;
}

// A client that holds the write lock disappears (its process ends without
// a detach): its server ends, its work is taken back, and another client's
// write goes through within the lock wait.
int phase_gone() {
    if (!create_table()) return fprintf(stderr, "stress: cannot create the table\n"), 1;
    long rounds = 0, bad = 0;
    double worst = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(opt.seconds);
    Worker other;
    other.w = 91;
    if (!other.start()) return fprintf(stderr, "stress: cannot start a server\n"), 1;
    Model model;
    int next = 0;
    progress shown{"gone"};
    while (Clock::now() < end && rounds < 200) {
        shown.tick(std::to_string(rounds) + " clients gone so far");
        int pipefd[2];
        if (pipe(pipefd) != 0) return 1;
        const std::string gone_key = key_of(92, int(rounds));
        pid_t p = fork();
        if (p == 0) {
            close(pipefd[0]);
            Worker g;
            g.w = 92;
            char ok = g.start() && g.update({zt::dub(1, INS, 0, image(gone_key, 92, 1))}).err == 0 ? '1' : '0';
            (void)!write(pipefd[1], &ok, 1);
            _exit(0);  // without a detach, the lock held
        }
        close(pipefd[1]);
        char ok = '0';
        (void)!read(pipefd[0], &ok, 1);
        close(pipefd[0]);
        waitpid(p, nullptr, 0);
        const Clock::time_point t0 = Clock::now();
        std::string k = key_of(91, next++);
        int32_t e = other.update({zt::dub(1, INS, 0, image(k, 91, 5))}).err;
        if (e == 0) e = other.c.transaction(other.s, D_COMMIT).err;
        if (e == 0) model[k] = 5;
        else other.c.transaction(other.s, D_ABORT);
        worst = std::max(worst, std::chrono::duration<double>(Clock::now() - t0).count());
        if (ok != '1' || e != 0 || !rows_of_worker(92).empty()) ++bad;
        ++rounds;
    }
    Model seen;
    long lost = 0, extra = 0;
    if (!other.read_back(&seen)) ++bad;
    compare(model, seen, &lost, &extra);
    other.stop();
    printf("gone: %ld clients disappeared holding the write lock, the next write waited at most %.3f s, "
           "failures %ld, rows lost %ld\n",
           rounds, worst, bad, lost);
    fflush(stdout);
    return bad == 0 && lost == 0 && extra == 0 ? 0 : 1;
}

// The file system fills (or the file-size limit is reached): the write
// that does not fit answers 523, the server goes on, committed rows stay.
int phase_full() {
    if (!create_table()) return fprintf(stderr, "stress: cannot create the table\n"), 1;
    if (opt.fsize_kb > 0) {
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = rlim_t(opt.fsize_kb) * 1024;
        setrlimit(RLIMIT_FSIZE, &r);  // the servers started now inherit it
    }
    Worker k;
    k.w = 93;
    if (!k.start()) return fprintf(stderr, "stress: cannot start a server\n"), 1;
    Model model;
    int32_t code = 0;
    long commits = 0;
    for (int i = 0; i < 1000000 && code == 0; ++i) {
        std::vector<std::string> dubs;
        Model after = model;
        for (int j = 0; j < 20; ++j) {
            std::string key = key_of(93, i * 20 + j);
            dubs.push_back(zt::dub(j + 1, INS, 0, image(key, 93, i)));
            after[key] = i;
        }
        zt::UpdateReply r = k.update(dubs);
        code = r.err ? (r.action_err ? r.action_err : r.err) : k.c.transaction(k.s, D_COMMIT).err;
        if (code == 0) model = after, ++commits;
    }
    k.c.transaction(k.s, D_ABORT);
    Model seen;
    bool answers = k.read_back(&seen);
    long lost = 0, extra = 0;
    compare(model, seen, &lost, &extra);
    k.stop();
    std::string integrity;
    rows_of_worker(93, &integrity);
    printf("full: %s: %ld commits, then answered %d, the server %s, rows lost %ld, partial rows %ld, integrity %s\n",
           opt.fsize_kb > 0 ? "file-size limit" : "full file system", commits, code,
           answers ? "answered on" : "did not answer", lost, extra, integrity.c_str());
    fflush(stdout);
    return code == 523 && answers && lost == 0 && extra == 0 && integrity == "ok" ? 0 : 1;
}

// The database cannot be written: it opens for reading, writes answer 514,
// reads go on, nothing changes.
int phase_readonly() {
    std::string integrity;
    Model before = rows_of_worker(1, &integrity);
    auto all_before = database_rows(nullptr);
    Worker k;
    k.w = 1;
    bool started = k.start();
    int32_t code = -1;
    bool read_ok = false;
    Model seen;
    if (started) {
        zt::UpdateReply r = k.update({zt::dub(1, INS, 0, image(key_of(1, 999999), 1, 1))});
        code = r.err ? (r.action_err ? r.action_err : r.err) : k.c.transaction(k.s, D_COMMIT).err;
        k.c.transaction(k.s, D_ABORT);
        read_ok = k.read_back(&seen) && seen == before;
        k.stop();
    }
    auto all_after = database_rows(nullptr);
    printf("readonly: the write answered %d, the read-back %s, rows %zu before and %zu after\n", code,
           read_ok ? "matched" : "did not match", all_before.size(), all_after.size());
    fflush(stdout);
    return code == 514 && read_ok && all_before == all_after ? 0 : 1;
}

}  // namespace

const char kUsage[] =
    "usage: dbs_stress --bin DIR --phase load|kills|gone|full|readonly [--seconds S]\n"
    "                  [--servers N] [--readers R] [--root DIR] [--fsize KB]\n"
    "                  [--lock-timeout S] [--shm 1] [--large L] [--kills K] [--trail FILE]\n"
    "One phase of the driver server's stress run over SQLite (scripts/stress runs\n"
    "them all). DIR holds dbs_server; the phase runs S seconds (default 30) with\n"
    "N servers (default 8) in a root of its own, or in the files of ROOT:\n"
    "  load      N servers commit, abort and read back buffered updates; with\n"
    "            --readers R, R more run short queries beside them (the WAL\n"
    "            stays within 12 MB)\n"
    "  kills     kill -9 during the update request, before and during the commit\n"
    "  gone      clients that disappear holding the write lock\n"
    "  full      a full file system (ROOT on a small one), or a file-size limit\n"
    "            of KB\n"
    "  readonly  a read-only database (ROOT from a load phase, made read-only)\n"
    "--lock-timeout S is the servers' lock wait (default 10). --shm 1 runs the\n"
    "servers with the shared dictionary cache (a shared segment for the\n"
    "installation). The kills phase runs N workers (default 1), transactions of\n"
    "2L changes with --large L, stops after K kills with --kills (else after the\n"
    "seconds) and appends a line per iteration to FILE with --trail. Prints one\n"
    "line of figures per phase, and its progress every 5 s; exit status 1 when a\n"
    "row was lost, a partial transaction was seen, the WAL outgrew its bound or\n"
    "an answer was not the expected one, 2 for a usage error.\n";

// A whole number from 0 to INT_MAX, read whole; -1 when it is none.
long whole_number(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long n = strtol(text.c_str(), &end, 10);
    return text.empty() || *end || errno || n < 0 || n > INT_MAX ? -1 : n;
}

// The command line into opt: "" or what was wrong with it.
std::string read_options(int argc, char** argv) {
    const std::map<std::string, int*> numbers = {{"--seconds", &opt.seconds}, {"--servers", &opt.servers},
                                                 {"--large", &opt.large},     {"--fsize", &opt.fsize_kb},
                                                 {"--readers", &opt.readers},
                                                 {"--lock-timeout", &opt.lock_timeout}};
    const std::map<std::string, std::string*> texts = {
        {"--bin", &opt.bin}, {"--phase", &opt.phase}, {"--trail", &opt.trail}, {"--root", &opt.root}};
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        auto number = numbers.find(a);
        auto text = texts.find(a);
        if (number == numbers.end() && text == texts.end() && a != "--kills" && a != "--shm")
            return "unknown option " + a;
        if (i + 1 >= argc) return a + " needs a value";
        const std::string v = argv[i + 1];
        if (text != texts.end()) {
            *text->second = v;
        } else if (a == "--shm") {
            if (v != "0" && v != "1") return "--shm is 0 or 1, not '" + v + "'";
            opt.shm = v == "1";
        } else {
            const long n = whole_number(v);
            if (n < 0) return a + " needs a whole number, not '" + v + "'";
            if (a == "--kills") opt.kills = n;
            else *number->second = int(n);
            opt.servers_given |= a == "--servers";
        }
    }
    if (opt.bin.empty()) return "--bin DIR is needed";
    if (!std::set<std::string>{"load", "kills", "gone", "full", "readonly"}.count(opt.phase))
        return "unknown phase " + opt.phase;
    opt.seconds = std::max(1, opt.seconds);
    opt.servers = std::max(1, opt.servers);
    return "";
}

int main(int argc, char** argv) {
    if (tool_help(argc, argv, kUsage)) return 0;
    if (std::string wrong = read_options(argc, argv); !wrong.empty())
        return tool_usage_error(kUsage, "dbs_stress", wrong);
    signal(SIGPIPE, SIG_IGN);
    inst = std::make_unique<zt::Installation>(zt::Installation::USERS |
                                              (opt.shm ? unsigned(zt::Installation::SHARED_SEGMENT) : 0u));
    if (!opt.root.empty()) {
        // A root of the caller's (a small file system): the installation's
        // files are copied there.
        std::string cmd = "cp -a '" + inst->path() + "/.' '" + opt.root + "/'";
        if (system(cmd.c_str()) != 0) return fprintf(stderr, "dbs_stress: cannot fill %s\n", opt.root.c_str()), 1;
    }
    int rc = 2;
    if (opt.phase == "load") rc = phase_load();
    else if (opt.phase == "kills") rc = phase_kills();
    else if (opt.phase == "gone") rc = phase_gone();
    else if (opt.phase == "full") rc = phase_full();
    else rc = phase_readonly();
    // The installation goes before the process's statics (its segment is
    // removed with the cipher keys' setting).
    inst.reset();
    return rc;
}
