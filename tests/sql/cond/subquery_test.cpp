// EXISTS and IN over subqueries of in-memory rows: answers, caching of an
// uncorrelated EXISTS, correlation, early stop and failures.
#include <gtest/gtest.h>

#include "cond_fixture.h"
#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/cond/sqlsubquerypred.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "support/memrowsource/memrowsource.h"

using namespace cx;

namespace {

// Gives a raw pointer, which the tests wrap in a SQLRowSourcePtr. Some keep the raw pointer as
// well to read the counters, which is valid only while the condition or filter that took the
// source over is alive.
constexpr auto Ints = MemIntRows;

// Describes the integer column that both sides of the correlated comparison refer to.
ColumnDescriptor IntColumn() {
    ColumnDescriptor d;
    d.Init("i", ZSQL_INTEGER, 1, TV_TRUE | TV_FALSE);
    return d;
}

// Rows of the outer filter over outer, with condition c; deletes nothing
// the caller keeps.
int FilteredRows(SQLRSFilter& f, int executions = 1) {
    // The filter is prepared once and may then be executed several times; the rows of all
    // executions are added up.
    SQLPrepareContext ctx;
    f.Prepare(ctx);
    int rows = 0;
    for (int e = 0; e < executions; e++) {
        f.Exec();
        while (f.Fetch()) rows++;
        // Ends the execution before the next Exec. It also makes an uncorrelated EXISTS in the
        // condition forget its answer, which the count of executions in
        // UncorrelatedRunsOncePerExecution relies on.
        f.Break();
    }
    return rows;
}

}  // namespace

TEST(SQLRSSCExists, EmptyAndNonEmpty) {
    EXPECT_EQ(Eval(new SQLRSSCExists(SQLRowSourcePtr(Ints({})))), "F");
    EXPECT_EQ(Eval(new SQLRSSCNot(new SQLRSSCExists(SQLRowSourcePtr(Ints({}))))), "T");
    MemRowSource* m = Ints({1, 2, 3});
    // Eval deletes the condition along with the rows it owns, so m must not be read after this
    // line.
    EXPECT_EQ(Eval(new SQLRSSCExists(SQLRowSourcePtr(m))), "T");
}

TEST(SQLRSSCExists, UncorrelatedRunsOncePerExecution) {
    MemRowSource* sub = Ints({7});
    SQLRSFilter f(SQLRowSourcePtr(Ints({1, 2, 3, 4})), SQLSearchCondPtr(new SQLRSSCExists(SQLRowSourcePtr(sub))));
    // EXISTS is TRUE for each of the 4 outer rows, and two executions give 2 * 4 = 8.
    EXPECT_EQ(FilteredRows(f, 2), 8);
    EXPECT_EQ(sub->execs, 2);  // once per execution: the filter's Break resets the cache
    EXPECT_EQ(sub->breaks, 2);
}

TEST(SQLRSSCExists, CorrelatedRunsPerRow) {
    // EXISTS (SELECT * FROM sub WHERE sub.i = outer.i)
    ColumnDescriptor d = IntColumn();
    MemRowSource* sub = Ints({2, 4});
    // The last argument of a column reference tells whose row is meant: 0 is the row of the
    // subquery's own filter, -1 the current row one level further out, that of f.
    SQLRSSCComparison* eq =
        new SQLRSSCComparison(L({new SQLRSSCColumnRef(d, 0, 0)}), L({new SQLRSSCColumnRef(d, 0, -1)}), EQUAL);
    SQLRowSourcePtr subquery(new SQLRSFilter(SQLRowSourcePtr(sub), SQLSearchCondPtr(eq)));
    SQLRSSCExists* exists = new SQLRSSCExists(std::move(subquery));
    SQLRSFilter f(SQLRowSourcePtr(Ints({1, 2, 3, 4})), SQLSearchCondPtr(exists));
    EXPECT_EQ(FilteredRows(f), 2);
    // Asked after the filter has been prepared and run. The reference to the outer row makes a
    // stored answer useless for the next row, so the subquery runs once for each of the 4 outer
    // rows, and only 2 and 4 find a partner.
    EXPECT_EQ(exists->IsCacheable(), 0);
    EXPECT_EQ(sub->execs, 4);
}

TEST(SQLRSSCInSubquery, NullsAndEarlyStop) {
    // Over no rows the answer is FALSE even for a NULL value; a single row is enough to make it
    // UNKNOWN.
    EXPECT_EQ(Eval(new SQLRSSCInSubquery(Null(), SQLRowSourcePtr(Ints({})))), "F");
    EXPECT_EQ(Eval(new SQLRSSCInSubquery(Null(), SQLRowSourcePtr(Ints({1})))), "U");
    EXPECT_EQ(Eval(new SQLRSSCInSubquery(I(3), SQLRowSourcePtr(Ints({1, MemCell::Null()})))), "U");
    // The leading NULL leaves the answer open, so the walk has to go on to the 3. The 5 behind it
    // must not be fetched.
    MemRowSource* m = Ints({MemCell::Null(), 3, 5});
    SQLRSSCInSubquery* in = new SQLRSSCInSubquery(I(3), SQLRowSourcePtr(m));
    SQLPrepareContext ctx;
    in->AttachContext(ctx);
    // Evaluated directly instead of through Eval, which would delete the rows before their
    // counters could be read.
    EXPECT_EQ(in->Evaluate(), TV_TRUE);
    EXPECT_EQ(m->fetches, 2);  // stops at the 3
    // Stopping early must still end the subquery's execution, or it would stay open.
    EXPECT_EQ(m->breaks, 1);
    delete in;
}

TEST(SQLRSSCSubqueries, FailuresBreakTheSubqueryAndPropagate) {
    MemRowSource* m = Ints({1, 2});
    m->failAt = 0;
    m->failCode = 313;
    SQLRSSCExists* exists = new SQLRSSCExists(SQLRowSourcePtr(m));
    SQLPrepareContext ctx;
    exists->AttachContext(ctx);
    EXPECT_THROW(exists->Evaluate(), SQLExZDBError);
    // The exception must not leave the subquery executing; it is broken off once before the error
    // goes on to the caller.
    EXPECT_EQ(m->breaks, 1);
    m->failAt = -1;  // nothing was cached: the next evaluation runs again
    EXPECT_EQ(exists->Evaluate(), TV_TRUE);
    EXPECT_EQ(m->execs, 2);
    delete exists;

    MemRowSource* n = Ints({1, 2});
    // The first row, 1, is not equal to 2, so the walk goes on and meets the failure before it can
    // see the matching row. This covers a failure in the middle of the rows, where the case above
    // fails at the start.
    n->failAt = 1;
    SQLRSSCInSubquery* in = new SQLRSSCInSubquery(I(2), SQLRowSourcePtr(n));
    in->AttachContext(ctx);
    EXPECT_THROW(in->Evaluate(), SQLExZDBError);
    EXPECT_EQ(n->breaks, 1);
    delete in;
}
