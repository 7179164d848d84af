// The fetch of a query once its dictionaries are there: prepare (the
// buffer-rows hint and shared constants come first, then the permissions,
// the company-number sets, the optimizer, the evaluation plan and the
// output RDS), execute (the first input row, the company numbers) and
// evaluate (the session's transaction, rows collected until the output is
// full or the result ends). Each step runs when the status it needs
// stands, so one fetch may pass several.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/session/dbs_session_ops.h"
#include "platform/data/floatrep.h"
#include "qp/opt/qs_optim.h"
#include "qp/perm/qs_perm.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk.h"
#include "qp/qs_fetch.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/search/qs_srch.h"
#include "qp/view/qp_view.h"

namespace {

// Moves a query along by its status: each step of qs_fetch_steps that succeeds sets the status the
// next test looks for, while a failure leaves one that no later test in the same call matches. The
// company-number sets gathered in prepare stay on the query and are applied again after each input
// row, since their numbers may sit in binds which that row overwrites. A full output leaves the
// evaluation status standing, so the next call goes on from where the views are. Whether out_rds
// exists tells a query that can be rerun from one still to be prepared.
QpList* sets_of(QPS* q) { return static_cast<QpList*>(q->compnr_sets); }

// The table and logical company number of a set (its fixed condition).
QPS_TABLE* set_table(const QpExpr* e, int32_t* number) {
    // Any other shape of expression gives null and leaves *number untouched; both callers then
    // pass over the set.
    if (!e || !e->left || e->left->kind != QP_QPS_COMPNR_TBL) return nullptr;
    QPS_TABLE* t = e->left->value.table;
    const QPoperand* op = t->compnr_conds ? t->compnr_conds->operand : nullptr;
    // The condition looked at is the head of the chain, the one qs_read_predicate added last, with
    // its company-number wrapper peeled off.
    if (op && op->kind == QP_COMPNR_OPER) op = op->value.compnr->operand;
    // The number is read from the bind at the time of the call, so the same set can yield another
    // company once qs_next_input_row has refilled an input operand.
    const QPoperand* v = op && op->kind == QP_BINDVAR ? op->value.bind->value : nullptr;
    if (!v || v->kind != QP_LONG) return nullptr;
    *number = v->value.l;
    return t;
}

void fail(QPS* q, int32_t error) {
    qs_set_errno(error);
    q->status = QPS_STATUS_FAILED;
}

// Step 5: 0 prepared (status 4), -1 failed (status 22).
int prepare(QPS* q) {
    if (qs_prepare_perms(q) != 0) return fail(q, DBS_E_STATE), -1;
    QpList* sets = sets_of(q);
    q->nr_compnr_sets = 0;
    if (sets) qp_list_free(sets), sets = nullptr;  // a second preparation
    if (qp_extract_compnr_sets(q, &sets) < 0) return fail(q, DBS_E_STATE), -1;
    q->compnr_sets = sets;
    for (auto* e = static_cast<QpExpr*>(qp_list_first(sets)); e; e = static_cast<QpExpr*>(qp_list_next(sets))) {
        int32_t n = 0;
        // QT_COMPNR_COND was set when the predicate was read; a table whose number comes from a
        // long bind trades it for QT_COMPNR_SET, which must happen before the optimizer runs.
        if (QPS_TABLE* t = set_table(e, &n)) t->tflags = (t->tflags | QT_COMPNR_SET) & ~static_cast<uint32_t>(QT_COMPNR_COND);
    }
    if (qs_optimize(q) != 0) {
        q->status = QPS_STATUS_FAILED;
        // An error number that the failed step already stored is more exact and is kept.
        if (!q->error_nr) qs_set_errno(DBS_E_STATE);
        return -1;
    }
    if (qp_tracing(QPT_PLAN)) qp_print_plan(q);
    if (qs_open_output(q) != 0) {
        q->status = QPS_STATUS_FAILED;
        if (!q->error_nr) qs_set_errno(DBS_E_STATE);
        return -1;
    }
    q->status = QPS_STATUS_EXECUTE;
    return 0;
}

// Walks the leaves of a list: every database search stops.
void stop_db_searches(QpEvalNode* list) {
    for (QpEvalNode* n = list; n; n = n->next) {
        // The flag decides what child points to: without QN_LEAF it is another node list, with it
        // a QpExpr, so it must be tested before either cast.
        if (!(n->flag & QN_LEAF)) {
            stop_db_searches(static_cast<QpEvalNode*>(n->child));
            continue;
        }
        auto* e = static_cast<QpExpr*>(n->child);
        if (e && e->oper == QP_SEARCH && e->left && e->left->kind == QP_DB_SRCH) qp_db_srch_reset(e->left->value.p);
    }
}

// The column of in_cols[i] in the input RDS (columns lie in input-position
// order, input columns ahead of mapped ones at one position).
int input_col(const QPS* q, int i) {
    // The rank is the count of columns that sort before this one and must match the stable sort in
    // rds_open_for_input. With in_cols at positions 2 and 0 and one mapped column at 1, in_cols[0]
    // gets 1 + 1 = 2 and in_cols[1] gets 0.
    const int16_t at = q->in_cols[i].number;
    int k = 0;
    for (int j = 0; j < q->nr_in_cols; ++j) k += q->in_cols[j].number < at || (q->in_cols[j].number == at && j < i);
    for (int m = 0; m < q->nr_map; ++m) k += q->map_in_out[m].in < at;
    return k;
}

}  // namespace

void qs_restart_views(QPS* q) {
    for (QpView* v = q->views; v; v = v->next) {
        stop_db_searches(v->view_expr);
        qp_view_reset(v);
        if (v->flags & QV_ROOT) qp_reset_list(v->view_expr);
    }
    qp_clear_evaluated_marks(q);
}

void qs_close_view_searches(QPS* q) {
    for (QpView* v = q->views; v; v = v->next) {
        stop_db_searches(v->view_expr);
        // Only a table that holds a cursor is detached, so a second call after an evaluation finds
        // nothing left to do for it.
        if (v->table && v->table->cursor) qs_detach_table(v->table);
    }
}

int qs_apply_compnr_sets(QPS* q) {
    QpList* sets = sets_of(q);
    if (!sets) return 0;
    for (auto* e = static_cast<QpExpr*>(qp_list_first(sets)); e; e = static_cast<QpExpr*>(qp_list_next(sets))) {
        int32_t n = 0;
        QPS_TABLE* t = set_table(e, &n);
        if (!t) continue;
        char name[9];
        // The precision stops at 8 characters, so a table name that fills its field without a NUL
        // still ends properly here.
        snprintf(name, sizeof name, "%.8s", t->name);
        // A number outside 0 to 999 is not looked up at all and ends in the same error as a
        // missing dictionary.
        dbs_dd* dd = n >= 0 && n <= 999 ? dbs_dd_get(name, static_cast<int16_t>(n)) : nullptr;
        if (!dd) {
            qs_error("No dd for '%s%03d' found.", name, static_cast<int>(n));
            q->status = QPS_STATUS_ERROR;
            return -1;
        }
        // The comparison needs the old dictionary, so it stands before the assignment. Going from
        // logical 100 to 200 with both stored in physical 100 clears the flag; a different
        // physical number sets it, and a table without an earlier dictionary counts as unchanged.
        if (t->dd && dd->phys_compnr != t->dd->phys_compnr) t->tflags |= QT_PHYS_CHANGED;
        else t->tflags &= ~static_cast<uint32_t>(QT_PHYS_CHANGED);
        t->dd = dd;
        if ((t->tflags & QT_COMPNR_SELECTED) && t->compnr_bind) {
            auto* b = static_cast<QpBinding*>(t->compnr_bind);
            if (b->value) dbs_row_put_short(b->value, static_cast<int16_t>(n));
        }
        if (qp_tracing(QPT_COMPNR))
            qp_trace(0, "Set compnr of table %s (alias %s) to logic=%d, physic=%d\n", name, t->alias, dd->compnr,
                     dd->phys_compnr);
    }
    return 0;
}

int qs_next_input_row(QPS* q) {
    RDS* in = q->in_rds;
    if (!in || rds_fetch(in, in->work_buf) != 0) return 1;
    const char* row = in->work_buf;
    for (int i = 0; i < q->nr_in_cols; ++i) {
        QpInCol& c = q->in_cols[i];
        const int k = input_col(q, i);
        if (k >= in->nr_cols || (in->cols[k].state & RDS_STATE_MASK) != RDS_VALUE) continue;
        const char* v = row + in->cols[k].offset;
        QPoperand& o = c.operand;
        switch (c.type) {
        // The byte is widened unsigned, so 0xFF becomes 255 and not -1.
        case RDS_CHR: o.value.l = static_cast<uint8_t>(v[0]); break;
        case RDS_SHT: o.value.l = dbs_row_get_short(v); break;
        case RDS_LNG: o.value.l = dbs_row_get_long(v); break;
        case RDS_FLT: if (o.value.d) *o.value.d = {6, 1, static_cast<double>(load_float_le(v))}; break;
        case RDS_DBL: if (o.value.d) *o.value.d = {9, 1, load_double_le(v)}; break;
        case RDS_STR: case RDS_VSTR:
            if (o.value.s) {
                // The whole column width is copied and then terminated, so the operand's buffer
                // must hold width + 1 bytes.
                memcpy(o.value.s, v, static_cast<size_t>(c.width));
                o.value.s[c.width] = 0;
            }
            break;
        default: dbs_internal_error("qs_parse", 3260, DBS_ILLEGAL, 1, DBS_ARG_INT, c.type); break;
        }
    }
    if (QpView* root = q->query->root_view) qp_reset_list(root->view_expr);
    return 0;
}

int qs_count_rows(QPS* q) {
    QPS_TABLE* t = q->query->first_table;
    RDS* out = q->out_rds;
    if (!t || !t->dd || !out || out->nr_cols < 1) {
        qs_error("dbs_errno %d on table %.8s compnr %03d", 215, t ? t->name : "", t && t->dd ? t->dd->phys_compnr : 0);
        return -1;
    }
    char name[9];
    snprintf(name, sizeof name, "%.8s", t->name);
    int32_t id = 0, count = 0;
    int rc = dbs_attach_cursor(q->session, &id, name, t->dd->phys_compnr, 1);
    if (rc == 0) {
        rc = dbs_table_action(&count, id, T_NRROWS);
        // Detaching the cursor may overwrite dbs_errno, so the result of the count is saved across
        // it for the error report below.
        const int32_t kept = dbs_errno;
        dbs_detach_cursor(id);
        dbs_errno = kept;
    }
    if (rc != 0) {
        const int32_t e = dbs_errno;
        qs_error("dbs_errno %d on table %s compnr %03d", static_cast<int>(e), name, t->dd->phys_compnr);
        qs_set_errno(e);
        return -1;
    }
    char* row = q->out_row;
    memset(row, 0, static_cast<size_t>(out->len));
    // Every column starts as null and only the first, which receives the count, is marked as a
    // value.
    for (int i = 0; i < out->nr_cols; ++i) out->cols[i].state = RDS_NULL;
    dbs_row_put_long(row + out->cols[0].offset, count);
    out->cols[0].state = RDS_VALUE;
    return rds_append(out, row) < 0 ? -1 : 0;
}

int qs_eval_rows(QPS_QUERY* b) {
    QPS* q = qps_current;
    assert(q && b && q->out_rds);
    QpView* v = b->root_view;
    int result;
    for (;;) {
        int r = qp_eval_view(v);
        // The views have run dry for the current input row only. The order matters: the new row
        // fills the operands, these decide the company numbers, and just then the view restarts
        // with both in place.
        if (r == 1 && q->in_rds) {
            if (qs_next_input_row(q) == 1) {
                result = 1;
                break;
            }
            if (qs_apply_compnr_sets(q) != 0) {
                result = -1;
                break;
            }
            qp_view_restart(v);
            continue;
        }
        if (r != 0) {
            result = r;
            break;
        }
        if (qs_add_result_row(v) != 0) {
            result = -1;
            break;
        }
        // One row already answers an existence query, so the result counts as ended; with input
        // rows the loop goes on, as each of them needs its own answer.
        if (!q->in_rds && qp_view_kind(v) == static_cast<int>(QV_EXISTS)) {
            result = 1;
            break;
        }
        // Tested after the row was added, so the row that fills the output is part of this reply.
        if (qs_output_full(q)) {
            result = 0;
            break;
        }
    }
    if (qp_tracing(QPT_TOKENS) && q->out_rds) rds_dump(q->out_rds);
    return result;
}

void qs_fetch_steps(QPS* q) {
    if (q->status == QPS_STATUS_READY || q->status == QPS_STATUS_BROKEN) {
        // A query broken off before it was ever prepared is prepared now.
        if (q->out_rds) qs_restart_views(q);
        q->status = q->out_rds ? QPS_STATUS_EXECUTE : QPS_STATUS_PREPARE;
    }
    if (q->status == QPS_STATUS_PREPARE && prepare(q) != 0) return;
    if (q->status == QPS_STATUS_EXECUTE) {
        if (q->in_rds) {
            // A rerun must read the input from its first row again, whatever the last evaluation
            // had consumed.
            rds_rewind(q->in_rds);
            // No input row: no result row either, not one of stale values.
            if (qs_next_input_row(q) == 1) {
                q->status = QPS_STATUS_READY;
                return;
            }
        }
        if (qs_apply_compnr_sets(q) != 0) {
            q->status = QPS_STATUS_ERROR;
            return;
        }
        q->flags &= static_cast<uint16_t>(~QPS_COUNT_ROWS);
        q->status = QPS_STATUS_EVAL;
    }
    if (q->status != QPS_STATUS_EVAL) return;
    if (dbs_ensure_transaction(q->session) != 0) {
        // The client sees the error; the query can be run again.
        qs_set_errno(dbs_errno);
        q->status = QPS_STATUS_ERROR;
        return;
    }
    if (q->flags & QPS_COUNT_ROWS) {
        q->status = qs_count_rows(q) == 0 ? QPS_STATUS_READY : QPS_STATUS_ERROR;
        return;
    }
    const int r = qs_eval_rows(q->query);
    // The output is full but the result has not ended: status and search cursors stay as they are
    // for the next fetch. Only an ended or failed evaluation goes on to close them.
    if (r == 0) return;
    qs_close_view_searches(q);
    q->status = r == 1 ? QPS_STATUS_READY : QPS_STATUS_ERROR;
}
