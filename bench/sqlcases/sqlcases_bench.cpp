// The slow-query cases of the differential test (diff_slow.h): each tree
// through the driver server's SQL-packet request over a socketpair (ours:
// prepare, attach, execute, fetch every row, destroy), against SQLite
// running the case's own SQL on the same database file in this process
// (base). The rows of both must agree, else the benchmark fails.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "diff_run.h"
#include "diff_slow.h"

namespace {

using namespace zd;

// One server per case, kept for the whole run.
struct Loaded {
    SlowCase s;
    std::unique_ptr<Server> server;
    std::vector<std::pair<int, bool>> ordered;
};

Loaded& Get(size_t i) {
    static std::map<size_t, Loaded> loaded;
    auto it = loaded.find(i);
    if (it != loaded.end()) return it->second;
    Loaded& l = loaded[i];
    l.s = SlowCases()[i];
    l.server.reset(new Server(l.s.c.tables));
    for (const SortSpec& k : l.s.c.tree.sort) l.ordered.push_back({k.column, k.descending});
    return l;
}

void Ours(benchmark::State& state, size_t i) {
    Loaded& l = Get(i);
    if (!l.server->ok()) return state.SkipWithError(l.server->failure().c_str());
    Answer got;
    for (auto _ : state) got = l.server->Tree(l.s.c);
    const Answer want = l.server->Reference(l.s.sql, l.s.c.tree.cols);
    const std::string diff = zd::Compare(want, got, l.ordered, l.s.c.tree.cols);
    if (!diff.empty()) state.SkipWithError(diff.c_str());
    state.counters["rows"] = static_cast<double>(got.rows.size());
}

void Base(benchmark::State& state, size_t i) {
    Loaded& l = Get(i);
    if (!l.server->ok()) return state.SkipWithError(l.server->failure().c_str());
    Answer want;
    for (auto _ : state) want = l.server->Reference(l.s.sql, l.s.c.tree.cols);
    if (want.error) state.SkipWithError(want.text.c_str());
    state.counters["rows"] = static_cast<double>(want.rows.size());
}

void ours_q1_right_nest_count(benchmark::State& state) { Ours(state, 0); }
void base_q1_right_nest_count(benchmark::State& state) { Base(state, 0); }
void ours_q4_nest_distinct(benchmark::State& state) { Ours(state, 1); }
void base_q4_nest_distinct(benchmark::State& state) { Base(state, 1); }
void ours_q5_case_over_joins(benchmark::State& state) { Ours(state, 2); }
void base_q5_case_over_joins(benchmark::State& state) { Base(state, 2); }

}  // namespace

BENCHMARK(ours_q1_right_nest_count)->Unit(benchmark::kMillisecond);
BENCHMARK(base_q1_right_nest_count)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_q4_nest_distinct)->Unit(benchmark::kMillisecond);
BENCHMARK(base_q4_nest_distinct)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_q5_case_over_joins)->Unit(benchmark::kMillisecond);
BENCHMARK(base_q5_case_over_joins)->Unit(benchmark::kMillisecond);
