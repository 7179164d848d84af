// Views: creation, reset and restart, the subquery results they hold, the
// row of a table view copied into its bindings, and a view's row stored
// into an RDS with its column states.
#include <cassert>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "platform/data/floatrep.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_func.h"
#include "qp/qp_walk.h"
#include "rds/rds.h"
#include "qp/search/qs_srch.h"
#include "qp/view/qp_view.h"
#include "qp/view/qp_view_int.h"

QpView* qp_new_view(QPS* qps) {
    assert(qps);
    auto* v = static_cast<QpView*>(qp_alloc(sizeof(QpView)));
    if (!v) return nullptr;
    v->state = QVS_NEW;
    v->next = qps->views;
    qps->views = v;
    return v;
}

int qp_view_kind(const QpView* view) { return view ? static_cast<int>(view->flags & QV_KIND) : 0; }
QPoperand* qp_view_value(QpView* view) { return view ? view->operand : nullptr; }
QpEvalNode* qp_view_conditions(QpView* view) { return view ? view->view_expr : nullptr; }

namespace {

// The search operators and database searches of a list start again (their
// cursor goes with the view's reset).
void reset_searches(QpEvalNode* list) {
    for (QpEvalNode* n = list; n; n = n->next) {
        if (!(n->flag & QN_LEAF)) {
            reset_searches(static_cast<QpEvalNode*>(n->child));
            continue;
        }
        auto* e = static_cast<QpExpr*>(n->child);
        if (e->oper == QP_SEARCH && e->left && e->left->kind == QP_SRCH_OPER) qp_srch_reset(e->left->value.p);
        // A database search that is reading is stopped: the next use runs it again.
        if (e->oper == QP_SEARCH && e->left && e->left->kind == QP_DB_SRCH) qp_db_srch_reset(e->left->value.p);
    }
}

}  // namespace

void qp_view_reset(QpView* v) {
    v->state = (v->flags & QV_ROOT) ? QVS_NEW : QVS_RESET;
    qp_view_clear_stack(v);
    if (v->row_limit) v->row_count = 0;
    if (v->rds && v->rds->tot_entry > 0) rds_clear(v->rds, 1);
    if (QPS_TABLE* t = v->table) {
        if (t->cursor) qs_detach_table(t);
        qs_keys_release(t);
        reset_searches(v->view_expr);
    }
}

void qp_view_restart(QpView* v) {
    qp_view_clear_stack(v);
    v->state = QVS_RESET;
    for (QpEvalNode* n = v->view_expr; n; n = n->next) {
        if (!(n->flag & QN_LEAF)) continue;
        auto* e = static_cast<QpExpr*>(n->child);
        if (e->oper != 27 || !e->left || e->left->kind != QP_TBL_VIEW) continue;
        auto* inner = static_cast<QpView*>(e->left->value.p);
        qp_reset_list(inner->view_expr);
        qp_view_reset(inner);
    }
}

void qp_clear_evaluated_marks(QPS* qps) {
    for (QPS_QUERY* b = qps->queries; b; b = b->next)
        if (b->qflags & QQ_FIXED) b->qflags &= ~static_cast<uint32_t>(QQ_EVALUATED);
}

namespace {

void copy_list(QpBindList* list, const QPS_TABLE* t) {
    for (int i = 0; i < list->count; ++i) {
        QpBinding* b = &list->binds[i];
        if (!b->column) continue;  // computed values and _compnr keep theirs
        if (t->row_state == 2) {
            memcpy(b->value, t->row_buf + b->column->offset, static_cast<size_t>(b->width));
            b->state = QV_VALUE;
        } else {
            b->state = t->row_state == 3 ? QV_UNREF : QV_CLEAR;
        }
    }
}

}  // namespace

void qp_view_copy_row(QpView* v) {
    if (!v->table) return;
    copy_list(&v->int_binds, v->table);
    copy_list(&v->ext_binds, v->table);
}

int qp_binding_to_col(const QpBinding* b, const RDS_COL* col, char* out, uint8_t* state) {
    switch (b->state) {
    case QV_NULL: *state = RDS_NULL; break;
    case QV_CLEAR: *state = RDS_CLEAR; break;
    case QV_UNREF: *state = RDS_UNREF; break;
    default: *state = RDS_VALUE; break;
    }
    const int width = col->width * (col->dept > 0 ? col->dept : 1);
    if (*state != RDS_VALUE) {
        memset(out, 0, static_cast<size_t>(width));
        return 0;
    }
    if (b->width == width) {
        memcpy(out, b->value, static_cast<size_t>(width));
        return 0;
    }
    // A narrower integer or a float widened to the column's long or double.
    if (width == 4 && b->width == 1) {
        dbs_row_put_long(out, static_cast<uint8_t>(b->value[0]));
    } else if (width == 4 && b->width == 2) {
        dbs_row_put_long(out, dbs_row_get_short(b->value));
    } else if (width == 8 && b->width == 4 && b->type == RDS_FLT) {
        store_double_le(out, load_float_le(b->value));
    } else {
        int n = b->width < width ? b->width : width;
        memcpy(out, b->value, static_cast<size_t>(n));
        memset(out + n, col->type == RDS_STR ? ' ' : 0, static_cast<size_t>(width - n));
    }
    return 0;
}

int qp_view_store_row(QpView* v, RDS* rds, char* row) {
    memset(row, 0, static_cast<size_t>(rds->len));
    for (int i = 0; i < v->nr_out && i < rds->nr_cols; ++i) {
        const QpOutCol& o = v->out_cols[i];
        const QpColRef* ref = o.ref;
        // An aggregate's own binding is the group row's (HAVING reads it).
        const QpBinding* b = o.input ? o.input : ref && !o.func ? static_cast<const QpBinding*>(ref->eval[0]) : nullptr;
        RDS_COL* col = &rds->cols[i];
        if (!b) {
            // A count without a column counts every row.
            col->state = o.func == RDS_FN_COUNT ? RDS_VALUE : RDS_NULL;
            continue;
        }
        qp_binding_to_col(b, col, row + col->offset, &col->state);
    }
    return 0;
}
