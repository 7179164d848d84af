// Result rows: the output RDS in the client's out-column layout, and the
// row of the root view copied into it (an existence answer, the row of a
// materialising view, or the bindings of a streaming one) with the mapped
// input columns. Values are copied with the binding's own width, never the
// client's larger one.
#include <cassert>
#include <cstring>

#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_fetch.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/view/rds_view.h"
#include "qp/view/qp_view.h"

int qp_binding_to_col(const QpBinding* b, const RDS_COL* col, char* out, uint8_t* state);

namespace {

// The out operands with the references they deliver: the client's out
// column i is the top block's out column i.
struct Output {
    QpOutOperand* ops;
    int n;
};
Output output_of(QPS* q) { return {static_cast<QpOutOperand*>(q->out_operands), q->nr_out}; }

int32_t col_bytes(const RDS_COL* c) { return static_cast<int32_t>(c->width) * (c->dept > 0 ? c->dept : 1); }

// The position of reference r among the view's out columns (-1: none).
int view_col_of(const QpView* v, const QpColRef* r) {
    for (int k = 0; r && k < v->nr_out; ++k)
        if (v->out_cols[k].ref == r) return k;
    return -1;
}

// Bindings over the materialising view's row buffer, one per out operand.
int bind_view_row(QPS* q, QpView* v) {
    QPS_QUERY* top = q->query;
    Output o = output_of(q);
    if (!v->row_buf && !(v->row_buf = static_cast<char*>(qp_alloc(v->rds->len + 4)))) return -1;
    for (int i = 0; i < o.n; ++i) {
        const int k = view_col_of(v, top->out_cols[i]);
        assert(k < v->rds->nr_cols);
        o.ops[i].value = nullptr;
        if (k < 0) continue;
        const RDS_COL* c = &v->rds->cols[k];
        auto* b = static_cast<QpBinding*>(qp_alloc(sizeof(QpBinding)));
        if (!b) return -1;
        b->value = v->row_buf + c->offset;
        b->type = static_cast<int16_t>(c->type);
        b->width = static_cast<int16_t>(col_bytes(c));
        b->state = QV_VALUE;
        o.ops[i].value = b;
        o.ops[i].view_col = static_cast<int16_t>(k);
    }
    return 0;
}

}  // namespace

int qs_open_output(QPS* q) {
    QPS_QUERY* top = q->query;
    const int n = top->nr_out_cols;
    if (!(q->flags & QPS_OUT_DESCS) || !q->out_cols) {
        qs_set_errno(215);
        qs_error("No out-column descriptors");
        return -1;
    }
    auto* ops = static_cast<QpOutOperand*>(qp_alloc(static_cast<int32_t>(sizeof(QpOutOperand)) * (n ? n : 1)));
    if (!ops) return -1;
    RDS* out = rds_open_for_output(ops, nullptr, n, q->out_cols);
    if (!out) return -1;
    for (int i = 0; i < n; ++i) {
        ops[i].ref = top->out_cols[i];
        ops[i].view_col = -1;
    }
    q->out_operands = ops;
    q->nr_out = static_cast<int16_t>(n);
    q->out_rds = out;
    if (!(q->out_row = static_cast<char*>(qp_alloc(out->len + 1)))) return -1;
    QpView* root = top->root_view;
    if (root && root->rds && qp_view_kind(root) == static_cast<int>(QV_MATERIAL)) return bind_view_row(q, root);
    return 0;
}

void qs_copy_out_values(QPS* q, QpView* v, char* row) {
    Output o = output_of(q);
    for (int i = 0; i < o.n; ++i) {
        QpOutOperand& e = o.ops[i];
        if (e.nr < 0) continue;
        // An entry the view holds no column for (the row number) is a value
        // without bytes, as in a streaming view.
        const uint8_t state = e.view_col >= 0 ? v->rds->cols[e.view_col].state & RDS_STATE_MASK : RDS_VALUE;
        if (state == RDS_VALUE && e.value) {
            uint8_t ignored = 0;
            qp_binding_to_col(e.value, e.col, row + e.col->offset, &ignored);
        }
        // The state bits beyond the value states stay as they are.
        if ((e.col->state & RDS_STATE_MASK) != state)
            e.col->state = static_cast<uint8_t>((e.col->state & ~RDS_STATE_MASK) | state);
    }
}

void qs_set_out_states(QPS* q, int, char* row) {
    Output o = output_of(q);
    for (int i = 0; i < o.n; ++i) {
        QpOutOperand& e = o.ops[i];
        if (e.nr < 0) continue;
        const QpBinding* b = e.value ? e.value : e.ref ? static_cast<const QpBinding*>(e.ref->eval[0]) : nullptr;
        if (!b) {
            e.col->state = RDS_VALUE;
            continue;
        }
        switch (b->state) {
        case QV_NULL: e.col->state = RDS_NULL; break;
        case QV_CLEAR: e.col->state = RDS_CLEAR; break;
        case QV_UNREF: e.col->state = RDS_UNREF; break;
        default: qp_binding_to_col(b, e.col, row + e.col->offset, &e.col->state); break;
        }
    }
}

void qs_copy_mapped_values(QPS* q, char* row) {
    RDS* in = q->in_rds;
    if (!in || !in->work_buf) return;
    for (int m = 0; m < q->nr_map; ++m) {
        const int out_col = q->map_in_out[m].out;
        // The map's lng column of the input RDS: after the columns placed
        // before its input position.
        int k = 0;
        for (int i = 0; i < q->nr_in_cols; ++i) k += q->in_cols[i].number <= q->map_in_out[m].in;
        for (int j = 0; j < m; ++j) k += q->map_in_out[j].in <= q->map_in_out[m].in;
        for (int j = m + 1; j < q->nr_map; ++j) k += q->map_in_out[j].in < q->map_in_out[m].in;
        if (k >= in->nr_cols || out_col < 0 || out_col >= q->out_rds->nr_cols) continue;
        RDS_COL* to = &q->out_rds->cols[out_col];
        if (col_bytes(to) < 4) continue;
        memcpy(row + to->offset, in->work_buf + in->cols[k].offset, 4);
        to->state = RDS_VALUE;
    }
}

int qs_add_result_row(QpView* v) {
    QPS* q = qps_current;
    RDS* out = q ? q->out_rds : nullptr;
    if (!out || !q->out_row) {
        qp_illegal("qs_parse", __LINE__);
        qs_set_errno(215);
        return -1;
    }
    char* row = q->out_row;
    memset(row, 0, static_cast<size_t>(out->len));
    const int kind = qp_view_kind(v);
    if (kind == static_cast<int>(QV_EXISTS)) {
        if (!v->operand || v->operand->kind != QP_BINDVAR || !v->operand->value.bind) {
            qs_error("No bind_var for EXIST");
            return -1;
        }
        const QPoperand* value = v->operand->value.bind->value;
        const bool yes = value && value->kind == QP_LONG && value->value.l != 0;
        int c = 0;
        while (c < out->nr_cols && col_bytes(&out->cols[c]) != 4) ++c;
        if (c == out->nr_cols) c = 0;
        for (int i = 0; i < out->nr_cols; ++i) out->cols[i].state = RDS_NULL;
        if (out->nr_cols > 0) {
            char* at = row + out->cols[c].offset;
            at[0] = at[1] = at[2] = 0;
            at[3] = yes ? 1 : 0;
            out->cols[c].state = RDS_VALUE;
        }
    } else if (v->rds && kind == static_cast<int>(QV_MATERIAL)) {
        qs_copy_out_values(q, v, row);
    } else {
        qs_set_out_states(q, kind, row);
    }
    if (q->in_rds) qs_copy_mapped_values(q, row);
    return rds_append(out, row) < 0 ? -1 : 0;
}

bool qs_output_full(const QPS* q) {
    if (!q->out_rds) return false;
    if (q->rds_full > 0) return q->out_rds->tot_entry >= q->rds_full;
    return rds_is_full(q->out_rds) != 0;
}
