// A table read under several company numbers: a company-number leaf at the
// head of its table view's conditions runs the searches or the scan once
// per company number.
#include "qp/qp_func.h"
#include "qp/qp_trace.h"
#include "qp/qp_valset.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"
#include "qp/search/qs_srch.h"

namespace {

template <class T>
T* alloc() {
    return static_cast<T*>(qp_alloc(sizeof(T)));
}

}  // namespace

int make_fts_srch_with_compnr(QpEvalNode** list, QPS_TABLE* table) {
    if (qp_compnr_is_fixed(table, *list)) return 0;
    if (!table->compnr_conds && table->nr_allowed_compnrs <= 0) {
        qp_illegal("qs_optim", __LINE__);
        qs_set_errno(215);
        return -1;
    }
    auto* c = alloc<QpCompnrOper>();
    auto* e = alloc<QpExpr>();
    auto* left = alloc<QPoperand>();
    auto* right = alloc<QPoperand>();
    QpEvalNode* n = qp_new_node(qps_current ? qps_current->mem_id : 0);
    if (!c || !e || !left || !right || !n) return -1;
    if (table->compnr_conds) {
        // The set's condition becomes a check; the leaf generates its numbers.
        c->operand = table->compnr_conds->operand;
        for (QpCompnrCond* k = table->compnr_conds; k; k = k->next)
            if (k->expr) k->expr->oper = QP_COMPNR_CHK;
    } else if (!(c->allowed = qp_set_open_lng(0))) {
        qs_error("No memory for a company-number set");
        return -1;
    }
    if (qp_tracing(QPT_COMPNR)) qp_trace(0, "Evaluated CompnrSet in make_fts_srch_with_compnr() for %.8s\n", table->name);
    left->kind = QP_QPS_COMPNR_TBL;
    left->value.table = table;
    right->kind = QP_COMPNR_OPER;
    right->value.compnr = c;
    e->oper = QP_COMPNR;
    e->left = left;
    e->right = right;
    n->child = e;
    n->flag = QN_LEAF | QN_AND;
    n->cost = 1;
    n->next = *list;
    *list = n;
    return 0;
}
