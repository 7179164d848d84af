// CASE expressions: simple CASE with NULL operands and WHEN values, missing
// THEN results, searched CASE over UNKNOWN conditions, COALESCE stopping at
// the first value, the shared result type, dependence and cost.
#include "sql/expr/sqlcase.h"

#include <gtest/gtest.h>

#include <string>

#include "../cond/cond_fixture.h"
#include "expr_fixture.h"
#include "sql/expr/sqlarith.h"

using ex::I;
using ex::Null;
using ex::S;
using ex::Value;

namespace {

// A condition with a fixed truth value and the cost (3, 5).
SQLRSSCSearchCond* Fixed(TruthValue t) { return new cx::Fixed(t, nullptr, "", 3, 5); }

List<WhenClause*>* Clauses(std::initializer_list<WhenClause*> list) {
    List<WhenClause*>* l = new List<WhenClause*>();
    for (WhenClause* c : list) l->Append(c);
    return l;
}

using cx::Div0;

}  // namespace

TEST(SQLRSSCCase, SimpleCase) {
    // CASE NULL WHEN NULL THEN 1 ELSE 2 END
    EXPECT_EQ(Value(new SQLRSSCSimpleCase(Null(), Clauses({new WhenClause(Null(), I(1))}), I(2))), "i:2");
    EXPECT_EQ(Value(new SQLRSSCSimpleCase(I(3), Clauses({new WhenClause(I(2), I(20)), new WhenClause(I(3), I(30))}),
                                          I(0))),
              "i:30");
    // A matching clause without THEN gives NULL even with an ELSE.
    EXPECT_EQ(Value(new SQLRSSCSimpleCase(I(3), Clauses({new WhenClause(I(3), static_cast<SQLRSSCValueExpr*>(nullptr))}),
                                          I(9))),
              "NULL");
    EXPECT_EQ(Value(new SQLRSSCSimpleCase(I(4), Clauses({new WhenClause(I(3), I(1))}), nullptr)), "NULL");
    // Later clauses are not evaluated after a match.
    EXPECT_EQ(Value(new SQLRSSCSimpleCase(I(1), Clauses({new WhenClause(I(1), I(5)), new WhenClause(Div0(), I(6))}),
                                          nullptr)),
              "i:5");
    // INTEGER and REAL results: REAL.
    SQLRSSCSimpleCase* mixed =
        new SQLRSSCSimpleCase(I(1), Clauses({new WhenClause(I(1), I(7))}), new SQLRSSCRealConst(0.5));
    SQLPrepareContext ctx;
    SQLValueStore* v = mixed->GetValueStore(ctx);
    mixed->Evaluate();
    EXPECT_EQ(v->GetType(), ZSQL_REAL);
    EXPECT_EQ(v->GetReal(), 7.0);
    delete mixed;
}

TEST(SQLRSSCCase, SearchedCaseAndCoalesce) {
    EXPECT_EQ(Value(new SQLRSSCSearchedCase(Clauses({new WhenClause(Fixed(TV_UNKNOWN), I(1)),
                                                     new WhenClause(Fixed(TV_TRUE), I(2))}),
                                            I(3))),
              "i:2");
    EXPECT_EQ(Value(new SQLRSSCSearchedCase(Clauses({new WhenClause(Fixed(TV_FALSE), I(1))}), nullptr)), "NULL");
    EXPECT_EQ(Value(new SQLRSSCCoalesce(Clauses({new WhenClause(Null()), new WhenClause(I(5)), new WhenClause(Div0())}))),
              "r:5");  // the integer as the REAL the results share
    EXPECT_EQ(Value(new SQLRSSCCoalesce(Clauses({new WhenClause(Null()), new WhenClause(Null())}))), "NULL");
    // Results that share no type: an invalid tree, not a stop.
    EXPECT_EQ(Value(new SQLRSSCCoalesce(Clauses({new WhenClause(I(1)), new WhenClause(S("x"))}))), "QP999/0");
}

TEST(SQLRSSCCase, ResultDescriptorDependenceAndCost) {
    SQLRSSCCoalesce strings(Clauses({new WhenClause(S("ab")), new WhenClause(S("abcd"))}));
    ColumnDescriptor d;
    strings.GetColumnDescriptor(d);
    EXPECT_EQ(d.type, ZSQL_STRING);
    EXPECT_EQ(d.length, 4u);
    EXPECT_EQ(d.lengthKind, 3);
    EXPECT_EQ(d.nullable, TV_TRUE);  // no ELSE: may be NULL
    List<Interval<int>> ranges;
    EXPECT_EQ(strings.GetColumnDependence(0, ranges), TV_FALSE);
    SQLRSSCCoalesce nulls(Clauses({new WhenClause(Null())}));
    EXPECT_EQ(nulls.GetColumnDependence(0, ranges), TV_FALSE);  // a NULL constant is still a constant
    SQLRSSCSearchedCase never(Clauses({new WhenClause(Fixed(TV_FALSE), I(1))}), nullptr);
    EXPECT_EQ(never.GetColumnDependence(0, ranges), TV_TRUE);
    SQLRSSCSearchedCase maybe(Clauses({new WhenClause(Fixed(TV_ALL), I(1))}), I(2));
    EXPECT_EQ(maybe.GetColumnDependence(0, ranges), TV_FALSE);
    double a, b;
    maybe.EstimateCost(a, b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 1.75 + 5);
    SQLRSSCValueExpr* copy = maybe.Clone(nullptr);
    EXPECT_EQ(Value(copy), "i:2");  // the copied condition is not TRUE
}
