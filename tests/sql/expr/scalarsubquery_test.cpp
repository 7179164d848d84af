// Scalar subqueries over in-memory rows: one row, no row, an array column,
// the cardinality violation of a constant subquery kept until Reset,
// correlation per row (the value kept while the enclosing values stay the
// same, a conjunct of the enclosing row decided before the body runs),
// failures breaking the subquery off; and the
// variable and constant tests over fetch leaves at their subquery depth.
#include <gtest/gtest.h>

#include "../cond/cond_fixture.h"
#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/expr/sqlscalarsubquery.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/value/sqlparameter.h"
#include "support/memrowsource/memrowsource.h"

using namespace cx;

namespace {

constexpr auto Ints = MemIntRows;

// Rows whose column 0 is declared an array of three elements.
class ArrayRows : public MemRowSource {
public:
    ArrayRows() : MemRowSource({ZSQL_INTEGER}) {}

protected:
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override {
        column = *MemRowSource::DoGetColumnDescriptor(i);
        column.depth = 3;
        return &column;
    }
    ColumnDescriptor column;
};

SQLRSSCScalarSubquery* Sub(SQLRowSource* rs) { return new SQLRSSCScalarSubquery(SQLRowSourcePtr(rs)); }

// sub filtered by sub.c0 = outer.c0 (the enclosing level).
SQLRowSource* Correlated(MemRowSource* sub) {
    ColumnDescriptor d;
    d.Init("c0", ZSQL_INTEGER, 1, TV_TRUE | TV_FALSE);
    SQLRSSCComparison* eq =
        new SQLRSSCComparison(L({new SQLRSSCColumnRef(d, 0, 0)}), L({new SQLRSSCColumnRef(d, 0, -1)}), EQUAL);
    return new SQLRSFilter(SQLRowSourcePtr(sub), SQLSearchCondPtr(eq));
}

}  // namespace

TEST(SQLRSSCScalarSubquery, OneRowNoRowAndAnArrayOfNulls) {
    EXPECT_EQ(ex::Value(Sub(Ints({7}))), "i:7");
    EXPECT_EQ(ex::Value(Sub(Ints({}))), "NULL");
    SQLRSSCScalarSubquery* e = Sub(new ArrayRows());
    SQLPrepareContext ctx;
    SQLValueStore* v = e->GetValueStore(ctx);
    e->Evaluate();
    ASSERT_EQ(v->GetType(), ZSQL_ARRAY);
    ASSERT_EQ(v->GetLength(), 3u);
    for (uint32_t i = 0; i < 3; i++) EXPECT_TRUE(v->GetElement(i).IsNull());
    ColumnDescriptor d;
    e->GetColumnDescriptor(d);
    EXPECT_EQ(d.depth, 3);
    EXPECT_EQ(d.nullable, TV_TRUE);  // may be NULL, whatever the column says
    delete e;
}

TEST(SQLRSSCScalarSubquery, ConstantTwoRowsFailsAgainWithoutRunningUntilReset) {
    MemRowSource* m = Ints({1, 2});
    SQLRSSCScalarSubquery* e = Sub(m);
    SQLPrepareContext ctx;
    e->GetValueStore(ctx);
    EXPECT_EQ(e->IsConstantSubquery(), 1);
    for (int i = 0; i < 2; i++) {
        try {
            e->Evaluate();
            ADD_FAILURE() << "no cardinality violation";
        } catch (const SQLException& x) {
            EXPECT_STREQ(x.sqlstate, "21000");
            EXPECT_EQ(x.GetNativeCode(), 310);
        }
    }
    EXPECT_EQ(m->execs, 1);
    EXPECT_EQ(m->breaks, 1);  // broken off on the failure
    e->Reset();
    EXPECT_THROW(e->Evaluate(), SQLExCardinalityViolation);
    EXPECT_EQ(m->execs, 2);
    double a = 0, b = 0;
    e->EstimateCost(a, b);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 0.0);
    delete e;
}

TEST(SQLRSSCScalarSubquery, CorrelatedRunsPerOuterRow) {
    MemRowSource* sub = Ints({2, 4});
    SQLRSSCScalarSubquery* e = Sub(Correlated(sub));
    std::unique_ptr<MemRowSource> outer(Ints({1, 2, 3, 4}));
    SQLPrepareContext ctx;
    outer->Prepare(ctx);
    std::string seen;
    {
        SQLChildLevel level(ctx, outer.get());
        SQLValueStore* v = e->GetValueStore(ctx);
        EXPECT_EQ(e->IsConstantSubquery(), 0);
        outer->Exec();
        while (outer->Fetch()) {
            e->Evaluate();
            seen += v->IsNull() ? "N" : std::to_string(v->GetInteger());
        }
        outer->Break();
    }
    EXPECT_EQ(seen, "N2N4");
    EXPECT_EQ(sub->execs, 4);
    EXPECT_EQ(sub->breaks, 4);
    double a = 0, b = 0;
    e->EstimateCost(a, b);
    EXPECT_EQ(a, 100.0);
    delete e;
}

TEST(SQLRSSCScalarSubquery, AFailingFetchBreaksTheSubqueryOff) {
    MemRowSource* m = Ints({1, 2});
    m->failAt = 0;
    SQLRSSCScalarSubquery* e = Sub(m);
    EXPECT_EQ(ex::Value(e), "QP999/304");
    MemRowSource* n = Ints({1, 2});
    n->failAt = 1;  // the second fetch, which looks for another row
    SQLRSSCScalarSubquery* f = Sub(n);
    SQLPrepareContext ctx;
    f->GetValueStore(ctx);
    EXPECT_THROW(f->Evaluate(), SQLExZDBError);
    EXPECT_EQ(n->breaks, 1);
    delete f;
}

TEST(SQLRSSCScalarSubquery, EqualsOnlyItselfAndClonesItsRowSource) {
    SQLRSSCScalarSubquery* e = Sub(Ints({5}));
    SQLRSSCScalarSubquery* twin = Sub(Ints({5}));
    EXPECT_TRUE(e->Equals(e));
    EXPECT_FALSE(e->Equals(twin));
    EXPECT_TRUE(e->IsScalarSubquery());
    SQLRSSCValueExpr* copy = e->Clone(nullptr);
    EXPECT_NE(static_cast<SQLRSSCScalarSubquery*>(copy)->GetRowSource(), e->GetRowSource());
    EXPECT_EQ(ex::Value(copy), "i:5");
    delete e;
    delete twin;
}

// The variable and constant tests ask each fetch leaf at its subquery depth.
TEST(SQLIsVariableVisitor, FetchLeavesAtTheirDepth) {
    struct Case {
        int32_t outer;   // the leaf's outer reference level (0: none)
        bool parameter;  // the leaf binds a statement parameter
        bool nested;     // the leaf stands in a subquery of the subquery
        bool variable, constant;
    } cases[] = {
        {0, false, false, false, true},
        {0, true, false, false, false},
        {-1, false, false, true, false},   // the enclosing row, at depth 1
        {-1, false, true, false, true},    // at depth 2 it is the subquery's own row
        {-2, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outer << c.parameter << c.nested);
        MemRowSource* leaf = Ints({1});
        leaf->outerLevel = c.outer;
        leaf->bindsParameter = c.parameter;
        SQLRowSource* inner = leaf;
        if (c.nested) {
            // sub WHERE (SELECT leaf) = 1
            SQLRSSCComparison* eq = new SQLRSSCComparison(L({Sub(leaf)}), L({ex::I(1)}), EQUAL);
            inner = new SQLRSFilter(SQLRowSourcePtr(Ints({1})), SQLSearchCondPtr(eq));
        }
        SQLRSSCScalarSubquery* e = Sub(inner);
        EXPECT_EQ(IsVariable(e), c.variable);
        EXPECT_EQ(IsConstant(e), c.constant);
        EXPECT_EQ(leaf->askedDepth, c.nested ? 2 : 1);
        delete e;
    }
}

// The variable test walks a cloner's template; the visitor's stack is as
// before afterwards.
TEST(SQLIsVariableVisitor, ClonerTemplateIsWalked) {
    for (int32_t outer : {0, -1}) {
        SCOPED_TRACE(outer);
        MemRowSource* leaf = Ints({1});
        leaf->outerLevel = outer;
        SQLIntegerParameter company;
        List<SQLParameter*> params;
        params.Append(&company);
        int32_t setting = 3;
        SQLRSSCScalarSubquery* e = Sub(new SQLRSCloner(&params, SQLRowSourcePtr(leaf), &setting));
        SQLIsVariableVisitor walk;
        e->Accept(walk);
        EXPECT_EQ(walk.result, outer != 0);
        EXPECT_EQ(leaf->askedDepth, 1);
        EXPECT_EQ(walk.StackCount(), 0);
        delete e;
    }
}

namespace {
class SkippingVisitor : public SQLVisitor {
public:
    int SkipSubqueries() override { return 1; }
    using SQLVisitor::Visit;
    void Visit(SQLRSFetch*) override { fetches++; }
    void Visit(SQLRSSCScalarSubquery*) override { subqueries++; }
    int fetches = 0, subqueries = 0;
};
}  // namespace

TEST(SQLRSSCScalarSubquery, WalkSkippedOnAskLeavesTheVisitorAsItWas) {
    SQLRSSCScalarSubquery* e = Sub(Ints({1}));
    SkippingVisitor skip;
    e->Accept(skip);
    EXPECT_EQ(skip.fetches, 0);
    EXPECT_EQ(skip.subqueries, 1);
    SQLIsVariableVisitor walk;
    e->Accept(walk);
    EXPECT_EQ(walk.Depth(), 0);
    EXPECT_EQ(walk.StackCount(), 0);
    delete e;
}

TEST(SQLRSSCColumnRef, RefreshDescriptorFromTheRowSourceStack) {
    std::unique_ptr<MemRowSource> outer(new MemRowSource({ZSQL_INTEGER, ZSQL_STRING}));
    std::unique_ptr<MemRowSource> inner(MemIntRows({}));
    SQLVisitor v;
    v.Push(outer.get());
    v.Push(inner.get());
    ColumnDescriptor none;
    none.Init("", ZSQL_UNDEFINED, 1, TV_TRUE);
    SQLRSSCColumnRef ref(none, 1, -1);
    ref.RefreshDescriptor(v);
    ColumnDescriptor got;
    ref.GetColumnDescriptor(got);
    EXPECT_STREQ(got.name, "c1");
    EXPECT_EQ(got.type, ZSQL_STRING);
    const struct {
        int32_t column, level;
    } bad[] = {{0, -2}, {0, 1}, {1, 0}, {-1, 0}};
    for (const auto& b : bad) {
        SQLRSSCColumnRef r(none, b.column, b.level);
        EXPECT_THROW(r.RefreshDescriptor(v), SQLExInvalidExecTree) << b.column << "," << b.level;
    }
    v.Pop();
    v.Pop();
}

namespace {

ColumnDescriptor IntColumn() {
    ColumnDescriptor d;
    d.Init("c0", ZSQL_INTEGER, 1, TV_TRUE | TV_FALSE);
    return d;
}

// The values of e, evaluated once per row of outer (N for NULL).
std::string PerRow(SQLRSSCScalarSubquery* e, MemRowSource* outer) {
    SQLPrepareContext ctx;
    outer->Prepare(ctx);
    SQLChildLevel level(ctx, outer);
    SQLValueStore* v = e->GetValueStore(ctx);
    std::string seen;
    outer->Exec();
    while (outer->Fetch()) {
        e->Evaluate();
        seen += v->IsNull() ? "N" : std::to_string(v->GetInteger());
    }
    outer->Break();
    return seen;
}

}  // namespace

// A correlated subquery runs again only when the enclosing row's values it
// reads change, and again after Reset; one whose fetch reads an enclosing
// row itself (its inputs unknown) runs per row.
TEST(SQLRSSCScalarSubquery, TheSameEnclosingValuesKeepTheValue) {
    MemRowSource* sub = Ints({2, 4});
    SQLRSSCScalarSubquery* e = Sub(Correlated(sub));
    std::unique_ptr<MemRowSource> outer(new MemRowSource({ZSQL_INTEGER}));
    for (MemCell c : {MemCell(2), MemCell(2), MemCell::Null(), MemCell::Null(), MemCell(4), MemCell(2)}) outer->AddRow({c});
    EXPECT_EQ(PerRow(e, outer.get()), "22NN42");
    EXPECT_EQ(sub->execs, 4);  // 2, NULL, 4, 2
    e->Reset();
    EXPECT_EQ(PerRow(e, outer.get()), "22NN42");
    EXPECT_EQ(sub->execs, 8);
    delete e;

    MemRowSource* reading = Ints({2, 4});
    reading->outerLevel = -1;
    SQLRSSCScalarSubquery* f = Sub(Correlated(reading));
    std::unique_ptr<MemRowSource> same(Ints({2, 2, 2}));
    EXPECT_EQ(PerRow(f, same.get()), "222");
    EXPECT_EQ(reading->execs, 3);
    delete f;
}

// A conjunct of the subquery's filter that reads only the enclosing row is
// decided before the body runs: for the rows where it does not hold the
// body is not executed. One that may fail is decided at the run's first
// row: over no rows it is never evaluated, as row by row.
TEST(SQLRSSCScalarSubquery, AConjunctOfTheEnclosingRowDecidesBeforeTheBody) {
    const ColumnDescriptor d = IntColumn();
    auto outerBelow = [&](SQLRSSCValueExpr* left, int32_t k) {
        return new SQLRSSCComparison(L({left}), L({I(k)}), LESS_THAN);
    };
    MemRowSource* body = Ints({1, 2, 3});
    pSQLRSSCSearchCondList* both = new pSQLRSSCSearchCondList();
    both->Append(new SQLRSSCComparison(L({new SQLRSSCColumnRef(d, 0, 0)}), L({new SQLRSSCColumnRef(d, 0, -1)}), EQUAL));
    both->Append(outerBelow(new SQLRSSCColumnRef(d, 0, -1), 3));
    SQLRSSCScalarSubquery* e = Sub(new SQLRSFilter(SQLRowSourcePtr(body), SQLSearchCondPtr(new SQLRSSCAnd(both))));
    std::unique_ptr<MemRowSource> outer(Ints({1, 5, 2, 7}));
    EXPECT_EQ(PerRow(e, outer.get()), "1N2N");
    EXPECT_EQ(body->execs, 2);  // for 1 and 2 only
    delete e;

    // a division by zero in the enclosing row's conjunct: over no rows no error
    SQLRSSCScalarSubquery* f = Sub(new SQLRSFilter(
        SQLRowSourcePtr(Ints({})),
        SQLSearchCondPtr(outerBelow(new SQLRSSCDivide(new SQLRSSCColumnRef(d, 0, -1), I(0)), 3))));
    std::unique_ptr<MemRowSource> one(Ints({1}));
    EXPECT_EQ(PerRow(f, one.get()), "N");
    delete f;
    SQLRSSCScalarSubquery* g = Sub(new SQLRSFilter(
        SQLRowSourcePtr(Ints({4})),
        SQLSearchCondPtr(outerBelow(new SQLRSSCDivide(new SQLRSSCColumnRef(d, 0, -1), I(0)), 3))));
    EXPECT_THROW(PerRow(g, one.get()), SQLException);
    delete g;
}
