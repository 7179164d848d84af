// Filter (one comparison) and Project (three expressions) over 10^7
// in-memory rows, with the execution trace off and on. Ours: the operator
// over a leaf whose integer columns are declared not null, every output
// store read after each Fetch, as a caller reads the row. Two baselines do
// the same per-row work by hand over the same rows:
//   base_<case>        through value stores: each row's two integers into
//                      stores typed once (the columns are known integers
//                      without NULLs, which ours learns from the leaf), the
//                      comparison or the three expressions on them, every
//                      output read; the ratio is the operators' cost over
//                      the stores;
//   base_<case>_floor  the same filter or projection as a plain loop over
//                      the int32_t arrays (paired with ours_<case>_floor,
//                      the same tree as ours_<case>): the floor, what the
//                      work costs without stores or operators at all.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../sql_null_logger.h"
#include "sql/common/sqllogger.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsproject.h"
#include "support/memrowsource/memrowsource.h"

namespace {

const int64_t kRows = 10000000;

int32_t Cell(int64_t r, int32_t c) { return static_cast<int32_t>((r * 7919 + c * 104729) % 1000); }

// The same rows for the hand loops.
struct Columns {
    std::vector<int32_t> a, b;
    Columns() {
        a.reserve(kRows);
        b.reserve(kRows);
        for (int64_t r = 0; r < kRows; r++) a.push_back(Cell(r, 0)), b.push_back(Cell(r, 1));
    }
};
const Columns& Data() {
    static Columns c;
    return c;
}

BenchNullLogger* Sink() { return BenchSqlLogger(); }

ColumnDescriptor IntColumn() {
    ColumnDescriptor d;
    d.Init("i", ZSQL_INTEGER, 1, TV_FALSE);
    return d;
}
SQLRSSCColumnRef* Col(int i) { return new SQLRSSCColumnRef(IntColumn(), i, 0); }

MemRowSource* Leaf() {
    MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER});
    m->AddIntRows(kRows, Cell);
    return m;
}

void PerRow(benchmark::State& state) {
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every row of the tree, each output store read as a caller reads it: the
// columns are integers declared not null.
void RunTree(benchmark::State& state, SQLRowSource& tree, int traceFlags) {
    Sink()->flags = 0;
    SQLPrepareContext ctx;
    tree.Prepare(ctx);
    std::vector<const SQLValueStore*> out;
    for (int32_t c = 0; c < tree.GetNumCols(); c++) out.push_back(tree.GetValueStoreAddr(c));
    const SQLValueStore* const* o = out.data();
    const size_t n = out.size();
    int64_t total = 0;
    for (auto _ : state) {
        Sink()->flags = traceFlags;
        tree.Exec();
        while (tree.Fetch())
            for (size_t c = 0; c < n; c++) total += o[c]->GetInteger();
        tree.Break();
        Sink()->flags = 0;
    }
    benchmark::DoNotOptimize(total);
    PerRow(state);
}

void Filter(benchmark::State& state, int traceFlags) {
    pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList();
    pSQLRSSCValueExprList* r = new pSQLRSSCValueExprList();
    l->Append(Col(0));
    r->Append(new SQLRSSCIntegerConst(500));
    SQLRSFilter f(SQLRowSourcePtr(Leaf()), SQLSearchCondPtr(new SQLRSSCComparison(l, r, LESS_THAN)));
    RunTree(state, f, traceFlags);
}

void Project(benchmark::State& state, int traceFlags) {
    SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCAdd(Col(0), Col(1))));
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCMultiply(Col(0), new SQLRSSCIntegerConst(2))));
    list->Append(RefPtr<SQLRSSCValueExpr>(Col(1)));
    SQLRSProject p(SQLRowSourcePtr(Leaf()), list, 0);
    RunTree(state, p, traceFlags);
}

// The integers' sum and product as the operators compute them: wrapped.
int32_t Sum(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Twice(int32_t a) { return static_cast<int32_t>(static_cast<uint32_t>(a) * 2u); }

// The hand loops through stores: each row into two stores typed once (the
// columns hold integers without NULLs), then the work on them; every
// output read.
void HandFilter(benchmark::State& state) {
    const Columns& d = Data();
    SQLValueStore a, b, k;
    a.SetInteger(0);
    b.SetInteger(0);
    k.SetInteger(500);
    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t r = 0; r < kRows; r++) {
            a.value.i = d.a[static_cast<size_t>(r)];
            b.value.i = d.b[static_cast<size_t>(r)];
            benchmark::ClobberMemory();  // the stores are written, as the leaf writes them
            if (a.GetInteger() < k.GetInteger()) total += a.GetInteger() + b.GetInteger();
        }
    }
    benchmark::DoNotOptimize(total);
    PerRow(state);
}

void HandProject(benchmark::State& state) {
    const Columns& d = Data();
    SQLValueStore a, b, sum, twice;
    a.SetInteger(0);
    b.SetInteger(0);
    sum.SetInteger(0);
    twice.SetInteger(0);
    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t r = 0; r < kRows; r++) {
            a.value.i = d.a[static_cast<size_t>(r)];
            b.value.i = d.b[static_cast<size_t>(r)];
            sum.value.i = Sum(a.GetInteger(), b.GetInteger());
            twice.value.i = Twice(a.GetInteger());
            benchmark::ClobberMemory();  // the outputs are stored, as the projection stores them
            // the third column is b's store itself, as the projection hands it out
            total += sum.GetInteger() + twice.GetInteger() + b.GetInteger();
        }
    }
    benchmark::DoNotOptimize(total);
    PerRow(state);
}

// The floors: the same filter and projection over the int32_t arrays.
void FloorFilter(benchmark::State& state) {
    const Columns& d = Data();
    const int32_t* a = d.a.data();
    const int32_t* b = d.b.data();
    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t r = 0; r < kRows; r++)
            if (a[r] < 500) total += a[r] + b[r];
        benchmark::DoNotOptimize(total);
    }
    PerRow(state);
}

void FloorProject(benchmark::State& state) {
    const Columns& d = Data();
    const int32_t* a = d.a.data();
    const int32_t* b = d.b.data();
    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t r = 0; r < kRows; r++) total += int64_t{Sum(a[r], b[r])} + Twice(a[r]) + b[r];
        benchmark::DoNotOptimize(total);
    }
    PerRow(state);
}

void ours_filter(benchmark::State& s) { Filter(s, 0); }
void base_filter(benchmark::State& s) { HandFilter(s); }
void ours_filter_traced(benchmark::State& s) { Filter(s, SQL_TRACE_EXEC); }
void base_filter_traced(benchmark::State& s) { HandFilter(s); }
void ours_filter_floor(benchmark::State& s) { Filter(s, 0); }
void base_filter_floor(benchmark::State& s) { FloorFilter(s); }
void ours_project(benchmark::State& s) { Project(s, 0); }
void base_project(benchmark::State& s) { HandProject(s); }
void ours_project_floor(benchmark::State& s) { Project(s, 0); }
void base_project_floor(benchmark::State& s) { FloorProject(s); }
void ours_project_traced(benchmark::State& s) { Project(s, SQL_TRACE_EXEC); }
void base_project_traced(benchmark::State& s) { HandProject(s); }

}  // namespace

BENCHMARK(ours_filter)->Unit(benchmark::kMillisecond);
BENCHMARK(base_filter)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_filter_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(base_filter_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_filter_traced)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(base_filter_traced)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ours_project)->Unit(benchmark::kMillisecond);
BENCHMARK(base_project)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_project_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(base_project_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_project_traced)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(base_project_traced)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
