// Cursors of the SQLite driver through the wire:
//   ours_commit_kept_cursor/N  a commit of one row with a query of N rows
//                              left open in its transaction;
//   base_commit_kept_cursor/N  the same commit without the query;
//   ours_open_cursors/N        N queries opened (rows left in each), then
//                              all closed;
//   base_open_cursors/N        N queries fetched whole and closed.
// The server's resident memory and open files are counters (after the
// commit; at the peak and after the close). ZELK_BENCH_SERVER_DIR names the
// folder of another build's dbs_server to measure it the same way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_server.h"
#include "dbsclient/dbsquery.h"
#include "dbsclient/dd_builder.h"
#include "dbsclient/dub_image.h"
#include "support/proc_stats.h"

namespace {

const char* kAcc = "table ttacc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k string 8\ncolumn v long\nindex 1 unique k\n";
const zt::DubLayout kLayout = {{4}, {4}, {8}, {4}};
const std::vector<zt::OutCol> kKeys = {{0, 0, "k", 8, 8, 1}};
enum { T_CRTBL = 4, T_CLTBL = 5, D_COMMIT = 1, INS = 1 };

std::string bin_dir() {
    const char* d = getenv("ZELK_BENCH_SERVER_DIR");
    return d && *d ? d : ZELK_BIN_DIR;
}

std::string row(int i) {
    char key[16];
    snprintf(key, sizeof key, "k%07d", i);
    return zt::RowImage().i32(0).i32(0).str(key, 8).i32(i).bytes;
}

// A server whose table holds rows 0 .. rows - 1 only, committed.
zt::DbsClient* server_with(int rows, const std::vector<std::string>& env = {}) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    zt::DbsClient* k = bench::start_server(bin_dir());
    k->errno_only(zt::dbsclient::dd_encode_request8(kAcc, 1));
    k->table(1, "ttacc001", 0, T_CRTBL);  // or it is there from an earlier benchmark
    k->table(1, "ttacc001", 0, T_CLTBL);
    k->transaction(1, D_COMMIT);
    for (int at = 0; at < rows; at += 5000) {
        std::vector<std::string> dubs;
        for (int i = at; i < rows && i < at + 5000; ++i) dubs.push_back(zt::dub(int32_t(dubs.size()) + 1, INS, 0, row(i)));
        k->update(1, {{"ttacc001", 0, zt::dub_image(kLayout, dubs), int32_t(dubs.size())}});
        k->transaction(1, D_COMMIT);
    }
    return k;
}

zt::QueryReply open_query(zt::DbsClient* k, int32_t rows_a_reply) {
    zt::QueryTokens t;
    t.sel().tables(0, {{"ttacc001", 1}}).outcols(kKeys).rds_full(rows_a_reply).order_by({{0, 0}});
    return k->query(0, 1, t.end_query().fetch().end_msg().bytes, true);
}

void close_query(zt::DbsClient* k, int32_t handle) {
    k->query(handle, 1, zt::QueryTokens().close({handle}).end_msg().bytes, false);
}

void commit_kept_cursor(benchmark::State& state, bool cursor) {
    const int rows = int(state.range(0));
    zt::DbsClient* k = server_with(rows);
    int next = rows;
    for (auto _ : state) {
        k->update(1, {{"ttacc001", 0, zt::dub_image(kLayout, {zt::dub(1, INS, 0, row(next++))}), 1}});
        zt::QueryReply r;
        if (cursor) r = open_query(k, 1);
        const auto t0 = std::chrono::steady_clock::now();
        k->transaction(1, D_COMMIT);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["rss_mb_after_commit"] = double(zt::rss_kb(k->pid())) / 1024;
        if (cursor) close_query(k, r.handle);
    }
    state.counters["rss_mb_after_close"] = double(zt::rss_kb(k->pid())) / 1024;
    k->detach();
    k->finish();
    delete k;
}

void open_cursors(benchmark::State& state, bool kept) {
    const int n = int(state.range(0));
    static const std::string bound = "SQLITE_CURSOR_CONNECTIONS=100000";
    zt::DbsClient* k = server_with(10, {bound});
    state.counters["files_before"] = zt::open_files(k->pid());
    state.counters["rss_mb_before"] = double(zt::rss_kb(k->pid())) / 1024;
    for (auto _ : state) {
        std::vector<int32_t> handles;
        for (int i = 0; i < n; ++i) {
            zt::QueryReply r = open_query(k, kept ? 1 : 500);
            handles.push_back(r.handle);
        }
        state.PauseTiming();
        state.counters["files_peak"] = zt::open_files(k->pid());
        state.counters["rss_mb_peak"] = double(zt::rss_kb(k->pid())) / 1024;
        state.ResumeTiming();
        for (int32_t h : handles) close_query(k, h);
    }
    state.counters["files_after"] = zt::open_files(k->pid());
    state.counters["rss_mb_after"] = double(zt::rss_kb(k->pid())) / 1024;
    k->detach();
    k->finish();
    delete k;
}

void ours_commit_kept_cursor(benchmark::State& s) { commit_kept_cursor(s, true); }
void base_commit_kept_cursor(benchmark::State& s) { commit_kept_cursor(s, false); }
void ours_open_cursors(benchmark::State& s) { open_cursors(s, true); }
void base_open_cursors(benchmark::State& s) { open_cursors(s, false); }

BENCHMARK(ours_commit_kept_cursor)->Arg(10000)->Arg(200000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(base_commit_kept_cursor)->Arg(10000)->Arg(200000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_open_cursors)->Arg(250)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(base_open_cursors)->Arg(250)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
