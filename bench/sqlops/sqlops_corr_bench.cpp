// A correlated scalar subquery over a nest of joins, against SQLite running
// the same query on a file database with a small page cache:
//
//   SELECT (SELECT COUNT(s.v3) FROM (SELECT x.v v1, y.v v2, z.v v3, w.v v4
//             FROM (t1 x FULL JOIN t2 y ON x.a = y.a)
//             FULL JOIN (t3 z RIGHT JOIN t1 w ON z.a = w.a) ON x.b = z.b) s
//           WHERE s.v2 < o.v1)
//   FROM (SELECT p.v v1, q.v v2 FROM t1 p FULL JOIN t2 q ON p.k = q.k) o
//
// Only the filter reads the outer row. Tables of 50, 100 and 200 rows
// (about 11,000, 45,000 and 180,000 rows in the nest) show the growth; the
// sum of the counts must be SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../sql_null_logger.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/expr/sqlscalarsubquery.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsproject.h"
#include "support/memrowsource/memrowsource.h"

namespace {

// Row r of table t (1..3): k, a (a tenth as many values as rows), b (22
// values), v (17 values, every tenth NULL).
struct Cell {
    bool null;
    int32_t v;
};
std::vector<Cell> TableRow(int t, int64_t n, int64_t r) {
    int64_t as = n / 10 > 0 ? n / 10 : 1;
    return {{false, static_cast<int32_t>(r)},
            {false, static_cast<int32_t>((r * 7 + t) % as)},
            {false, static_cast<int32_t>((r * 13 + t * 5) % 22)},
            {(r + t) % 10 == 0, static_cast<int32_t>((r * 5 + t) % 17)}};
}

MemRowSource* Table(int t, int64_t n) {
    MemRowSource* m = new MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER});
    for (int64_t r = 0; r < n; r++) {
        std::vector<MemCell> row;
        for (const Cell& c : TableRow(t, n, r)) row.push_back(c.null ? MemCell::Null() : MemCell(c.v));
        m->AddRow(row);
    }
    return m;
}

ColumnDescriptor Int() {
    ColumnDescriptor d;
    d.Init("i", ZSQL_INTEGER, 1, TV_TRUE | TV_FALSE);
    return d;
}
SQLRSSCColumnRef* Col(int32_t i, int32_t level = 0) { return new SQLRSSCColumnRef(Int(), i, level); }
SQLSearchCondPtr Cmp(int32_t a, SQLRSSCColumnRef* b, int op) {
    pSQLRSSCValueExprList* l = new pSQLRSSCValueExprList();
    pSQLRSSCValueExprList* r = new pSQLRSSCValueExprList();
    l->Append(Col(a));
    r->Append(b);
    return SQLSearchCondPtr(new SQLRSSCComparison(l, r, static_cast<CompOper>(op)));
}
SQLRowSourcePtr Join(int type, SQLRowSourcePtr l, SQLRowSourcePtr r, int32_t a, int32_t b) {
    return SQLRowSourcePtr(new SQLRSJoin(type, std::move(l), std::move(r), Cmp(a, Col(b), EQUAL)));
}
SQLRowSourcePtr Project(SQLRowSourcePtr child, std::vector<int32_t> columns) {
    SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
    for (int32_t c : columns) list->Append(RefPtr<SQLRSSCValueExpr>(Col(c)));
    return SQLRowSourcePtr(new SQLRSProject(std::move(child), list, 0));
}

SQLRowSourcePtr Tree(int64_t n) {
    // the nest: x 0..3, y 4..7, then z 8..11, w 12..15
    SQLRowSourcePtr xy = Join(SQL_FULL_OUTER_JOIN, SQLRowSourcePtr(Table(1, n)), SQLRowSourcePtr(Table(2, n)), 1, 5);
    SQLRowSourcePtr zw = Join(SQL_RIGHT_OUTER_JOIN, SQLRowSourcePtr(Table(3, n)), SQLRowSourcePtr(Table(1, n)), 1, 5);
    SQLRowSourcePtr nest = Join(SQL_FULL_OUTER_JOIN, std::move(xy), std::move(zw), 2, 10);
    SQLRowSourcePtr s = Project(std::move(nest), {3, 7, 11, 15});
    SQLRowSourcePtr where(new SQLRSFilter(std::move(s), Cmp(1, Col(0, -1), LESS_THAN)));
    SQLGroupSpecList* specs = new SQLGroupSpecList();
    specs->Append(SQLRSGroupSpec(Col(2), SQL_SET_COUNT));
    SQLRowSourcePtr count(new SQLRSGroup(std::move(where), new SQLGroupColumns(), specs));
    // the outer rows: p 0..3, q 4..7
    SQLRowSourcePtr o = Project(
        Join(SQL_FULL_OUTER_JOIN, SQLRowSourcePtr(Table(1, n)), SQLRowSourcePtr(Table(2, n)), 0, 4), {3, 7});
    SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
    list->Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCScalarSubquery(std::move(count))));
    return SQLOptimizeRowSource(SQLRowSourcePtr(new SQLRSProject(std::move(o), list, 0)));
}

const char* kQuery =
    "SELECT (SELECT COUNT(s.v3) FROM (SELECT x.v v1, y.v v2, z.v v3, w.v v4"
    " FROM (t1 x FULL JOIN t2 y ON x.a = y.a)"
    " FULL JOIN (t3 z RIGHT JOIN t1 w ON z.a = w.a) ON x.b = z.b) s"
    " WHERE s.v2 < o.v1)"
    " FROM (SELECT p.v v1, q.v v2 FROM t1 p FULL JOIN t2 q ON p.k = q.k) o";

// The three tables in a file database, 71 pages of cache.
class Lite {
public:
    explicit Lite(int64_t n) {
        char name[] = "/tmp/sqlops_corr_XXXXXX";
        close(mkstemp(name));
        path = name;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA temp_store=FILE; BEGIN", nullptr,
                     nullptr, nullptr);
        for (int t = 1; t <= 3; t++) {
            std::string create = "CREATE TABLE t" + std::to_string(t) + "(k, a, b, v)";
            sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
            sqlite3_stmt* st;
            std::string insert = "INSERT INTO t" + std::to_string(t) + " VALUES(?, ?, ?, ?)";
            sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
            for (int64_t r = 0; r < n; r++) {
                std::vector<Cell> row = TableRow(t, n, r);
                for (int c = 0; c < 4; c++) {
                    if (row[c].null) sqlite3_bind_null(st, c + 1);
                    else sqlite3_bind_int(st, c + 1, row[c].v);
                }
                sqlite3_step(st);
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
        }
        sqlite3_exec(db, "COMMIT; PRAGMA cache_size=71;", nullptr, nullptr, nullptr);
    }
    ~Lite() {
        sqlite3_close(db);
        unlink(path.c_str());
    }
    // The sum of the counts; -1 on an error.
    int64_t Sum() {
        sqlite3_stmt* st;
        if (sqlite3_prepare_v2(db, kQuery, -1, &st, nullptr) != SQLITE_OK) return -1;
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return sum;
    }

private:
    sqlite3* db = nullptr;
    std::string path;
};

void ours_corr_subquery(benchmark::State& state) {
    BenchSqlLogger()->flags = 0;
    int64_t n = state.range(0);
    int64_t want = Lite(n).Sum();
    SQLRowSourcePtr tree = Tree(n);
    SQLPrepareContext context;
    tree->Prepare(context);
    int64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        tree->Exec();
        while (tree->Fetch()) sum += tree->GetValueStoreAddr(0)->GetInteger();
        tree->Break();
    }
    if (sum != want) state.SkipWithError(("sum " + std::to_string(sum) + ", SQLite's " + std::to_string(want)).c_str());
}

void base_corr_subquery(benchmark::State& state) {
    Lite lite(state.range(0));
    int64_t sum = 0;
    for (auto _ : state) sum = lite.Sum();
    if (sum < 0) state.SkipWithError("SQLite refused the query");
}

}  // namespace

BENCHMARK(ours_corr_subquery)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(base_corr_subquery)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
