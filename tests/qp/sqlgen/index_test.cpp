// The index choice of a single-table WHERE by the hint_idx_weight
// resources, and the index hint a select block gets from it.
#include "qp/qp_func.h"
#include "sqlgen_fixture.h"

namespace {

using zt::GenFixture;
using zt::GenTable;

struct Index : GenFixture {
    GenTable t{"tab001", "t", {"k1", "k2", "k3"}};
    std::deque<std::vector<dbs_column*>> parts;
    std::vector<dbs_index> indexes;
    // Indexes numbered from 1 over the given column positions.
    void set_indexes(std::vector<std::vector<int>> keys) {
        indexes.clear();
        for (size_t i = 0; i < keys.size(); ++i) {
            parts.emplace_back();
            for (int c : keys[i]) parts.back().push_back(&t.cols[size_t(c)]);
            dbs_index x{};
            x.parts = parts.back().data();
            x.n_parts = uint8_t(keys[i].size());
            x.idx_no = uint8_t(i + 1);
            indexes.push_back(x);
        }
        t.dd.indexes = indexes.data();
        t.dd.n_indexes = int16_t(indexes.size());
    }
    void weights(int equal, int range, double factor) {
        dbs_res.hint_idx_weight_equal = equal;
        dbs_res.hint_idx_weight_range = range;
        dbs_res.hint_idx_weight_factor = factor;
    }
    int chosen(QpEvalNode* where) {
        dbs_index* x = qdb_where_index(where, &t.t);
        return x ? x->idx_no : 0;
    }
};

TEST_F(Index, WeightsChooseTheIndex) {
    weights(1, 1, 1);
    set_indexes({{0, 1, 2}, {1}});
    QpEvalNode* eq_range = chain({leaf(expr(1, col(t, 0), bind(1))), leaf(expr(3, col(t, 1), bind(2)))});
    EXPECT_EQ(chosen(eq_range), 1);  // weighs 2 against 1
    set_indexes({{1}, {0, 1, 2}});
    EXPECT_EQ(chosen(eq_range), 2);

    weights(10, 1, 0.5);
    QpEvalNode* two_eq = chain({leaf(expr(1, col(t, 0), bind(1))), leaf(expr(1, col(t, 1), bind(2)))});
    set_indexes({{0, 1}, {1, 0}});
    EXPECT_EQ(chosen(two_eq), 1);  // both weigh 15: the earlier stays
    set_indexes({{1, 0}, {0, 1}});
    EXPECT_EQ(chosen(two_eq), 1);

    // A key part used only in a range lowers the equal weight after it:
    // (k2, k1) weighs 1 + 1, (k1) weighs 10.
    weights(10, 1, 1);
    set_indexes({{1, 0}, {0}});
    EXPECT_EQ(chosen(chain({leaf(expr(4, col(t, 1), bind(1))), leaf(expr(1, col(t, 0), bind(2)))})), 2);

    // An OR list contributes nothing; BETWEEN bounds count as ranges.
    EXPECT_EQ(chosen(chain({leaf(expr(1, col(t, 0), bind(1)), QN_OR), leaf(expr(1, col(t, 1), bind(2)), QN_OR)})), 0);
    EXPECT_EQ(chosen(leaf(expr(17, col(t, 0), sub(QP_RNG, bind(1), bind(2))))), 2);
}

TEST_F(Index, SingleTableBlockGetsAnIndexHint) {
    weights(1, 1, 1);
    set_indexes({{2}, {0, 1}});
    qdb_query_node* b = block({&t}, {ref(t, 0)},
                              chain({leaf(expr(1, col(t, 0), bind(1))), leaf(expr(3, col(t, 1), bind(2)))}));
    ASSERT_EQ(build(b), 0);
    EXPECT_TRUE(qp_hints_has(b->hints, QH_FIRST_ROWS));
    ASSERT_TRUE(qp_hints_has(b->hints, QH_INDEX));
    auto* ih = static_cast<QpIndexHint*>(b->hints->index_hints->head->data);
    EXPECT_EQ(ih->table, &t.t);
    EXPECT_EQ(ih->parts[0], 2);
    EXPECT_EQ(ih->mode, 0);
}

TEST_F(Index, OrderByIndexDrivesTheIteration) {
    for (auto& c : t.cols) c.flags = DBS_COL_BASE;
    set_indexes({{0, 1}});
    dbs_res.concat_expr = const_cast<char*>("iterative/nested");
    QPoperand* lo[2] = {bind(1), bind(2)};
    qdb_query_node* q = block({&t}, {ref(t, 0), ref(t, 1)},
                              leaf(expr(4, list({col(t, 0), col(t, 1)}), list({lo[0], lo[1]}))));
    q->order_pos = positions({0, 0, 1, 0});
    q->nr_order = 2;
    ASSERT_EQ(build(q), 0);
    EXPECT_EQ(sql(), "SELECT t.k1,t.k2 FROM tab001 t WHERE (t.k1 = :1 AND t.k2 >= :2) ORDER BY 1,2");
    EXPECT_EQ(desc.order_index, &indexes[0]);
    EXPECT_EQ(desc.order_dir, 1);
    EXPECT_EQ(desc.dflags & (QDB_DF_ITERATE | QDB_DF_ITER_CHECKED), QDB_DF_ITERATE | QDB_DF_ITER_CHECKED);
    EXPECT_EQ(ctx.iter_steps, 2);
    // The serving index became the block's ascending index hint.
    auto* ih = static_cast<QpIndexHint*>(q->hints->index_hints->head->data);
    EXPECT_EQ(ih->mode, 1);
    // The copy for step 2 is not checked again.
    for (QpBind& r : bindrecs) qdb_set_bind_number(&r, 0);
    desc.dflags |= QDB_DF_ITER_COPY;
    desc.iter_step = 2;
    ASSERT_EQ(run_build(), 0);
    EXPECT_EQ(sql(), "SELECT t.k1,t.k2 FROM tab001 t WHERE (t.k1 > :1) ORDER BY 1,2");
    // Mixed directions have no serving index, so no iteration.
    q->order_pos = positions({0, 0, 1, 1});
    for (QpBind& r : bindrecs) qdb_set_bind_number(&r, 0);
    ASSERT_EQ(build(q), 0);
    EXPECT_EQ(desc.order_index, nullptr);
    EXPECT_EQ(desc.dflags & QDB_DF_ITERATE, 0u);
    EXPECT_EQ(sql(), "SELECT t.k1,t.k2 FROM tab001 t WHERE (t.k1 > :1 OR t.k1 = :1 AND (t.k2 >= :2)) ORDER BY 1,2 DESC");
}

}  // namespace
