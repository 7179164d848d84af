// Statement shapes of the tree grammar that answered otherwise than SQLite's
// answer to the same SQL: a union of an integer and a real column merged
// into one fetch, a constant left outer join as the right child of a join,
// a correlated subquery that names an output of a grouping; and what the
// differential test found over the whole grammar: a constant projected over
// a constant left outer join, a union inside a union, the NULLs of a merged
// union's right side, the layer's errors in a condition the fetch would
// take, a regular expression given to the database, an array bound with a
// NULL first; and what the tree reader's fuzzing found: a group column shown
// twice, a subquery over a sort in an expression of a join's right side, an
// outer reference inside a join's right side, a grouping that drops
// outputs right of a left outer join.
#include "sqlwire_fixture.h"

namespace {

using namespace sqlwire;

// A: 0 k, 1 na0 long, 2 ta1 string 2, 3 na2 long, 4 rcd_utc
const char* kA = "table tsdfa001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\ncolumn na0 long\n"
                 "column ta1 string 2\ncolumn na2 long\nindex 1 unique k\n";
// C: 0 k, 1 dc2 double, 2 hc0 short, 3 rcd_utc
const char* kC = "table tsdfc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\ncolumn dc2 double\n"
                 "column hc0 short\nindex 1 unique k\n";

struct SqlGrammar : SqlWire {
    std::vector<const char*> Tables() const override { return {kA, kC}; }
    void Fill() override {
        Sql("INSERT INTO tsdfa001000 (t_Refcntd, t_Refcntu, t_k, t_na0, t_ta1, t_na2) VALUES "
            "(0,0,1,0,'a ',3),(0,0,2,3,'b ',9),(0,0,3,7,'ab',NULL),(0,0,4,-2,'  ',5),(0,0,5,3,'a ',-1)");
        Sql("INSERT INTO tsdfc001000 (t_Refcntd, t_Refcntu, t_k, t_dc2, t_hc0) VALUES "
            "(0,0,1,0.5,2),(0,0,2,7.5,5),(0,0,3,-1.25,NULL),(0,0,4,3,7),(0,0,5,NULL,1),(0,0,6,0.5,6),"
            "(0,0,7,2,4),(0,0,8,-0.5,5),(0,0,9,1,0),(0,0,10,0,3)");
    }
};

E A() { return Table("tsdfa001", 0); }
E C() { return Table("tsdfc001", 0); }

// An integer column united with a real one gives the real rows whole,
// whichever side is the integer one, with and without ALL.
TEST_F(SqlGrammar, AUnionOfAnIntegerAndARealColumnKeepsTheReals) {
    E na0 = Project(false, {Col(0, 1)}, A()), dc2 = Project(false, {Col(0, 1)}, C());
    struct {
        bool all, realLeft;
        const char* sql;
    } cases[] = {
        {true, false, "SELECT t_na0 * 1.0 FROM tsdfa001000 UNION ALL SELECT t_dc2 FROM tsdfc001000"},
        {true, true, "SELECT t_dc2 FROM tsdfc001000 UNION ALL SELECT t_na0 * 1.0 FROM tsdfa001000"},
        {false, false, "SELECT t_na0 * 1.0 FROM tsdfa001000 UNION SELECT t_dc2 FROM tsdfc001000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        E tree = c.realLeft ? Union(c.all, dc2, na0) : Union(c.all, na0, dc2);
        EXPECT_EQ(Sorted(Query(tree, "d")), Sorted(Sqlite(c.sql)));
    }
}

// A constant left outer join whose condition reads its own columns answers
// the same as the right child of a join as alone: there its column 1 is a
// number, though the join's column 1 is a text.
TEST_F(SqlGrammar, AConstantLeftOuterJoinAsTheRightChildOfAJoin) {
    E na2 = Col(0, 3);
    struct {
        E cond;
        const char* sql;
    } cases[] = {
        {Compare(SQLNWTSCLessThanOrEquals, {na2}, {Int(5)}), "t_na2 <= 5"},
        {Between({Col(0, 1)}, {Int(0)}, {Int(3)}), "t_na0 BETWEEN 0 AND 3"},
        {InSet(Col(0, 1), {Int(7), Int(-2)}), "t_na0 IN (7, -2)"},
        {Compare(SQLNWTSCGreaterThan, {Binary(SQLNWTVEAdd, Col(0, 1), Int(1))}, {Int(3)}), "t_na0 + 1 > 3"},
        {Compare(SQLNWTSCEquals, {Binary(SQLNWTVEConcatenate, Col(0, 2), Str("x"))}, {Str("abx")}), "t_ta1 || 'x' = 'abx'"},
        {Compare(SQLNWTSCGreaterThan, {na2}, {Int(100)}), "t_na2 > 100"},  // no row: one row of NULLs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // C: 0 k .. 3 rcd_utc; the outer join's A: 4 k, 5 na0, 6 ta1, 7 na2
        E tree = Project(false, {Col(0, 0), Col(0, 4), Col(0, 5)},
                         Join(SQLNWTJoinTypeInner, Null(), C(), ConstLeftOuterJoin(c.cond, A())));
        Strings want = Sqlite(std::string("SELECT c.t_k, a.t_k, a.t_na0 FROM tsdfc001000 c, (SELECT 1) LEFT JOIN tsdfa001000 a ON ") +
                              c.sql);
        EXPECT_EQ(Sorted(Query(tree, "???")), Sorted(want));
        // the same node on the left: A 0 .. 4, C 5 ..
        E left = Project(false, {Col(0, 5), Col(0, 0), Col(0, 1)},
                         Join(SQLNWTJoinTypeInner, Null(), ConstLeftOuterJoin(c.cond, A()), C()));
        EXPECT_EQ(Sorted(Query(left, "???")), Sorted(want));
    }
}

// A subquery that names the output of a grouping of the enclosing query
// reads its value, as EXISTS, IN and a scalar subquery.
TEST_F(SqlGrammar, ACorrelatedSubqueryOnTheOutputOfAGrouping) {
    E count = Group({}, {{SQLNWTCountStar, 0, 0, Null()}}, A());  // 5 rows
    E at = Filter(Compare(SQLNWTSCGreaterThanOrEquals, {Col(0, 2)}, {Col(-1, 0)}), C());
    struct {
        E cond;
        const char* sql;
    } cases[] = {
        {Exists(Project(false, {Int(1)}, at)), "EXISTS (SELECT 1 FROM tsdfc001000 WHERE t_hc0 >= o.c0)"},
        {InSubquery(Int(7), Project(false, {Col(0, 2)}, at)), "7 IN (SELECT t_hc0 FROM tsdfc001000 WHERE t_hc0 >= o.c0)"},
        {Compare(SQLNWTSCEquals, {ScalarSubquery(Group({}, {{SQLNWTCountStar, 0, 0, Null()}}, at))}, {Int(3)}),
         "(SELECT COUNT(*) FROM tsdfc001000 WHERE t_hc0 >= o.c0) = 3"},
        {Not(Exists(Project(false, {Int(1)}, Filter(Compare(SQLNWTSCGreaterThan, {Col(0, 2)}, {Col(-1, 0)}),
                                                      Filter(Compare(SQLNWTSCGreaterThan, {Col(0, 2)}, {Int(6)}), C()))))),
         "NOT EXISTS (SELECT 1 FROM tsdfc001000 WHERE t_hc0 > 6 AND t_hc0 > o.c0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Strings want = Sqlite(std::string("SELECT * FROM (SELECT COUNT(*) AS c0 FROM tsdfa001000) o WHERE ") + c.sql);
        EXPECT_EQ(Query(Filter(c.cond, count), "i"), want);
    }
    ASSERT_EQ(Sqlite("SELECT * FROM (SELECT COUNT(*) c0 FROM tsdfa001000) o WHERE EXISTS "
                     "(SELECT 1 FROM tsdfc001000 WHERE t_hc0 >= o.c0)"),
              Strings{"5"});
}

// A value the projection computes over a constant left outer join is the
// projection's, also in the row of NULLs.
TEST_F(SqlGrammar, AConstantProjectedOverAConstantLeftOuterJoin) {
    // a LIKE goes into the fetch, the join stays with the layer above it
    for (const char* text : {"a%", "z%"}) {
        SCOPED_TRACE(text);
        E cloj = ConstLeftOuterJoin(LikeAnsi(Col(0, 2), Str(text), Null()), A());
        E tree = Project(false, {Int(-1), Function(SQLNWTVEUpper, {Str("x")}), Coalesce({Col(0, 0), Int(0)})}, cloj);
        std::string sql = std::string("SELECT -1, 'X', COALESCE(a.t_k, 0) FROM (SELECT 1) LEFT JOIN tsdfa001000 a ON a.t_ta1 LIKE '") +
                          text + "'";
        EXPECT_EQ(Sorted(Query(tree, "?s?")), Sorted(Sqlite(sql)));
        // the constant alone
        EXPECT_EQ(Sorted(Query(Project(false, {Int(-1)}, cloj), "?")),
                  Sorted(Sqlite(std::string("SELECT -1 FROM (SELECT 1) LEFT JOIN tsdfa001000 a ON a.t_ta1 LIKE '") + text + "'")));
    }
}

// A union on the right of a union keeps its own duplicates and removes its
// own; a sort over a union merges both sides with their NULLs in one place.
TEST_F(SqlGrammar, UnionsInsideUnionsAndSortedUnions) {
    E na0 = Project(false, {Col(0, 1)}, A()), na2 = Project(false, {Col(0, 3)}, A()), hc0 = Project(false, {Col(0, 2)}, C());
    EXPECT_EQ(Sorted(Query(Union(true, hc0, Union(false, na0, na2)), "?")),
              Sorted(Sqlite("SELECT t_hc0 FROM tsdfc001000 UNION ALL SELECT * FROM "
                            "(SELECT t_na0 FROM tsdfa001000 UNION SELECT t_na2 FROM tsdfa001000)")));
    Strings sorted = Query(Sort({{0, -1, false}}, Union(false, na2, hc0)), "?");
    Strings want = Sqlite("SELECT t_na2 FROM tsdfa001000 UNION SELECT t_hc0 FROM tsdfc001000");
    EXPECT_EQ(Sorted(sorted), Sorted(want));
    // NULL first or last, once
    ASSERT_EQ(sorted.size(), want.size());
    EXPECT_TRUE(sorted.front() == "NULL" || sorted.back() == "NULL");
    for (size_t i = 1; i + 1 < sorted.size(); i++) EXPECT_NE(sorted[i], "NULL");
}

// Errors of the layer stay the layer's where the fetch would give the
// condition to the database: one diagnostic record each.
TEST_F(SqlGrammar, TheLayersErrorsInAConditionOverATable) {
    struct {
        E cond;
        const char* diag;
    } cases[] = {
        {Compare(SQLNWTSCEquals, {Trim(SQLNWTTrimBoth, Str("ab"), Col(0, 2))}, {Str("a")}), "22027 317"},
        {Compare(SQLNWTSCEquals, {Trim(SQLNWTTrimBoth, Str(""), Col(0, 2))}, {Str("a")}), "22027 317"},
        {LikeAnsi(Col(0, 2), Str("a%"), Str("!!")), "22019 319"},
        {LikeAnsi(Col(0, 2), Str("a%"), Str("")), "22019 319"},
        {LikeAnsi(Col(0, 2), Str("a!"), Str("!")), "22025 325"},
        {Compare(SQLNWTSCEquals, {ScalarSubquery(Project(false, {Col(0, 0)}, C()))}, {Int(1)}), "21000 310"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.diag);
        std::string diag;
        Query(Project(false, {Col(0, 0)}, Filter(c.cond, A())), "i", {}, &diag);
        EXPECT_EQ(diag.substr(0, diag.find(' ', 6)), c.diag);
        EXPECT_EQ(std::count(diag.begin(), diag.end(), '\n'), 1) << diag;
    }
}

// A regular expression matches the whole text, also where the fetch gives
// it to the database; an array bound with a NULL first element is an array.
TEST_F(SqlGrammar, ARegularExpressionAndAnArrayWithANullFirst) {
    for (const char* re : {"b.*", "a", "a.", ".*b.*", "[ab] "}) {
        SCOPED_TRACE(re);
        std::string glob = re;
        for (size_t i = 0; (i = glob.find(".*", i)) != std::string::npos;) glob.replace(i, 2, "*");
        for (size_t i = 0; (i = glob.find('.', i)) != std::string::npos;) glob.replace(i, 1, "?");
        EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0)}, Filter(LikeRegexp(Col(0, 2), Str(re)), A())), "i")),
                  Sorted(Sqlite("SELECT t_k FROM tsdfa001000 WHERE t_ta1 GLOB '" + glob + "'")));
    }
    E element = Binary(SQLNWTVEIndexing, Param(1, SQLNWTTypeInteger, 0, 3), Int(3));
    E tree = Project(false, {Col(0, 0)}, Filter(Compare(SQLNWTSCEquals, {Col(0, 1)}, {element}), A()));
    zt::SqlTokens array = zt::sqlv::Array({zt::sqlv::Null(), zt::sqlv::Null(), zt::sqlv::Int(3)});
    EXPECT_EQ(Sorted(Query(tree, "i", {{1, array}})), Sorted(Sqlite("SELECT t_k FROM tsdfa001000 WHERE t_na0 = 3")));
}

// A grouping may show a group column more than once, also over a grouping
// and under a sort, which copies every column of its child.
TEST_F(SqlGrammar, AGroupColumnShownTwice) {
    E twice = Group({{1, -1}}, {{SQLNWTColumnId, 1, -1, Null()}, {SQLNWTCountStar, 0, 0, Null()}, {SQLNWTColumnId, 1, -1, Null()}}, A());
    EXPECT_EQ(Sorted(Query(twice, "???")),
              Sorted(Sqlite("SELECT t_na0, COUNT(*), t_na0 FROM tsdfa001000 GROUP BY t_na0")));
    // the second one compared above the grouping
    EXPECT_EQ(Sorted(Query(Filter(Compare(SQLNWTSCLessThan, {Int(0)}, {Col(0, 2)}), twice), "???")),
              Sorted(Sqlite("SELECT * FROM (SELECT t_na0 a, COUNT(*) b, t_na0 c FROM tsdfa001000 GROUP BY t_na0) WHERE 0 < c")));
    // inner: 0 MIN(na2), 1 na0, 2 SUM(2)
    E inner = Group({{1, -1}}, {{SQLNWTMin, 0, 0, Col(0, 3)}, {SQLNWTColumnId, 1, -1, Null()}, {SQLNWTSum, 0, 0, Int(2)}}, A());
    E outer = Group({{2, -1}, {0, -1}, {1, -1}},
                    {{SQLNWTColumnId, 1, -1, Null()}, {SQLNWTColumnId, 2, -1, Null()}, {SQLNWTSum, 0, 0, Col(0, 0)},
                     {SQLNWTColumnId, 2, -1, Null()}},
                    inner);
    EXPECT_EQ(Sorted(Query(Sort({{0, -1, false}, {1, -1, false}, {2, -1, true}}, outer), "????")),
              Sorted(Sqlite("SELECT c1, c2, SUM(c0), c2 FROM (SELECT MIN(t_na2) c0, t_na0 c1, SUM(2) c2 FROM tsdfa001000 "
                            "GROUP BY t_na0) GROUP BY c2, c0, c1")));
}

// An expression over a join's right side that holds a subquery over a sort:
// the right side computes a copy of it.
TEST_F(SqlGrammar, ASubqueryOverASortInAnExpressionOfTheRightSide) {
    // C: 0 k .. 3 rcd_utc; A: 4 k, 5 na0 ..
    E max = ScalarSubquery(Group({}, {{SQLNWTMax, 0, 0, Col(0, 1)}}, Sort({{1, -1, false}}, A())));
    E tree = Project(false, {Col(0, 0), Binary(SQLNWTVEAdd, Col(0, 5), max)}, Join(SQLNWTJoinTypeInner, Null(), C(), A()));
    EXPECT_EQ(Sorted(Query(tree, "??")),
              Sorted(Sqlite("SELECT c.t_k, a.t_na0 + (SELECT MAX(t_na0) FROM tsdfa001000) FROM tsdfc001000 c, tsdfa001000 a")));
}

// A reference one level out from inside a join's right child reads the row
// below the join, not the join's left child: a column of that row answers
// its rows, a column past it is refused.
TEST_F(SqlGrammar, AnOuterReferenceInsideTheRightSideOfAJoin) {
    // in the subquery: A (5 columns) joined with C, whose filter reads the outer C
    auto exists = [](int column) {
        E inner = Filter(Compare(SQLNWTSCEquals, {Col(0, 2)}, {Col(-1, column)}), C());
        return Exists(Project(false, {Int(1)}, Join(SQLNWTJoinTypeInner, Null(), A(), inner)));
    };
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0)}, Filter(exists(2), C())), "?")),
              Sorted(Sqlite("SELECT c.t_k FROM tsdfc001000 c WHERE EXISTS (SELECT 1 FROM tsdfa001000 a, tsdfc001000 d "
                            "WHERE d.t_hc0 = c.t_hc0)")));
    std::string diag;
    Query(Project(false, {Col(0, 0)}, Filter(exists(4), C())), "?", {}, &diag);
    EXPECT_EQ(diag.substr(0, 6), "QP999 ") << diag;
}

// A left outer join whose right side is a grouping that drops the outputs
// nobody reads: the projection above follows the join's columns to their
// new places, whether or not it reads the left side. (Over a peer's leaf
// without columns, which no table here is, the left side gives none.)
TEST_F(SqlGrammar, AGroupingThatDropsOutputsRightOfALeftOuterJoin) {
    // A: 0 k .. 4 rcd_utc; C grouped: 5 dc2, 6 COUNT(*), 7 MAX(hc0)
    E group = Group({{1, -1}}, {{SQLNWTColumnId, 1, -1, Null()}, {SQLNWTCountStar, 0, 0, Null()}, {SQLNWTMax, 0, 0, Col(0, 2)}}, C());
    E join = Join(SQLNWTJoinTypeLeft, Null(), A(), group);
    const char* from = " FROM tsdfa001000 a LEFT JOIN (SELECT t_dc2, COUNT(*), MAX(t_hc0) m FROM tsdfc001000 GROUP BY t_dc2) g ON 1";
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 7)}, join), "?")), Sorted(Sqlite(std::string("SELECT g.m") + from)));
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0), Col(0, 7)}, join), "??")),
              Sorted(Sqlite(std::string("SELECT a.t_k, g.m") + from)));
}

}  // namespace
