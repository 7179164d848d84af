// Cutting a block into database expressions: groups bounded by the
// driver's most tables per statement (0 no limit), a 0x4000 table alone,
// grouping handed to the database only with every table in the first
// expression, ordering with it, and the split by cost class.
#include <gtest/gtest.h>

#include <vector>

#include "dbsbase/desc/dbs_server_desc.h"
#include "qp/dbexpr/qs_dexpr_group.h"

namespace {

// Each test builds a small query block by hand and checks how the grouping code cuts it up. make()
// fills the table list and ties it to the block, and next() asks for one group at a time, answers
// it as table indexes and marks those tables placed, so repeated calls walk through the block
// until an empty answer. The group number g belongs to the caller and carries the position from
// call to call, so a new walk starts with g = 1 and unplaced tables. The driver's limit is set in
// the global dbs_desc, which the fixture puts back after the test.
struct Groups : ::testing::Test {
    QPS q{};
    QPS_QUERY block{};
    std::vector<QPS_TABLE> tables;
    int32_t saved = dbs_desc.caps.query_word;
    void make(std::vector<uint8_t> groups) {
        // assign() replaces the old elements, which also clears the placed marks of the previous
        // case. It may move the storage, so q.tables is set again below.
        tables.assign(groups.size(), QPS_TABLE{});
        for (size_t i = 0; i < groups.size(); ++i) {
            tables[i].group = groups[i];
            tables[i].query = &block;
        }
        q.tables = tables.data();
        q.nr_tables = static_cast<int16_t>(tables.size());
    }
    std::vector<int> next(int* g) {
        QpGroup out;
        std::vector<int> r;
        // A nonzero answer gives an empty list, which the loops take as the end.
        if (qs_dexpr_next_group(&q, &block, g, &out) != 0) return r;
        for (int i = 0; i < out.n; ++i) {
            r.push_back(static_cast<int>(out.tables[i] - tables.data()));
            out.tables[i]->tflags |= QT_PLACED;
        }
        return r;
    }
    void TearDown() override { dbs_desc.caps.query_word = saved; }
};

TEST_F(Groups, OneExpressionJoinsAllUpToTheDriversLimit) {
    struct Case {
        int32_t cap;
        std::vector<uint8_t> groups;
        std::vector<std::vector<int>> expected;
    } cases[] = {
        {3, {1, 1, 1}, {{0, 1, 2}}},
        {3, {1, 1, 1, 1}, {{0, 1, 2}, {3}}},
        {0, {1, 1, 1, 1}, {{0, 1, 2, 3}}},   // 0: no limit
        {5, {1, 2, 1}, {{0, 2, 1}}},          // the next number joins the same group
        {1, {2, 1}, {{1}, {0}}},
    };
    for (const Case& c : cases) {
        dbs_desc.caps.query_word = c.cap;
        make(c.groups);
        int g = 1;
        std::vector<std::vector<int>> got;
        for (std::vector<int> grp = next(&g); !grp.empty(); grp = next(&g)) got.push_back(grp);
        EXPECT_EQ(got, c.expected) << c.cap;
    }
}

TEST_F(Groups, ATableOfSeveralCompaniesGetsAnExpressionOfItsOwn) {
    // With no limit on the tables, only the flag on table 1 can cause a cut. Table 2 does not go
    // back to join table 0, although both have the same group number.
    dbs_desc.caps.query_word = 0;
    make({1, 1, 1});
    tables[1].tflags = QT_REF_NO_RIGHT_A;
    int g = 1;
    EXPECT_EQ(next(&g), (std::vector<int>{0}));
    EXPECT_EQ(next(&g), (std::vector<int>{1}));
    EXPECT_EQ(next(&g), (std::vector<int>{2}));
    EXPECT_TRUE(next(&g).empty());
}

TEST_F(Groups, GroupingAndOrderingGoToTheDatabaseOnlyWhenTheyQualify) {
    make({1, 1});
    QpColRef a{}, b{};
    a.table = &tables[0];
    b.table = &tables[1];
    QpColRef* outs[2] = {&a, &b};
    // Entries of group_by and order_by are positions in out_cols counted from 0: grouping goes by
    // a, ordering by b.
    int16_t group_by[1] = {0};
    QpOrderItem order[1] = {{1, 0}};
    block.out_cols = outs;
    block.nr_out_cols = 2;
    block.group_by = group_by;
    block.nr_group_by = 1;
    block.order_by = order;
    block.nr_order_by = 1;
    block.qflags = QQ_GROUPED;
    dbs_desc.caps.query_word = 0;
    QpGroup all{};
    int g = 1;
    ASSERT_EQ(qs_dexpr_next_group(&q, &block, &g, &all), 0);
    EXPECT_EQ(qs_dexpr_handover(&q, &block, &all), QDX_GROUP_DB | QDX_ORDER_DB);
    b.usage = 0x28;  // an ORDER BY column the database cannot give
    EXPECT_EQ(qs_dexpr_handover(&q, &block, &all), QDX_GROUP_DB | QDX_ORDER_KEPT);
    // Only one table in the first expression: both stay with the processor.
    b.usage = 0;
    // The walk starts over with the same tables, so their flags are cleared and g goes back to 1.
    for (QPS_TABLE& t : tables) t.tflags = 0;
    // A limit of 1 leaves the second table out of the first group, and this alone turns both
    // answers to KEPT.
    dbs_desc.caps.query_word = 1;
    QpGroup first{};
    g = 1;
    ASSERT_EQ(qs_dexpr_next_group(&q, &block, &g, &first), 0);
    EXPECT_EQ(qs_dexpr_handover(&q, &block, &first), QDX_GROUP_KEPT | QDX_ORDER_KEPT);
}

TEST_F(Groups, ConditionsSplitByCostClass) {
    QpEvalNode n[4] = {};
    n[0].cost = 1;
    n[1].cost = 4;
    n[2].cost = 7;
    n[3].cost = 5;
    for (int i = 0; i < 4; ++i) n[i].flag = QN_LEAF;
    for (int i = 0; i < 3; ++i) n[i].next = &n[i + 1];
    QpEvalNode and_list{};
    and_list.flag = QN_AND;
    and_list.child = &n[0];
    QpSplit s;
    ASSERT_EQ(qs_dexpr_split(&and_list, &s), 0);
    // The costs in list order are 1, 4, 7, 5. The split relinks the nodes themselves: 1 goes
    // before, 4 and 5 are joined in the database part, 7 comes after.
    EXPECT_EQ(s.before, &n[0]);
    EXPECT_EQ(s.before->next, nullptr);
    EXPECT_EQ(s.in, &n[1]);
    EXPECT_EQ(s.in->next, &n[3]);
    EXPECT_EQ(s.after, &n[2]);
    // An OR list with a class-7 node gives the database nothing.
    for (int i = 0; i < 3; ++i) n[i].next = &n[i + 1];
    // The first split changed the next pointers, so the chain is built anew before it is used
    // again.
    n[3].next = nullptr;
    QpEvalNode or_list{};
    or_list.flag = QN_OR;
    or_list.child = &n[1];
    ASSERT_EQ(qs_dexpr_split(&or_list, &s), 0);
    // The OR list holds 4, 7, 5. An OR cannot be cut without changing its result, so one node of
    // class 7 keeps the whole list back.
    EXPECT_EQ(s.in, nullptr);
    EXPECT_EQ(s.kept, &or_list);
    n[2].cost = 4;
    ASSERT_EQ(qs_dexpr_split(&or_list, &s), 0);
    EXPECT_EQ(s.in, &or_list);
    // A cost of 9 fits none of the parts, and the split fails instead of choosing one.
    n[2].cost = 9;
    n[1].next = &n[2];
    and_list.child = &n[1];
    EXPECT_EQ(qs_dexpr_split(&and_list, &s), -1);
}

}  // namespace
