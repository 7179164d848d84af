// Optimize() on join trees, observed through the optimizer's traces (0x102)
// and the simplification's (0x1000): LEFT to INNER, conditions split
// between the children, parameterized inner filters, combination into one
// fetch and its refusals, the column usage passed through a join, sorts
// handed below a join, and the nullify and filter nodes around a fetch's join.
#include <gtest/gtest.h>

#include "join_fixture.h"
#include "sql/cond/sqlconnective.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsnullify.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrssort.h"

using namespace rx;

namespace {

MemRowSource* L() { return Leaf(2, {{1, 10}, {2, 20}, {2, 21}, {4, 40}, {MemCell::Null(), 50}}); }
MemRowSource* R() { return Leaf(2, {{2, 5}, {3, 5}, {2, 6}, {4, MemCell::Null()}}); }

// An And of two conditions as a tree from the wire holds them: not flattened.
SQLSearchCondPtr Nested(SQLSearchCondPtr a, SQLSearchCondPtr b) {
    pSQLRSSCSearchCondList* list = new pSQLRSSCSearchCondList();
    list->Append(a.release());
    list->Append(b.release());
    return SQLSearchCondPtr(new SQLRSSCAnd(list));
}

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

    // The same conjuncts in an And nested in an And: each still goes its way.
    SQLRowSourcePtr nested = OptimizeSame(Where(
        Join(SQL_LEFT_OUTER_JOIN, L(), R(), ColCol(0, EQUAL, 2)),
        Nested(Nested(ColCmp(1, GREATER_THAN, new SQLRSSCIntegerConst(15)),
                      Or(IsNull(3), ColCmp(3, EQUAL, new SQLRSSCIntegerConst(6)))),
               ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(0)))));
    ASSERT_EQ(nested->GetKind(), SQL_RS_FILTER);
    join = static_cast<SQLRSFilter*>(nested.get())->Child();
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

namespace {

// A leaf whose rows are in its columns' order already: it takes any sort
// offered and keeps the keys it was given.
class OrderedLeaf : public MemRowSource {
public:
    explicit OrderedLeaf(const std::vector<std::vector<MemCell>>& rows) : MemRowSource({ZSQL_INTEGER, ZSQL_INTEGER}) {
        for (const auto& r : rows) AddRow(r);
    }
    ~OrderedLeaf() override { delete taken; }
    int PushSort(SQLSortSpecList* specs, int&) override {
        taken = specs;
        return 1;
    }
    std::string Keys() {
        std::string out;
        if (!taken) return "-";
        for (int more = taken->First(); more; more = taken->Next())
            out += std::to_string(taken->Current()->columnId) + (taken->Current()->direction ? "d " : "a ");
        return out;
    }
    SQLSortSpecList* taken = nullptr;
};

SQLSortSpecList* Keys(std::initializer_list<int> columns) {
    SQLSortSpecList* l = new SQLSortSpecList();
    for (int c : columns) l->Append(SQLSortSpec(c, -1, 0));
    return l;
}

FetchLeaf* BareFetch(const std::vector<std::vector<MemCell>>& rows, int complexConditions = 1) {
    FetchLeaf* f = new FetchLeaf(2, 1, 4, 0);
    f->instance.SetAllowsComplexOuterJoinCond(complexConditions);
    for (const auto& r : rows) f->AddRow(r);
    return f;
}

// A fetch of two columns that, once combined, hands itself out under a
// nullify of its column 1 on the condition.
class NullifiedOnCombine : public FetchLeaf {
public:
    explicit NullifiedOnCombine(SQLSearchCondPtr c) : FetchLeaf(2, 1, 4, 0), condition(std::move(c)) {}
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& out, int32_t& count,
                                pSQLRSSCSearchCondList* filters, int& combined) override {
        self = FetchLeaf::CombineJoin(std::move(self), out, count, filters, combined);
        if (!combined || !condition) return self;
        intList* ids = new intList();
        ids->Append(1);
        return SQLRowSourcePtr(new SQLRSNullify(std::move(self), ids, std::move(condition)));
    }
    SQLSearchCondPtr condition;
};

}  // namespace

TEST(JoinRewrite, OrderByGoesBelowAJoinToItsOuterSideOnly) {
    struct {
        int type;
        std::initializer_list<int> keys;
        const char *left, *right;  // the keys each side took; "-" none (the sort stays)
    } cases[] = {
        {SQL_INNER_JOIN, {1, 0}, "1a 0a ", "-"},
        {SQL_LEFT_OUTER_JOIN, {0}, "0a ", "-"},
        {SQL_RIGHT_OUTER_JOIN, {3, 2}, "-", "1a 0a "},
        {SQL_LEFT_OUTER_JOIN, {0, 2}, "-", "-"},   // a key of the inner side
        {SQL_RIGHT_OUTER_JOIN, {0}, "-", "-"},     // a key of the inner side
        {SQL_FULL_OUTER_JOIN, {0}, "-", "-"},      // unmatched right rows come last
    };
    for (auto& c : cases) {
        OrderedLeaf* l = new OrderedLeaf({{1, 10}, {2, 20}, {2, 21}, {4, 40}});
        OrderedLeaf* r = new OrderedLeaf({{2, 5}, {2, 6}, {3, 5}});
        SQLRowSourcePtr tree(new SQLRSSort(Join(c.type, l, r, ColCol(0, EQUAL, 2)), Keys(c.keys), 1));
        SQLRowSourcePtr o = Optimized(std::move(tree));
        EXPECT_EQ(l->Keys(), c.left) << c.type;
        EXPECT_EQ(r->Keys(), c.right) << c.type;
        EXPECT_EQ(o->GetKind(), std::string(c.left) == "-" && std::string(c.right) == "-" ? SQL_RS_SORT : SQL_RS_JOIN);
    }
    // The join keeps its outer side's order.
    OrderedLeaf* l = new OrderedLeaf({{1, 10}, {2, 20}, {2, 21}, {4, 40}});
    SQLRowSourcePtr o = Optimized(SQLRowSourcePtr(new SQLRSSort(
        Join(SQL_LEFT_OUTER_JOIN, l, R(), ColCol(0, EQUAL, 2)), Keys({0}), 1)));
    Prepare(*o);
    EXPECT_EQ(Rows(*o), "1,10,-,- 2,20,2,5 2,20,2,6 2,21,2,5 2,21,2,6 4,40,4,-");
}

TEST(JoinRewrite, NullifyNodesComeOffTheBranchesAndStandAboveTheCombinedFetch) {
    // A branch that combined into one fetch with a nullify over it (as a
    // nested outer join leaves it): the nullify comes off, its columns move
    // to the join's numbering and it stands above the fetch's join; a
    // nullify from the outer side brings one for the join's own NULL
    // extension first.
    struct {
        bool outer;  // the nullified branch is the left (outer) side
        int nullifies;
        int32_t firstColumn;  // of the outermost nullify
        std::vector<std::string> rows;
    } cases[] = {
        {false, 1, 3, {"1,10,-,-", "2,20,2,5", "2,20,2,6", "3,30,3,-"}},
        {true, 2, 1, {"1,-,-,-", "2,20,2,5", "2,20,2,6", "3,30,3,7"}},
    };
    for (auto& c : cases) {
        FetchLeaf* l = c.outer ? new NullifiedOnCombine(ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(1)))
                               : BareFetch({});
        FetchLeaf* r = c.outer ? BareFetch({}) : new NullifiedOnCombine(ColCmp(1, LESS_THAN, new SQLRSSCIntegerConst(7)));
        for (auto row : std::vector<std::vector<MemCell>>{{1, 10}, {2, 20}, {3, 30}}) l->AddRow(row);
        for (auto row : std::vector<std::vector<MemCell>>{{2, 5}, {2, 6}, {3, 7}}) r->AddRow(row);
        SQLRowSourcePtr o = Optimized(Join(SQL_LEFT_OUTER_JOIN, l, r, ColCol(0, EQUAL, 2)));
        EXPECT_EQ(r->offers, 1);
        ASSERT_EQ(o->GetKind(), SQL_RS_NULLIFY);
        intList* ids = static_cast<SQLRSNullify*>(o.get())->ColumnIds();
        ASSERT_TRUE(ids->First());
        EXPECT_EQ(*ids->Current(), c.firstColumn);
        int nullifies = 0;
        SQLRowSource* n = o.get();
        while (n->GetKind() == SQL_RS_NULLIFY) {
            nullifies++;
            n = static_cast<SQLRSNullify*>(n)->Child();
        }
        EXPECT_EQ(nullifies, c.nullifies);
        EXPECT_EQ(n->GetKind(), SQL_RS_JOIN);
        EXPECT_EQ(SortedRows(*o), c.rows) << c.outer;
    }
}

TEST(JoinRewrite, AFilterOfTheNullSupplyingSideJoinsTheConditionOfTheCombinedJoin) {
    // LEFT: right rows 2,5 and 2,6 match left row 2 and the filter keeps
    // only 2,6: no NULL row may stand beside it. RIGHT: the filter drops
    // left row 1,10, so right row 1,7 has no match.
    for (int type : {SQL_LEFT_OUTER_JOIN, SQL_RIGHT_OUTER_JOIN})
        for (int complex : {1, 0}) {
            FetchLeaf* l = BareFetch({{1, 10}, {2, 20}, {2, 21}}, complex);
            FetchLeaf* r = BareFetch({{2, 5}, {2, 6}, {1, 7}}, complex);
            SQLRowSource* inner = type == SQL_LEFT_OUTER_JOIN ? static_cast<SQLRowSource*>(r) : l;
            SQLRowSourcePtr filtered(new SQLRSFilter(SQLRowSourcePtr(inner), ColCmp(1, GREATER_THAN, new SQLRSSCIntegerConst(type == SQL_LEFT_OUTER_JOIN ? 5 : 15))));
            SQLRowSourcePtr tree = type == SQL_LEFT_OUTER_JOIN
                                       ? SQLRowSourcePtr(new SQLRSJoin(type, SQLRowSourcePtr(l), std::move(filtered),
                                                                       ColCol(0, EQUAL, 2)))
                                       : SQLRowSourcePtr(new SQLRSJoin(type, std::move(filtered), SQLRowSourcePtr(r),
                                                                       ColCol(0, EQUAL, 2)));
            set_trace_flags(SQL_TRACE_OPTIMIZE);
            trace_lines.clear();
            SQLRowSourcePtr o = OptimizeSame(std::move(tree));
            set_trace_flags(0);
            // Without complex outer-join conditions the join is not given away.
            EXPECT_EQ(r->offers, complex);
            EXPECT_EQ(HasLine("SQLRSJoin::CombineJoin failed; join condition not simple"), complex == 0);
            if (type == SQL_LEFT_OUTER_JOIN)
                EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"1,10,1,7", "2,20,2,6", "2,21,2,6"}));
            else
                EXPECT_EQ(SortedRows(*o), (std::vector<std::string>{"-,-,1,7", "2,20,2,5", "2,20,2,6", "2,21,2,5", "2,21,2,6"}));
        }
}

TEST(JoinRewrite, AFilterUnderAConstantLeftOuterJoinJoinsItsCondition) {
    struct {
        int limit;
        std::vector<std::string> rows;
    } cases[] = {{6, {"5"}}, {8, {"5", "7"}}, {4, {"-"}}};
    for (auto& c : cases) {
        FetchLeaf* f = new FetchLeaf(1, 1, 4, 0);
        for (int v : {1, 5, 7, 3}) f->AddRow({v});
        SQLRowSourcePtr filtered(new SQLRSFilter(SQLRowSourcePtr(f), ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(4))));
        SQLRowSourcePtr tree(new SQLRSConstLeftOuterJoin(std::move(filtered),
                                                         ColCmp(0, LESS_THAN, new SQLRSSCIntegerConst(c.limit))));
        SQLRowSourcePtr o = OptimizeSame(std::move(tree));
        EXPECT_EQ(f->offers, 1);
        EXPECT_EQ(SortedRows(*o), c.rows) << c.limit;
    }
}
