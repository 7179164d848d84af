// Building search operators: a new operator on a table and the bound
// entries that conditions put onto its key parts.
#include "qp/qp_func.h"
#include "qp/qp_trace.h"
#include "qp/qp_walk.h"
#include "qp/search/qs_srch.h"

SrchOper* qs_new_srch_oper(QPS_TABLE* table, int nr_parts) {
    auto* op = static_cast<SrchOper*>(qp_alloc(sizeof(SrchOper)));
    if (!op) return nullptr;
    op->table = table;
    op->nr_parts = static_cast<int16_t>(nr_parts);
    op->parts = nr_parts ? static_cast<SrchPart*>(qp_alloc(nr_parts * static_cast<int32_t>(sizeof(SrchPart)))) : nullptr;
    if (nr_parts && !op->parts) return nullptr;
    op->state = SS_START;
    return op;
}

namespace {

SrchBound* push_bound(SrchBound** list, QPoperand* value, int oper) {
    auto* b = static_cast<SrchBound*>(qp_alloc(sizeof(SrchBound)));
    if (!b) return nullptr;
    b->value = value;
    b->oper = static_cast<int16_t>(oper);
    b->next = *list;
    *list = b;
    return b;
}

bool is_ref(int oper) { return oper >= QP_REF_SKIP && oper <= QP_REF_CLRUNREF; }

}  // namespace

SrchBound* make_srch_oper_col(SrchBound** list, QPoperand* value, QPS_TABLE* table, SrchPart* part, int oper) {
    if (value && (value->kind == QP_OPERAND_LIST || value->kind == QP_COMB_ONE_TABLE) && value->value.list)
        value = value->value.list[0];
    // The value must be known before the table is read.
    if (!value || qp_cost_operand(table, value) != 0) return nullptr;
    switch (oper) {
    case QP_EQ: case QP_REF_SKIP: case QP_REF_CLEAR: case QP_REF_SETUNREF: case QP_REF_CLRUNREF: {
        SrchBound** at = list ? list : &part->equal;
        SrchBound* b = push_bound(at, value, oper);
        // A REF entry stays in front of an = entry.
        if (b && oper == QP_EQ && b->next && is_ref(b->next->oper)) {
            SrchBound* ref = b->next;
            b->next = ref->next;
            ref->next = b;
            *at = ref;
        }
        return b;
    }
    case QP_GT: case QP_GE: case QP_RGT: case QP_RGE: return push_bound(list ? list : &part->lower, value, oper);
    case QP_LT: case QP_LE: case QP_RLT: case QP_RLE: return push_bound(list ? list : &part->upper, value, oper);
    case QP_BETWEEN: case QP_INRANGE: {
        if (value->kind != QP_SUBEXPR || !value->value.sub->op[0] || !value->value.sub->op[1]) {
            qp_illegal("qs_optim", __LINE__);
            return nullptr;
        }
        const bool between = oper == QP_BETWEEN;
        SrchBound* lo = push_bound(&part->lower, value->value.sub->op[0], between ? QP_GE : QP_RGE);
        if (!lo || !push_bound(&part->upper, value->value.sub->op[1], between ? QP_LE : QP_RLE)) return nullptr;
        return lo;
    }
    default:
        qp_illegal("qs_optim", __LINE__);
        qp_trace(0, "Operator %d in make_srch_oper_col\n", oper);
        return nullptr;
    }
}
