// The entry of the operator benchmarks (each family of cases in its own file).
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
