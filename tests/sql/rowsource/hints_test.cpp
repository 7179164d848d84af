// Hints records, their print form, and the hints node handing them down.
#include <gtest/gtest.h>

#include "../common/trace_capture.h"
#include "rs_fixture.h"
#include "sql/rowsource/sqlhints.h"
#include "sql/rowsource/sqlrsfilter.h"

using namespace rx;

namespace {

// Tracing is on only while Print runs, and trace_lines is emptied first, so the result holds the
// lines of this one record. The flags end at 0, whatever they were before.
std::vector<std::string> Printed(const SQLHints& h) {
    set_trace_flags(1);
    trace_lines.clear();
    h.Print();
    set_trace_flags(0);
    return trace_lines;
}

// Records what reaches the leaf through PushDownFilters and PushHints.
class HintsLeaf : public MemRowSource {
public:
    HintsLeaf() : MemRowSource({ZSQL_INTEGER}) {}
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* h, pSQLRSSCSearchCondList*) override {
        // A call without hints leaves down as it was, so a test can tell "no record arrived" from
        // "an empty record arrived".
        if (h) down.reset(new SQLHints(*h));
        return self;
    }
    // Appending keeps the order of the calls, and h must not be null here.
    void PushHints(SQLHints* h) override { pushed.emplace_back(new SQLHints(*h)); }
    std::unique_ptr<SQLHints> down;
    std::vector<std::unique_ptr<SQLHints>> pushed;
};

}  // namespace

TEST(SQLHints, SettersGettersAndPrint) {
    SQLHints h;
    EXPECT_EQ(Printed(h), (std::vector<std::string>{"SQLHints(", ")"}));
    // The -1 shows that a getter returning 0 leaves its output untouched.
    int32_t v = -1;
    EXPECT_EQ(h.GetRowMode(&v), 0);
    EXPECT_EQ(v, -1);
    h.SetArrayFetching(1);
    h.SetArrayFetchingSize(50);
    h.SetOrdered();
    h.SetString("old");
    h.SetString("use index");
    // Row mode 0 counts as set: it prints as "all", whereas the fresh record above printed no row
    // mode line.
    h.SetRowMode(0);
    h.SetNoHints();
    // The checks below read the copy, so they also cover the copy constructor.
    SQLHints copy(h);
    const char* s = nullptr;
    EXPECT_EQ(copy.GetString(&s), 1);
    EXPECT_STREQ(s, "use index");
    EXPECT_EQ(Printed(copy), (std::vector<std::string>{"SQLHints(", "   Array fetching: True", "   Array fetching size: 50",
                                                       "   Ordered", "   String: \"use index\"", "   Row mode: all",
                                                       "   No hints hint", ")"}));
    SQLHints first;
    first.SetRowMode(1);
    EXPECT_EQ(Printed(first)[1], "   Row mode: first");
}

TEST(SQLRSHints, NestedNodesHandTheirRecordsDownAndDisappear) {
    HintsLeaf* leaf = new HintsLeaf();
    SQLHints inner;
    inner.SetOrdered();
    inner.SetString("inner");
    SQLHints outer;
    outer.SetArrayFetching(0);
    outer.SetString("outer");
    outer.SetRowMode(1);
    SQLRowSourcePtr tree(new SQLRSHints(outer, SQLRowSourcePtr(new SQLRSHints(inner, SQLRowSourcePtr(leaf)))));
    EXPECT_EQ(tree->GetKind(), SQL_RS_HINTS);
    // The node is handed ownership of itself and returns what takes its place. With null passed
    // for the hints, the record in down can only stem from the two nodes.
    tree = tree->PushDownFilters(std::move(tree), nullptr, nullptr);
    ASSERT_EQ(tree.get(), leaf);  // no hints node is left
    ASSERT_TRUE(leaf->down);
    int32_t v = -1;
    const char* s = nullptr;
    EXPECT_EQ(leaf->down->GetArrayFetching(&v), 1);  // the outer array fetching stays
    EXPECT_EQ(v, 0);
    // Only inner sets this and only outer sets array fetching and row mode, so the record is a
    // union; the string is the one hint set in both.
    EXPECT_TRUE(leaf->down->IsOrdered());
    EXPECT_EQ(leaf->down->GetString(&s), 1);
    EXPECT_STREQ(s, "inner");  // the inner string replaces the outer one
    EXPECT_EQ(leaf->down->GetRowMode(&v), 1);
    // Unlike down, these records are not merged: the second lacks the ordered hint that only inner
    // set.
    ASSERT_EQ(leaf->pushed.size(), 2u);  // the inner record first, then the outer one
    EXPECT_TRUE(leaf->pushed[0]->IsOrdered());
    EXPECT_FALSE(leaf->pushed[1]->IsOrdered());
}

TEST(SQLRSHints, PassesRowsThroughUntilOptimized) {
    SQLRSHints h(SQLHints(), SQLRowSourcePtr(Leaf(1, {{1}, {2}})));
    Prepare(h);
    EXPECT_EQ(Rows(h), "1 2");
    // A second execution starts again at row 1; skipping one row leaves 2 for the fetch.
    h.Exec();
    EXPECT_EQ(h.SkipRows(1), 1);
    EXPECT_EQ(h.Fetch(), 1);
    EXPECT_EQ(Row(h), "2");
}

TEST(SQLRSHints, OptimizeLeavesNoHintsNode) {
    MemRowSource* leaf = Leaf(1, {{1}, {5}});
    SQLHints h;
    h.SetOrdered();
    // Of the rows 1 and 5 only 5 is greater than 2, so the final rows show that the filter still
    // works.
    SQLRowSourcePtr filter(new SQLRSFilter(SQLRowSourcePtr(leaf), ColCmp(0, GREATER_THAN, new SQLRSSCIntegerConst(2))));
    SQLRowSourcePtr root = SQLOptimizeRowSource(SQLRowSourcePtr(new SQLRSHints(h, std::move(filter))));
    EXPECT_EQ(root->GetKind(), SQL_RS_FILTER);  // the filter stays: the leaf takes nothing
    EXPECT_EQ(leaf->hintsPushed, 1);
    Prepare(*root);
    EXPECT_EQ(Rows(*root), "5");
}
