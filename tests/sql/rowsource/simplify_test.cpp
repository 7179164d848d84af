// The tree simplification: the usage map's merge, split and merge-back,
// and the nodes that keep, drop or answer the renumbering of columns.
#include <gtest/gtest.h>

#include "join_fixture.h"
#include "platform/lang/data_lang.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlfunction.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/rowsource/sqlrsproject.h"
#include "support/child.h"

using namespace rx;

namespace {

std::string Usage(SQLSimplifyInfo& info) {
    std::string out;
    SkipListIterator<int32_t, ColumnUsageInfo> it(&info.Map());
    for (int more = it.First(); more; more = it.Next())
        out += std::to_string(*it.Key()) + ":" + std::to_string(it.Value()->languages) + "/" +
               std::to_string(it.Value()->langInd) + " ";
    return out;
}

// Optimizes under the simplification trace; the lines written.
SQLRowSourcePtr Simplified(SQLRowSourcePtr tree) {
    set_trace_flags(SQL_TRACE_SIMPLIFY);
    trace_lines.clear();
    SQLRowSourcePtr o = Optimized(std::move(tree));
    set_trace_flags(0);
    return o;
}

}  // namespace

TEST(SQLSimplifyInfo, MergesUsageAndSplitsAroundAJoin) {
    SQLSimplifyInfo info;
    info.AddColumnUsage(5, {0x1, 0});
    info.AddColumnUsage(1, {0x2, 1});
    info.AddColumnUsage(5, {0x4, 1});
    info.AddColumnUsage(1, {0x8, 0});  // langInd stays 1 once set
    info.AddColumnUsage(3, {0, 0});    // an empty language set still counts as used
    EXPECT_EQ(Usage(info), "1:10/1 3:0/0 5:5/1 ");
    EXPECT_EQ(info.GetColumnUsage(4), 0u);
    EXPECT_FALSE(info.IsUsed(4));
    EXPECT_TRUE(info.IsUsed(3));

    std::unique_ptr<SQLSimplifyInfo> right(info.Split(3));
    EXPECT_EQ(Usage(info), "1:10/1 ");
    EXPECT_EQ(Usage(*right), "0:0/0 2:5/1 ");
    right->AddColumnUsage(4, {0x1, 0});
    SQLSimplifyInfo::MergeBack(3, right.get(), &info);
    EXPECT_EQ(Usage(info), "1:10/1 3:0/0 5:5/1 7:1/0 ");
}

TEST(SQLSimplifyTree, DistinctProjectionKeepsEveryColumnAndAnswersTheIdentity) {
    SQLRowSourcePtr distinct(new SQLRSProject(SQLRowSourcePtr(Leaf(2, {{1, 2}, {1, 2}, {3, 4}})),
                                              Exprs({Col(0), Col(1)}), 1));
    SQLRowSourcePtr o = Simplified(SQLRowSourcePtr(new SQLRSProject(std::move(distinct), Exprs({Col(1)}), 0)));
    EXPECT_TRUE(HasLine("column id mapping: [0,1]"));
    EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"2", "4"}));
}

TEST(SQLSimplifyTree, UnusedProjectionExtensionDisappears) {
    SQLRSSCValueExprRefPtrList* ext = Exprs({new SQLRSSCAdd(Col(0), Col(1))});
    SQLRowSourcePtr x(new SQLRSProjectExtension(SQLRowSourcePtr(Leaf(2, {{1, 2}, {3, 4}})), ext, 2));
    SQLRowSourcePtr o = Simplified(SQLRowSourcePtr(new SQLRSProject(std::move(x), Exprs({Col(1)}), 0)));
    EXPECT_TRUE(HasLine("*** No columns from extension are requested ***"));
    EXPECT_TRUE(HasLine("column id mapping: [0,1,-1]"));
    EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"2", "4"}));

    // Asked for, the extension stays and computes.
    ext = Exprs({new SQLRSSCAdd(Col(0), Col(1))});
    x.reset(new SQLRSProjectExtension(SQLRowSourcePtr(Leaf(2, {{1, 2}, {3, 4}})), ext, 2));
    o = Simplified(SQLRowSourcePtr(new SQLRSProject(std::move(x), Exprs({Col(2)}), 0)));
    EXPECT_FALSE(HasLine("*** No columns from extension are requested ***"));
    EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"3", "7"}));
}

TEST(SQLSimplifyTree, JoinRenumbersItsConditionWhenTheRightSideDropsColumns) {
    // SELECT L.k FROM L JOIN (SELECT w, k FROM R) ON L.k = k: w is dropped.
    SQLRowSourcePtr right(new SQLRSProject(SQLRowSourcePtr(Leaf(2, {{2, 5}, {3, 6}})), Exprs({Col(1), Col(0)}), 0));
    SQLRowSourcePtr join(
        new SQLRSJoin(SQL_LEFT_OUTER_JOIN, SQLRowSourcePtr(Leaf(1, {{1}, {2}})), std::move(right), ColCol(0, EQUAL, 2)));
    SQLRowSourcePtr o = Simplified(SQLRowSourcePtr(new SQLRSProject(std::move(join), Exprs({Col(0), Col(2)}), 0)));
    // 0 .. nL-1, then the right mapping shifted, -1 kept.
    EXPECT_TRUE(HasLine("column id mapping: [0,-1,1]"));
    EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"1,-", "2,2"}));
}

TEST(SQLSimplifyTreeVisitor, MultiLanguageFunctionsRecordTheirLanguageOnly) {
    // Two data languages (once per process: in a child).
    zt::ChildResult r = zt::run_in_child([] {
        set_data_langs("en_US:b\nde_DE:a\n");
        ColumnDescriptor ml;
        ml.Init("m", ZSQL_ML_STRING, 2, TV_TRUE);
        auto with = [&ml](SQLRSSCFunction* f, int column) {
            f->AddArgument(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(ml, column, 0)));
            return f;
        };
        SQLSimplifyInfo info;
        std::unique_ptr<SQLRSSCValueExpr> exprs[] = {
            std::unique_ptr<SQLRSSCValueExpr>(with(new SQLRSSCMLOneLang(1), 0)),
            std::unique_ptr<SQLRSSCValueExpr>(with(new SQLRSSCMLLangOf(0), 1)),
            std::unique_ptr<SQLRSSCValueExpr>(Col(2)),
            std::unique_ptr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(IntColumn(), 3, -1)),  // an outer level: not recorded
        };
        for (auto& e : exprs) {
            SQLSimplifyTreeVisitor v(&info, SQLAllLanguages());
            e->Accept(v);
        }
        set_trace_flags(SQL_TRACE_SIMPLIFY);
        trace_lines.clear();
        info.PrintUsage();
        set_trace_flags(0);
        printf("%s|%s", Usage(info).c_str(), trace_lines.empty() ? "" : trace_lines[0].c_str());
        fflush(stdout);
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "0:2/0 1:1/1 2:3/0 |ColumnUsageInfo: 0:[de_DE],1:[en_US:langInd],2:[*]");
}
