// Statement shapes that the differential test found answering otherwise than
// SQLite's answer to the same SQL: an integer divided by a constant inside a
// fetch's push-down, an expression over two outputs of a grouping below a
// join, a grouping without grouping columns over a filter that the fetch
// does not take, an empty text in a concatenation and as the value or
// pattern of a LIKE, an outer join on the null-supplying table of another or
// on two tables of its preserved side, a text function of binds compared
// with trailing blanks.
#include "sqlwire_fixture.h"

namespace {

using namespace sqlwire;

const char* kN = "table ttn00001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\ncolumn v long\n"
                 "column w long\ncolumn t string 3\nindex 1 unique k\n";

const char* kM = "table ttm00001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\ncolumn o string 1\n"
                 "index 1 unique k\n";

const char* kP = "table ttp00001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\ncolumn o string 1\n"
                 "index 1 unique k\n";  // no rows

struct SqlFound : SqlWire {
    std::vector<const char*> Tables() const override { return {kN, kM, kP}; }
    void Fill() override {
        Sql("INSERT INTO ttm00001000 (t_Refcntd, t_Refcntu, t_k, t_o) VALUES (0,0,1,' '),(0,0,2,'b'),(0,0,3,' ')");
        Sql("INSERT INTO ttn00001000 (t_Refcntd, t_Refcntu, t_k, t_v, t_w, t_t) VALUES (0,0,1,3,1,'aB '),"
            "(0,0,2,-3,1,'b  '),(0,0,3,7,2,'Ba '),(0,0,4,0,2,'   '),(0,0,5,3,1,'a b')");
    }
};

E N() { return Table("ttn00001", 0); }

// The layer divides integers as reals (7 / 2 is 3.5), also where the
// condition goes to the database with the fetch.
TEST_F(SqlFound, AnIntegerDividedByAConstantInAFetchIsReal) {
    struct {
        int op;
        double value;
        const char* sql;
    } cases[] = {
        {SQLNWTSCEquals, 3.5, "t_v / 2.0 = 3.5"},
        {SQLNWTSCEquals, 1, "t_v / 2.0 = 1"},
        {SQLNWTSCLessThan, -1, "t_v / 2.0 < -1"},
        {SQLNWTSCGreaterThan, 0, "t_v / 2.0 > 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        E cond = Compare(c.op, {Binary(SQLNWTVEDivide, Col(0, 1), Int(2))}, {Real(c.value)});
        EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0)}, Filter(cond, N())), "i")),
                  Sorted(Sqlite(std::string("SELECT t_k FROM ttn00001000 WHERE ") + c.sql)));
    }
}

// A projection's expression over two outputs of a grouping below a join:
// the grouping keeps both outputs (it read the second one from the
// expression it had just replaced, and the server stopped).
TEST_F(SqlFound, AnExpressionOverTwoOutputsOfAGroupingBelowAJoin) {
    // N: 0 k, 1 v, 2 w, 3 t, 4 rcd_utc; the grouping by w and v: 5 COUNT(*), 6 SUM(k), 7 COUNT(*), 8 v
    E group = Group({{2, -1}, {1, -1}},
                    {{SQLNWTCountStar, 0, 0, Null()}, {SQLNWTSum, 0, 0, Col(0, 0)}, {SQLNWTCountStar, 0, 0, Null()},
                     {SQLNWTColumnId, 1, -1, Null()}},
                    N());
    E tree = Project(false, {Binary(SQLNWTVEAdd, Col(0, 8), Col(0, 5)), Col(0, 0)},
                     Join(SQLNWTJoinTypeInner, Null(), N(), group));
    Strings want = Sqlite("SELECT g.v + g.n, a.t_k FROM ttn00001000 a, "
                          "(SELECT COUNT(*) AS n, t_v AS v FROM ttn00001000 GROUP BY t_w, t_v) g");
    ASSERT_EQ(want.size(), 20u);
    EXPECT_EQ(Sorted(Query(tree, "ii")), Sorted(want));
}

// A grouping without grouping columns gives its row also when the filter
// below it lets no row through: the filter, which the fetch does not take
// (UPPER stays with the layer), does not move above the grouping.
TEST_F(SqlFound, AGroupingWithoutGroupColumnsOverAFilterThatKeepsNoRow) {
    for (const char* constant : {"_", "B"}) {
        SCOPED_TRACE(constant);
        E filter = Filter(InSet(Function(SQLNWTVEUpper, {Str("b")}), {Str(constant)}), N());
        E tree = Group({}, {{SQLNWTMax, 0, 0, Col(0, 1)}, {SQLNWTCountStar, 0, 0, Null()}}, filter);
        EXPECT_EQ(Query(tree, "ii"), Sqlite(std::string("SELECT MAX(t_v), COUNT(*) FROM ttn00001000 WHERE UPPER('b') IN ('") +
                                            constant + "')"));
    }
}

// An empty text in a concatenation is empty, also where the condition
// goes to the database with the fetch (an empty constant or parameter binds
// as one blank there).
TEST_F(SqlFound, AnEmptyTextInAConcatenation) {
    const std::string rows = "SELECT t_k FROM ttn00001000 WHERE ";
    struct {
        E left, right;
        std::vector<std::pair<int32_t, zt::SqlTokens>> binds;
        std::string sql;
    } cases[] = {
        {Binary(SQLNWTVEConcatenate, Str("B"), Col(0, 3)), Binary(SQLNWTVEConcatenate, Str(""), Col(0, 3)), {},
         "'B' || t_t >= '' || t_t"},
        {Binary(SQLNWTVEConcatenate, Col(0, 3), Str("")), Binary(SQLNWTVEConcatenate, Col(0, 3), Str("x")), {},
         "t_t || '' >= t_t || 'x'"},
        {Binary(SQLNWTVEConcatenate, Param(1, SQLNWTTypeString, 4), Col(0, 3)), Col(0, 3),
         {{1, zt::sqlv::Str("")}}, "'' || t_t >= t_t"},
        {Binary(SQLNWTVEConcatenate, Function(SQLNWTVELower, {Param(1, SQLNWTTypeString, 4)}), Col(0, 3)), Col(0, 3),
         {{1, zt::sqlv::Str("")}}, "lower('') || t_t >= t_t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        E cond = Compare(SQLNWTSCGreaterThanOrEquals, {c.left}, {c.right});
        Strings want = Sorted(Sqlite(rows + "rtrim(" + c.sql.substr(0, c.sql.find(" >= ")) + ") >= rtrim(" +
                                     c.sql.substr(c.sql.find(" >= ") + 4) + ")"));
        EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0)}, Filter(cond, N())), "i", c.binds)), want);
    }
}

// An empty text as the value of a LIKE is empty, also in a filter over a
// grouping that the fetch takes over (it was matched as one blank).
TEST_F(SqlFound, AnEmptyTextAsTheValueOfALike) {
    E group = Group({}, {{SQLNWTMin, 0, 0, Col(0, 1)}}, N());
    for (const char* pattern : {"_", "", "%"}) {
        SCOPED_TRACE(pattern);
        E tree = Filter(LikeAnsi(Str(""), Str(pattern), Str("!")), group);
        EXPECT_EQ(Query(tree, "i"), Sqlite(std::string("SELECT MIN(t_v) FROM ttn00001000 HAVING '' LIKE '") + pattern + "'"));
    }
}

// An empty pattern given as a parameter matches only the empty text: a
// value of one blank in a column of width one does not match it.
TEST_F(SqlFound, AnEmptyLikePatternParameter) {
    E tree = Project(false, {Col(0, 0)}, Filter(LikeAnsi(Col(0, 1), Param(1, SQLNWTTypeString, 4), Null()), Table("ttm00001", 0)));
    for (const char* pattern : {"", " ", "%", "b"}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(Sorted(Query(tree, "i", {{1, zt::sqlv::Str(pattern)}})),
                  Sorted(Sqlite(std::string("SELECT t_k FROM ttm00001000 WHERE t_o LIKE '") + pattern + "'")));
    }
}

// A RIGHT join whose preserved side is a LEFT join, on a column of the
// LEFT join's null-supplying table: the statement is made (the processor
// cannot nest that outer join, so the layer joins the two).
TEST_F(SqlFound, AnOuterJoinOnTheNullSupplyingTableOfAnother) {
    // N: 0 k, 1 v, 2 w, 3 t, 4 rcd_utc; x = N, (y LEFT JOIN z ON y.v = z.v)
    E inner = Join(SQLNWTJoinTypeLeft, Compare(SQLNWTSCEquals, {Col(0, 1)}, {Col(0, 6)}), N(), N());
    for (bool withY : {true, false}) {
        SCOPED_TRACE(withY);
        E on = Compare(SQLNWTSCEquals, {Col(0, 2)}, {Col(0, 10)});
        if (withY) on = And({Compare(SQLNWTSCEquals, {Col(0, 1)}, {Col(0, 7)}), on});
        E tree = Project(false, {Col(0, 0), Col(0, 5), Col(0, 10)}, Join(SQLNWTJoinTypeRight, on, N(), inner));
        std::string sql = "SELECT x.t_k, y.t_k, z.t_k FROM ttn00001000 x RIGHT JOIN (ttn00001000 y LEFT JOIN ttn00001000 z "
                          "ON y.t_v = z.t_v) ON ";
        sql += withY ? "x.t_v = y.t_w AND x.t_w = z.t_k" : "x.t_w = z.t_k";
        EXPECT_EQ(Sorted(Query(tree, "iii")), Sorted(Sqlite(sql)));
    }
}

// A text function of constants and parameters compares as a fixed-width
// text where the condition goes to the database: trailing blanks do not count.
TEST_F(SqlFound, ATextFunctionOfBindsComparesBlankPadded) {
    struct {
        E left, right;
        const char* sql;
    } cases[] = {
        {Function(SQLNWTVELower, {Str("bb  ")}), Function(SQLNWTVELower, {Param(1, SQLNWTTypeString, 4)}), "1"},
        {Function(SQLNWTVELower, {Param(1, SQLNWTTypeString, 4)}), Str("BB"), "0"},
        {Binary(SQLNWTVEConcatenate, Str("b"), Param(1, SQLNWTTypeString, 4)), Str("bbb  "), "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        E tree = Project(false, {Col(0, 0)}, Filter(Compare(SQLNWTSCEquals, {c.left}, {c.right}), N()));
        EXPECT_EQ(Sorted(Query(tree, "i", {{1, zt::sqlv::Str("bb")}})),
                  Sorted(Sqlite(std::string("SELECT t_k FROM ttn00001000 WHERE ") + c.sql)));
    }
}

// A RIGHT join whose preserved side is an inner join of two tables, on a
// column of each: an empty table on the preserved side gives no rows (the
// merged text nested the outer join under one of the two, which kept its
// rows).
TEST_F(SqlFound, AnOuterJoinOnTwoTablesOfThePreservedSide) {
    // x = N: 0 k, 1 v, 2 w, 3 t, 4 rcd_utc; y = M: 5 k, 6 o, 7 rcd_utc; z = N: 8 ...
    for (const char* y : {"ttm00001", "ttp00001"}) {
        SCOPED_TRACE(y);
        E inner = Join(SQLNWTJoinTypeInner, Null(), Table(y, 0), N());
        E on = And({Compare(SQLNWTSCEquals, {Col(0, 0)}, {Col(0, 5)}), Compare(SQLNWTSCEquals, {Col(0, 1)}, {Col(0, 9)})});
        E tree = Project(false, {Col(0, 0), Col(0, 5), Col(0, 8)}, Join(SQLNWTJoinTypeRight, on, N(), inner));
        const std::string sql = std::string("SELECT x.t_k, y.t_k, z.t_k FROM ttn00001000 x RIGHT JOIN (") + y +
                                "000 y CROSS JOIN ttn00001000 z) ON x.t_k = y.t_k AND x.t_v = z.t_v";
        EXPECT_EQ(Sorted(Query(tree, "iii")), Sorted(Sqlite(sql)));
    }
}

// Joins over projected sides: a DISTINCT projection (also of a column
// twice), a projection of a grouping and one with a computed output that
// the condition reads in an inner join, a projected preserved side of an
// outer join (also with a column twice), a constant of a projected
// null-supplying side (each went into one statement; the server stopped,
// lost rows or kept the constant).
TEST_F(SqlFound, JoinsOverProjectedSides) {
    auto positive = [](int col) { return Compare(SQLNWTSCGreaterThan, {Col(0, col)}, {Int(0)}); };
    E m = Table("ttm00001", 0);
    // N: 0 k, 1 v, 2 w, 3 t, 4 rcd_utc; M: 0 k, 1 o, 2 rcd_utc
    E distinct = Join(SQLNWTJoinTypeInner, Null(), Filter(positive(0), Project(true, {Col(0, 1)}, N())), m);
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0), Col(0, 1)}, distinct), "ii")),
              Sorted(Sqlite("SELECT x.v, m.t_k FROM (SELECT DISTINCT t_v AS v FROM ttn00001000 WHERE t_v > 0) x, "
                            "ttm00001000 m")));
    E outer = Join(SQLNWTJoinTypeLeft, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Col(0, 1)}),
                   Filter(positive(0), Project(false, {Col(0, 2)}, N())), m);
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0), Col(0, 1)}, outer), "ii")),
              Sorted(Sqlite("SELECT x.w, m.t_k FROM (SELECT t_w AS w FROM ttn00001000 WHERE t_w > 0) x "
                            "LEFT JOIN ttm00001000 m ON x.w = m.t_k")));
    // a DISTINCT projection with a column twice
    E twice = Join(SQLNWTJoinTypeInner, Null(), Project(true, {Col(0, 2), Col(0, 2)}, N()), m);
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 1), Col(0, 2)}, twice), "ii")),
              Sorted(Sqlite("SELECT x.b, m.t_k FROM (SELECT DISTINCT t_w AS a, t_w AS b FROM ttn00001000) x, "
                            "ttm00001000 m")));
    // a computed output that the join's condition reads
    E computed = Join(SQLNWTJoinTypeInner, Between({Int(2)}, {Col(0, 1)}, {Col(0, 2)}),
                      Filter(positive(0), Project(false, {Col(0, 1), Int(-1)}, N())), m);
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 1), Col(0, 2)}, computed), "ii")),
              Sorted(Sqlite("SELECT x.c, m.t_k FROM (SELECT t_v AS v, -1 AS c FROM ttn00001000 WHERE t_v > 0) x "
                            "JOIN ttm00001000 m ON 2 BETWEEN x.c AND m.t_k")));
    // a constant of the null-supplying side of an outer join is NULL where no row matched
    E nulled = Join(SQLNWTJoinTypeLeft, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Col(0, 5)}), N(),
                    Project(false, {Col(0, 0), Int(2)}, m));
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0), Col(0, 6)}, nulled), "ii")),
              Sorted(Sqlite("SELECT n.t_k, p.c FROM ttn00001000 n LEFT JOIN (SELECT t_k AS k, 2 AS c FROM ttm00001000) p "
                            "ON n.t_k = p.k")));
    // a preserved side with a column twice, against a side that keeps no row
    E repeated = Join(SQLNWTJoinTypeLeft, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Col(0, 3)}),
                      Project(false, {Col(0, 1), Col(0, 0), Col(0, 1)}, N()), Filter(IsNull(Int(1)), m));
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 1), Col(0, 4)}, repeated), "is")),
              Sorted(Sqlite("SELECT x.b, m.t_o FROM (SELECT t_v AS a, t_k AS b FROM ttn00001000) x "
                            "LEFT JOIN (SELECT * FROM ttm00001000 WHERE 1 IS NULL) m ON x.a = m.t_k")));
    // a projection of a grouping against a filtered projection, no condition
    E ofGroups = Join(SQLNWTJoinTypeInner, Null(), Filter(positive(1), Project(false, {Col(0, 0), Col(0, 2)}, N())),
                      Project(false, {Col(0, 0)}, Group({{0, -1}}, {{SQLNWTColumnId, 0, -1, Null()}}, m)));
    EXPECT_EQ(Sorted(Query(ofGroups, "iii")),
              Sorted(Sqlite("SELECT x.k, x.w, g.k FROM (SELECT t_k AS k, t_w AS w FROM ttn00001000) x, "
                            "(SELECT t_k AS k FROM ttm00001000 GROUP BY t_k) g WHERE x.w > 0")));
    // a projected preserved side against a filtered null-supplying side
    E filteredInner = Join(SQLNWTJoinTypeLeft, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Col(0, 2)}),
                           Filter(Compare(SQLNWTSCGreaterThanOrEquals, {Col(0, 1)}, {Col(0, 0)}), Project(false, {Col(0, 0), Col(0, 2)}, N())),
                           Filter(IsNull(Col(0, 1)), m));
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0), Col(0, 3)}, filteredInner), "is")),
              Sorted(Sqlite("SELECT x.k, y.t_o FROM (SELECT t_k AS k, t_w AS w FROM ttn00001000 WHERE t_w >= t_k) x "
                            "LEFT JOIN (SELECT * FROM ttm00001000 WHERE t_o IS NULL) y ON x.k = y.t_k")));
    // an outer join without a condition of two projected sides
    E bare = Join(SQLNWTJoinTypeLeft, Null(), Filter(positive(0), Project(false, {Col(0, 2)}, N())),
                  Project(false, {Col(0, 0)}, m));
    EXPECT_EQ(Sorted(Query(bare, "ii")),
              Sorted(Sqlite("SELECT x.w, y.k FROM (SELECT t_w AS w FROM ttn00001000 WHERE t_w > 0) x "
                            "LEFT JOIN (SELECT t_k AS k FROM ttm00001000) y ON 1")));
    E groups = Project(false, {Col(0, 0)}, Group({{1, -1}}, {{SQLNWTColumnId, 1, -1, Null()}}, m));
    E grouped = Join(SQLNWTJoinTypeInner, Null(), Filter(Compare(SQLNWTSCGreaterThan, {Col(0, 0)}, {Int(3)}), N()), groups);
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0), Col(0, 5)}, grouped), "is")),
              Sorted(Sqlite("SELECT n.t_k, g.o FROM ttn00001000 n, (SELECT t_o AS o FROM ttm00001000 GROUP BY t_o) g "
                            "WHERE n.t_k > 3")));
}

}  // namespace
