// Allocator benchmarks against glibc malloc/free on the same patterns:
//   pairs              allocate a tracked block and free it at once, mixed sizes
//   churn              256 live tracked blocks, the oldest replaced each step
//   build_drop         1000 tracked blocks, then the whole id dropped
//                      (mal_reset_id against free of each block)
//   build_drop_untracked  the same with untracked blocks, the usual kind for
//                      memory that goes with its id
//   drop               only the drop of build_drop: mal_reset_id of an id
//                      holding 1000 blocks against 1000 calls of free
//   large_mixed        20000 tracked blocks of 64 to 1463 bytes in an id of
//                      128 KiB chunks (whose tails pile up on the free list
//                      as blocks too small to reuse), then the id dropped
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/mem/mem.h"

namespace {

constexpr int32_t sizes[] = {16, 24, 40, 64, 8, 100, 200, 32, 500, 48, 1000, 72, 128, 300, 20, 2000};
constexpr size_t nsizes = sizeof sizes / sizeof sizes[0];
constexpr uint32_t tracked = MAL_BY_ID | MAL_TRACKED;
constexpr size_t window = 256;
constexpr size_t drop_count = 1000;

int32_t size_at(size_t i) { return sizes[i % nsizes]; }
size_t usize_at(size_t i) { return static_cast<size_t>(size_at(i)); }

void ours_pairs(benchmark::State& state) {
    int32_t id = mal_new_id(0, 65536, nullptr, "bench pairs");
    void* keep = mal_alloc(64, tracked, id);  // the chunk stays with the id
    size_t i = 0;
    for (auto _ : state) {
        void* p = mal_alloc(size_at(i++), tracked, id);
        benchmark::DoNotOptimize(p);
        mal_free(p);
    }
    mal_free(keep);
    mal_del_id(id);
}

void base_pairs(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        void* p = malloc(usize_at(i++));
        benchmark::DoNotOptimize(p);
        free(p);
    }
}

void ours_churn(benchmark::State& state) {
    int32_t id = mal_new_id(0, 65536, nullptr, "bench churn");
    std::vector<void*> live(window);
    for (size_t k = 0; k < window; ++k) live[k] = mal_alloc(size_at(k * 7), tracked, id);
    size_t i = 0;
    for (auto _ : state) {
        size_t slot = i % window;
        mal_free(live[slot]);
        live[slot] = mal_alloc(size_at(i * 7 + 3), tracked, id);
        benchmark::DoNotOptimize(live[slot]);
        ++i;
    }
    mal_del_id(id);
}

void base_churn(benchmark::State& state) {
    std::vector<void*> live(window);
    for (size_t k = 0; k < window; ++k) live[k] = malloc(usize_at(k * 7));
    size_t i = 0;
    for (auto _ : state) {
        size_t slot = i % window;
        free(live[slot]);
        live[slot] = malloc(usize_at(i * 7 + 3));
        benchmark::DoNotOptimize(live[slot]);
        ++i;
    }
    for (void* p : live) free(p);
}

void build(int32_t id, uint32_t flags) {
    for (size_t k = 0; k < drop_count; ++k) benchmark::DoNotOptimize(mal_alloc(size_at(k), flags, id));
}

void build_base(std::vector<void*>& blocks) {
    for (size_t k = 0; k < drop_count; ++k) {
        blocks[k] = malloc(usize_at(k));
        benchmark::DoNotOptimize(blocks[k]);
    }
}

void build_drop(benchmark::State& state, uint32_t flags) {
    int32_t id = mal_new_id(0, 65536, nullptr, "bench drop");
    for (auto _ : state) {
        build(id, flags);
        mal_reset_id(id);
    }
    mal_del_id(id);
}

void ours_build_drop(benchmark::State& state) { build_drop(state, tracked); }
void ours_build_drop_untracked(benchmark::State& state) { build_drop(state, MAL_BY_ID); }

void base_build_drop(benchmark::State& state) {
    std::vector<void*> blocks(drop_count);
    for (auto _ : state) {
        build_base(blocks);
        for (void* p : blocks) free(p);
    }
}

void base_build_drop_untracked(benchmark::State& state) { base_build_drop(state); }

void ours_drop(benchmark::State& state) {
    int32_t id = mal_new_id(0, 65536, nullptr, "bench drop only");
    for (auto _ : state) {
        state.PauseTiming();
        build(id, tracked);
        state.ResumeTiming();
        mal_reset_id(id);
    }
    mal_del_id(id);
}

void base_drop(benchmark::State& state) {
    std::vector<void*> blocks(drop_count);
    for (auto _ : state) {
        state.PauseTiming();
        build_base(blocks);
        state.ResumeTiming();
        for (void* p : blocks) free(p);
    }
}

constexpr size_t large_count = 20000;

uint32_t large_size(uint32_t* x) {
    *x = *x * 1103515245u + 12345u;
    return 64 + (*x >> 16) % 1400;
}

void ours_large_mixed(benchmark::State& state) {
    int32_t id = mal_new_id(0, 0x20000, nullptr, "bench large");
    for (auto _ : state) {
        uint32_t x = 1;
        for (size_t k = 0; k < large_count; ++k)
            benchmark::DoNotOptimize(mal_alloc(static_cast<int32_t>(large_size(&x)), tracked, id));
        mal_reset_id(id);
    }
    mal_del_id(id);
}

void base_large_mixed(benchmark::State& state) {
    std::vector<void*> blocks(large_count);
    for (auto _ : state) {
        uint32_t x = 1;
        for (size_t k = 0; k < large_count; ++k) {
            blocks[k] = malloc(large_size(&x));
            benchmark::DoNotOptimize(blocks[k]);
        }
        for (void* p : blocks) free(p);
    }
}

}  // namespace

BENCHMARK(ours_pairs);
BENCHMARK(base_pairs);
BENCHMARK(ours_churn);
BENCHMARK(base_churn);
BENCHMARK(ours_build_drop);
BENCHMARK(base_build_drop);
BENCHMARK(ours_build_drop_untracked);
BENCHMARK(base_build_drop_untracked);
BENCHMARK(ours_drop);
BENCHMARK(base_drop);
BENCHMARK(ours_large_mixed);
BENCHMARK(base_large_mixed);
// Every case warms up first, so that the one that happens to run first is not
// measured on a cold processor.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char warm_up[] = "--benchmark_min_warmup_time=0.2";
    args.insert(args.begin() + 1, warm_up);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
