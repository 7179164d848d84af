// Rows inserted per second: buffered inserts through request 11 in batches
// of 1, 100 and 1000 rows on the driver server with SQLite over a
// socketpair, each batch committed (ours; the client's DUB image of a batch
// is made with the clock stopped), against the same inserts done
// directly on SQLite with one prepared INSERT in one transaction per batch
// (base): a table of the driver's shape (the same columns, key collations
// and unique index), every value bound as the driver binds it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dd_builder.h"
#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "../bench_server.h"

namespace {

const char* kTable =
    "table ttbup001\n"
    "column Refcntd long\n"
    "column Refcntu long\n"
    "column custno string 8\n"
    "column name string 30\n"
    "index 1 unique custno\n";
const zt::DubLayout kLayout = {{4}, {4}, {8}, {30, true}};

// Keys of 8 characters, distinct for the first 16^7 numbers (repeated
// runs insert many millions of rows).
std::string key(int i) {
    char k[9];
    snprintf(k, sizeof k, "k%07x", static_cast<unsigned>(i) & 0xfffffffu);
    return k;
}

zt::DbsClient& server() {
    static zt::DbsClient* c = [] {
        zt::DbsClient* k = bench::start_server(ZELK_BIN_DIR);
        const int32_t s = 1;
        k->errno_only(zt::dbsclient::dd_encode_request8(kTable, s));
        k->table(s, "ttbup001", 0, 4);
        k->transaction(s, 1);
        return k;
    }();
    return *c;
}

int next_key = 0;

void ours(benchmark::State& state, int batch) {
    zt::DbsClient& c = server();
    for (auto _ : state) {
        // The client's image of the batch is made outside the time taken.
        state.PauseTiming();
        std::vector<std::string> rows;
        for (int i = 0; i < batch; ++i)
            rows.push_back(zt::dub(i + 1, 1, 0, zt::RowImage().i32(0).i32(0).str(key(next_key++), 8).str("customer", 30).bytes));
        std::vector<zt::UpdateTable> tables = {{"ttbup001", 0, zt::dub_image(kLayout, rows), batch}};
        state.ResumeTiming();
        zt::UpdateReply r = c.update(1, tables);
        int32_t t = c.transaction(1, 1).err;
        if (r.err != 0 || t != 0) {
            state.SkipWithError(("update answered " + std::to_string(r.err) + "/" + std::to_string(t) + " (action " +
                                std::to_string(r.action_err) + ")").c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void base(benchmark::State& state, int batch) {
    server();
    sqlite3* db = nullptr;
    sqlite3_open_v2(bench::db_file().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite_register_collations(db);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS base_ins (a INTEGER, b INTEGER, k TEXT COLLATE zkey6_8, "
                 "n TEXT COLLATE zkey6_30)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE UNIQUE INDEX IF NOT EXISTS base_ins_i1 ON base_ins (k)", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO base_ins (a, b, k, n) VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
    // the name as the server row holds it: blank-padded to its width
    const std::string name = zt::RowImage().str("customer", 30).bytes;
    static int base_key = 0;
    std::vector<std::string> keys(static_cast<size_t>(batch));
    for (auto _ : state) {
        // The keys are made outside the time taken, as ours' DUB image is.
        state.PauseTiming();
        for (std::string& k : keys) k = key(base_key++);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const std::string& k : keys) {
            sqlite3_bind_int(ins, 1, 0);
            sqlite3_bind_int(ins, 2, 0);
            sqlite3_bind_text(ins, 3, k.data(), int(k.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 4, name.data(), int(name.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(ins) != SQLITE_DONE) {
                state.SkipWithError(sqlite3_errmsg(db));
                break;
            }
            sqlite3_reset(ins);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * batch);
}

void ours_insert_batch_1(benchmark::State& s) { ours(s, 1); }
void base_insert_batch_1(benchmark::State& s) { base(s, 1); }
void ours_insert_batch_100(benchmark::State& s) { ours(s, 100); }
void base_insert_batch_100(benchmark::State& s) { base(s, 100); }
void ours_insert_batch_1000(benchmark::State& s) { ours(s, 1000); }
void base_insert_batch_1000(benchmark::State& s) { base(s, 1000); }

BENCHMARK(ours_insert_batch_1)->UseRealTime();
BENCHMARK(base_insert_batch_1)->UseRealTime();
BENCHMARK(ours_insert_batch_100)->UseRealTime();
BENCHMARK(base_insert_batch_100)->UseRealTime();
BENCHMARK(ours_insert_batch_1000)->UseRealTime();
BENCHMARK(base_insert_batch_1000)->UseRealTime();

}  // namespace
