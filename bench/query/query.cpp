// The query road through the driver server on SQLite over a socketpair
// (ours), against the same SQL run directly with sqlite3_prepare_v2 and
// sqlite3_step on the same file (base):
// - a 4-column SELECT over 10^4, 10^5 and 10^6 rows, the reply in batches
//   of 5 and of 1000 rows (rows per second);
// - a selective WHERE with 10, 100 and 1000 values (binds);
// - a nested loop across two expressions (two tables in two groups), and
//   its rows sorted by the processor past the overflow file;
// - reference checks (the server's share of request 12, mode 3) against
//   SELECT 1 ... LIMIT 1.
#include <benchmark/benchmark.h>
#include <chrono>
#include <sqlite3.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_server.h"
#include "dbsclient/dbsclient.h"
#include "dbsclient/dbsquery.h"
#include "dbsclient/dd_builder.h"
#include "drivers/sqlite/sqlite_driver.h"

namespace {

using zt::QueryTokens;

enum { SESSION = 1, T_CRTBL = 4, D_COMMIT = 1, REF_ROWS = 1000 };

// The tables by size: ttqa001 10^4 rows, ttqb001 10^5, ttqc001 10^6.
const char* table_of(int64_t rows) { return rows <= 10000 ? "ttqa001" : rows <= 100000 ? "ttqb001" : "ttqc001"; }
std::string dd_text(const std::string& name) {
    return "table " + name + "\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn nr long\ncolumn name string 30\n"
           "column grp long\ncolumn rate double\nindex 1 unique nr\n";
}
// The referred and referring tables of the reference checks, and a twin
// of the referred table that nothing refers to.
const char* kCus =
    "table ttrcu001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn custno string 6\n"
    "index 1 unique custno\nref_in ttror001.custno 144\n";
const char* kTwin =
    "table ttrcx001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn custno string 6\n"
    "index 1 unique custno\n";
const char* kOrd =
    "table ttror001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn ordno string 6\n"
    "column custno string 6\nindex 1 unique ordno\nindex 2 dupl custno\nref_out custno ttrcu001.custno 144\n";

std::string key6(int i) {
    char k[8];
    snprintf(k, sizeof k, "k%05d", i);
    return k;
}

sqlite3* open_db() {
    sqlite3* db = nullptr;
    sqlite3_open_v2(bench::db_file().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite_register_collations(db);
    return db;
}

void fill(sqlite3* db, const std::string& table, int64_t rows) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    std::string sql = "INSERT INTO " + table + "000 (t_Refcntd, t_Refcntu, t_nr, t_name, t_grp, t_rate) VALUES (0, 0, ?1, ?2, ?3, ?4)";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr);
    for (int64_t i = 0; i < rows; ++i) {
        std::string name = "customer " + std::to_string(i);
        sqlite3_bind_int(ins, 1, int(i));
        sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 3, int(i % 100));
        sqlite3_bind_double(ins, 4, double(i) * 0.5);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The installation root with the logon files, the server started, the
// tables made and filled: the client, ready in session 1.
zt::DbsClient& server() {
    static zt::DbsClient* c = [] {
        // Room for the binds of the largest IN set.
        bench::installation().write("lib/defaults/db_resource", "max_sql_input_binds: 2000\n");
        zt::DbsClient* k = bench::start_server(ZELK_BIN_DIR);
        const int32_t s = SESSION;
        for (const char* t : {"ttqa001", "ttqb001", "ttqc001"}) {
            k->errno_only(zt::dbsclient::dd_encode_request8(dd_text(t), s));
            k->table(s, t, 0, T_CRTBL);
        }
        for (const char* t : {kCus, kOrd, kTwin}) k->errno_only(zt::dbsclient::dd_encode_request8(t, s));
        for (const char* t : {"ttrcu001", "ttror001", "ttrcx001"}) k->table(s, t, 0, T_CRTBL);
        k->transaction(s, D_COMMIT);
        sqlite3* db = open_db();
        fill(db, "ttqa001", 10000);
        fill(db, "ttqb001", 100000);
        fill(db, "ttqc001", 1000000);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < REF_ROWS; ++i) {
            // Every second customer has an order.
            for (const char* t : {"ttrcu001000", "ttrcx001000"}) {
                std::string cus = std::string("INSERT INTO ") + t + " (t_Refcntd, t_Refcntu, t_custno) VALUES (0, 0, '" + key6(i) + "')";
                sqlite3_exec(db, cus.c_str(), nullptr, nullptr, nullptr);
            }
            if (i % 2) continue;
            std::string ord = "INSERT INTO ttror001000 (t_Refcntd, t_Refcntu, t_ordno, t_custno) VALUES (0, 0, '" + key6(i) +
                              "', '" + key6(i) + "')";
            sqlite3_exec(db, ord.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return k;
    }();
    return *c;
}

const std::vector<zt::OutCol> kOut = {{0, 0, "nr", 3, 4, 1}, {0, 0, "name", 6, 30, 1}, {0, 0, "grp", 3, 4, 1},
                                      {0, 0, "rate", 5, 8, 1}};

std::string last_error;

// Runs the query to its end: the rows delivered, or -1 (last_error says why).
int64_t run_query(zt::DbsClient& c, const std::string& first) {
    zt::QueryReply r = c.query(0, SESSION, first, true);
    int64_t rows = r.rows;
    const int32_t handle = r.handle;
    while (r.token == zt::QR_FETCH_CONT) {
        r = c.query(handle, SESSION, QueryTokens().fetch().end_msg().bytes, true);
        rows += r.rows;
    }
    c.query(handle, SESSION, QueryTokens().close({handle}).end_msg().bytes, false);
    if (r.token == zt::QR_FETCH_END) return rows;
    last_error = "reply " + std::to_string(r.token) + " error " + std::to_string(r.err) + " " + r.text;
    return -1;
}

// Steps the statement to its end, reading every column: the rows.
int64_t run_sqlite(sqlite3* db, const std::string& sql, const std::vector<int>& binds = {}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return -1;
    for (size_t i = 0; i < binds.size(); ++i) sqlite3_bind_int(st, int(i + 1), binds[i]);
    int64_t rows = 0;
    char row[64];
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int col = 0; col < sqlite3_column_count(st); ++col) {
            const void* v = sqlite3_column_blob(st, col);
            int n = sqlite3_column_bytes(st, col);
            if (v && n > 0) memcpy(row, v, size_t(n < 64 ? n : 64));
        }
        benchmark::DoNotOptimize(row);
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

void report(benchmark::State& state, int64_t rows, int64_t expected) {
    if (rows != expected)
        state.SkipWithError(("rows " + std::to_string(rows) + ", expected " + std::to_string(expected) + " " + last_error).c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * expected);
}

void measure(benchmark::State& state, const std::string& tokens, int64_t expected) {
    zt::DbsClient& c = server();
    int64_t rows = 0;
    for (auto _ : state) rows = run_query(c, tokens);
    report(state, rows, expected);
}

// --- a 4-column SELECT; arguments: rows, reply batch ---

void ours_select(benchmark::State& state) {
    const int64_t n = state.range(0);
    QueryTokens t;
    t.sel().tables(0, {{table_of(n), 1}}).outcols(kOut).rds_full(int32_t(state.range(1))).end_query().fetch().end_msg();
    measure(state, t.bytes, n);
}

void base_select(benchmark::State& state) {
    server();
    sqlite3* db = open_db();
    const int64_t n = state.range(0);
    const std::string sql = std::string("SELECT a.t_nr,a.t_name,a.t_grp,a.t_rate FROM ") + table_of(n) + "000 a";
    int64_t rows = 0;
    for (auto _ : state) rows = run_sqlite(db, sql);
    sqlite3_close(db);
    report(state, rows, n);
}

// --- WHERE nr = :1 OR nr = :2 ... (n values) over 10^5 rows, against
// SQLite's nr IN (:1, :2, ...) ---

std::vector<int> in_values(int n) {
    std::vector<int> values;
    for (int i = 0; i < n; ++i) values.push_back(i * 97);
    return values;
}

void ours_in_set(benchmark::State& state) {
    const int n = int(state.range(0));
    QueryTokens t;
    t.sel().tables(0, {{"ttqb001", 1}}).outcols(kOut).rds_full(1000).where().tok(zt::QT_OR);
    for (int v : in_values(n)) t.tok(1).col(0, "nr").l(v);
    t.end_list().end_expr().end_query().fetch().end_msg();
    measure(state, t.bytes, n);
}

void base_in_set(benchmark::State& state) {
    server();
    sqlite3* db = open_db();
    const int n = int(state.range(0));
    const std::vector<int> values = in_values(n);
    std::string sql = "SELECT a.t_nr,a.t_name,a.t_grp,a.t_rate FROM ttqb001000 a WHERE a.t_nr IN (";
    for (int i = 0; i < n; ++i) sql += (i ? ",:" : ":") + std::to_string(i + 1);
    sql += ")";
    int64_t rows = 0;
    for (auto _ : state) rows = run_sqlite(db, sql, values);
    sqlite3_close(db);
    report(state, rows, n);
}

// --- a nested loop: 10^4 outer rows, each joined to one inner row of
// another expression by its key ---

void ours_nested_loop(benchmark::State& state) {
    QueryTokens t;
    t.sel().tables(0, {{"ttqa001", 1}, {"ttqb001", 2}}).outcols({{0, 0, "nr", 3, 4, 1}, {0, 1, "name", 6, 30, 1}});
    t.rds_full(1000).where().tok(1).col(1, "nr").col(0, "nr").end_expr().end_query().fetch().end_msg();
    measure(state, t.bytes, 10000);
}

void base_nested_loop(benchmark::State& state) {
    server();
    sqlite3* db = open_db();
    const std::string outer = "SELECT a.t_nr FROM ttqa001000 a";
    const std::string inner = "SELECT b.t_name FROM ttqb001000 b WHERE b.t_nr = :1";
    int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        sqlite3_stmt* o = nullptr;
        sqlite3_stmt* in = nullptr;
        sqlite3_prepare_v2(db, outer.c_str(), -1, &o, nullptr);
        sqlite3_prepare_v2(db, inner.c_str(), -1, &in, nullptr);
        while (sqlite3_step(o) == SQLITE_ROW) {
            sqlite3_bind_int(in, 1, sqlite3_column_int(o, 0));
            while (sqlite3_step(in) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(in, 0));
                ++rows;
            }
            sqlite3_reset(in);
        }
        sqlite3_finalize(o);
        sqlite3_finalize(in);
    }
    sqlite3_close(db);
    report(state, rows, 10000);
}

// --- a sort kept by the processor past its overflow file: the rows of a
// nested loop (10^4 over 10^5, 10^5 over 10^6 rows) ordered by the inner
// table's name, descending; SQLite sorts with temp_store=FILE ---

const char* inner_of(int64_t outer) { return outer <= 10000 ? "ttqb001" : "ttqc001"; }

void ours_sort(benchmark::State& state) {
    const int64_t n = state.range(0);
    QueryTokens t;
    t.sel().tables(0, {{table_of(n), 1}, {inner_of(n), 2}}).outcols({{0, 0, "nr", 3, 4, 1}, {0, 1, "name", 6, 30, 1}});
    t.rds_full(1000).where().tok(1).col(1, "nr").col(0, "nr").end_expr().order_by({{1, 1}});
    t.end_query().fetch().end_msg();
    measure(state, t.bytes, n);
}

void base_sort(benchmark::State& state) {
    server();
    sqlite3* db = open_db();
    sqlite3_exec(db, "PRAGMA temp_store=FILE", nullptr, nullptr, nullptr);
    const int64_t n = state.range(0);
    const std::string sql = std::string("SELECT a.t_nr,b.t_name FROM ") + table_of(n) + "000 a JOIN " + inner_of(n) +
                            "000 b ON b.t_nr = a.t_nr ORDER BY 2 DESC";
    int64_t rows = 0;
    for (auto _ : state) rows = run_sqlite(db, sql);
    sqlite3_close(db);
    report(state, rows, n);
}

// --- reference checks: is a customer referred to by an order? The check
// is the server's own call inside request 12 (mode 3), so it is measured
// where it runs: the request's time less that of the same request on the
// twin table, which reads the same row over the same round trip but has
// no reference to look through. ---

double seconds_of(zt::DbsClient& c, const char* table, const std::string& key, int32_t* err) {
    const auto t0 = std::chrono::steady_clock::now();
    *err = c.read_eq(SESSION, table, 0, 3, key).err;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void ours_reference_check(benchmark::State& state) {
    zt::DbsClient& c = server();
    // Pairs of requests in batches, so that the difference of two sums
    // stays clear of the round trip's noise.
    constexpr int BATCH = 50;
    int i = 0;
    double sum_with = 0, sum_without = 0;
    for (auto _ : state) {
        double with = 0, without = 0;
        for (int b = 0; b < BATCH; ++b) {
            const int k = i++ % REF_ROWS;
            int32_t err = 0, twin_err = 0;
            // Each goes first in every second pair.
            if (b % 2) without += seconds_of(c, "ttrcx001", key6(k), &twin_err);
            with += seconds_of(c, "ttrcu001", key6(k), &err);
            if (b % 2 == 0) without += seconds_of(c, "ttrcx001", key6(k), &twin_err);
            if (err != (k % 2 ? 0 : 605) || twin_err != 0) {
                state.SkipWithError(("reference check answered " + std::to_string(err) + ", twin " + std::to_string(twin_err)).c_str());
                return;
            }
        }
        state.SetIterationTime(with > without ? (with - without) / BATCH : 0);
        sum_with += with / BATCH;
        sum_without += without / BATCH;
    }
    // The whole requests' times, for the round trip the difference leaves out.
    state.counters["request_us"] = 1e6 * sum_with / double(state.iterations());
    state.counters["twin_us"] = 1e6 * sum_without / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void base_reference_check(benchmark::State& state) {
    server();
    sqlite3* db = open_db();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM ttror001000 WHERE t_custno = ?1 LIMIT 1", -1, &st, nullptr);
    int i = 0;
    for (auto _ : state) {
        const std::string k = key6(i++ % REF_ROWS);
        sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_TRANSIENT);
        benchmark::DoNotOptimize(sqlite3_step(st));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void select_args(benchmark::internal::Benchmark* b) {
    for (int64_t n : {10000, 100000, 1000000})
        for (int64_t batch : {5, 1000}) b->Args({n, batch});
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(ours_select)->Apply(select_args);
BENCHMARK(base_select)->Apply(select_args);
BENCHMARK(ours_in_set)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(base_in_set)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_nested_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(base_nested_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_sort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(base_sort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ours_reference_check)->UseManualTime()->Iterations(400);
BENCHMARK(base_reference_check)->Iterations(20000);

}  // namespace
