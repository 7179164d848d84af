// Fixed company-number conditions (a Compnr condition whose table has one
// such condition, bound to a long) taken out of the WHERE lists into the
// query's company-number sets.
#include "qp/qp_func.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"

int qp_compnr_cond_is_fixed(const QpExpr* e) {
    if (e->oper != QP_COMPNR || !e->left || e->left->kind != QP_QPS_COMPNR_TBL) return 0;
    const QPS_TABLE* t = e->left->value.table;
    if (t->tflags & QT_MULTI_COMPNR) return 0;
    const QpCompnrCond* c = t->compnr_conds;
    const QPoperand* op = c ? c->operand : nullptr;
    if (op && op->kind == QP_COMPNR_OPER) op = op->value.compnr->operand;
    if (!op || op->kind != QP_BINDVAR) return 0;
    const QPoperand* v = op->value.bind->value;
    return v && v->kind == QP_LONG;
}

namespace {

// 1 every Compnr leaf of the list taken out, 2 some stay, -1 no memory.
int scan(QpEvalNode** link, QpList* sets, int32_t* count) {
    int result = 1;
    while (QpEvalNode* n = *link) {
        if (!(n->flag & QN_LEAF)) {
            int r = scan(reinterpret_cast<QpEvalNode**>(&n->child), sets, count);
            if (r < 0) return r;
            if (r == 2) result = 2;
            link = &n->next;
            continue;
        }
        auto* e = static_cast<QpExpr*>(n->child);
        if (!e || e->oper != QP_COMPNR) {
            link = &n->next;
            continue;
        }
        if (!qp_compnr_cond_is_fixed(e)) {
            result = 2;
            link = &n->next;
            continue;
        }
        *link = n->next;
        if (qp_list_insert(sets, e) != 0) return -1;
        ++*count;
    }
    return result;
}

}  // namespace

int qp_extract_compnr_sets(QPS* qps, QpList** sets) {
    if (!*sets && qp_list_create(qps->mem_id, sets) != 0) return -1;
    int result = 1;
    for (QPS_QUERY* q = qps->queries; q; q = q->next) {
        if (q->qflags & QQ_IN_COMPNR) {
            result = 2;
            continue;
        }
        int32_t count = 0;
        int r = scan(&q->where, *sets, &count);
        qps->nr_compnr_sets += count;
        if (r < 0) return -1;
        if (r == 2) result = 2;
    }
    return result;
}
