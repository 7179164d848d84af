// Filter (one comparison) and Project (three expressions) over 10^7
// in-memory rows, with the execution trace off and on, against a loop
// written by hand over the same rows that does the same per-row work: the
// row copied into value stores, the comparison or the three expressions
// computed on them. The ratio is the cost of the operators themselves.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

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

// A logger that takes the trace text and drops it.
class NullLogger : public SQLLogger {
public:
    void WriteString(const String&) override {}
    void WriteInt(int) override {}
    void WriteLong(long) override {}
    void WriteInt64(int64_t) override {}
    void NewLine() override {}
    bool Discards() const override { return true; }
};
NullLogger* Sink() {
    static NullLogger* l = [] {
        NullLogger* n = new NullLogger();
        SQLLogger::SetInstance(n);
        n->flags = 0;
        return n;
    }();
    return l;
}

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

void RunTree(benchmark::State& state, SQLRowSource& tree, int traceFlags) {
    Sink()->flags = 0;
    SQLPrepareContext ctx;
    tree.Prepare(ctx);
    int64_t rows = 0;
    for (auto _ : state) {
        Sink()->flags = traceFlags;
        tree.Exec();
        while (tree.Fetch()) rows++;
        tree.Break();
        Sink()->flags = 0;
    }
    benchmark::DoNotOptimize(rows);
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

// The hand loops: each row into two stores, then the work on them.
void HandFilter(benchmark::State& state) {
    const Columns& d = Data();
    SQLValueStore a, b, k;
    k.SetInteger(500);
    int64_t passed = 0;
    for (auto _ : state) {
        for (int64_t r = 0; r < kRows; r++) {
            a.SetInteger(d.a[static_cast<size_t>(r)]);
            b.SetInteger(d.b[static_cast<size_t>(r)]);
            if (a.Compare(k, LESS_THAN) == TV_TRUE) passed++;
        }
    }
    benchmark::DoNotOptimize(passed);
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void HandProject(benchmark::State& state) {
    const Columns& d = Data();
    SQLValueStore a, b, sum, twice, two;
    two.SetInteger(2);
    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t r = 0; r < kRows; r++) {
            a.SetInteger(d.a[static_cast<size_t>(r)]);
            b.SetInteger(d.b[static_cast<size_t>(r)]);
            SQLValueStore::Add(a, b, sum);
            // the product with the tests of the sum: NULL, two integers, wrapped
            if (a.IsNull() || two.IsNull()) twice.SetNull();
            else if (a.GetType() == ZSQL_INTEGER && two.GetType() == ZSQL_INTEGER)
                twice.SetInteger(static_cast<int32_t>(static_cast<uint32_t>(a.GetInteger()) *
                                                      static_cast<uint32_t>(two.GetInteger())));
            // the third column is b's store itself, as the projection hands it out
            total += sum.GetInteger() + twice.GetInteger() + b.GetInteger();
        }
    }
    benchmark::DoNotOptimize(total);
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ours_filter(benchmark::State& s) { Filter(s, 0); }
void base_filter(benchmark::State& s) { HandFilter(s); }
void ours_filter_traced(benchmark::State& s) { Filter(s, SQL_TRACE_EXEC); }
void base_filter_traced(benchmark::State& s) { HandFilter(s); }
void ours_project(benchmark::State& s) { Project(s, 0); }
void base_project(benchmark::State& s) { HandProject(s); }
void ours_project_traced(benchmark::State& s) { Project(s, SQL_TRACE_EXEC); }
void base_project_traced(benchmark::State& s) { HandProject(s); }

}  // namespace

BENCHMARK(ours_filter)->Unit(benchmark::kMillisecond);
BENCHMARK(base_filter)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_filter_traced)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(base_filter_traced)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ours_project)->Unit(benchmark::kMillisecond);
BENCHMARK(base_project)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_project_traced)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(base_project_traced)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
