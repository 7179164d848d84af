// Correlated subqueries whose enclosing value is NULL because an outer join
// found no partner: a set function over no rows (COUNT is 0, SUM and MIN
// NULL), EXISTS and IN over no rows, and IN with a NULL value. A filter
// above the outer join keeps the rows of NULLs wherever the condition can
// hold for them, so the join stays an outer one.
#include "sqlwire_fixture.h"

namespace {

using namespace sqlwire;

// A: 0 ka, 1 na0, 2 xa1, 3 da2, 4 rcd_utc
const char* kA = "table ttnoa001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn ka long\ncolumn na0 long\n"
                 "column xa1 string 5\ncolumn da2 double\nindex 1 unique ka\n";
// B: 0 kb, 1 xb0, 2 nb1, 3 rcd_utc
const char* kB = "table ttnob001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn kb long\ncolumn xb0 string 9\n"
                 "column nb1 long\nindex 1 unique kb\n";
// C: 0 kc, 1 xc0, 2 nc1, 3 rcd_utc
const char* kC = "table ttnoc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn kc long\ncolumn xc0 string 10\n"
                 "column nc1 long\nindex 1 unique kc\n";

struct SqlNullOuter : SqlWire {
    std::vector<const char*> Tables() const override { return {kA, kB, kC}; }
    void Fill() override {
        Sql("INSERT INTO ttnoa001000 (t_Refcntd, t_Refcntu, t_ka, t_na0, t_xa1, t_da2) VALUES "
            "(0,0,7,2,'ax',0.0),(0,0,6,5,'BcA',-1.5),(0,0,8,1,'B0',-1.5)");
        Sql("INSERT INTO ttnob001000 (t_Refcntd, t_Refcntu, t_kb, t_xb0, t_nb1) VALUES "
            "(0,0,10,'xc',5),(0,0,3,'ax',-1),(0,0,2,'BxxB0xbya',9)");
        Sql("INSERT INTO ttnoc001000 (t_Refcntd, t_Refcntu, t_kc, t_xc0, t_nc1) VALUES "
            "(0,0,10,'x',7),(0,0,3,'ba',-2),(0,0,5,'cz',1)");
    }
};

E A() { return Table("ttnoa001", 0); }
E B() { return Table("ttnob001", 0); }
E C() { return Table("ttnoc001", 0); }

// The rows with the texts' trailing blanks cut.
Strings Trimmed(const Strings& rows) {
    Strings out;
    for (std::string r : rows) {
        for (size_t i; (i = r.find(" |")) != std::string::npos;) r.erase(i, 1);
        while (!r.empty() && r.back() == ' ') r.pop_back();
        out.push_back(r);
    }
    return Sorted(out);
}

E Eq(const E& a, const E& b) { return Compare(SQLNWTSCEquals, {a}, {b}); }
E Counted(int token, int column, const E& child) { return Group({}, {{token, 0, 0, token == SQLNWTCountStar ? Null() : Col(0, column)}}, child); }

// A COUNT over the rows of A whose text equals the text of B that a left
// join of a right join did not find: 0, so every row of the join passes.
TEST_F(SqlNullOuter, ACountOverANullOuterValueKeepsTheRow) {
    // C right join C: 0..3 the left C, 4..7 the right one; B left joined: 8 kb, 9 xb0, 10 nb1
    E joins = Join(SQLNWTJoinTypeLeft, Eq(Col(0, 4), Col(0, 10)), Join(SQLNWTJoinTypeRight, Eq(Col(0, 0), Col(0, 6)), C(), C()), B());
    E count = ScalarSubquery(Project(false, {Col(0, 0)}, Counted(SQLNWTCount, 0, Filter(Eq(Col(0, 2), Col(-1, 9)), A()))));
    E kase = SearchedCase({{Eq(Col(0, 1), Str("x ")), Col(0, 1)},
                           {Eq(Col(0, 1), Str("BxxB0xbya")), Str("0y")},
                           {Eq(Col(0, 1), Str("BcA")), Col(0, 5)}},
                          Col(0, 1));
    E tree = Project(false, {Col(0, 9), kase}, Filter(Not(IsNull(count)), joins));
    auto t = [](const char* x) { return std::string("rtrim(") + x + ", ' ') COLLATE BINARY"; };
    Strings want = Sqlite(
        "SELECT b.t_xb0, CASE WHEN " + t("l.t_xc0") + " = 'x' THEN l.t_xc0 WHEN " + t("l.t_xc0") +
        " = 'BxxB0xbya' THEN '0y' WHEN " + t("l.t_xc0") + " = 'BcA' THEN r.t_xc0 ELSE l.t_xc0 END "
        "FROM ttnoc001000 r LEFT JOIN ttnoc001000 l ON l.t_kc = r.t_nc1 LEFT JOIN ttnob001000 b ON r.t_kc = b.t_nb1 "
        "WHERE (SELECT COUNT(a.t_ka) FROM ttnoa001000 a WHERE " + t("a.t_xa1") + " = " + t("b.t_xb0") + ") IS NOT NULL");
    ASSERT_EQ(Sorted(want), (Strings{"NULL|NULL", "NULL|NULL", "xc|NULL"}));
    EXPECT_EQ(Trimmed(Query(tree, "ss")), Sorted(want));
}

// The siblings over A left join B, and over B right join A, where the
// subqueries over C read the key or a text of B: for the rows without a
// partner the set functions see no row (COUNT 0, SUM and MIN NULL), EXISTS
// is false, IN over no rows false, and a NULL IN a set of rows unknown.
TEST_F(SqlNullOuter, SubqueriesOverANullOuterValue) {
    struct Cols {
        int ka, kb, xb0, nb1;
    };
    struct {
        const char* sql;  // the condition in SQLite (b.t_kb .. of the outer join)
        std::function<E(const Cols&)> cond;
        size_t rows;  // of the left join's three
    } cases[] = {
        {"(SELECT COUNT(t_xc0) FROM ttnoc001000 WHERE t_kc = b.t_kb) IS NOT NULL",
         [](const Cols& o) { return Not(IsNull(ScalarSubquery(Counted(SQLNWTCount, 1, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C()))))); }, 3},
        {"(SELECT COUNT(*) FROM ttnoc001000 WHERE t_kc = b.t_kb) = 0",
         [](const Cols& o) { return Eq(ScalarSubquery(Counted(SQLNWTCountStar, 0, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C()))), Int(0)); }, 2},
        {"(SELECT COUNT(t_nc1) FROM ttnoc001000 WHERE t_kc = b.t_kb) < 1",
         [](const Cols& o) {
             return Compare(SQLNWTSCLessThan, {ScalarSubquery(Counted(SQLNWTCount, 2, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C())))}, {Int(1)});
         }, 2},
        {"(SELECT SUM(t_nc1) FROM ttnoc001000 WHERE t_kc = b.t_kb) IS NULL",
         [](const Cols& o) { return IsNull(ScalarSubquery(Counted(SQLNWTSum, 2, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C())))); }, 2},
        {"(SELECT SUM(t_nc1) FROM ttnoc001000 WHERE t_kc = b.t_kb) IS NOT NULL",
         [](const Cols& o) { return Not(IsNull(ScalarSubquery(Counted(SQLNWTSum, 2, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C()))))); }, 1},
        {"coalesce((SELECT SUM(t_nc1) FROM ttnoc001000 WHERE t_kc = b.t_kb), 0) = 0",
         [](const Cols& o) { return Eq(Coalesce({ScalarSubquery(Counted(SQLNWTSum, 2, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C()))), Int(0)}), Int(0)); }, 2},
        {"(SELECT MIN(t_xc0) FROM ttnoc001000 WHERE t_kc = b.t_kb) IS NULL",
         [](const Cols& o) { return IsNull(ScalarSubquery(Counted(SQLNWTMin, 1, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C())))); }, 2},
        {"(SELECT COUNT(*) FROM ttnoc001000 WHERE t_kc = b.t_kb GROUP BY t_kc) IS NULL",  // no group: no row
         [](const Cols& o) {
             return IsNull(ScalarSubquery(Group({{0, -1}}, {{SQLNWTCountStar, 0, 0, Null()}}, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C()))));
         }, 2},
        {"EXISTS (SELECT 1 FROM ttnoc001000 WHERE t_kc = b.t_kb)",
         [](const Cols& o) { return Exists(Project(false, {Int(1)}, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C()))); }, 1},
        {"NOT EXISTS (SELECT 1 FROM ttnoc001000 WHERE t_kc = b.t_kb)",
         [](const Cols& o) { return Not(Exists(Project(false, {Int(1)}, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C())))); }, 2},
        {"EXISTS (SELECT COUNT(*) FROM ttnoc001000 WHERE t_kc = b.t_kb)",  // one row always
         [](const Cols& o) { return Exists(Counted(SQLNWTCountStar, 0, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C()))); }, 3},
        {"NOT EXISTS (SELECT COUNT(*) FROM ttnoc001000 WHERE t_kc = b.t_kb)",
         [](const Cols& o) { return Not(Exists(Counted(SQLNWTCountStar, 0, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C())))); }, 0},
        {"7 IN (SELECT t_nc1 FROM ttnoc001000 WHERE t_kc = b.t_kb)",
         [](const Cols& o) { return InSubquery(Int(7), Project(false, {Col(0, 2)}, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C()))); }, 1},
        {"7 NOT IN (SELECT t_nc1 FROM ttnoc001000 WHERE t_kc = b.t_kb)",
         [](const Cols& o) { return Not(InSubquery(Int(7), Project(false, {Col(0, 2)}, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C())))); }, 2},
        {"NOT (rtrim(b.t_xb0, ' ') COLLATE BINARY IN (SELECT rtrim(t_xc0, ' ') COLLATE BINARY FROM ttnoc001000 WHERE t_kc = b.t_kb))",
         [](const Cols& o) {
             return Not(InSubquery(Col(0, o.xb0), Project(false, {Col(0, 1)}, Filter(Eq(Col(0, 0), Col(-1, o.kb)), C()))));
         }, 3},
        {"b.t_nb1 NOT IN (SELECT t_nc1 FROM ttnoc001000 WHERE t_kc = 99)",  // NULL IN no row: false
         [](const Cols& o) { return Not(InSubquery(Col(0, o.nb1), Project(false, {Col(0, 2)}, Filter(Eq(Col(0, 0), Int(99)), C())))); }, 3},
        {"b.t_nb1 NOT IN (SELECT t_nc1 FROM ttnoc001000)",  // NULL IN rows: unknown
         [](const Cols& o) { return Not(InSubquery(Col(0, o.nb1), Project(false, {Col(0, 2)}, C()))); }, 1},
    };
    const Cols left{0, 5, 6, 7}, right{4, 0, 1, 2};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Strings want = Sqlite(std::string("SELECT a.t_ka FROM ttnoa001000 a LEFT JOIN ttnob001000 b ON a.t_na0 = b.t_nb1 WHERE ") + c.sql);
        EXPECT_EQ(want.size(), c.rows);
        E l = Join(SQLNWTJoinTypeLeft, Eq(Col(0, 1), Col(0, 7)), A(), B());
        EXPECT_EQ(Sorted(Query(Project(false, {Col(0, left.ka)}, Filter(c.cond(left), l)), "i")), Sorted(want));
        E r = Join(SQLNWTJoinTypeRight, Eq(Col(0, 2), Col(0, 5)), B(), A());
        EXPECT_EQ(Sorted(Query(Project(false, {Col(0, right.ka)}, Filter(c.cond(right), r)), "i")), Sorted(want));
    }
}

}  // namespace
