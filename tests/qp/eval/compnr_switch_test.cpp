// The company-number generator over real dictionaries: it switches its table
// through the allowed numbers of its set, marks a change of the physical
// number, and writes the number into the "_compnr" binding.
#include <gtest/gtest.h>

#include "../../dbs/dd/dd_fixture.h"
#include "../qp_tree.h"
#include "qp/qp_eval.h"
#include "qp/qp_valset.h"

namespace {

using zt::DdTest;

const std::string cust = std::string("table ttcus001\n") + zt::counters() + "column custno string 10\nindex 1 unique custno\n";

TEST_F(DdTest, CompnrGeneratorSwitchesTheTable) {
    ASSERT_NE(build(cust), nullptr);
    zt::QpTree t;
    QPS_TABLE* tab = t.tables(1);
    memcpy(tab->name, "ttcus001", 8);
    tab->dd = dbs_dd_get("ttcus001", 0);
    ASSERT_NE(tab->dd, nullptr);
    int16_t allowed[] = {2, 5};
    tab->allowed_compnrs = allowed;
    tab->nr_allowed_compnrs = 2;
    QpBinding binding{};
    char value[2] = {};
    binding.value = value;
    binding.width = 2;
    binding.type = 2;
    binding.state = QV_VALUE;
    tab->compnr_bind = &binding;
    tab->tflags |= QT_COMPNR_SELECTED;
    QPoperand* table = t.op(QP_QPS_COMPNR_TBL);
    table->value.table = tab;
    QPoperand* spec = t.op(QP_COMPNR_OPER);
    spec->value.compnr = t.make<QpCompnrOper>();
    spec->value.compnr->operand = t.str("001,002,005");
    QpEvalNode* leaf = t.leaf(QP_COMPNR, table, spec);
    int seen[2] = {};
    for (int& n : seen) {
        ASSERT_EQ(eval_expression(leaf), 0) << t.error();
        n = tab->dd->compnr;
        EXPECT_TRUE(tab->tflags & QT_PHYS_CHANGED);
        EXPECT_EQ(dbs_row_get_short(value), n);
        QpScratch s;
        qp_scratch_init(&s);
        QPoperand v{};
        ASSERT_EQ(qp_eval_operand(&v, table, &s), 0);
        EXPECT_EQ(v.value.l, n);
    }
    EXPECT_EQ(seen[0], 2);  // 1 is not allowed
    EXPECT_EQ(seen[1], 5);
    EXPECT_EQ(eval_expression(leaf), 1);  // the set is spent
    EXPECT_EQ(t.q->error_nr, 0);
    // The check answers from the same specification.
    EXPECT_EQ(eval_expression(t.leaf(QP_COMPNR_CHK, table, spec)), 0);
}

}  // namespace
