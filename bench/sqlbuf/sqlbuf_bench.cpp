// Row buffer against plain stdio: appending rows, reading them back in
// order, and fetching rows at random at cache hit ratios of 100%, 50% and
// 1% (the row count is the cache size divided by the ratio). The baseline
// writes the same serialised bytes with fwrite and reads them with
// fseek/fread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "dbsbase/res/dbs_resources.h"
#include "sql/value/sqlvsbuffer.h"

namespace {

// Rows the buffer may keep cached. It also scales the random-fetch cases, since RowsFor derives
// their row counts from it.
const int CACHE = 1000;
const int ROW = 4 + 20 + 8 + 1;  // INTEGER, STRING(20), REAL, the null bitmap

// The cache size goes into the global dbs_res before the buffer is constructed, so each buffer
// here is built under the same setting. Only the string column gets a width, 20; the caller
// deletes the returned buffer.
SQLVSBuffer* MakeBuffer() {
    dbs_res.zelk_sql_cacherows = CACHE;
    ColumnDescriptor** cols = new ColumnDescriptor*[3];
    const int types[] = {ZSQL_INTEGER, ZSQL_STRING, ZSQL_REAL};
    for (int i = 0; i < 3; i++) {
        cols[i] = new ColumnDescriptor();
        cols[i]->Init("c", types[i], types[i] == ZSQL_STRING ? 20u : 0u, 0, 1, 1, 1);
    }
    return new SQLVSBuffer(3, cols);
}

// One reusable row: Set overwrites the three values in place while row keeps pointing at them.
// Those pointers refer to this very object, so a copied Values would still point into the
// original.
struct Values {
    SQLValueStore i, s, r;
    SQLValueStore* row[3] = {&i, &s, &r};
    void Set(int k) {
        i.SetInteger(k);
        s.SetString(12, "row-contents");
        r.SetReal(k * 0.5);
    }
};

// Lays a row out in 33 bytes: byte 0 the null bitmap (zero, no nulls), 1-4 the integer, 5-24 the
// text padded with spaces to 20, 25-32 the double. For k = 3 the double is 1.5. memcpy is used
// because offsets 1 and 25 are unaligned.
void Serialise(unsigned char* out, int k) {
    memset(out, 0, ROW);
    memcpy(out + 1, &k, 4);
    memcpy(out + 5, "row-contents        ", 20);
    double d = k * 0.5;
    memcpy(out + 25, &d, 8);
}

// Multiplies before dividing to keep the integer result exact: 100 gives 1000 rows, 50 gives 2000,
// 1 gives 100000. hitPercent must not be 0.
int64_t RowsFor(int hitPercent) { return static_cast<int64_t>(CACHE) * 100 / hitPercent; }

void ours_append(benchmark::State& state) {
    int64_t rows = state.range(0);
    Values v;
    for (auto _ : state) {
        // Creating and deleting the buffer are timed, as tmpfile and fclose are in base_append.
        SQLVSBuffer* b = MakeBuffer();
        for (int64_t k = 0; k < rows; k++) {
            v.Set(static_cast<int>(k));
            benchmark::DoNotOptimize(b->Append(v.row));
        }
        delete b;
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void base_append(benchmark::State& state) {
    int64_t rows = state.range(0);
    unsigned char buf[ROW];
    for (auto _ : state) {
        FILE* f = tmpfile();
        for (int64_t k = 0; k < rows; k++) {
            Serialise(buf, static_cast<int>(k));
            fwrite(buf, ROW, 1, f);
        }
        fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void ours_sequential(benchmark::State& state) {
    int64_t rows = state.range(0);
    SQLVSBuffer* b = MakeBuffer();
    Values v;
    for (int64_t k = 0; k < rows; k++) {
        v.Set(static_cast<int>(k));
        b->Append(v.row);
    }
    for (auto _ : state) {
        // NextRow returns null at the end, so each pass must rewind or it would read nothing.
        b->Rewind();
        while (SQLValueStore* r = b->NextRow()) benchmark::DoNotOptimize(r[0].GetInteger());
    }
    delete b;
    state.SetItemsProcessed(state.iterations() * rows);
}

void base_sequential(benchmark::State& state) {
    int64_t rows = state.range(0);
    FILE* f = tmpfile();
    unsigned char buf[ROW];
    for (int64_t k = 0; k < rows; k++) {
        Serialise(buf, static_cast<int>(k));
        fwrite(buf, ROW, 1, f);
    }
    for (auto _ : state) {
        // Besides restarting the pass and clearing end-of-file, the seek is required by C stdio
        // between the writes above and the first read.
        fseek(f, 0, SEEK_SET);
        while (fread(buf, ROW, 1, f) == 1) benchmark::DoNotOptimize(buf[1]);
    }
    fclose(f);
    state.SetItemsProcessed(state.iterations() * rows);
}

void ours_random_get(benchmark::State& state) {
    int64_t rows = RowsFor(static_cast<int>(state.range(0)));
    SQLVSBuffer* b = MakeBuffer();
    Values v;
    std::vector<SQLVSPosition> pos;
    for (int64_t k = 0; k < rows; k++) {
        v.Set(static_cast<int>(k));
        pos.push_back(b->Append(v.row));
    }
    // The same fixed seed in both random cases, over equal row counts, makes them fetch the same
    // sequence of row numbers.
    std::mt19937 rng(1);
    for (auto _ : state) benchmark::DoNotOptimize(b->Get(pos[rng() % pos.size()])[0].GetInteger());
    delete b;
    // An iteration fetches one row here, not the whole set.
    state.SetItemsProcessed(state.iterations());
}

void base_random_get(benchmark::State& state) {
    int64_t rows = RowsFor(static_cast<int>(state.range(0)));
    FILE* f = tmpfile();
    unsigned char buf[ROW];
    for (int64_t k = 0; k < rows; k++) {
        Serialise(buf, static_cast<int>(k));
        fwrite(buf, ROW, 1, f);
    }
    std::mt19937 rng(1);
    for (auto _ : state) {
        // Rows have a fixed size, so row 10 starts at byte 330.
        fseek(f, static_cast<long>(rng() % rows) * ROW, SEEK_SET);
        if (fread(buf, ROW, 1, f) == 1) benchmark::DoNotOptimize(buf[1]);
    }
    fclose(f);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Here the argument is a row count, 100 times the cache size.
BENCHMARK(ours_append)->Arg(100000);
BENCHMARK(base_append)->Arg(100000);
BENCHMARK(ours_sequential)->Arg(100000);
BENCHMARK(base_sequential)->Arg(100000);
// Here the argument is the hit percentage that RowsFor turns into a row count.
BENCHMARK(ours_random_get)->Arg(100)->Arg(50)->Arg(1);
BENCHMARK(base_random_get)->Arg(100)->Arg(50)->Arg(1);
BENCHMARK_MAIN();
