// Projection over in-memory rows: expressions, DISTINCT with NULLs and past
// the buffer cache, skipping, the optimizer's removal and renumbering, and
// the extension.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "dbsbase/res/dbs_resources.h"
#include "rs_fixture.h"
#include "sql/common/sqlexception.h"
#include "sql/expr/sqlarith.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsproject.h"
#include "support/child.h"
#include "support/tempdir.h"

using namespace rx;

namespace {

MemCell N() { return MemCell::Null(); }

}  // namespace

TEST(SQLRSProject, ComputesTheList) {
    // Row 1,2 gives 1 + 2 = 3, then column 0 again, then the constant, which needs no input column
    // and so repeats on each row.
    SQLRSProject p(SQLRowSourcePtr(Leaf(2, {{1, 2}, {3, 4}})),
                   Exprs({new SQLRSSCAdd(Col(0), Col(1)), Col(0), new SQLRSSCIntegerConst(9)}), 0);
    Prepare(p);
    EXPECT_EQ(p.GetNumCols(), 3);
    EXPECT_EQ(Rows(p), "3,1,9 7,3,9");
    EXPECT_EQ(p.GetColumnDescriptor(1)->type, ZSQL_INTEGER);
    EXPECT_EQ(p.SkipRows(5), 0);  // passed to the child, which has no more rows
}

TEST(SQLRSProject, DistinctTreatsNullsAsEqual) {
    // Eight rows hold four distinct ones, expected in the order of their first appearance. The
    // pair 1,NULL comes three times, the last one after other rows, so comparing with just the
    // previous row would not pass.
    MemRowSource* m = Leaf(2, {{1, N()}, {1, N()}, {N(), 2}, {1, 3}, {N(), 2}, {N(), N()}, {1, N()}, {N(), N()}});
    SQLRSProject p(SQLRowSourcePtr(m), Exprs({Col(0), Col(1)}), 1);
    Prepare(p);
    EXPECT_EQ(Rows(p), "1,- -,2 1,3 -,-");
    p.Break();
    EXPECT_EQ(Rows(p), "1,- -,2 1,3 -,-");  // each execution starts with an empty index
}

TEST(SQLRSProject, DistinctSkipRowsCountsDistinctRows) {
    SQLRSProject p(SQLRowSourcePtr(Leaf(1, {{1}, {1}, {2}, {2}, {3}, {4}})), Exprs({Col(0)}), 1);
    Prepare(p);
    p.Exec();
    // The skip uses up the values 1 and 2, not the first two child rows, which are both 1. The
    // next fetch must also pass over the second 2 before it returns 3.
    EXPECT_EQ(p.SkipRows(2), 2);
    ASSERT_EQ(p.Fetch(), 1);
    EXPECT_EQ(Row(p), "3");
}

TEST(SQLRSProject, DistinctPastTheCacheAndItsFileErrors) {
    zt::TempDir dir;
    std::string tmp = dir.file("tmp");
    mkdir(tmp.c_str(), 0700);
    // Runs in a child process because the body changes the global dbs_res and needs its own
    // temporary directory, set through the environment; neither reaches the other tests.
    zt::ChildResult r = zt::run_in_child(
        [tmp] {
            dbs_res.zelk_sql_cacherows = 3;
            std::vector<std::vector<MemCell>> rows;
            // 37 and 50 share no factor, so the values run through all of 0 to 49 (0, 37, 24, 11,
            // ...) before repeating: 200 rows hold each value four times. Fifty distinct rows are
            // far more than the cache of 3.
            for (int i = 0; i < 200; i++) rows.push_back({(i * 37) % 50});
            auto distinctRows = [&rows] {
                SQLRSProject p(SQLRowSourcePtr(Leaf(1, rows)), Exprs({Col(0)}), 1);
                Prepare(p);
                p.Exec();
                int n = 0;
                try {
                    while (p.Fetch()) n++;
                    // The brackets separate the results of the two runs in the output; "[50]" is
                    // the four characters that the parent cuts off.
                    printf("[%d]", n);
                } catch (const SQLExFileIOError& e) {
                    printf("[%s]", e.sqlstate);
                }
            };
            distinctRows();  // spilled to a file
            std::filesystem::remove_all(tmp);  // the temporary directory is gone
            distinctRows();
            fflush(stdout);
        },
        {"QHV_TMP=" + tmp});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Must be an ASSERT: with fewer than four characters of output, substr(4) below would throw.
    ASSERT_EQ(r.out.substr(0, 4), "[50]") << r.out;
    EXPECT_EQ(r.out.substr(4), "[QP020]") << r.out;  // an SQLException, not the internal-error stop
}

TEST(SQLRSProject, OptimizerRemovesAnIdentityAndRenumbersOthers) {
    SQLRowSourcePtr identity(new SQLRSProject(SQLRowSourcePtr(Leaf(2, {{1, 2}})), Exprs({Col(0), Col(1)}), 0));
    // The node is handed over to its own method, which returns whatever now stands in its place,
    // so the result has to be assigned back.
    identity = identity->PushDownFilters(std::move(identity), nullptr, nullptr);
    EXPECT_EQ(identity->GetKind(), SQL_RS_QDB_FETCH);

    // Both columns are output, but in another order, so the node cannot be dropped as the identity
    // was.
    SQLRowSourcePtr swap(new SQLRSProject(SQLRowSourcePtr(Leaf(2, {{1, 2}})), Exprs({Col(1), Col(0)}), 0));
    swap = swap->PushDownFilters(std::move(swap), nullptr, nullptr);
    ASSERT_EQ(swap->GetKind(), SQL_RS_PROJECT);
    Prepare(*swap);
    EXPECT_EQ(Rows(*swap), "2,1");

    // A projection over a filter on a column it does not output.
    SQLRowSourcePtr f(new SQLRSFilter(SQLRowSourcePtr(Leaf(3, {{1, 2, 3}, {4, 5, 6}})),
                                      ColCmp(2, GREATER_THAN, new SQLRSSCIntegerConst(3))));
    // Column 2 is read only by the filter, so it must survive below the projection. 3 > 3 is false
    // and drops the first row; 6 > 3 keeps the second, giving 4 + 5 = 9.
    SQLRowSourcePtr p(new SQLRSProject(std::move(f), Exprs({new SQLRSSCAdd(Col(0), Col(1))}), 0));
    p = p->PushDownFilters(std::move(p), nullptr, nullptr);
    ASSERT_EQ(p->GetKind(), SQL_RS_PROJECT);
    Prepare(*p);
    EXPECT_EQ(Rows(*p), "9");
}

TEST(SQLRSProject, RefusesFiltersAndProjections) {
    SQLRowSourcePtr p(new SQLRSProject(SQLRowSourcePtr(Leaf(2, {{1, 2}})), Exprs({new SQLRSSCAdd(Col(0), Col(1))}), 1));
    SQLSearchCondPtr rest;
    // The raw pointer is kept only to compare addresses; ownership passes to PushFilter and comes
    // back in rest.
    SQLRSSCSearchCond* c = ColCmp(0, EQUAL, new SQLRSSCIntegerConst(3)).release();
    p = p->PushFilter(std::move(p), SQLSearchCondPtr(c), rest);
    EXPECT_EQ(rest.get(), c);  // handed back whole
    SQLRSSCValueExprRefPtrList list;
    list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCIntegerConst(1)));
    // Both list and distinct are in-out arguments: distinct goes in as 1 and comes back 0, and the
    // constant in the list comes back replaced by a column reference.
    int distinct = 1;
    p = p->PushProject(std::move(p), list, distinct);
    EXPECT_EQ(distinct, 0);
    ASSERT_EQ(list.Count(), 1);
    list.First();
    EXPECT_TRUE(list.Current()->Get()->IsColumnRef());
}

TEST(SQLRSProjectExtension, PassesColumnsThroughAndAppends) {
    // The list names only the appended expression; columns 0 and 1 come from the child, so 1,2
    // becomes 1,2,3.
    SQLRSProjectExtension p(SQLRowSourcePtr(Leaf(2, {{1, 2}, {3, 4}})), Exprs({new SQLRSSCAdd(Col(0), Col(1))}), 2);
    EXPECT_EQ(p.GetKind(), SQL_RS_PROJECT_EXTENSION);
    Prepare(p);
    EXPECT_EQ(Rows(p), "1,2,3 3,4,7");
    SQLRowSourcePtr c = p.Clone(nullptr);
    EXPECT_EQ(c->GetKind(), SQL_RS_PROJECT);  // the clone is a plain projection
    Prepare(*c);
    EXPECT_EQ(Rows(*c), "1,2,3 3,4,7");
}

TEST(SQLRSProject, MaxRowsCountsDistinctRows) {
    MemRowSource* m = Leaf(1, {{1}, {1}, {2}, {3}});
    SQLRSProject p(SQLRowSourcePtr(m), Exprs({Col(0)}), 1);
    Prepare(p);
    // Handed to the child, a limit of 2 would stop after 1,1 and yield a single distinct row.
    p.SetMaxRows(2);
    EXPECT_EQ(Rows(p), "1 2");
    EXPECT_EQ(m->GetMaxRows(), -1);  // the child is not limited
    SQLRSProject plain(SQLRowSourcePtr(Leaf(1, {{1}, {1}, {2}})), Exprs({Col(0)}), 0);
    // Without DISTINCT each child row gives one output row, so the same limit holds for the child
    // and is passed down.
    plain.SetMaxRows(1);
    EXPECT_EQ(plain.Child()->GetMaxRows(), 1);
}

namespace {

// A projection below a join has no filter or nullify to give up.
TEST(SQLRSProject, PullsNothing) {
    SQLRowSourcePtr p(new SQLRSProject(SQLRowSourcePtr(Leaf(2, {{1, 2}})), Exprs({Col(1), Col(0)}), 0));
    // Kept because p is moved into the calls; it also shows at the end that the same node came
    // back.
    SQLRowSource* self = p.get();
    SQLSearchCondPtr condition;
    p = self->PullFilter(std::move(p), condition);
    EXPECT_EQ(condition.get(), nullptr);
    // A non-null marker that is never dereferenced: it proves that PullNullify itself sets the
    // pointer to null.
    intList* columns = reinterpret_cast<intList*>(1);
    p = self->PullNullify(std::move(p), columns, condition);
    EXPECT_EQ(columns, nullptr);
    EXPECT_EQ(condition.get(), nullptr);
    ASSERT_EQ(p.get(), self);
    Prepare(*p);
    EXPECT_EQ(Rows(*p), "2,1");
}

}  // namespace
