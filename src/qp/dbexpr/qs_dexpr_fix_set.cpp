// Fix sets: a subquery result sent by the client becomes constants that the
// generator binds (texts NUL-ended in one buffer, longs inline, doubles in
// records of their own), rebuilt from the result whenever it is re-read.
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "platform/mem/mem.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_dump.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_types.h"
#include "qp/qp_valset.h"
#include "qp/qs_state.h"
#include "qp/view/qp_view.h"

namespace {

// Takes zeroed memory under the query's memory id. A size of zero or less, or one past INT32_MAX,
// counts as a failed allocation and sets the same errno, so a caller must not ask for an empty
// block.
void* alloc(QPS* q, int64_t n) {
    void* p = n > 0 && n <= INT32_MAX ? mal_alloc(static_cast<int32_t>(n), MAL_BY_ID | MAL_ZERO, q->mem_id) : nullptr;
    if (!p) qs_set_errno(DBS_E_MEMORY);
    return p;
}

// Allocates the arrays first, then reads the rows. The count rises only when a row's value and
// bind are both complete, so it covers just the usable entries if the fetch ends early or an
// allocation fails.
int fill(QPS* q, QpFixSet* f) {
    RDS* rds = f->rds;
    int32_t n = qp_set_count(rds);
    f->count = 0;
    f->texts = nullptr;
    // An empty result still gets room for one entry, since alloc refuses a size of 0.
    int64_t n1 = n > 0 ? n : 1;
    // One block holds n1 bind pointers and then the n1 records they point to; for three rows the
    // records start right after the third pointer.
    auto* block = static_cast<char*>(alloc(q, n1 * static_cast<int64_t>(sizeof(QpBind*) + sizeof(QpBind))));
    f->values = static_cast<QPoperand*>(alloc(q, n1 * static_cast<int64_t>(sizeof(QPoperand))));
    if (!block || !f->values) return -1;
    f->binds = reinterpret_cast<QpBind**>(block);
    auto* records = reinterpret_cast<QpBind*>(block + n1 * static_cast<int64_t>(sizeof(QpBind*)));
    qp_set_rewind(rds);
    int type = rdstype_to_dbstype(qp_set_type(rds));
    int len = rds->nr_cols > 0 ? rds->cols[0].width : 0;
    bool text = type == 6 || type == 9;
    if (text && !(f->texts = static_cast<char*>(alloc(q, n1 * (len + 1))))) return -1;
    QpSetRow row(rds);
    for (int32_t i = 0; i < n; ++i) {
        if (!qp_set_fetch(rds, row.data())) break;
        QPoperand* v = &f->values[i];
        if (text) {
            // Slots lie len + 1 bytes apart: with len 10, row 2 starts at byte 22 and its NUL is
            // byte 32.
            char* slot = f->texts + static_cast<int64_t>(i) * (len + 1);
            std::memcpy(slot, row.data() + rds->cols[0].offset, static_cast<size_t>(len));
            slot[len] = 0;
            v->kind = QP_STRING;
            v->value.s = slot;
        } else if (dbstype_to_qptype(type) == QP_LONG) {
            v->kind = QP_LONG;
            v->value.l = qp_set_row_long(rds, row.data());
        } else {
            auto* d = static_cast<QpDoubleValue*>(alloc(q, 16));
            if (!d) return -1;
            d->digits = 255;
            d->rounding = 0;
            d->value = qp_set_row_double(rds, row.data());
            v->kind = QP_DOUBLE;
            v->value.d = d;
        }
        QpBind* b = &records[i];
        b->value = v;
        b->rds_type = static_cast<int16_t>(type);
        b->length = static_cast<int16_t>(len);
        b->bind_flags = QB_CONSTANT;
        f->binds[i] = b;
        ++f->count;
    }
    qp_set_rewind(rds);
    if (qp_tracing(1)) {
        qp_trace(0, "Generated fix set:\n");
        for (int32_t i = 0; i < f->count; ++i) qp_dump_operand(&f->values[i], 1);
    }
    return 0;
}

}  // namespace

// Matches by the operand's address, so a copy of the operand finds nothing.
QpFixSet* qs_fix_set_of(const QPoperand* op) {
    QPS* q = qps_current;
    for (QpFixSet* f = q ? q->fix_sets : nullptr; f; f = f->next)
        if (f->operand == op) return f;
    return nullptr;
}

QpFixSet* qs_block_fix_set(const QPS_QUERY* block) {
    if (!block || !(block->qflags & QQ_ALWAYS)) return nullptr;
    const QPoperand* v = qp_view_value(block->root_view);
    // The set may stand behind a bind; one such level is followed.
    if (v && v->kind == QP_BINDVAR && v->value.bind) v = v->value.bind->value;
    return v && v->kind == QP_FIX_SET ? qs_fix_set_of(v) : nullptr;
}

int qs_dexpr_fix_set(QPoperand* var, RDS* rds) {
    QPS* q = qps_current;
    if (!q || !var || !rds) {
        qs_set_errno(215);
        return -1;
    }
    QpFixSet* f = qs_fix_set_of(var);
    // A variable seen before keeps its record and is only refilled, so the query's list holds one
    // record per operand.
    if (!f) {
        if (!(f = static_cast<QpFixSet*>(alloc(q, sizeof(QpFixSet))))) return -1;
        f->operand = var;
        f->next = q->fix_sets;
        q->fix_sets = f;
    }
    f->rds = rds;
    // qs_block_fix_set recognises the operand by this kind. It is set before the fill and stays
    // set if the fill fails.
    var->kind = QP_FIX_SET;
    var->value.set = rds;
    return fill(q, f);
}

int qp_fix_set_refill(QPoperand* op) {
    QpFixSet* f = qs_fix_set_of(op);
    if (!f) return 0;  // a set the client sent as values: nothing to rebuild
    // The result is taken from the operand again, as it may have been replaced since the last
    // fill.
    f->rds = op->value.set;
    return fill(qps_current, f);
}
