// The RDS of a view and the output RDS: the kind by the view's flags, a
// column per out column (aggregates as counts, sums and doubles), group
// functions and grouping columns, the ORDER BY sort description, and the
// client's out-column descriptors refused when they make no layout.
#include <gtest/gtest.h>

#include "../qp_tree.h"
#include "rds/rds.h"
#include "qp/view/rds_view.h"
#include "qp/view/qp_view.h"

namespace {

using zt::QpTree;

struct ViewRds : ::testing::Test {
    QpTree t;
    QPS_TABLE* tab = t.tables(1);
    dbs_column* name = t.dd_column("name", DBS_T_STRING, 8, 1, DBS_COL_BASE);
    dbs_column* qty = t.dd_column("qty", DBS_T_LONG, 4, 1, DBS_COL_BASE);
    dbs_column* rate = t.dd_column("rate", DBS_T_DOUBLE, 8, 1, DBS_COL_BASE);

    QpColRef* ref(dbs_column* c, uint32_t usage) {
        QpColRef* r = t.make<QpColRef>();
        r->table = tab;
        r->column = c;
        r->usage = usage;
        return r;
    }
    // A view over the references, the block's out columns the same.
    QpView* view(std::initializer_list<QpColRef*> refs, uint32_t flags) {
        QpView* v = qp_new_view(t.q);
        v->flags = flags;
        v->out_cols = static_cast<QpOutCol*>(qp_alloc(static_cast<int32_t>(refs.size() * sizeof(QpOutCol))));
        QPS_QUERY* b = t.q->query;
        b->out_cols = static_cast<QpColRef**>(qp_alloc(static_cast<int32_t>(refs.size() * sizeof(QpColRef*))));
        b->nr_out_cols = 0;
        for (QpColRef* r : refs) {
            v->out_cols[v->nr_out++].ref = r;
            b->out_cols[b->nr_out_cols++] = r;
        }
        return v;
    }
};

TEST_F(ViewRds, TheKindFollowsTheViewsFlags) {
    QpColRef* n = ref(name, 0x9);
    EXPECT_EQ(rds_open_for_view(view({n}, QV_MATERIAL | QV_MATERIALISED), t.q->query)->flags & RDS_KIND_MASK,
              uint32_t(RDS_PACKED));
    EXPECT_EQ(rds_open_for_view(view({n}, QV_STREAM | QV_SORTED), t.q->query)->flags & 0x4e, uint32_t(RDS_PLAIN));
    EXPECT_EQ(rds_open_for_view(view({n}, QV_IN_SET), t.q->query)->flags & 0x4e, 0x4cu);
    // A table view takes its columns from its database expression; without one there is no RDS.
    EXPECT_EQ(rds_open_for_view(view({n}, QV_TABLE | QV_STREAM | QV_SORTED), t.q->query), nullptr);
    EXPECT_NE(t.q->error_nr, 0);
}

TEST_F(ViewRds, AGroupedViewCountsSumsAndSortsByItsOrderBy) {
    // name, COUNT(*), SUM(qty), SUM(rate), MIN(name), AVG(qty); ORDER BY SUM(qty) DESC, name.
    QpColRef* cnt = t.make<QpColRef>();
    cnt->table = tab;
    cnt->usage = 0x152;
    QpView* v = view({ref(name, 0x9), cnt, ref(qty, 0xd3), ref(rate, 0xdb), ref(name, 0x4b), ref(qty, 0x113)},
                     QV_MATERIAL | QV_GROUPED | QV_SORTED);
    QpOrderItem order[2] = {{2, 1}, {0, 0}};
    t.q->query->order_by = order;
    t.q->query->nr_order_by = 2;
    RDS* r = rds_open_for_view(v, t.q->query);
    ASSERT_NE(r, nullptr);
    std::vector<std::pair<int, int>> cols;
    for (int i = 0; i < r->nr_cols; ++i) cols.emplace_back(r->cols[i].type, r->cols[i].width);
    EXPECT_EQ(cols, (std::vector<std::pair<int, int>>{{RDS_STR, 8}, {RDS_LNG, 4}, {RDS_LNG, 4}, {RDS_DBL, 8},
                                                      {RDS_STR, 8}, {RDS_LNG, 4}}));
    ASSERT_NE(r->group, nullptr);
    std::vector<std::pair<int, int>> funcs;
    for (int i = 0; i < r->group->nr_funcs; ++i) funcs.emplace_back(r->group->funcs[i].col, r->group->funcs[i].func);
    EXPECT_EQ(funcs, (std::vector<std::pair<int, int>>{{1, RDS_FN_COUNT}, {2, RDS_FN_SUM_LONG}, {3, RDS_FN_SUM_DBL},
                                                       {4, RDS_FN_MIN}, {5, RDS_FN_AVG_LONG}}));
    EXPECT_EQ(r->group->group_index[0], 1);
    EXPECT_EQ(r->group->group_index[1], 0);
    EXPECT_EQ(r->sort_index[0], -3);
    EXPECT_EQ(r->sort_index[1], 1);
    EXPECT_EQ(r->sort_index[2], 0);
    EXPECT_EQ(r->flags & 0x4e, 0x4cu);
}

TEST_F(ViewRds, TheOutputRdsTakesTheClientsDescriptors) {
    QpOutDesc descs[3] = {{RDS_STR, 10, 1}, {RDS_LNG, 4, 1}, {RDS_STR, 5, 2}};
    QpOutOperand out[3];
    RDS* r = rds_open_for_output(out, nullptr, 3, descs);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags & RDS_KIND_MASK, uint32_t(RDS_PACKED));
    EXPECT_EQ(r->len, 24);
    EXPECT_EQ(out[2].col, &r->cols[2]);
    EXPECT_EQ(out[2].col->offset, 14);
    EXPECT_EQ(out[1].nr, 1);
    QpOutDesc bad[1] = {{12, 4, 1}};
    EXPECT_EQ(rds_open_for_output(out, nullptr, 1, bad), nullptr);
    EXPECT_NE(t.error().find("type 12"), std::string::npos) << t.error();
}

}  // namespace
