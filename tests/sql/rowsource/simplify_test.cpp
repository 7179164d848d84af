// The tree simplification: the usage map's merge, split and merge-back,
// and the nodes that keep, drop or answer the renumbering of columns
// (projections, joins, groupings, unions, the cloner); a filter that moves
// above a grouping taken by the subtree below it.
#include <gtest/gtest.h>

#include "join_fixture.h"
#include "platform/lang/data_lang.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlfunction.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/rowsource/sqlrscloner.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlrsunion.h"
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

namespace {

// Group specs: each a grouped column (id >= 0), a SUM (-1 - column) or COUNT(*) (INT32_MIN).
SQLGroupSpecList* GroupSpecs(std::initializer_list<int> items) {
    SQLGroupSpecList* s = new SQLGroupSpecList();
    for (int i : items) {
        if (i == INT32_MIN) s->Append(SQLRSGroupSpec());
        else if (i >= 0) s->Append(SQLRSGroupSpec(i, -1));
        else s->Append(SQLRSGroupSpec(Col(-1 - i), SQL_SET_SUM));
    }
    return s;
}

SQLGroupColumns* GroupBy(int column) {
    SQLGroupColumns* c = new SQLGroupColumns();
    c->Append(SQLRSGroupCol(column, -1));
    return c;
}

// (k, v, w) rows.
MemRowSource* KVW() { return Leaf(3, {{1, 5, 100}, {2, 6, 200}, {2, 7, 300}}); }

}  // namespace

TEST(SQLSimplifyTree, GroupingDropsUnusedOutputsAndFollowsItsChildsRenumbering) {
    // SELECT k, SUM(v) FROM (SELECT k, SUM(v), SUM(w), COUNT(*) FROM (SELECT w, k, v FROM t) GROUP BY k):
    // the unused SUM(w) lets the inner projection drop w.
    SQLRowSourcePtr inner(new SQLRSProject(SQLRowSourcePtr(KVW()), Exprs({Col(2), Col(0), Col(1)}), 0));
    SQLRowSourcePtr group(new SQLRSGroup(std::move(inner), GroupBy(1), GroupSpecs({1, -3, -1, INT32_MIN})));
    SQLRowSourcePtr o = Simplified(SQLRowSourcePtr(new SQLRSProject(std::move(group), Exprs({Col(0), Col(1)}), 0)));
    EXPECT_TRUE(HasLine("SQLRSGroup: SQLRSSimplifyInfo (")) ;
    EXPECT_TRUE(HasLine("column id mapping: [0,1,-1,-1]"));  // the grouping's answer
    EXPECT_TRUE(HasLine("column id mapping: [-1,0,1]"));     // the inner projection's
    EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"1,5", "2,13"}));

    // No output used: one COUNT(*) stays, so that each group still counts.
    group.reset(new SQLRSGroup(SQLRowSourcePtr(KVW()), GroupBy(0), GroupSpecs({0, -2})));
    o = Simplified(SQLRowSourcePtr(new SQLRSProject(std::move(group), Exprs({new SQLRSSCIntegerConst(7)}), 0)));
    EXPECT_TRUE(HasLine("column id mapping: [-1,-1]"));
    EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"7", "7"}));
}

TEST(SQLSimplifyTree, UnionKeepsEveryColumnOfBothSides) {
    // SELECT v FROM (SELECT k, v FROM L UNION [ALL] SELECT k, v FROM R): k
    // stays on both sides, so the rows still line up and k still tells
    // rows apart for UNION.
    for (int all : {0, 1}) {
        SQLRowSourcePtr left(new SQLRSProject(SQLRowSourcePtr(Leaf(2, {{1, 5}, {2, 5}})), Exprs({Col(0), Col(1)}), 0));
        SQLRowSourcePtr right(Leaf(2, {{1, 5}, {3, 6}}));
        SQLRowSourcePtr u(new SQLRSUnion(std::move(left), std::move(right), all));
        SQLRowSourcePtr o = Simplified(SQLRowSourcePtr(new SQLRSProject(std::move(u), Exprs({Col(1)}), 0)));
        EXPECT_TRUE(HasLine("SQLRSUnion: SQLRSSimplifyInfo (")) << all;
        EXPECT_FALSE(HasLine("column id mapping: [-1,0]")) << all;
        EXPECT_EQ(SortedRows(*o), all ? (std::vector<std::string>{"5", "5", "5", "6"})
                                      : (std::vector<std::string>{"5", "5", "6"}));
    }
}

TEST(SQLSimplifyTree, ClonerHandsTheInfoToItsTemplate) {
    SQLRowSourcePtr inner(new SQLRSProject(SQLRowSourcePtr(Leaf(2, {{1, 5}, {2, 6}})), Exprs({Col(0), Col(1)}), 0));
    SQLRowSourcePtr cloner(new SQLRSCloner(nullptr, std::move(inner), nullptr));
    SQLRowSourcePtr tree(new SQLRSProject(std::move(cloner), Exprs({Col(1)}), 0));
    set_trace_flags(SQL_TRACE_SIMPLIFY);
    trace_lines.clear();
    SQLRowSource* t = tree.get();
    tree = t->SimplifyTree(std::move(tree), nullptr);
    set_trace_flags(0);
    EXPECT_TRUE(HasLine("SQLRSCloner: SQLRSSimplifyInfo ("));
    EXPECT_TRUE(HasLine("column id mapping: [-1,0]"));  // the template's, read through the cloner
    Prepare(*tree);
    tree->Attach(1);
    EXPECT_EQ(Rows(*tree), "5 6");
}

namespace {

// A leaf that takes any grouping over (and its lists); its rows stand for
// the grouped output.
class GroupingLeaf : public MemRowSource {
public:
    GroupingLeaf() : MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER, ZSQL_INTEGER}) {}
    ~GroupingLeaf() override {
        delete columns;
        delete specs;
    }
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns* c, SQLGroupSpecList* s, int& accepted) override {
        columns = c;
        specs = s;
        accepted = 1;
        return self;
    }
    SQLGroupColumns* columns = nullptr;
    SQLGroupSpecList* specs = nullptr;
};

}  // namespace

TEST(SQLRSFilter, MovesAboveAGroupingTheSubtreeTakesWhenItReadsGroupingColumnsOnly) {
    struct {
        int filterColumn;
        bool moved;
    } cases[] = {{0, true}, {1, false}};
    for (auto& c : cases) {
        // SELECT SUM(v), COUNT(*) FROM t WHERE <column> > 1 GROUP BY k.
        GroupingLeaf* leaf = new GroupingLeaf();
        // As the grouped output: SUM(v), COUNT(*), then k added for the filter.
        for (auto r : std::vector<std::vector<MemCell>>{{5, 1, 1}, {13, 2, 2}}) leaf->AddRow(r);
        SQLRowSourcePtr filter(new SQLRSFilter(SQLRowSourcePtr(leaf),
                                               ColCmp(c.filterColumn, GREATER_THAN, new SQLRSSCIntegerConst(1))));
        SQLRowSourcePtr g(new SQLRSGroup(std::move(filter), GroupBy(0), GroupSpecs({-2, INT32_MIN})));
        SQLRowSourcePtr o = Optimized(std::move(g));
        if (!c.moved) {
            EXPECT_EQ(o->GetKind(), SQL_RS_GROUP);
            EXPECT_EQ(static_cast<SQLRSGroup*>(o.get())->Specifications()->Count(), 2);
            EXPECT_EQ(leaf->specs, nullptr);
            continue;
        }
        // k is output for the filter, and a projection drops it again
        ASSERT_EQ(o->GetKind(), SQL_RS_PROJECT);
        SQLRowSource* f = static_cast<SQLRSProject*>(o.get())->Child();
        ASSERT_EQ(f->GetKind(), SQL_RS_FILTER);
        EXPECT_EQ(static_cast<SQLRSFilter*>(f)->Child(), leaf);
        ASSERT_NE(leaf->specs, nullptr);
        EXPECT_EQ(leaf->specs->Count(), 3);
        EXPECT_EQ(o->GetNumCols(), 2);
        EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"13,2"}));
    }
}

TEST(SQLSimplifyTree, SortKeepsItsKeyColumnsBelowAndFollowsTheirRenumbering) {
    // SELECT b FROM (SELECT a, b, c FROM t ORDER BY c DESC): c is read by the
    // sort only, a by nobody.
    SQLRowSourcePtr inner(new SQLRSProject(SQLRowSourcePtr(Leaf(3, {{1, 10, 2}, {2, 20, 3}, {3, 30, 1}})),
                                           Exprs({Col(0), Col(1), Col(2)}), 0));
    SQLSortSpecList* keys = new SQLSortSpecList();
    keys->Append(SQLSortSpec(2, -1, 1));
    SQLRowSourcePtr sort(new SQLRSSort(std::move(inner), keys, 1));
    SQLRowSourcePtr o(new SQLRSProject(std::move(sort), Exprs({Col(1)}), 0));
    set_trace_flags(SQL_TRACE_SIMPLIFY);
    trace_lines.clear();
    SQLRowSource* t = o.get();
    o = t->SimplifyTree(std::move(o), nullptr);  // (the push-downs never see a projection over a sort)
    set_trace_flags(0);
    EXPECT_TRUE(HasLine("column id mapping: [-1,0,1]"));
    Prepare(*o);
    EXPECT_EQ(Rows(*o), "20 10 30");
}

// A language index comes from a peer's tree: one past the 64 a set holds
// reads every language, as the whole value does, in sort keys and group
// columns alike. A grouping by one language of a column describes it as a
// string under a name of its own (the child's stays the child's).
TEST(SQLSimplifyTree, LanguageIndexPastTheSetReadsEveryLanguage) {
    EXPECT_EQ(SQLLanguagesOf(0), 1u);
    EXPECT_EQ(SQLLanguagesOf(63), uint64_t{1} << 63);
    for (int32_t language : {-1, 64, 31487, INT32_MAX}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(SQLLanguagesOf(language), SQLAllLanguages());
        SQLSortSpecList* keys = new SQLSortSpecList();
        keys->Append(SQLSortSpec(1, language, 1));
        SQLRowSourcePtr sort(new SQLRSSort(SQLRowSourcePtr(KVW()), keys, 1));
        SQLRowSourcePtr o = Simplified(SQLRowSourcePtr(new SQLRSProject(std::move(sort), Exprs({Col(0)}), 0)));
        EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"1", "2", "2"}));

        // (Only a multi-language column has languages to read: the grouping
        // is prepared, not run.)
        SQLGroupColumns* by = new SQLGroupColumns();
        by->Append(SQLRSGroupCol(0, language));
        SQLGroupSpecList* specs = new SQLGroupSpecList();
        specs->Append(SQLRSGroupSpec(0, language));
        specs->Append(SQLRSGroupSpec());
        SQLRowSourcePtr group(new SQLRSGroup(SQLRowSourcePtr(KVW()), by, specs));
        o = Simplified(SQLRowSourcePtr(new SQLRSProject(std::move(group), Exprs({Col(0), Col(1)}), 0)));
        Prepare(*o);
        EXPECT_EQ(o->GetColumnDescriptor(0)->type, language == -1 ? ZSQL_INTEGER : ZSQL_STRING);
        EXPECT_STREQ(o->GetColumnDescriptor(0)->name, "c0");
    }
}
