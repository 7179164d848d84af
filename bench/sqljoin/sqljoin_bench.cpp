// Nested-loop join with an indexed inner leaf, against SQLite joining the
// same rows through an index on the inner table. Outer rows L(k), inner
// rows R(k, w) with one partner per outer row; the join condition L.k = R.k
// goes into the inner leaf as a parameterized filter (the optimizer's
// rewrite), and the leaf answers it from a sorted index as a fetch would
// from its database. Rows per second of the join's output; sizes 10^3 to
// 10^5 show the growth.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "support/memrowsource/memrowsource.h"

namespace {

int32_t InnerKey(int64_t r) { return static_cast<int32_t>((r * 7919) % 1000003); }

// Finds the parameter of an equality pushed into the leaf.
class ParameterFinder : public SQLVisitor {
public:
    void Visit(SQLRSSCParameterRef* p) override { parameter = p->GetParameter(); }
    SQLParameter* parameter = nullptr;
};

// An inner leaf with an index on column 0: it takes "c0 = parameter" and
// delivers only the rows of the bound key.
class IndexedLeaf : public MemRowSource {
public:
    explicit IndexedLeaf(int64_t n) : MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER}) {
        for (int64_t r = 0; r < n; r++) index.push_back({InnerKey(r), static_cast<int32_t>(r)});
        std::sort(index.begin(), index.end());
    }
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override {
        ParameterFinder f;
        condition->Accept(f);
        key = f.parameter;
        taken = std::move(condition);
        rest.reset();
        return self;
    }

protected:
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &out[i]; }
    void DoExec() override {
        int32_t k = key->GetValueStore()->GetInteger();
        auto range = std::equal_range(index.begin(), index.end(), std::make_pair(k, INT32_MIN),
                                      [](const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b) {
                                          return a.first < b.first;
                                      });
        at = range.first - index.begin();
        end = range.second - index.begin();
    }
    int DoFetch() override {
        if (at >= end) return 0;
        out[0].SetInteger(index[static_cast<size_t>(at)].first);
        out[1].SetInteger(index[static_cast<size_t>(at)].second);
        at++;
        return 1;
    }

private:
    std::vector<std::pair<int32_t, int32_t>> index;  // (key, w) sorted
    SQLParameter* key = nullptr;
    SQLSearchCondPtr taken;
    SQLValueStore out[2];
    int64_t at = 0, end = 0;
};

ColumnDescriptor IntColumn() {
    ColumnDescriptor d;
    d.Init("i", ZSQL_INTEGER, 1, TV_TRUE | TV_FALSE);
    return d;
}

void ours_join(benchmark::State& state) {
    int64_t n = state.range(0);
    pSQLRSSCValueExprList* a = new pSQLRSSCValueExprList();
    pSQLRSSCValueExprList* b = new pSQLRSSCValueExprList();
    a->Append(new SQLRSSCColumnRef(IntColumn(), 0, 0));
    b->Append(new SQLRSSCColumnRef(IntColumn(), 1, 0));
    MemRowSource* outer = new MemRowSource({ZSQL_INTEGER});
    outer->AddIntRows(n, [](int64_t r, int32_t) { return InnerKey(r); });
    SQLRowSourcePtr join(new SQLRSJoin(SQL_INNER_JOIN, SQLRowSourcePtr(outer), SQLRowSourcePtr(new IndexedLeaf(n)),
                                       SQLSearchCondPtr(new SQLRSSCComparison(a, b, EQUAL))));
    join = SQLOptimizeRowSource(std::move(join));
    SQLPrepareContext context;
    join->Prepare(context);
    int64_t rows = 0;
    for (auto _ : state) {
        join->Exec();
        while (join->Fetch()) rows++;
        join->Break();
    }
    if (rows != n * static_cast<int64_t>(state.iterations())) state.SkipWithError("wrong row count");
    state.SetItemsProcessed(rows);
}

void base_join(benchmark::State& state) {
    int64_t n = state.range(0);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE L(k INTEGER); CREATE TABLE R(k INTEGER, w INTEGER); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* il = nullptr;
    sqlite3_stmt* ir = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO L VALUES(?)", -1, &il, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO R VALUES(?, ?)", -1, &ir, nullptr);
    for (int64_t r = 0; r < n; r++) {
        sqlite3_bind_int(il, 1, InnerKey(r));
        sqlite3_step(il);
        sqlite3_reset(il);
        sqlite3_bind_int(ir, 1, InnerKey(r));
        sqlite3_bind_int(ir, 2, static_cast<int>(r));
        sqlite3_step(ir);
        sqlite3_reset(ir);
    }
    sqlite3_finalize(il);
    sqlite3_finalize(ir);
    sqlite3_exec(db, "COMMIT; CREATE INDEX rk ON R(k); ANALYZE", nullptr, nullptr, nullptr);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT L.k, R.w FROM L JOIN R ON L.k = R.k", -1, &q, nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        while (sqlite3_step(q) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(q, 1));
            rows++;
        }
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    if (rows != n * static_cast<int64_t>(state.iterations())) state.SkipWithError("wrong row count");
    state.SetItemsProcessed(rows);
}

}  // namespace

BENCHMARK(ours_join)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(base_join)->Arg(1000)->Arg(10000)->Arg(100000);

BENCHMARK_MAIN();
