// Keyed reads per second: request 12 through the driver server on SQLite
// over a socketpair (ours), against the same keyed SELECT done directly with
// sqlite3_prepare_v2, bind, sqlite3_step and finalize on the same file
// (base). The difference is the protocol and the framework's work.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_server.h"
#include "dbsclient/dbsclient.h"
#include "dbsclient/dd_builder.h"
#include "drivers/sqlite/sqlite_driver.h"

namespace {

// Both benchmarks read one table, which server() creates through the client and then fills over a
// direct SQLite connection, once per process. Each builds its ROWS keys before the timed loop and
// cycles through them in order, so a read is expected to find its row, and one that fails ends the
// run with an error. The base side also calls server() first, because it opens the file that this
// call fills.
enum { ROWS = 1000 };

// The direct SQL depends on this definition: the table appears there as ttben001000 and each
// column with a t_ prefix, so a change here must be carried into kSelect and the INSERT.
const char* kTable =
    "table ttben001\n"
    "column Refcntd long\n"
    "column Refcntu long\n"
    "column custno string 10\n"
    "column name string 30\n"
    "column rate double\n"
    "index 1 unique custno\n";

const char* kSelect =
    "SELECT \"t_Refcntd\", \"t_Refcntu\", \"t_custno\", \"t_name\", \"t_rate\" FROM \"ttben001000\" WHERE \"t_custno\" = ?1";

std::string custno(int i) {
    char k[11];
    // Seven characters for the numbers used here: 42 gives c000042.
    snprintf(k, sizeof k, "c%06d", i);
    return k;
}

// The installation root with the logon files, the server started, the
// table made and filled: the client, ready for reads in session 1.
zt::DbsClient& server() {
    static zt::DbsClient* c = [] {
        zt::DbsClient* k = bench::start_server(ZELK_BIN_DIR);
        int32_t s = 1;
        k->errno_only(zt::dbsclient::dd_encode_request8(kTable, s));
        k->table(s, "ttben001", 0, 4);
        // Commits the new table, since the separate connection opened next cannot see uncommitted
        // work.
        k->transaction(s, 1);
        sqlite3* db = nullptr;
        sqlite3_open(bench::db_file().c_str(), &db);
        // SQLite keeps collations per connection, not in the file, so each new connection
        // registers them before using the table.
        sqlite_register_collations(db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO ttben001000 (t_Refcntd, t_Refcntu, t_custno, t_name, t_rate) VALUES (0, 0, ?1, ?2, ?3)",
                           -1, &ins, nullptr);
        for (int i = 0; i < ROWS; ++i) {
            std::string key = custno(i), name = "customer " + std::to_string(i);
            sqlite3_bind_text(ins, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(ins, 3, i * 0.5);
            sqlite3_step(ins);
            // A stepped statement must be reset before it takes new bindings.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return k;
    }();
    return *c;
}

void ours_keyed_read_socketpair(benchmark::State& state) {
    zt::DbsClient& c = server();
    std::vector<std::string> keys;
    // Three zero bytes bring the seven-character key to custno's declared width of 10.
    for (int i = 0; i < ROWS; ++i) keys.push_back(custno(i) + std::string(3, '\0'));
    int i = 0;
    for (auto _ : state) {
        zt::ReadReply r = c.read_eq(1, "ttben001", 0, 0, keys[size_t(i++ % ROWS)]);
        if (r.err != 0) {
            state.SkipWithError(("read answered " + std::to_string(r.err)).c_str());
            break;
        }
        benchmark::DoNotOptimize(r.row);
    }
    state.SetItemsProcessed(state.iterations());
}

void base_keyed_read_socketpair(benchmark::State& state) {
    server();  // the same file, made and filled
    sqlite3* db = nullptr;
    sqlite3_open_v2(bench::db_file().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite_register_collations(db);
    std::vector<std::string> keys;
    for (int i = 0; i < ROWS; ++i) keys.push_back(custno(i));
    int i = 0;
    char row[64];
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
        const std::string& k = keys[size_t(i++ % ROWS)];
        sqlite3_bind_text(st, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_ROW) {
            state.SkipWithError("no row");
            // The break skips the finalize below, and sqlite3_close refuses a connection that
            // still has an open statement.
            sqlite3_finalize(st);
            break;
        }
        for (int col = 0; col < 5; ++col) {
            // The blob is fetched before its length because the fetch may convert the value; a
            // NULL column gives a null pointer and is skipped.
            const void* v = sqlite3_column_blob(st, col);
            int n = sqlite3_column_bytes(st, col);
            if (v && n > 0) memcpy(row, v, size_t(n < 64 ? n : 64));
        }
        benchmark::DoNotOptimize(row);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ours_keyed_read_socketpair);
BENCHMARK(base_keyed_read_socketpair);

}  // namespace
