// Comparisons of row values, BETWEEN, IN and IS NULL, with NULLs.
#include <gtest/gtest.h>

#include "cond_fixture.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlexprleaf.h"

using namespace cx;

namespace {

// Lets a case read as left, operator, right, although the constructor takes both lists before the
// operator. The result is on the heap because Eval deletes it.
SQLRSSCSearchCond* Cmp(std::initializer_list<SQLRSSCValueExpr*> l, int op, std::initializer_list<SQLRSSCValueExpr*> r) {
    return new SQLRSSCComparison(L(l), L(r), op);
}

}  // namespace

// All conditions are built when the table is initialised, before the first one is evaluated. A
// Div0 in the table is therefore harmless until its pair is actually evaluated, which is how the
// cases show where a comparison stops.
TEST(SQLRSSCComparison, RowValues) {
    struct Case {
        SQLRSSCSearchCond* c;
        const char* expected;
    } cases[] = {
        {Cmp({I(1), I(2)}, LESS_THAN, {I(1), I(3)}), "T"},
        {Cmp({I(1), Null()}, LESS_THAN, {I(2), I(0)}), "T"},  // the first pair decides
        {Cmp({I(1), I(2)}, LESS_THAN_OR_EQUAL, {I(1), I(2)}), "T"},
        {Cmp({I(1), I(2)}, LESS_THAN, {I(1), I(2)}), "F"},
        {Cmp({I(1), I(2)}, GREATER_THAN_OR_EQUAL, {I(1), Null()}), "U"},
        {Cmp({I(3), I(2)}, GREATER_THAN, {I(1), Div0()}), "T"},  // the second pair is not evaluated
        {Cmp({Null(), I(1)}, EQUAL, {I(2), I(1)}), "U"},
        {Cmp({Null(), I(1)}, EQUAL, {I(2), I(3)}), "F"},  // a later FALSE wins over UNKNOWN
        {Cmp({Null(), I(1)}, NOT_EQUAL, {I(2), I(3)}), "T"},
        {Cmp({I(1), I(2)}, NOT_EQUAL, {I(1), I(2)}), "F"},
        {Cmp({I(2)}, EQUAL, {I(2)}), "T"},
        {Cmp({S("b")}, GREATER_THAN, {S("a")}), "T"},
        {Cmp({Null()}, NOT_EQUAL, {I(2)}), "U"},
        {Cmp({I(1), I(5)}, EQUAL, {I(2), Div0()}), "F"},  // stops at the first FALSE
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(i);
        // Eval deletes the condition, so an entry of the table can be used only once.
        EXPECT_EQ(Eval(cases[i].c), cases[i].expected);
    }
}

// The lengths are checked in the constructors, so a condition with unmatched rows cannot come into
// being and evaluation need not deal with one.
TEST(SQLRSSCComparison, UnequalLengthsAreRefused) {
    EXPECT_THROW(SQLRSSCComparison(L({I(1), I(2)}), L({I(1)}), EQUAL), SQLExInvalidExecTree);
    // Equal lengths are not enough: two empty rows are refused too, since there is no pair to
    // compare.
    EXPECT_THROW(SQLRSSCComparison(L({}), L({}), EQUAL), SQLExInvalidExecTree);
    // The upper bound is checked as well as the lower one; here only the upper bound has the wrong
    // length.
    EXPECT_THROW(SQLRSSCBetween(L({I(1)}), L({I(1), I(2)}), L({I(3)})), SQLExInvalidExecTree);
}

TEST(SQLRSSCBetween, NullBounds) {
    // 5 >= 1 is TRUE and 5 <= NULL is UNKNOWN, which together give UNKNOWN.
    EXPECT_EQ(Eval(new SQLRSSCBetween(L({I(5)}), L({I(1)}), L({Null()}))), "U");
    EXPECT_EQ(Eval(new SQLRSSCBetween(L({I(0)}), L({I(1)}), L({Div0()}))), "F");  // high not evaluated
    // An UNKNOWN lower bound does not end the evaluation: 5 <= 3 is still tested and its FALSE
    // decides. In the next case 2 <= 3 is TRUE, so UNKNOWN remains.
    EXPECT_EQ(Eval(new SQLRSSCBetween(L({I(5)}), L({Null()}), L({I(3)}))), "F");
    EXPECT_EQ(Eval(new SQLRSSCBetween(L({I(2)}), L({Null()}), L({I(3)}))), "U");
    EXPECT_EQ(Eval(new SQLRSSCBetween(L({I(2)}), L({I(2)}), L({I(3)}))), "T");
    // Bounds are compared as whole rows. The leading 1 ties with both bounds, so 7 >= 5 and 7 <= 7
    // decide; in the next case 8 <= 7 fails.
    EXPECT_EQ(Eval(new SQLRSSCBetween(L({I(1), I(7)}), L({I(1), I(5)}), L({I(1), I(7)}))), "T");
    EXPECT_EQ(Eval(new SQLRSSCBetween(L({I(1), I(8)}), L({I(1), I(5)}), L({I(1), I(7)}))), "F");
}

TEST(SQLRSSCInSet, NullsAndEmptySets) {
    // 3 = 1 is FALSE and 3 = NULL is UNKNOWN, so without a match the answer stays open. A real
    // match later in the list, as in the next case, overrides the UNKNOWN.
    EXPECT_EQ(Eval(new SQLRSSCInSet(I(3), L({I(1), Null()}))), "U");
    EXPECT_EQ(Eval(new SQLRSSCInSet(I(3), L({I(1), Null(), I(3)}))), "T");
    EXPECT_EQ(Eval(new SQLRSSCInSet(I(3), L({I(3), Div0()}))), "T");  // stops at the match
    // With no element to compare, the NULL on the left does not matter and the answer is FALSE,
    // not UNKNOWN.
    EXPECT_EQ(Eval(new SQLRSSCInSet(Null(), L({}))), "F");
    EXPECT_EQ(Eval(new SQLRSSCInSet(Null(), L({I(1)}))), "U");
    EXPECT_EQ(Eval(new SQLRSSCInSet(I(2), L({I(1), I(4)}))), "F");
}

TEST(SQLRSSCIsNull, NeverUnknown) {
    EXPECT_EQ(Eval(new SQLRSSCIsNull(Null())), "T");
    EXPECT_EQ(Eval(new SQLRSSCIsNull(I(0))), "F");
}

TEST(SQLRSSCPredicates, PossibleTruthValuesOverNullColumns) {
    ColumnDescriptor d;
    d.Init("a", ZSQL_INTEGER, 1, TV_TRUE | TV_FALSE);
    List<Interval<int>> ranges;
    ranges.Append(Interval<int>(0, 0));  // column 0 is NULL
    // Makes a new node on each call, so that no two conditions share an expression.
    auto col = [&](int i) { return new SQLRSSCColumnRef(d, i, 0); };
    SQLRSSCComparison eqAll(L({col(0)}), L({I(1)}), EQUAL);
    SQLRSSCComparison eqSome(L({col(0), col(1)}), L({I(1), I(2)}), EQUAL);
    SQLRSSCComparison neSome(L({col(0), col(1)}), L({I(1), I(2)}), NOT_EQUAL);
    SQLRSSCComparison ltLater(L({col(1), col(0)}), L({I(1), I(2)}), LESS_THAN);
    SQLRSSCIsNull isNull(col(0));
    SQLRSSCInSet emptySet(col(0), L({}));
    SQLRSSCInSet nullValue(col(0), L({I(1)}));
    SQLRSSCBetween oneBound(L({I(1)}), L({col(0)}), L({I(2)}));
    EXPECT_EQ(eqAll.PossibleTruthValues(0, ranges), TV_UNKNOWN);
    // The pair with column 0 is always UNKNOWN, while the other pair may have any value. UNKNOWN
    // combined by AND with anything can be FALSE or UNKNOWN but not TRUE; for NOT_EQUAL just below
    // it is the mirror image, without FALSE.
    EXPECT_EQ(eqSome.PossibleTruthValues(0, ranges), TV_FALSE | TV_UNKNOWN);
    EXPECT_EQ(neSome.PossibleTruthValues(0, ranges), TV_TRUE | TV_UNKNOWN);
    // The pair with column 1 comes first. If its values differ it decides, TRUE or FALSE; if they
    // are equal, the pair with the NULL column follows and gives UNKNOWN. So all three values are
    // possible.
    EXPECT_EQ(ltLater.PossibleTruthValues(0, ranges), TV_ALL);
    EXPECT_EQ(isNull.PossibleTruthValues(0, ranges), TV_TRUE);
    EXPECT_EQ(emptySet.PossibleTruthValues(0, ranges), TV_FALSE);
    EXPECT_EQ(nullValue.PossibleTruthValues(0, ranges), TV_UNKNOWN);
    // The set is an estimate that may be too wide. 1 <= 2 holds, so evaluating this could only
    // give UNKNOWN, yet FALSE stays in the set because the constants are not compared.
    EXPECT_EQ(oneBound.PossibleTruthValues(0, ranges), TV_FALSE | TV_UNKNOWN);

    SQLRSSCComparison join(L({col(0), col(1)}), L({col(2), col(3)}), EQUAL);
    // The argument is where the right side's columns begin. With 2, columns 0 and 1 lie on one
    // side and 2 and 3 on the other; with 3, column 2 falls on the same side as 0 and 1. Comparing
    // a column with a constant, as eqAll does, joins nothing.
    EXPECT_TRUE(join.IsSimpleJoinCondition(2));
    EXPECT_FALSE(join.IsSimpleJoinCondition(3));
    EXPECT_FALSE(eqAll.IsSimpleJoinCondition(1));
}
