// Statement shapes whose answer once differed from SQLite's answer to the
// same SQL, or ended the server: joins of filtered fetches, projections and
// unions, exact LIKE, projections and filters over groupings, COUNT over a
// null-supplying side, text comparisons inside a joined fetch and against a
// constant alone, division by zero and AVG over integers past the row
// buffer's cache.
#include "sqlwire_fixture.h"

namespace {

using namespace sqlwire;

// Leaf columns: a 0 k, 1 ka, 2 xa0, 3 rcd_utc; b 0 kb, 1 nb0, 2 rcd_utc;
// c 0 kc, 1 xc2, 2 rcd_utc; d 0 kd, 1 gd, 2 vd, 3 rcd_utc.
const char* kA = "table tta00001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\ncolumn ka long\n"
                 "column xa0 string 4\nindex 1 unique k\n";
const char* kB = "table ttb00001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn kb long\ncolumn nb0 long\n"
                 "index 1 unique kb\n";
const char* kC = "table ttc00001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn kc long\ncolumn xc2 string 7\n"
                 "index 1 unique kc\n";
const char* kD = "table ttd00001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn kd long\ncolumn gd long\n"
                 "column vd long\nindex 1 unique kd\n";

struct SqlAnswers : SqlWire {
    std::vector<const char*> Tables() const override { return {kA, kB, kC, kD}; }
    void Fill() override {
        Sql("INSERT INTO tta00001000 (t_Refcntd, t_Refcntu, t_k, t_ka, t_xa0) VALUES "
            "(0,0,1,1,'B0A_'),(0,0,2,1,'b1'),(0,0,3,2,'ab'),(0,0,4,2,'Ba'),(0,0,5,3,'b%x'),"
            "(0,0,6,3,'xb'),(0,0,7,4,'bB'),(0,0,8,4,'AB'),(0,0,9,5,'b'),(0,0,10,5,'ax')");
        Sql("INSERT INTO ttb00001000 (t_Refcntd, t_Refcntu, t_kb, t_nb0) VALUES "
            "(0,0,1,1),(0,0,2,2),(0,0,3,3),(0,0,4,9),(0,0,5,5),(0,0,6,8),(0,0,7,7),(0,0,8,1),(0,0,9,4),(0,0,10,6)");
        Sql("INSERT INTO ttc00001000 (t_Refcntd, t_Refcntu, t_kc, t_xc2) VALUES "
            "(0,0,1,'ax'),(0,0,2,'bx'),(0,0,3,'ax'),(0,0,4,' '),(0,0,5,'AX')");
        // Texts full width, as the server writes a row.
        Sql("UPDATE tta00001000 SET t_xa0 = printf('%-4s', t_xa0)");
        Sql("UPDATE ttc00001000 SET t_xc2 = printf('%-7s', t_xc2)");
    }
    // (rows, diagnostic) of a statement that may fail.
    std::pair<Strings, std::string> Try(const zt::SqlTokens& tree, const std::string& kinds) {
        std::string diag;
        Strings rows = Query(tree, kinds, {}, &diag);
        return {rows, diag};
    }
};

E Eq(const E& l, const E& r) { return Compare(SQLNWTSCEquals, {l}, {r}); }
E A() { return Table("tta00001", 0); }
E B() { return Table("ttb00001", 0); }
E C() { return Table("ttc00001", 0); }

const int kJoinToken[] = {SQLNWTJoinTypeInner, SQLNWTJoinTypeLeft, SQLNWTJoinTypeRight, SQLNWTJoinTypeFull};
const char* const kJoinSql[] = {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"};

// A join of two filtered fetches of one table, every join type, on the key
// and on a column with several partners: the server answers as SQLite does
// (it once freed the filter of a merge the fetch then refused).
TEST_F(SqlAnswers, JoinsOfTwoFilteredFetches) {
    struct Case {
        int leftOp, leftValue, rightOp, rightValue, onColumn;
        const char *leftSql, *rightSql;
    } cases[] = {
        {SQLNWTSCGreaterThanOrEquals, 8, SQLNWTSCEquals, 3, 0, "t_k >= 8", "t_k = 3"},
        {SQLNWTSCGreaterThanOrEquals, 5, SQLNWTSCLessThanOrEquals, 8, 1, "t_k >= 5", "t_k <= 8"},
        {SQLNWTSCLessThan, 4, SQLNWTSCGreaterThan, 2, 0, "t_k < 4", "t_k > 2"},
    };
    for (const Case& k : cases)
        for (int j = 0; j < 4; ++j) {
            const std::string on = k.onColumn ? "t_ka" : "t_k";
            SCOPED_TRACE(std::string(kJoinSql[j]) + " " + k.leftSql + " / " + k.rightSql);
            zt::SqlTokens tree =
                Project(false, {Col(0, 0), Col(0, 4)},
                        Join(kJoinToken[j], Eq(Col(0, k.onColumn), Col(0, 4 + k.onColumn)),
                             Filter(Compare(k.leftOp, {Col(0, 0)}, {Int(k.leftValue)}), A()),
                             Filter(Compare(k.rightOp, {Col(0, 0)}, {Int(k.rightValue)}), A())));
            Strings want = Sqlite("SELECT l.t_k, r.t_k FROM (SELECT * FROM tta00001000 WHERE " + std::string(k.leftSql) +
                                  ") l " + kJoinSql[j] + " (SELECT * FROM tta00001000 WHERE " + k.rightSql +
                                  ") r ON l." + on + " = r." + on);
            EXPECT_EQ(Sorted(Query(tree, "ii")), Sorted(want));
        }
}

// LIKE is exact: no case folding, '_' one character, '%' any text, the
// escape character taken literally; SQLite's own LIKE would fold ASCII case.
TEST_F(SqlAnswers, LikeIsExact) {
    const struct {
        std::string pattern, escape;
        Strings want;
    } cases[] = {
        {"b%", "", {"2", "5", "7", "9"}},
        {"B%", "", {"1", "4"}},
        {"_b%", "", {"3", "6"}},
        {"%B", "", {}},  // the values are blank-padded
        {"%B%", "", {"1", "4", "7", "8"}},
        {"b!%%", "!", {"5"}},
        {"ax  ", "", {"10"}},
        {"AX%", "", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.pattern);
        zt::SqlTokens tree = Project(false, {Col(0, 0)},
                                     Filter(LikeAnsi(Col(0, 2), Str(k.pattern), k.escape.empty() ? Null() : Str(k.escape)),
                                            A()));
        EXPECT_EQ(Sorted(Query(tree, "i")), Sorted(k.want));
        // NOT LIKE gives the other rows
        zt::SqlTokens negated = Project(
            false, {Col(0, 0)},
            Filter(Not(LikeAnsi(Col(0, 2), Str(k.pattern), k.escape.empty() ? Null() : Str(k.escape))), A()));
        EXPECT_EQ(Query(negated, "i").size(), 10u - k.want.size());
    }
}

// A projection over a grouping without GROUP BY columns keeps its one row,
// also under a HAVING, true or false.
TEST_F(SqlAnswers, AProjectionOverAGroupingWithoutGroupColumns) {
    GroupSpec count{SQLNWTCountStar, 0, 0, Null()};
    EXPECT_EQ(Query(Project(false, {Str("ab")}, Group({}, {count}, A())), "s"), Strings{"ab"});
    EXPECT_EQ(Query(Project(false, {Int(7)}, Group({}, {count}, A())), "i"), Strings{"7"});
    for (int n : {9, 10}) {
        zt::SqlTokens tree = Project(false, {Int(7)}, Filter(Eq(Col(0, 0), Int(n)), Group({}, {count}, A())));
        EXPECT_EQ(Query(tree, "i"), n == 10 ? Strings{"7"} : Strings{}) << n;
    }
    // EXISTS over it: the one row comes also from no rows
    zt::SqlTokens exists = Project(
        false, {Col(0, 0)},
        Filter(Exists(Project(false, {Int(7)}, Group({}, {count}, Filter(Eq(Col(0, 0), Int(99)), A())))), C()));
    EXPECT_EQ(Query(exists, "i").size(), 5u);
    // a set function over a column, projected away
    GroupSpec high{SQLNWTMax, 0, 0, Col(0, 1)};
    EXPECT_EQ(Query(Project(false, {Int(1)}, Group({}, {high}, Filter(Eq(Col(0, 0), Int(99)), A()))), "i"),
              Strings{"1"});
}

// A grouping sends as many values as it has specifications, whatever the
// fetch below took over.
TEST_F(SqlAnswers, AGroupingSendsOneValuePerSpecification) {
    GroupSpec count{SQLNWTCountStar, 0, 0, Null()};
    zt::SqlTokens tree =
        Group({{1, -1}}, {count}, Filter(InSet(Col(0, 1), {Col(0, 1), Str(" ")}), C()));
    EXPECT_EQ(Sorted(Query(tree, "i")),
              Sorted(Sqlite("SELECT count(*) FROM ttc00001000 WHERE t_xc2 IN (t_xc2, ' ') GROUP BY t_xc2")));
    // the grouped column after the count
    zt::SqlTokens both = Group({{1, -1}}, {count, {SQLNWTColumnId, 1, -1, Null()}},
                               Filter(Compare(SQLNWTSCGreaterThan, {Col(0, 0)}, {Int(1)}), C()));
    EXPECT_EQ(Sorted(Query(both, "is")),
              Sorted(Sqlite("SELECT count(*), t_xc2 FROM ttc00001000 WHERE t_kc > 1 GROUP BY t_xc2")));
}

// A join condition between an outer column and a text constant compares
// as the column does (trailing blanks do not count), inside the joined
// fetch.
TEST_F(SqlAnswers, AnOuterColumnAgainstATextConstantInAJoin) {
    for (const char* constant : {"ax", "ax     ", "bx", "a"}) {
        SCOPED_TRACE(constant);
        zt::SqlTokens tree = Project(false, {Col(0, 0), Col(0, 1), Col(0, 5)},
                                     Join(SQLNWTJoinTypeLeft, Eq(Col(0, 1), Str(constant)), C(), A()));
        Strings want = Sqlite("SELECT c.t_kc, c.t_xc2, a.t_xa0 FROM ttc00001000 c LEFT JOIN tta00001000 a "
                              "ON rtrim(c.t_xc2) = rtrim('" + std::string(constant) + "')");
        EXPECT_EQ(Sorted(Query(tree, "iss")), Sorted(want));
        zt::SqlTokens greater = Project(false, {Col(0, 0), Col(0, 3)},
                                        Join(SQLNWTJoinTypeInner, Compare(SQLNWTSCGreaterThan, {Col(0, 1)}, {Str(constant)}),
                                             C(), A()));
        Strings wantGreater = Sqlite("SELECT c.t_kc, a.t_k FROM ttc00001000 c JOIN tta00001000 a "
                                     "ON rtrim(c.t_xc2) > rtrim('" + std::string(constant) + "')");
        EXPECT_EQ(Sorted(Query(greater, "ii")), Sorted(wantGreater));
    }
    // in a set, between two constants
    zt::SqlTokens in = Project(false, {Col(0, 0), Col(0, 3)},
                               Join(SQLNWTJoinTypeLeft, InSet(Col(0, 1), {Str("ax"), Str("b")}), C(), A()));
    EXPECT_EQ(Sorted(Query(in, "ii")), Sorted(Sqlite("SELECT c.t_kc, a.t_k FROM ttc00001000 c LEFT JOIN tta00001000 a "
                                                     "ON rtrim(c.t_xc2) IN ('ax', 'b')")));
    zt::SqlTokens between = Project(false, {Col(0, 0), Col(0, 3)},
                                    Join(SQLNWTJoinTypeLeft, Between({Col(0, 1)}, {Str("ax")}, {Str("ax")}), C(), A()));
    EXPECT_EQ(Sorted(Query(between, "ii")), Sorted(Sqlite("SELECT c.t_kc, a.t_k FROM ttc00001000 c LEFT JOIN "
                                                          "tta00001000 a ON rtrim(c.t_xc2) BETWEEN 'ax' AND 'ax'")));
}

// COUNT of a column over the null-supplying side of a LEFT join counts its
// values only.
TEST_F(SqlAnswers, CountOfAColumnOfTheNullSupplyingSide) {
    zt::SqlTokens tree = Group({}, {{SQLNWTCountStar, 0, 0, Null()}, {SQLNWTCount, 0, 0, Col(0, 5)}},
                               Join(SQLNWTJoinTypeLeft, Eq(Col(0, 1), Col(0, 4)), B(), A()));
    Strings want = Sqlite("SELECT count(*), count(a.t_xa0) FROM ttb00001000 b LEFT JOIN tta00001000 a "
                          "ON b.t_nb0 = a.t_ka");
    ASSERT_EQ(want, Strings{"16|12"});
    EXPECT_EQ(Query(tree, "ii"), want);
    // and per group
    zt::SqlTokens grouped =
        Group({{0, -1}}, {{SQLNWTColumnId, 0, -1, Null()}, {SQLNWTCount, 0, 0, Col(0, 3)}},
              Join(SQLNWTJoinTypeLeft, Eq(Col(0, 1), Col(0, 4)), B(), A()));
    EXPECT_EQ(Sorted(Query(grouped, "ii")),
              Sorted(Sqlite("SELECT b.t_kb, count(a.t_k) FROM ttb00001000 b LEFT JOIN tta00001000 a "
                            "ON b.t_nb0 = a.t_ka GROUP BY b.t_kb")));
}

// A HAVING without column references over a grouping without GROUP BY
// columns decides whether its one row comes.
TEST_F(SqlAnswers, AConstantHavingOverAGroupingWithoutGroupColumns) {
    GroupSpec count{SQLNWTCountStar, 0, 0, Null()};
    for (int two : {1, 2}) {
        SCOPED_TRACE(two);
        Strings want = two == 2 ? Strings{} : Sqlite("SELECT count(*) FROM tta00001000");
        EXPECT_EQ(Query(Filter(Eq(Int(1), Int(two)), Group({}, {count}, A())), "i"), want);
        zt::SqlTokens full = Filter(Eq(Int(1), Int(two)),
                                    Group({}, {count}, Join(SQLNWTJoinTypeFull, Eq(Col(0, 0), Col(0, 4)), A(), A())));
        EXPECT_EQ(Query(full, "i"), two == 2 ? Strings{} : Strings{"10"});
        zt::SqlTokens empty = Filter(Eq(Int(1), Int(two)), Group({}, {count}, Filter(Eq(Col(0, 0), Int(99)), A())));
        EXPECT_EQ(Query(empty, "i"), two == 2 ? Strings{} : Strings{"0"});
    }
    // a HAVING on the count of no rows
    for (int n : {-1, 0}) {
        zt::SqlTokens having = Filter(Compare(SQLNWTSCGreaterThan, {Col(0, 0)}, {Int(n)}),
                                      Group({}, {count}, Filter(Eq(Col(0, 0), Int(99)), A())));
        EXPECT_EQ(Query(having, "i"), n < 0 ? Strings{"0"} : Strings{}) << n;
    }
    // with GROUP BY columns a false HAVING gives no group either
    EXPECT_EQ(Query(Filter(Eq(Int(1), Int(2)), Group({{1, -1}}, {count}, A())), "i"), Strings{});
}

// Division by zero is an error wherever the division is evaluated.
TEST_F(SqlAnswers, DivisionByZeroIsAnError) {
    const std::string layer = Try(Project(false, {Binary(SQLNWTVEDivide, Col(0, 0), Int(0))}, A()), "i").second;
    ASSERT_NE(layer, "");
    EXPECT_EQ(layer.substr(0, 5), "22012");
    zt::SqlTokens filters[] = {
        Filter(Eq(Col(0, 0), Binary(SQLNWTVEDivide, Col(0, 0), Int(0))), A()),
        Filter(Compare(SQLNWTSCGreaterThan, {Binary(SQLNWTVEDivide, Int(1), Col(0, 1))}, {Int(0)}),
               Filter(Compare(SQLNWTSCLessThan, {Col(0, 1)}, {Int(3)}), Project(false, {Col(0, 0), Binary(SQLNWTVESubtract, Col(0, 1), Int(1))}, A()))),
        Filter(Eq(Binary(SQLNWTVEModulo, Col(0, 0), Int(0)), Int(1)), A()),
    };
    for (const zt::SqlTokens& f : filters) EXPECT_EQ(Try(f, "ii").second, layer);
    // a divisor that is never zero stays a plain condition
    EXPECT_EQ(Sorted(Query(Project(false, {Col(0, 0)}, Filter(Eq(Binary(SQLNWTVEDivide, Col(0, 0), Int(5)), Int(1)), A())),
                           "i")),
              Sorted(Sqlite("SELECT t_k FROM tta00001000 WHERE t_k / 5.0 = 1")));
}

// AVG accumulates as SUM does (a 32-bit INTEGER), whether or not the groups
// spill to the row buffer's file; only the division is REAL.
TEST_F(SqlAnswers, AvgOfIntegersDoesNotDependOnTheRowBuffer) {
    std::string rows;
    for (int g = 0; g < 100; ++g)
        rows += (g ? "," : "") + std::string("(0,0,") + std::to_string(g) + "," + std::to_string(g) + ",1)";
    Sql("INSERT INTO ttd00001000 (t_Refcntd, t_Refcntu, t_kd, t_gd, t_vd) VALUES " + rows +
        ",(0,0,100,0,2147483647),(0,0,101,50,2147483647),(0,0,102,90,2147483647)");
    // an argument the fetch does not take keeps the grouping in the layer
    E vd = Binary(SQLNWTVEAdd, Col(0, 2), Int(0));
    zt::SqlTokens tree =
        Group({{1, -1}}, {{SQLNWTColumnId, 1, -1, Null()}, {SQLNWTSum, 0, 0, vd}, {SQLNWTAvg, 0, 0, vd}},
              Table("ttd00001", 0));
    Strings got = Query(tree, "iid");
    ASSERT_EQ(got.size(), 100u);
    for (int g : {0, 50, 90}) EXPECT_EQ(got[g], std::to_string(g) + "|-2147483648|-1073741824.000000");
    EXPECT_EQ(got[1], "1|1|1.000000");
}

// Joins with a projection or a union of filtered fetches on a side, three
// filtered fetches, a filter over a filter and over the join: the server
// answers as SQLite does (a union that became one fetch while offered to a
// merge was freed though the join still held it).
TEST_F(SqlAnswers, JoinsOfProjectionsUnionsAndSeveralFilteredFetches) {
    auto f = [](int op, int v, const E& child) { return Filter(Compare(op, {Col(0, 0)}, {Int(v)}), child); };
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        // projection over a filter on the left
        zt::SqlTokens t1 = Project(false, {Col(0, 0), Col(0, 2)},
                                   Join(kJoinToken[j], Eq(Col(0, 1), Col(0, 3)),
                                        Project(false, {Col(0, 0), Col(0, 1)}, f(SQLNWTSCGreaterThan, 6, A())),
                                        f(SQLNWTSCLessThan, 5, A())));
        Strings w1 = Sqlite("SELECT l.t_k, r.t_k FROM (SELECT * FROM tta00001000 WHERE t_k > 6) l " + std::string(kJoinSql[j]) +
                            " (SELECT * FROM tta00001000 WHERE t_k < 5) r ON l.t_ka = r.t_ka");
        EXPECT_EQ(Sorted(Query(t1, "ii")), Sorted(w1));
        // union on the left
        zt::SqlTokens t2 = Project(false, {Col(0, 0), Col(0, 4)},
                                   Join(kJoinToken[j], Eq(Col(0, 0), Col(0, 4)),
                                        Union(true, f(SQLNWTSCLessThan, 3, A()), f(SQLNWTSCGreaterThan, 8, A())),
                                        f(SQLNWTSCGreaterThan, 1, A())));
        Strings w2 = Sqlite("SELECT l.t_k, r.t_k FROM (SELECT * FROM tta00001000 WHERE t_k < 3 UNION ALL SELECT * FROM "
                            "tta00001000 WHERE t_k > 8) l " + std::string(kJoinSql[j]) +
                            " (SELECT * FROM tta00001000 WHERE t_k > 1) r ON l.t_k = r.t_k");
        EXPECT_EQ(Sorted(Query(t2, "ii")), Sorted(w2));
        // three tables, filters everywhere
        for (int j2 = 0; j2 < 4; ++j2) {
            SCOPED_TRACE(j2);
            zt::SqlTokens t3 = Project(
                false, {Col(0, 0), Col(0, 4), Col(0, 8)},
                Join(kJoinToken[j2], Eq(Col(0, 4), Col(0, 8)),
                     Join(kJoinToken[j], Eq(Col(0, 0), Col(0, 4)), f(SQLNWTSCGreaterThan, 3, A()), f(SQLNWTSCLessThan, 8, A())),
                     f(SQLNWTSCGreaterThan, 5, A())));
            Strings w3 = Sqlite("SELECT l.t_k, r.t_k, s.t_k FROM (SELECT * FROM tta00001000 WHERE t_k > 3) l " +
                                std::string(kJoinSql[j]) + " (SELECT * FROM tta00001000 WHERE t_k < 8) r ON l.t_k = r.t_k " +
                                kJoinSql[j2] + " (SELECT * FROM tta00001000 WHERE t_k > 5) s ON r.t_k = s.t_k");
            EXPECT_EQ(Sorted(Query(t3, "iii")), Sorted(w3));
            // filter over filter, and a filter over the join
            zt::SqlTokens t4 = Project(
                false, {Col(0, 0), Col(0, 4)},
                Filter(Compare(SQLNWTSCGreaterThan, {Col(0, 1)}, {Int(1)}),
                       Join(kJoinToken[j2], Eq(Col(0, 1), Col(0, 5)),
                            f(SQLNWTSCLessThan, 9, f(SQLNWTSCGreaterThan, 2, A())), f(SQLNWTSCLessThan, 7, B()))));
            Strings w4 = Sqlite("SELECT l.t_k, r.t_kb FROM (SELECT * FROM tta00001000 WHERE t_k > 2 AND t_k < 9) l " +
                                std::string(kJoinSql[j2]) +
                                " (SELECT * FROM ttb00001000 WHERE t_kb < 7) r ON l.t_ka = r.t_nb0 WHERE l.t_ka > 1");
            EXPECT_EQ(Sorted(Query(t4, "ii")), Sorted(w4));
        }
    }
}

}  // namespace


namespace {

// A join whose condition compares a column of one side with a text
// constant: SQLite's automatic index and its Bloom filter compared bytes,
// so the blank-padded value missed the shorter constant.
TEST_F(SqlAnswers, AJoinConditionOnATextConstantAlone) {
    for (const char* constant : {"b", "ax", "B0A_"})
        for (int j = 0; j < 4; ++j) {
            SCOPED_TRACE(std::string(kJoinSql[j]) + " " + constant);
            zt::SqlTokens tree = Project(false, {Col(0, 0), Col(0, 3)},
                                         Join(kJoinToken[j], Eq(Col(0, 1), Str(constant)), C(), A()));
            Strings want = Sqlite("SELECT c.t_kc, a.t_k FROM ttc00001000 c " + std::string(kJoinSql[j]) +
                                  " tta00001000 a ON rtrim(c.t_xc2) = '" + constant + "'");
            EXPECT_EQ(Sorted(Query(tree, "ii")), Sorted(want));
            zt::SqlTokens inner = Project(false, {Col(0, 0), Col(0, 3)},
                                          Join(kJoinToken[j], Eq(Col(0, 5), Str(constant)), C(), A()));
            Strings wantInner = Sqlite("SELECT c.t_kc, a.t_k FROM ttc00001000 c " + std::string(kJoinSql[j]) +
                                       " tta00001000 a ON rtrim(a.t_xa0) = '" + constant + "'");
            EXPECT_EQ(Sorted(Query(inner, "ii")), Sorted(wantInner));
        }
}

}  // namespace
