// The index cost record (operand 72) as the conditions that keep one read
// it: its column operands and the cost class of its match.
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_types.h"
#include "qp/qs_state.h"

QPoperand** qp_cost_record_cols(QPoperand* record) {
    auto* r = record && record->kind == QP_INDEX_COL ? static_cast<QpCostRecord*>(record->value.p) : nullptr;
    if (!r || !r->cols) {
        qp_illegal("qs_cost_record", __LINE__);
        qs_set_errno(215);
        return nullptr;
    }
    return r->cols;
}

int qp_cost_record_class(QPoperand* record) {
    auto* r = record && record->kind == QP_INDEX_COL ? static_cast<QpCostRecord*>(record->value.p) : nullptr;
    return r ? qp_cost_class(r->match) : 8;
}
