// Optimize() on join trees, observed through the optimizer's traces (0x102)
// and the simplification's (0x1000): LEFT to INNER, conditions split
// between the children, parameterized inner filters, combination into one
// fetch and its refusals, and the column usage passed through a join.
#include <gtest/gtest.h>

#include "join_fixture.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsproject.h"

using namespace rx;

namespace {

MemRowSource* L() { return Leaf(2, {{1, 10}, {2, 20}, {2, 21}, {4, 40}, {MemCell::Null(), 50}}); }
MemRowSource* R() { return Leaf(2, {{2, 5}, {3, 5}, {2, 6}, {4, MemCell::Null()}}); }

SQLRowSourcePtr Where(SQLRowSourcePtr child, SQLSearchCondPtr c) {
    return SQLRowSourcePtr(new SQLRSFilter(std::move(child), std::move(c)));
}

// The tree's dump under the optimizer's trace bits.
std::string Dump(SQLRowSource& rs) {
    set_trace_flags(SQL_TRACE_OPTIMIZE);
    trace_lines.clear();
    rs.Print();
    set_trace_flags(0);
    std::string out;
    for (const std::string& l : trace_lines) out += l + "\n";
    return out;
}

// The optimized tree answers as the unoptimized one.
SQLRowSourcePtr OptimizeSame(SQLRowSourcePtr tree) {
    SQLRowSourcePtr copy = tree->Clone(nullptr);
    std::vector<std::string> before = SortedRows(*copy);
    SQLRowSourcePtr o = Optimized(std::move(tree));
    EXPECT_EQ(SortedRows(*o), before);
    return o;
}

}  // namespace

TEST(JoinRewrite, LeftOuterBecomesInnerBelowAFilterThatRejectsNullRightRows) {
    SQLRowSourcePtr tree = Where(Join(SQL_LEFT_OUTER_JOIN, L(), R(), ColCol(0, EQUAL, 2)),
                                 ColCmp(3, EQUAL, new SQLRSSCIntegerConst(5)));
    EXPECT_NE(Dump(*tree).find("JoinType: LEFT OUTER JOIN"), std::string::npos);
    SQLRowSourcePtr o = OptimizeSame(std::move(tree));
    std::string after = Dump(*o);
    EXPECT_NE(after.find("JoinType: INNER JOIN"), std::string::npos) << after;
    // The filter went into the inner side with the join condition.
    EXPECT_EQ(o->GetKind(), SQL_RS_JOIN);
    EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"2,20,2,5", "2,21,2,5"}));

    // A filter that a NULL right part can pass keeps the outer join.
    SQLRowSourcePtr keep = OptimizeSame(Where(Join(SQL_LEFT_OUTER_JOIN, L(), R(), ColCol(0, EQUAL, 2)), IsNull(3)));
    EXPECT_NE(Dump(*keep).find("JoinType: LEFT OUTER JOIN"), std::string::npos);
}

TEST(JoinRewrite, ConjunctsGoToTheSideTheyReadOrStayAbove) {
    // LEFT: a conjunct on the outer side goes down; one on the
    // null-supplying side stays above.
    SQLRowSourcePtr o = OptimizeSame(
        Where(Join(SQL_LEFT_OUTER_JOIN, L(), R(), ColCol(0, EQUAL, 2)),
              And(ColCmp(1, GREATER_THAN, new SQLRSSCIntegerConst(15)), Or(IsNull(3), ColCmp(3, EQUAL, new SQLRSSCIntegerConst(6))))));
    ASSERT_EQ(o->GetKind(), SQL_RS_FILTER);
    SQLRowSource* join = static_cast<SQLRSFilter*>(o.get())->Child();
    ASSERT_EQ(join->GetKind(), SQL_RS_JOIN);
    EXPECT_EQ(static_cast<SQLRSJoin*>(join)->Left()->GetKind(), SQL_RS_FILTER);

    // FULL: everything stays above.
    SQLRowSourcePtr full = OptimizeSame(Where(Join(SQL_FULL_OUTER_JOIN, L(), R(), ColCol(0, EQUAL, 2)),
                                              ColCmp(1, GREATER_THAN, new SQLRSSCIntegerConst(15))));
    ASSERT_EQ(full->GetKind(), SQL_RS_FILTER);
    SQLRSJoin* j = static_cast<SQLRSJoin*>(static_cast<SQLRSFilter*>(full.get())->Child());
    EXPECT_EQ(j->Left()->GetKind(), SQL_RS_QDB_FETCH);
    EXPECT_NE(j->Condition(), nullptr);

    // RIGHT: a conjunct on the right (outer) side is lowered into it.
    SQLRowSourcePtr right = OptimizeSame(Where(Join(SQL_RIGHT_OUTER_JOIN, L(), R(), ColCol(0, EQUAL, 2)),
                                               ColCmp(3, EQUAL, new SQLRSSCIntegerConst(5))));
    ASSERT_EQ(right->GetKind(), SQL_RS_JOIN);
    EXPECT_EQ(static_cast<SQLRSJoin*>(right.get())->Right()->GetKind(), SQL_RS_FILTER);
}

TEST(JoinRewrite, InnerConjunctsOverBothSidesBecomeParameterizedFiltersWithOneParameterPerColumn) {
    SQLRowSourcePtr o = OptimizeSame(Where(
        Join(SQL_INNER_JOIN, L(), R(), nullptr),
        And(ColCol(1, LESS_THAN, 3), And(ColCol(1, NOT_EQUAL, 2), ColCmp(3, GREATER_THAN, new SQLRSSCIntegerConst(0))))));
    ASSERT_EQ(o->GetKind(), SQL_RS_JOIN);
    SQLRSJoin* j = static_cast<SQLRSJoin*>(o.get());
    EXPECT_EQ(j->Parameters().Count(), 1);  // column 1, read by two conjuncts
    EXPECT_EQ(j->Right()->GetKind(), SQL_RS_FILTER);
    std::string dump = Dump(*o);
    EXPECT_NE(dump.find("Join condition: -- none --"), std::string::npos) << dump;
}

TEST(JoinRewrite, CombinationIntoOneFetchAndItsRefusals) {
    struct {
        int type;
        int32_t leftTables, rightTables, maxTables;
        const char* line;  // the refusal, or NULL: combined
    } cases[] = {
        {SQL_INNER_JOIN, 1, 1, 4, nullptr},
        {SQL_INNER_JOIN, 3, 2, 4, "SQLRSJoin::CombineJoin failed; number of tables would exceed MAX_TABLES_JOINED (4)"},
        {SQL_LEFT_OUTER_JOIN, 1, 2, 8, "SQLRSJoin::CombineJoin failed; right branch of LOJ must contain exactly 1 table"},
        {SQL_RIGHT_OUTER_JOIN, 2, 1, 8, "SQLRSJoin::CombineJoin failed; left branch of ROJ must contain exactly 1 table"},
    };
    for (auto& c : cases) {
        FetchLeaf* l = Fetch(2, c.leftTables, c.maxTables, {{1, 10}, {2, 20}});
        FetchLeaf* r = Fetch(2, c.rightTables, c.maxTables, {{2, 5}, {3, 6}});
        set_trace_flags(SQL_TRACE_OPTIMIZE);
        trace_lines.clear();
        // A refusal is no error: the join stays and runs.
        SQLRowSourcePtr o = Optimized(Join(c.type, l, r, ColCol(0, EQUAL, 2)));
        set_trace_flags(0);
        EXPECT_EQ(r->offers, c.line ? 0 : 1) << c.leftTables << "+" << c.rightTables;
        if (c.line) {
            EXPECT_TRUE(HasLine(c.line)) << c.line;
            EXPECT_TRUE(HasLine("left tree: "));
        }
        EXPECT_EQ(o->GetKind(), SQL_RS_JOIN);
        std::vector<std::string> rows = SortedRows(*o);
        EXPECT_EQ(rows.size(), c.type == SQL_INNER_JOIN ? 1u : 2u);
    }
}

TEST(JoinRewrite, ConstantLeftOuterJoinCountsItsConstantSideAsATable) {
    for (int32_t maxTables : {4, 5}) {
        FetchLeaf* f = Fetch(1, 4, maxTables, {{1}, {7}});
        SQLRowSourcePtr o = Optimized(SQLRowSourcePtr(
            new SQLRSConstLeftOuterJoin(SQLRowSourcePtr(f), ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(5)))));
        EXPECT_EQ(f->offers, maxTables == 5 ? 1 : 0) << maxTables;
        EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"7"}));
    }
}

TEST(JoinRewrite, SimplificationDropsUnusedColumnsThroughAJoin) {
    // SELECT L.k FROM (SELECT k, v FROM L) JOIN R ON k = R.k: v is never read.
    SQLRowSourcePtr inner(new SQLRSProject(SQLRowSourcePtr(L()), Exprs({Col(0), Col(1)}), 0));
    SQLRowSourcePtr join(new SQLRSJoin(SQL_INNER_JOIN, std::move(inner), SQLRowSourcePtr(R()), ColCol(0, EQUAL, 2)));
    SQLRowSourcePtr tree(new SQLRSProject(std::move(join), Exprs({Col(0), Col(3)}), 0));
    SQLRowSourcePtr copy = tree->Clone(nullptr);
    std::vector<std::string> before = SortedRows(*copy);
    set_trace_flags(SQL_TRACE_SIMPLIFY);
    trace_lines.clear();
    SQLRowSourcePtr o = Optimized(std::move(tree));
    set_trace_flags(0);
    EXPECT_TRUE(HasLine("SQLRSJoin: SQLRSSimplifyInfo (")) ;
    EXPECT_TRUE(HasLine(") (left): SQLRSSimplifyInfo:"));
    EXPECT_TRUE(HasLine(") (right): SQLRSSimplifyInfo:"));
    EXPECT_TRUE(HasLine("ColumnUsageInfo: 0:[*],2:[*],3:[*]"));
    EXPECT_TRUE(HasLine("column id mapping: [0,-1,1,2]"));  // the join's answer
    EXPECT_EQ(SortedRows(*o), before);
    EXPECT_EQ(before, (std::vector<std::string>{"2,5", "2,5", "2,6", "2,6", "4,-"}));
}

TEST(JoinRewrite, SimplificationKeepsARowCountWhenNoColumnOfASideIsUsed) {
    // SELECT R.w FROM (SELECT v FROM L) CROSS JOIN R: the left projection
    // keeps one constant column so that its rows still count.
    SQLRowSourcePtr inner(new SQLRSProject(SQLRowSourcePtr(L()), Exprs({Col(1)}), 0));
    SQLRowSourcePtr join(new SQLRSJoin(SQL_INNER_JOIN, std::move(inner), SQLRowSourcePtr(R()), nullptr));
    SQLRowSourcePtr tree(new SQLRSProject(std::move(join), Exprs({Col(2)}), 0));
    SQLRowSourcePtr o = OptimizeSame(std::move(tree));
    EXPECT_EQ(SortedRows(*o).size(), 20u);
}

TEST(JoinRewrite, AFetchThatTakesBareBranchesGetsTheFiltersRebuiltAboveIt) {
    // The instance does not take filters into a join itself: they come off
    // both children and stand above the combined fetch.
    auto leaf = [](const std::vector<std::vector<MemCell>>& rows) {
        FetchLeaf* f = new FetchLeaf(2, 1, 4, 0);
        for (const auto& r : rows) f->AddRow(r);
        return f;
    };
    FetchLeaf* l = leaf({{1, 10}, {2, 20}, {2, 21}});
    FetchLeaf* r = leaf({{2, 5}, {2, 6}, {1, 7}});
    SQLRowSourcePtr left(new SQLRSFilter(SQLRowSourcePtr(l), ColCmp(1, GREATER_THAN, new SQLRSSCIntegerConst(15))));
    SQLRowSourcePtr right(new SQLRSFilter(SQLRowSourcePtr(r), ColCmp(1, GREATER_THAN, new SQLRSSCIntegerConst(5))));
    SQLRowSourcePtr tree(new SQLRSJoin(SQL_INNER_JOIN, std::move(left), std::move(right), ColCol(0, EQUAL, 2)));
    SQLRowSourcePtr o = OptimizeSame(std::move(tree));
    EXPECT_EQ(r->offers, 1);
    // The rebuilt filter was pushed down again into what the fetch built.
    EXPECT_EQ(o->GetKind(), SQL_RS_JOIN);
    EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"2,20,2,6", "2,21,2,6"}));
}
