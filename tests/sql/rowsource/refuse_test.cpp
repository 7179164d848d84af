// Optimizer messages that reach a node which cannot take them (a peer's tree
// may put any node under any other): the node declines, stays in place and
// still delivers its rows.
#include <gtest/gtest.h>

#include <functional>

#include "rs_fixture.h"
#include "sql/rowsource/sqlhints.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsjoin.h"
#include "sql/rowsource/sqlrsprepare.h"
#include "sql/rowsource/sqlrsunion.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/value/sqlparameter.h"

using namespace rx;

namespace {

// The single-column leaf passes straight into the owning pointer, so every tree built from it
// frees its own rows.
SQLRowSourcePtr One(std::vector<std::vector<MemCell>> rows) { return SQLRowSourcePtr(Leaf(1, rows)); }

// Outputs column 0 and no aggregate, with -1 for no particular language. Grouping 2, 1, 2 by that
// column therefore gives just the two rows 1 and 2.
SQLGroupSpecList* KeyOnly() {
    SQLGroupSpecList* s = new SQLGroupSpecList();
    s->Append(SQLRSGroupSpec(0, -1));
    return s;
}

SQLGroupColumns* KeyColumn() {
    SQLGroupColumns* c = new SQLGroupColumns();
    c->Append(SQLRSGroupCol(0, -1));
    return c;
}

// These two live at namespace scope because the cloner is handed their addresses, which must stay
// valid after NewCloner returns.
SQLIntegerParameter company;
int32_t setting = 0;

SQLRowSourcePtr NewCloner() {
    List<SQLParameter*> params;
    params.Append(&company);
    // The list holds a pointer to company, so a value set after the Append is still the one seen
    // through the list.
    company.SetValue(100);
    return SQLRowSourcePtr(new SQLRSCloner(&params, One({{1}, {2}}), &setting));
}

// make builds a fresh tree on each call, since the messages take ownership of the node and running
// it uses it up. rows is in the format of Rows: commas between columns, blanks between rows.
struct Case {
    const char* name;
    std::function<SQLRowSourcePtr()> make;
    const char* rows;  // after the messages, in order
};

// Every node kind that a join may ask to give up its filter or nullify.
std::vector<Case> PullCases() {
    return {
        {"join", [] { return SQLRowSourcePtr(new SQLRSJoin(SQL_INNER_JOIN, One({{1}}), One({{2}, {3}}), nullptr)); },
         "1,2 1,3"},
        {"constant outer join",
         [] {
             // The condition decides which rows survive: of 1 and 2 only 2 equals the constant,
             // hence the single expected row.
             return SQLRowSourcePtr(
                 new SQLRSConstLeftOuterJoin(One({{1}, {2}}), ColCmp(0, EQUAL, new SQLRSSCIntegerConst(2))));
         },
         "2"},
        {"grouping", [] { return SQLRowSourcePtr(new SQLRSGroup(One({{2}, {1}, {2}}), KeyColumn(), KeyOnly())); },
         "1 2"},
        {"union", [] { return SQLRowSourcePtr(new SQLRSUnion(One({{1}}), One({{2}}), 1)); }, "1 2"},
        {"cloner", NewCloner, "1 2"},
        {"prepare", [] { return SQLRowSourcePtr(new SQLRSPrepare(One({{1}, {2}}))); }, "1 2"},
        {"hints", [] { return SQLRowSourcePtr(new SQLRSHints(SQLHints(), One({{1}, {2}}))); }, "1 2"},
    };
}

// The order matters: the tree is prepared, then attached, and only then executed and read, with
// Break ending the run.
void ExpectRows(SQLRowSourcePtr& p, const char* rows) {
    Prepare(*p);
    p->Attach(1);
    EXPECT_EQ(Rows(*p), rows);
    p->Break();
}

}  // namespace

TEST(SQLRowSourceRefusal, NothingIsPulled) {
    for (const Case& c : PullCases()) {
        SCOPED_TRACE(c.name);
        SQLRowSourcePtr p = c.make();
        // The call moves p into its own argument, so the node is reached through this raw pointer.
        // It also lets the test check that the very same node comes back.
        SQLRowSource* self = p.get();
        SQLSearchCondPtr condition = ColCmp(0, EQUAL, new SQLRSSCIntegerConst(1));
        p = self->PullFilter(std::move(p), condition);
        EXPECT_EQ(condition.get(), nullptr);
        // A non-null marker that must never be dereferenced or deleted; it only shows that the
        // node itself writes the null.
        intList* columns = reinterpret_cast<intList*>(1);
        // The first call emptied condition, so it is filled again; otherwise the null check below
        // would pass without the node doing anything.
        condition = ColCmp(0, EQUAL, new SQLRSSCIntegerConst(1));
        p = self->PullNullify(std::move(p), columns, condition);
        EXPECT_EQ(columns, nullptr);
        EXPECT_EQ(condition.get(), nullptr);
        ASSERT_EQ(p.get(), self);
        ExpectRows(p, c.rows);
    }
}

// A prepare or hints node below another operator takes none of its offers.
TEST(SQLRowSourceRefusal, OffersFromAboveAreDeclined) {
    // The rows stand in descending order, so a sort slipped in would show as 1 2, and the filter
    // on 1, if applied, would lose the 2.
    std::vector<Case> cases = {
        {"prepare", [] { return SQLRowSourcePtr(new SQLRSPrepare(One({{2}, {1}}))); }, "2 1"},
        {"hints", [] { return SQLRowSourcePtr(new SQLRSHints(SQLHints(), One({{2}, {1}}))); }, "2 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SQLRowSourcePtr p = c.make();
        SQLRowSource* self = p.get();
        SQLSearchCondPtr rest;
        // Ownership passes to PushFilter in the next statement; the raw address stays only for
        // comparison, as a declined condition must come back in rest as the same object.
        SQLRSSCSearchCond* offered = ColCmp(0, EQUAL, new SQLRSSCIntegerConst(1)).release();
        p = self->PushFilter(std::move(p), SQLSearchCondPtr(offered), rest);
        EXPECT_EQ(rest.get(), offered);
        // A refused sort list stays with the caller, which is why it can live on the stack here.
        SQLSortSpecList specs;
        int placement = 0;
        EXPECT_EQ(self->PushSort(&specs, placement), 0);
        // Starts at 1, like distinct and combined below, so that the 0 expected afterwards must
        // come from the node.
        int accepted = 1;
        p = self->PushGroup(std::move(p), nullptr, nullptr, accepted);
        EXPECT_EQ(accepted, 0);
        SQLRSSCValueExprRefPtrList list;
        // The constant 7 is not a column reference, so finding one in the list afterwards proves
        // that the node replaced the offered expression.
        list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCIntegerConst(7)));
        int distinct = 1;
        p = self->PushProject(std::move(p), list, distinct);
        ASSERT_EQ(list.Count(), 1);  // the node's own column, unchanged
        // First also places the list's cursor, which Current reads on the next line.
        ASSERT_TRUE(list.First());
        EXPECT_TRUE(list.Current()->Get()->IsColumnRef());
        EXPECT_EQ(distinct, 0);
        SQLDatabaseInstance* instance = nullptr;
        int32_t tables = 0;
        int combined = 1;
        p = self->CombineJoin(std::move(p), instance, tables, nullptr, combined);
        EXPECT_EQ(combined, 0);
        ASSERT_EQ(p.get(), self);
        // Neither this call nor PushHints returns an answer, so the rows read at the end are the
        // check that they did no harm.
        p->OptimizeNode();
        SQLHints hints;
        p->PushHints(&hints);
        ExpectRows(p, c.rows);
    }
}

// A prepare above a prepare adds nothing and goes; one above a cloner stays.
// A row limit on a cloner is counted by the cloner itself.
TEST(SQLRowSourceRefusal, PreparedRowSetsAndLimits) {
    SQLRowSourcePtr twice(new SQLRSPrepare(SQLRowSourcePtr(new SQLRSPrepare(One({{1}})))));
    // Taken before the push-down, because the outer prepare gives up its child there and is not to
    // be used afterwards.
    SQLRowSource* inner = static_cast<SQLRSPrepare*>(twice.get())->Child();
    twice = twice->PushDownFilters(std::move(twice), nullptr, nullptr);
    EXPECT_EQ(twice.get(), inner);

    SQLRowSourcePtr overCloner(new SQLRSPrepare(NewCloner()));
    SQLRowSource* prepare = overCloner.get();
    overCloner = overCloner->PushDownFilters(std::move(overCloner), nullptr, nullptr);
    EXPECT_EQ(overCloner.get(), prepare);

    SQLRowSourcePtr cloner = NewCloner();
    List<Interval<int>> ranges;
    EXPECT_FALSE(cloner->RejectsAllOnNullifiedCols(0, ranges));
    // The 0 returned does not mean that the limit is lost: of the rows 1 and 2 only 1 is delivered
    // below.
    EXPECT_EQ(cloner->SetMaxRows(1), 0);
    ExpectRows(cloner, "1");
}
