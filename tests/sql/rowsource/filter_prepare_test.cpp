// Filter and Prepare over in-memory rows: rejection traces, time-outs,
// rewrites, materialising, skipping and breaking off.
#include <gtest/gtest.h>

#include "../common/trace_capture.h"
#include "rs_fixture.h"
#include "sql/common/sqlclock.h"
#include "sql/common/sqlexception.h"
#include "sql/cond/sqlconnective.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsprepare.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/expr/expr_fixture.h"

using namespace rx;

namespace {

std::vector<std::vector<MemCell>> Ints(int n) {
    std::vector<std::vector<MemCell>> rows;
    for (int i = 1; i <= n; i++) rows.push_back({i});
    return rows;
}

}  // namespace

TEST(SQLRSFilter, PassesTrueRowsOnly) {
    MemRowSource* m = Leaf(2, {{1, 10}, {2, MemCell::Null()}, {3, 30}, {4, 5}});
    SQLRSFilter f(SQLRowSourcePtr(m), ColCmp(1, GREATER_THAN, new SQLRSSCIntegerConst(7)));
    Prepare(f);
    EXPECT_EQ(Rows(f), "1,10 3,30");
    EXPECT_EQ(f.GetNumCols(), 2);
    EXPECT_EQ(f.GetValueStoreAddr(0), m->GetValueStoreAddr(0));  // a filter's columns are its child's
    EXPECT_EQ(f.GetKind(), SQL_RS_FILTER);
}

TEST(SQLRSFilter, UnknownForEveryRowTracesEachRejection) {
    set_trace_flags(SQL_TRACE_EXEC);
    trace_lines.clear();
    SQLRSFilter f(SQLRowSourcePtr(Leaf(1, Ints(3))), ColCmp(0, EQUAL, ex::Null()));
    Prepare(f);
    EXPECT_EQ(Rows(f), "");
    set_trace_flags(0);
    int rejected = 0;
    for (const std::string& l : trace_lines) rejected += l == "Row rejected";
    EXPECT_EQ(rejected, 3);
}

// With the execution trace on, no rows are taken at once: under a filter and
// under a projection the leaf traces each of its fetches.
TEST(SQLRSFilter, TracedChildRowsComeOneByOne) {
    for (int projection = 0; projection < 2; projection++) {
        MemRowSource* m = Leaf(1, Ints(3));
        SQLRowSourcePtr rs(projection ? static_cast<SQLRowSource*>(new SQLRSProject(SQLRowSourcePtr(m), Exprs({Col(0)}), 0))
                                      : new SQLRSFilter(SQLRowSourcePtr(m), ColCmp(0, GREATER_THAN, ex::I(0))));
        Prepare(*rs);
        set_trace_flags(SQL_TRACE_EXEC);
        trace_lines.clear();
        EXPECT_EQ(Rows(*rs), "1 2 3");
        set_trace_flags(0);
        const std::string fetch = "[" + std::to_string(m->SequenceId()) + "]SQLRowSource::Fetch()";
        int fetches = 0;
        for (const std::string& l : trace_lines) fetches += l == fetch;
        EXPECT_EQ(fetches, 4) << projection;  // three rows and the end
    }
}

TEST(SQLRSFilter, TimeOutGives313) {
    MemRowSource* m = Leaf(1, Ints(3));
    SQLRSFilter f(SQLRowSourcePtr(m), ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(0)));
    Prepare(f);
    f.SetTimeOut(static_cast<int32_t>(SQLCurrentSeconds() + 600));
    EXPECT_EQ(m->GetDeadline(), f.GetDeadline());  // every node's deadline is set
    f.Exec();
    EXPECT_EQ(f.Fetch(), 1);
    f.SetTimeOut(1);
    try {
        f.Fetch();
        FAIL();
    } catch (const SQLException& e) {
        EXPECT_EQ(e.GetNativeCode(), 313);
    }
    f.Break();  // the tree may still be broken and closed
    f.Close();
}

TEST(SQLRSFilter, RewritesKeepWhatNoChildTakes) {
    // The leaf takes nothing: the filter stays with its whole condition.
    SQLRowSourcePtr f(new SQLRSFilter(SQLRowSourcePtr(Leaf(1, Ints(3))), ColCmp(0, LESS_THAN, new SQLRSSCIntegerConst(3))));
    SQLRowSource* before = f.get();
    f = f->PushDownFilters(std::move(f), nullptr, nullptr);
    ASSERT_EQ(f.get(), before);
    // PushFilter on a filter keeps what the child refuses: nothing comes back.
    SQLSearchCondPtr rest;
    f = f->PushFilter(std::move(f), ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(1)), rest);
    EXPECT_EQ(rest, nullptr);
    Prepare(*f);
    EXPECT_EQ(Rows(*f), "2");
    // PullFilter hands the condition out and removes the filter.
    SQLSearchCondPtr pulled;
    f = f->PullFilter(std::move(f), pulled);
    EXPECT_NE(pulled, nullptr);
    EXPECT_EQ(f->GetKind(), SQL_RS_QDB_FETCH);
}

TEST(SQLRSFilter, PushProjectKeepsTheColumnsTheConditionReads) {
    // Project column 0 over a filter on column 2 of three columns.
    MemRowSource* m = Leaf(3, {{1, 2, 3}});
    SQLRowSourcePtr f(new SQLRSFilter(SQLRowSourcePtr(m), ColCmp(2, EQUAL, new SQLRSSCIntegerConst(3))));
    SQLRSSCValueExprRefPtrList list;
    list.Append(RefPtr<SQLRSSCValueExpr>(Col(0)));
    int distinct = 1;
    f = f->PushProject(std::move(f), list, distinct);
    EXPECT_EQ(distinct, 0);  // a column was added
    EXPECT_EQ(list.Count(), 3);  // the leaf took nothing: its own columns
    Prepare(*f);
    EXPECT_EQ(Rows(*f), "1,2,3");
}

TEST(SQLRSPrepare, MaterialisesBeforeTheFirstRow) {
    MemRowSource* m = Leaf(1, Ints(4));
    SQLRSPrepare p{SQLRowSourcePtr(m)};
    Prepare(p);
    p.Exec();
    ASSERT_EQ(p.Fetch(), 1);
    EXPECT_EQ(m->fetches, 5);  // every row and the end
    EXPECT_EQ(Row(p), "1");
    EXPECT_NE(p.GetValueStoreAddr(0), m->GetValueStoreAddr(0));
    EXPECT_EQ(p.Fetch(), 1);
    p.Break();
    EXPECT_EQ(m->breaks, 1);
    EXPECT_EQ(Rows(p), "1 2 3 4");  // a new execution reads the child again
    EXPECT_EQ(m->execs, 2);

    SQLRSPrepare empty{SQLRowSourcePtr(Leaf(1, {}))};
    Prepare(empty);
    empty.Exec();
    EXPECT_EQ(empty.Fetch(), 0);
}

TEST(SQLRSPrepare, SkipRows) {
    struct Case {
        int childRows;
        bool fetchFirst;
        int skipped;
        const char* rest;
    } cases[] = {
        {5, false, 3, "4 5"},  // before the first fetch: the child skips
        {2, false, 2, ""},
        {5, true, 3, "5"},     // from the buffer, after row 1
        {3, true, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.childRows * 10 + c.fetchFirst);
        SQLRSPrepare p{SQLRowSourcePtr(Leaf(1, Ints(c.childRows)))};
        Prepare(p);
        p.Exec();
        if (c.fetchFirst) {
            ASSERT_EQ(p.Fetch(), 1);
        }
        EXPECT_EQ(p.SkipRows(3), c.skipped);
        std::string rest;
        while (p.Fetch()) {
            if (!rest.empty()) rest.push_back(' ');
            rest.append(Row(p));
        }
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(SQLRSPrepare, OptimizerKeepsItOverALeafThatDoesNotMaterialise) {
    SQLRowSourcePtr p(new SQLRSPrepare(SQLRowSourcePtr(Leaf(1, Ints(2)))));
    SQLRowSource* before = p.get();
    p = p->PushDownFilters(std::move(p), nullptr, nullptr);
    EXPECT_EQ(p.get(), before);
}

TEST(SQLRSFilter, PrintShowsConditionAndChild) {
    MemRowSource* m = Leaf(1, Ints(2));
    SQLRSFilter f(SQLRowSourcePtr(m), ColCmp(0, LESS_THAN, new SQLRSSCIntegerConst(3)));
    set_trace_flags(1);
    trace_lines.clear();
    f.Print();
    set_trace_flags(0);
    ASSERT_GE(trace_lines.size(), 4u);
    std::string prefix("[");
    prefix.append(std::to_string(f.SequenceId())).append("]");
    EXPECT_EQ(trace_lines[0], prefix + "SQLRSFilter(");
    EXPECT_EQ(trace_lines[1], "   Filter: Comparison");
    bool child = false;
    for (const std::string& l : trace_lines)
        child |= l.find(std::string("Child: [").append(std::to_string(m->SequenceId())).append("]MemRowSource(2 rows)")) !=
                 std::string::npos;
    EXPECT_TRUE(child);
    EXPECT_EQ(trace_lines.back(), ")");
}
