// Joins against SQLite: random small tables with NULLs, every join type and
// the constant left outer join, conditions on one side, both sides and the
// null-supplying side, nested joins and projections, and ORDER BY, GROUP BY
// and UNION over joins. The unoptimized tree, the optimized tree and
// SQLite's own answer to the same query must hold the same rows (for ORDER
// BY also the same key sequence).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../rowsource/join_fixture.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlrsunion.h"

using namespace rx;

namespace {

// Each row has exactly two cells: Load writes r[0] and r[1], and the leaves are built with two
// columns.
typedef std::vector<std::vector<MemCell>> Table;

// The index is also the join type handed to the tree, so the order of these names has to follow
// the numeric values of the SQL_*_JOIN constants. Otherwise the text and the tree would describe
// different joins.
const char* const kJoin[] = {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"};
// Column i of the joined row: L.k L.v R.k R.w S.k S.x.
const char* const kCol[] = {"L.k", "L.v", "R.k", "R.w", "S.k", "S.x"};

// A condition both as SQL text and as a tree builder.
struct Cond {
    // Kinds 5 and 6 use only parts, which must then hold two conditions; the others use only a and
    // b. A new kind has to be added to both Sql and Tree with the same meaning.
    int kind;  // 0 col = col, 1 col < col, 2 col > const, 3 col = const, 4 col IS NULL, 5 or of two, 6 and of two
    int a, b;  // columns, or b the constant
    std::vector<Cond> parts;

    // The parentheses around OR and AND matter when conditions nest: On may put an OR under an
    // AND, and "x = y AND p OR q" without them would be read as "(x = y AND p) OR q", which is not
    // what Tree builds.
    std::string Sql() const {
        switch (kind) {
        case 0: return std::string(kCol[a]) + " = " + kCol[b];
        case 1: return std::string(kCol[a]) + " < " + kCol[b];
        case 2: return std::string(kCol[a]) + " > " + std::to_string(b);
        case 3: return std::string(kCol[a]) + " = " + std::to_string(b);
        case 4: return std::string(kCol[a]) + " IS NULL";
        case 5: return "(" + parts[0].Sql() + " OR " + parts[1].Sql() + ")";
        default: return "(" + parts[0].Sql() + " AND " + parts[1].Sql() + ")";
        }
    }
    // Every call builds new nodes owned by the returned pointer, so one condition can serve both
    // the plain tree and the one given to the optimizer.
    SQLSearchCondPtr Tree() const {
        switch (kind) {
        case 0: return ColCol(a, EQUAL, b);
        case 1: return ColCol(a, LESS_THAN, b);
        case 2: return ColCmp(a, GREATER_THAN, new SQLRSSCIntegerConst(b));
        case 3: return ColCmp(a, EQUAL, new SQLRSSCIntegerConst(b));
        case 4: return IsNull(a);
        case 5: return Or(parts[0].Tree(), parts[1].Tree());
        default: return And(parts[0].Tree(), parts[1].Tree());
        }
    }
};

struct Query {
    // These numbers and hasWhere have no initial value, so whoever fills a Query must set them
    // before calling Sql, From or Tree. on2 is read only when type2 is not negative, and where
    // only when hasWhere is set.
    int type1, type2;  // type2 < 0: two tables
    Cond on1, on2;
    bool hasWhere;
    Cond where;
    std::vector<int> select;  // empty: every column

    // Also the upper bound for random columns: with two tables the columns of S (4 and 5) must not
    // be drawn.
    int Columns() const { return type2 < 0 ? 4 : 6; }
    std::string Sql() const {
        std::string s = "SELECT ";
        int n = Columns();
        std::vector<int> cols = select;
        if (cols.empty())
            for (int i = 0; i < n; i++) cols.push_back(i);
        for (size_t i = 0; i < cols.size(); i++) s += (i ? ", " : "") + std::string(kCol[cols[i]]);
        return s + From();
    }
    // " FROM ... [WHERE ...]"
    std::string From() const {
        // Kept apart from the select list so that the ORDER BY, GROUP BY and UNION queries can put
        // their own list in front. A second join takes the whole first join as its left side, the
        // same nesting that Tree builds.
        std::string s = " FROM L " + std::string(kJoin[type1]) + " R ON " + on1.Sql();
        if (type2 >= 0) s += " " + std::string(kJoin[type2]) + " S ON " + on2.Sql();
        if (hasWhere) s += " WHERE " + where.Sql();
        return s;
    }
    // Built from the bottom up as SQL defines the query: the joins, then WHERE, then the select
    // list. The WHERE stays a filter above the joins, since under an outer join a condition in ON
    // pads rows with NULLs where one in WHERE removes them. The parameter t holds the rows of S.
    SQLRowSourcePtr Tree(const Table& l, const Table& r, const Table& t) const {
        SQLRowSourcePtr tree = Join(type1, Leaf(2, l), Leaf(2, r), on1.Tree());
        if (type2 >= 0)
            tree.reset(new SQLRSJoin(type2, std::move(tree), SQLRowSourcePtr(Leaf(2, t)), on2.Tree()));
        if (hasWhere) tree.reset(new SQLRSFilter(std::move(tree), where.Tree()));
        // Without a select list the joined row already has every column in kCol order, so no
        // projection is needed.
        if (!select.empty()) {
            SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
            for (int c : select) list->Append(RefPtr<SQLRSSCValueExpr>(Col(c)));
            tree.reset(new SQLRSProject(std::move(tree), list, 0));
        }
        return tree;
    }
};

class Random {
public:
    explicit Random(unsigned seed) : gen(seed) {}
    // The modulo is used instead of a standard distribution because the C++ standard fixes the
    // numbers of mt19937 for a seed but not those of the distributions; a failing round can thus
    // be repeated elsewhere. n must be greater than 0.
    int Int(int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); }
    // One cell in five is NULL, the rest are 0 to 3. So few values make matches and duplicate keys
    // frequent even in tiny tables.
    MemCell Cell() { return Int(5) == 0 ? MemCell::Null() : MemCell(Int(4)); }
    Table MakeTable() {
        Table t;
        // 0 to 5 rows, so empty tables occur on either side of a join.
        int rows = Int(6);
        for (int i = 0; i < rows; i++) t.push_back({Cell(), Cell()});
        return t;
    }
    // A condition over columns [0, n): one side, both sides, NULL tests.
    Cond Simple(int n) {
        int kind = Int(5);
        Cond c{kind, Int(n), 0, {}};
        // Kinds 0 and 1 need a second column, which may be the same one: "L.k = L.k" is true
        // except for NULL. For the others b is a constant from the range of the cells.
        if (kind <= 1) c.b = Int(n);
        else c.b = Int(4);
        return c;
    }
    Cond Any(int n) {
        // k is not the condition's kind: 0 to 3 give a simple condition, 4 an OR (kind 5) and 5 an
        // AND (kind 6).
        int k = Int(6);
        if (k == 4) return Cond{5, 0, 0, {Simple(n), Simple(n)}};
        if (k == 5) return Cond{6, 0, 0, {Simple(n), Simple(n)}};
        return Simple(n);
    }
    // An ON condition: an equality between the new table and the others,
    // sometimes with more.
    Cond On(int left, int right) {
        // Columns below left belong to the tables already joined, those from left up to right to
        // the new one. On(4, 6) compares a column of L or R with one of S. An AND follows in a
        // third of the cases, an OR in a ninth, and the bare equality remains in five ninths.
        Cond eq{0, Int(left), left + Int(right - left), {}};
        if (Int(3) == 0) return Cond{6, 0, 0, {eq, Any(right)}};
        if (Int(6) == 0) return Cond{5, 0, 0, {eq, Any(right)}};
        return eq;
    }

private:
    std::mt19937 gen;
};

std::string Lit(const MemCell& c) { return c.kind == MemCell::NUL ? "NULL" : std::to_string(c.i); }

std::vector<std::string> SqliteRows(sqlite3* db, const std::string& sql, bool sorted = true) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    // A statement that does not compile leaves st null; the failure has been recorded above with
    // the SQL text, and there is nothing to step or finalize.
    if (!st) return rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); i++) {
            if (i) row += ",";
            // NULL has to be tested first, because sqlite3_column_int would return 0 for it. The
            // "-" cannot be confused with a number, and it must match how the fixture prints NULL,
            // since the rows are compared as text.
            if (sqlite3_column_type(st, i) == SQLITE_NULL) row += "-";
            else row += std::to_string(sqlite3_column_int(st, i));
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    // Sorting makes the comparison independent of row order but keeps duplicates, so a row
    // delivered twice instead of once still counts as a difference.
    if (sorted) std::sort(rows.begin(), rows.end());
    return rows;
}

// The table is dropped and created again, so no rows of an earlier round remain. All statements go
// to SQLite as one string.
void Load(sqlite3* db, const char* name, const char* cols, const Table& t) {
    std::string sql = std::string("DROP TABLE IF EXISTS ") + name + "; CREATE TABLE " + name + "(" + cols + ");";
    for (const auto& r : t) sql += std::string("INSERT INTO ") + name + " VALUES(" + Lit(r[0]) + "," + Lit(r[1]) + ");";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

}  // namespace

TEST(JoinDifferential, OptimizedUnoptimizedAndSqliteAgree) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    Random rnd(20261219);
    int compared = 0;
    for (int round = 0; round < 400; round++) {
        Table l = rnd.MakeTable(), r = rnd.MakeTable(), s = rnd.MakeTable();
        Load(db, "L", "k INTEGER, v INTEGER", l);
        Load(db, "R", "k INTEGER, w INTEGER", r);
        Load(db, "S", "k INTEGER, x INTEGER", s);
        Query q;
        q.type1 = rnd.Int(4);
        q.type2 = rnd.Int(3) == 0 ? rnd.Int(4) : -1;
        // The first ON sees only L and R, columns 0 to 3; S is not joined yet at that point.
        q.on1 = rnd.On(2, 4);
        if (q.type2 >= 0) q.on2 = rnd.On(4, 6);
        q.hasWhere = rnd.Int(3) != 0;
        if (q.hasWhere) q.where = rnd.Any(q.Columns());
        if (rnd.Int(2)) {
            int n = 1 + rnd.Int(3);
            // Columns may repeat and come in any order, so the projection has to follow positions
            // and not just drop columns.
            for (int i = 0; i < n; i++) q.select.push_back(rnd.Int(q.Columns()));
        }
        std::string sql = q.Sql();
        std::vector<std::string> expect = SqliteRows(db, sql);
        SQLRowSourcePtr plain = q.Tree(l, r, s);
        EXPECT_EQ(SortedRows(*plain), expect) << "unoptimized: " << sql;
        // The tree is built a second time because Optimized takes its tree over; the plain one
        // must stay as it was written.
        SQLRowSourcePtr optimized = Optimized(q.Tree(l, r, s));
        EXPECT_EQ(SortedRows(*optimized), expect) << "optimized: " << sql;
        compared++;
        // Stopping at the first failing query keeps its message readable. The count below then
        // falls short of 400 as well.
        if (HasFailure()) break;
    }
    EXPECT_EQ(compared, 400);
    sqlite3_close(db);
}

TEST(JoinDifferential, ConstantLeftOuterJoinAgreesWithSqlite) {
    // SELECT L.k, L.v FROM (SELECT 1) LEFT JOIN L ON c [WHERE w]
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    Random rnd(7);
    for (int round = 0; round < 300; round++) {
        Table l = rnd.MakeTable();
        Load(db, "L", "k INTEGER, v INTEGER", l);
        // Both conditions are limited to columns 0 and 1, the two of L, which are the only columns
        // this join delivers.
        Cond on = rnd.Any(2);
        bool hasWhere = rnd.Int(2) != 0;
        Cond where = rnd.Any(2);
        std::string sql = "SELECT L.k, L.v FROM (SELECT 1) AS C LEFT JOIN L ON " + on.Sql();
        if (hasWhere) sql += " WHERE " + where.Sql();
        std::vector<std::string> expect = SqliteRows(db, sql);
        // The filter stands above the join, so it also judges the row of NULLs that appears when
        // no row of L satisfies the ON condition: "L.k IS NULL" keeps that row, "L.k > 1" removes
        // it.
        auto tree = [&] {
            SQLRowSourcePtr t(new SQLRSConstLeftOuterJoin(SQLRowSourcePtr(Leaf(2, l)), on.Tree()));
            if (hasWhere) t.reset(new SQLRSFilter(std::move(t), where.Tree()));
            return t;
        };
        SQLRowSourcePtr plain = tree();
        EXPECT_EQ(SortedRows(*plain), expect) << "unoptimized: " << sql;
        SQLRowSourcePtr optimized = Optimized(tree());
        EXPECT_EQ(SortedRows(*optimized), expect) << "optimized: " << sql;
        if (HasFailure()) break;
    }
    sqlite3_close(db);
}

namespace {

// A random two-table join with an optional WHERE.
Query JoinQuery(Random& rnd) {
    Query q;
    // The select list stays empty, so the tree delivers all four columns and callers can address
    // them by their kCol index.
    q.type1 = rnd.Int(4);
    q.type2 = -1;
    q.on1 = rnd.On(2, 4);
    q.hasWhere = rnd.Int(2) != 0;
    if (q.hasWhere) q.where = rnd.Any(4);
    return q;
}

SQLRowSourcePtr Projected(SQLRowSourcePtr tree, const std::vector<int>& columns) {
    SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
    for (int c : columns) list->Append(RefPtr<SQLRSSCValueExpr>(Col(c)));
    return SQLRowSourcePtr(new SQLRSProject(std::move(tree), list, 0));
}

std::vector<std::string> RowsInOrder(SQLRowSource& rs) {
    // The rows are kept in the order delivered, which is what an ORDER BY check needs and
    // SortedRows would destroy.
    Prepare(rs);
    std::vector<std::string> rows;
    rs.Exec();
    while (rs.Fetch()) rows.push_back(Row(rs));
    rs.Break();
    return rows;
}

// SELECT column FROM (inner), the inner query materialized (flattened,
// SQLite 3.40 loses the WHERE of a FULL JOIN inside a UNION ALL).
std::string Outer(const std::string& column, const std::string& inner) {
    return "WITH Q AS MATERIALIZED (" + inner + ") SELECT " + column + " FROM Q";
}

// The fields of a "a,b,..." row at the given positions.
std::string Fields(const std::string& row, const std::vector<int>& at) {
    // Splits at the commas and then picks by position: "1,-,3,2" with positions 2 and 0 gives
    // "3,1,". The comma after each field keeps neighbours apart, otherwise 1 and 12 would look
    // like 11 and 2.
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t comma = row.find(',', start);
        f.push_back(row.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::string out;
    for (int i : at) out += f[static_cast<size_t>(i)] + ",";
    return out;
}

}  // namespace

TEST(JoinDifferential, OrderGroupAndUnionOverJoinsAgreeWithSqlite) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    Random rnd(1234);
    // Parallel to kSetSql below: one random index picks both the function of the tree and its SQL
    // name.
    const int kSets[] = {SQL_SET_SUM, SQL_SET_COUNT, SQL_SET_MIN, SQL_SET_MAX};
    const char* const kSetSql[] = {"SUM", "COUNT", "MIN", "MAX"};
    for (int round = 0; round < 300; round++) {
        Table l = rnd.MakeTable(), r = rnd.MakeTable(), s = rnd.MakeTable();
        Load(db, "L", "k INTEGER, v INTEGER", l);
        Load(db, "R", "k INTEGER, w INTEGER", r);
        Load(db, "S", "k INTEGER, x INTEGER", s);
        Query q = JoinQuery(rnd);
        std::string sql;
        // Called twice after the branches end, once for the plain and once for the optimized tree.
        // The lambdas therefore capture the branch's own variables by value; only q and the
        // tables, which live for the whole round, are captured by reference.
        std::function<SQLRowSourcePtr()> tree;
        // Filled only by the ORDER BY shape; whether it is empty decides below how the rows are
        // compared.
        std::vector<int> keys;  // ORDER BY: the key positions in the row
        int shape = round % 3;
        if (shape == 0) {
            // ORDER BY one or two columns, either direction (NULLs sort lowest, as in SQLite).
            int n = 1 + rnd.Int(2);
            std::vector<SQLSortSpec> specs;
            sql = "SELECT L.k, L.v, R.k, R.w" + q.From() + " ORDER BY ";
            // The same column may be drawn twice, as in "L.k ASC, L.k DESC"; the second key then
            // has no effect.
            for (int i = 0; i < n; i++) {
                int c = rnd.Int(4), d = rnd.Int(2);
                specs.push_back(SQLSortSpec(c, -1, d));
                keys.push_back(c);
                sql += std::string(i ? ", " : "") + kCol[c] + (d ? " DESC" : " ASC");
            }
            tree = [&q, &l, &r, &s, specs] {
                SQLSortSpecList* list = new SQLSortSpecList();
                for (const SQLSortSpec& sp : specs) list->Append(sp);
                return SQLRowSourcePtr(new SQLRSSort(q.Tree(l, r, s), list, 0));
            };
        } else if (shape == 1) {
            // GROUP BY one column (or none) with the set functions of another,
            // sometimes read through a projection of some outputs.
            bool grouped = rnd.Int(4) != 0;
            int g = rnd.Int(4), a = rnd.Int(4), f1 = rnd.Int(4), f2 = rnd.Int(4);
            int outputs = grouped ? 4 : 3;
            // The group key, if there is one, is o0 and moves the others up by one: the outputs
            // are o1 to o3 when grouped and o0 to o2 when not. The bool is added as 0 or 1 for
            // this, and the specs below are appended in the same order so that pick means the same
            // column in both.
            std::string inner = std::string("SELECT ") + (grouped ? std::string(kCol[g]) + " AS o0, " : "") +
                                kSetSql[f1] + "(" + kCol[a] + ") AS o" + std::to_string(grouped) + ", " + kSetSql[f2] +
                                "(" + kCol[a] + ") AS o" + std::to_string(grouped + 1) + ", COUNT(*) AS o" +
                                std::to_string(grouped + 2) + q.From() + (grouped ? std::string(" GROUP BY ") + kCol[g] : "");
            std::vector<int> pick;
            if (rnd.Int(2)) pick.push_back(rnd.Int(outputs));
            sql = pick.empty() ? inner : Outer("o" + std::to_string(pick[0]), inner);
            tree = [&q, &l, &r, &s, grouped, g, a, f1, f2, pick, kSets] {
                SQLGroupColumns* cols = new SQLGroupColumns();
                SQLGroupSpecList* specs = new SQLGroupSpecList();
                // Without a key the whole join is one group, and SQL then asks for one row even
                // when the join is empty, with a COUNT of 0 and a NULL SUM.
                if (grouped) {
                    cols->Append(SQLRSGroupCol(g, -1));
                    specs->Append(SQLRSGroupSpec(g, -1));
                }
                specs->Append(SQLRSGroupSpec(Col(a), kSets[f1]));
                specs->Append(SQLRSGroupSpec(Col(a), kSets[f2]));
                specs->Append(SQLRSGroupSpec());
                SQLRowSourcePtr t(new SQLRSGroup(q.Tree(l, r, s), cols, specs));
                return pick.empty() ? std::move(t) : Projected(std::move(t), pick);
            };
        } else {
            // Two joins UNION [ALL]ed over two columns each, sometimes one column read.
            Query q2 = JoinQuery(rnd);
            bool all = rnd.Int(2) != 0;
            std::vector<int> c1{rnd.Int(4), rnd.Int(4)}, c2{rnd.Int(4), rnd.Int(4)};
            // The names u0 and u1 are given in the first SELECT only, because a UNION takes its
            // column names from there.
            std::string inner = std::string("SELECT ") + kCol[c1[0]] + " AS u0, " + kCol[c1[1]] + " AS u1" + q.From() +
                                (all ? " UNION ALL " : " UNION ") + "SELECT " + kCol[c2[0]] + ", " + kCol[c2[1]] +
                                q2.From();
            int pick = rnd.Int(3);  // 2: both columns
            // Reading one column must not change which rows UNION removes. The rows (1,2) and
            // (1,3) are distinct, so reading u0 alone still has to give 1 twice; narrowing the
            // inputs to that column first would give it once.
            sql = pick == 2 ? inner : Outer("u" + std::to_string(pick), inner);
            tree = [&q, q2, &l, &r, &s, all, c1, c2, pick] {
                SQLRowSourcePtr u(new SQLRSUnion(Projected(q.Tree(l, r, s), c1), Projected(q2.Tree(l, r, s), c2), all));
                return pick == 2 ? std::move(u) : Projected(std::move(u), {pick});
            };
        }
        // With sort keys the rows stay in SQLite's order, since the key sequence is taken from
        // them.
        std::vector<std::string> expect = SqliteRows(db, sql, keys.empty());
        SQLRowSourcePtr plain = tree();
        SQLRowSourcePtr optimized = Optimized(tree());
        if (keys.empty()) {
            EXPECT_EQ(SortedRows(*plain), expect) << "unoptimized: " << sql;
            EXPECT_EQ(SortedRows(*optimized), expect) << "optimized: " << sql;
        } else {
            // The order of equal keys is free: the key sequence and the multiset.
            std::vector<std::string> sortedExpect = expect;
            std::sort(sortedExpect.begin(), sortedExpect.end());
            std::vector<std::string> expectKeys;
            for (const std::string& row : expect) expectKeys.push_back(Fields(row, keys));
            for (SQLRowSource* t : {plain.get(), optimized.get()}) {
                std::vector<std::string> got = RowsInOrder(*t), gotKeys;
                for (const std::string& row : got) gotKeys.push_back(Fields(row, keys));
                EXPECT_EQ(gotKeys, expectKeys) << (t == plain.get() ? "unoptimized: " : "optimized: ") << sql;
                std::sort(got.begin(), got.end());
                // The full rows are compared as well: a sort that delivers the right keys with the
                // wrong remaining columns would pass the key check alone.
                EXPECT_EQ(got, sortedExpect) << sql;
            }
        }
        if (HasFailure()) break;
    }
    sqlite3_close(db);
}
