// The row fetch of a database expression: open (statement kind 1, owner
// the db_expr), execute, fetch through the driver's slot, and stop at the
// end (broken off to execute again, or closed for a view that reopens).
// A deadline that has passed fails with 313 before any driver call.
#include <cassert>
#include <cstring>
#include <ctime>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbs/timer/dbs_timer.h"
#include "platform/data/floatrep.h"
#include "platform/mem/mem.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/rds.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"

namespace {

enum { E_TIMEOUT = 313, E_GENERAL = 304 };

// Callers set dbs_errno to 0 before the driver call, so a nonzero value here belongs to that call.
// A failure that left no number is reported as 304.
int query_error() {
    qs_set_errno(dbs_errno ? dbs_errno : E_GENERAL);
    return -1;
}

QPS_TABLE* first_table(const QpDbSrch* s) { return s->expr->query.tables ? s->expr->query.tables[0] : nullptr; }

// The statement is closed and forgotten; its memory goes with it.
void close_statement(QpDbSrch* s, bool reset_mem) {
    // The order matters: the statement head is allocated under the expression's memory id, so it
    // has to be closed before that id is reset. Both pointers are cleared because they would
    // otherwise refer to released memory.
    if (s->statement) dbs_sql_close_cursor(s->statement);
    s->statement = nullptr;
    s->expr->cursor = nullptr;
    if (reset_mem && s->expr->mem_id) mal_reset_id(s->expr->mem_id);
}

// The value holders of the out-columns after a row (plain), at the end, or
// with a given state.
int mark_holders(QpDbSrch* s, int mode) {
    // mode 0 follows a fetched row, 1 means that no row was found, and QV_CLEAR or QV_UNREF is put
    // into each holder as it is. An out-column without a holder fails with 215.
    qdb_query_node& n = s->expr->query;
    for (int i = 0; i < n.nr_out; ++i) {
        QpColRef* ref = n.out_cols[i];
        auto* b = ref ? static_cast<QpBinding*>(ref->eval[0]) : nullptr;
        if (!b) {
            dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT,
                               ref && ref->table ? ref->table->name : "<unknown table>", DBS_ARG_TEXT,
                               ref ? qp_colref_name(ref) : "<unknown column>");
            qs_set_errno(215);
            return -1;
        }
        if (mode == QV_CLEAR || mode == QV_UNREF) {
            b->state = static_cast<uint8_t>(mode);
            continue;
        }
        bool end = mode == 1;
        // After a row just the NULL holders are looked at; at the end each holder gets the
        // missing-row state, whatever an earlier row left in it.
        if (!end && b->state != QV_NULL) continue;
        int16_t op = ref->table->ref_oper;
        if (!end && op == 0) continue;  // a plain NULL of a table without reference
        // The reference operator decides what a missing value becomes. At the end an operator of 0
        // also gets here and fails with 215, so mode 1 needs tables joined by a reference.
        switch (op) {
            case QP_REF_CLEAR: b->state = QV_CLEAR; break;
            case QP_REF_CLEAR + 1: b->state = QV_UNREF; break;
            case QP_REF_CLRUNREF: b->state = QV_UNREF; break;
            default:
                dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, op);
                qs_set_errno(215);
                return -1;
        }
    }
    return 0;
}

// The fetched row's values into the out-columns' holders (defines and
// out-columns correspond one to one); every table of the expression has a
// row. With an array fetch the row is the statement's current one.
void take_row(QpDbSrch* s) {
    qdb_query_node& n = s->expr->query;
    const qdb_define_list& dl = s->expr->row_limits;
    const qdb_cursor* st = s->expr->cursor;
    for (int i = 0; i < n.nr_out && i < dl.count; ++i) {
        const qdb_define& d = dl.defines[i];
        auto* b = n.out_cols[i] ? static_cast<QpBinding*>(n.out_cols[i]->eval[0]) : nullptr;
        if (!b || !b->value || !d.row_values) continue;
        if ((b->usage & 0x38) == 0x28) continue;  // "_compnr": the processor's value stays
        // Without a cursor the value comes from the first row of the define's own area.
        const void* v = st ? qdb_define_value(st, i) : d.row_values[0];
        const char* indicator = st ? qdb_define_indicator(st, i) : d.indicator_area;
        if (!v) continue;
        // The indicator is copied out byte by byte, as its address need not be aligned for a
        // short. -1 marks a database NULL; a column without an indicator counts as not NULL.
        int16_t ind = 0;
        if (indicator) std::memcpy(&ind, indicator, sizeof ind);
        if (ind == -1) {
            b->state = QV_NULL;
            continue;
        }
        // The shorter of the two sizes is copied and the rest zeroed. With 3 bytes delivered for a
        // text holder of 5, "ABC" is followed by two zero bytes, which the loop from the end then
        // turns into blanks. That loop stops at the first nonzero byte, so a zero inside the text
        // stays.
        const int width = d.size < b->width ? d.size : b->width;
        std::memcpy(b->value, v, static_cast<size_t>(width > 0 ? width : 0));
        if (width < b->width) std::memset(b->value + width, 0, static_cast<size_t>(b->width - width));
        if (b->type == RDS_STR)  // a text the database delivered short is blank-padded
            for (int k = b->width - 1; k >= 0 && b->value[k] == 0; --k) b->value[k] = ' ';
        b->state = QV_VALUE;
    }
    for (int i = 0; i < n.nr_tables; ++i) n.tables[i]->row_state = 2;
}

void unlink_node(QpEvalNode** head, const QpEvalNode* node) {
    for (QpEvalNode** at = head; *at; at = &(*at)->next)
        if (*at == node) {
            *at = node->next;
            return;
        }
}

// The permission conditions of the expression's tables follow their
// company numbers (last table first): the permission node gets them, and
// the database too when it can check them. 0 or -1.
int refresh_perms(QpDbSrch* s) {
    // This runs just before a statement is opened, since it changes the where list that the
    // statement is made from. Tables whose record already has the current company numbers are
    // skipped, and their condition in where is kept.
    qdb_query_node& n = s->expr->query;
    for (int i = n.nr_tables - 1; i >= 0; --i) {
        QPS_TABLE* t = n.tables[i];
        QPoperand* r = t->perm_expr ? t->perm_expr->right : nullptr;
        auto* rec = r && r->kind == QP_PERM_CHECK ? static_cast<QpPermRecord*>(r->value.p) : nullptr;
        if (!rec || !t->dd || (rec->pcompnr == t->dd->phys_compnr && rec->lcompnr == t->dd->compnr)) continue;
        rec->pcompnr = t->dd->phys_compnr;
        rec->lcompnr = t->dd->compnr;
        // The condition for the former company numbers leaves where first; otherwise the database
        // would test it together with the new one.
        if (s->perm_where && s->perm_where[i]) {
            unlink_node(&n.where, s->perm_where[i]);
            s->perm_where[i] = nullptr;
        }
        if (qs_perm_compnrs(t) != 0) return -1;
        auto* list = static_cast<QpEvalNode*>(t->perm_expr->left->value.p);
        // A table joined by a reference keeps a denied row cleared: only
        // its node may check the conditions.
        const int ref = t->last_ref ? t->last_ref->oper : 0;
        if (ref >= QP_REF_CLEAR && ref <= QP_REF_CLRUNREF) continue;
        // A list costed at 7 or more, or a table marked QT_NO_ACCESS, gets no condition in where;
        // perm_where stays NULL for it.
        if (!list || !s->perm_where || (t->tflags & QT_NO_ACCESS) || qp_cost_list(t, list) >= 7) continue;
        // The node comes from the query's memory, not the expression's, so it outlives a close
        // that resets the expression's memory id.
        QpEvalNode* g = qp_new_node(qps_current->mem_id);
        if (!g) return qs_set_errno(DBS_E_MEMORY), -1;
        g->flag = QN_AND;
        g->child = list;
        QpEvalNode** tail = &n.where;
        while (*tail) tail = &(*tail)->next;
        *tail = g;
        // Remembered so that the next change of company number can find this node and take it out
        // again.
        s->perm_where[i] = g;
    }
    return 0;
}

int mark_holders_missing(const QpColRef* ref) {
    dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, ref->table ? ref->table->name : "<unknown table>",
                       DBS_ARG_TEXT, qp_colref_name(ref));
    qs_set_errno(215);
    return -1;
}

// The binds of columns of earlier expressions take the current values of
// their holders, in value operands of their own that the statement's
// binds point into. *reshaped: a bind went from NULL to a value or back,
// or has a new value record, which the statement's binds do not follow.
// 0 or -1.
int refresh_outer(QpDbSrch* s, bool* reshaped) {
    // An expression without outer binds has a NULL list and leaves *reshaped untouched.
    for (QpBind** p = s->outer_binds; p && *p; ++p) {
        QpBind* b = *p;
        const auto* h = static_cast<const QpBinding*>(b->column->eval[0]);
        if (!h) return mark_holders_missing(b->column);
        QPoperand* v = b->value;
        // A bind that still refers to the column operand, or has none, gets an operand of its own.
        // Writing the value into the column operand would destroy the column reference itself.
        if (!v || v->kind == QP_COLREF) {
            if (!(v = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand))))) return qs_set_errno(DBS_E_MEMORY), -1;
            b->value = v;
            *reshaped = true;
        }
        const bool was_null = v->kind == QP_NULL_VALUE;
        if (h->state != QV_VALUE || !h->value) {
            // NULL, or the missing row of a reference: the bind is NULL, not
            // what an earlier row left in the holder
            *reshaped = *reshaped || !was_null;
            v->kind = QP_NULL_VALUE;
            v->value.p = nullptr;
            continue;
        }
        // A former NULL has no value record the statement could point to, so changing the operand
        // alone is not enough: the caller has to close the statement and open it again.
        if (was_null) *reshaped = true;
        switch (h->type) {
        // The integer types all become QP_LONG. The one-byte type is taken as unsigned: byte 0xC8
        // gives 200, not -56.
        case RDS_CHR: v->kind = QP_LONG, v->value.l = static_cast<uint8_t>(h->value[0]); break;
        case RDS_SHT: v->kind = QP_LONG, v->value.l = dbs_row_get_short(h->value); break;
        case RDS_LNG: v->kind = QP_LONG, v->value.l = dbs_row_get_long(h->value); break;
        case RDS_FLT: case RDS_DBL: {
            // An existing record is reused and just its number replaced, so the open statement's
            // bind pointer stays valid and the next execution reads the new value. After a NULL
            // the pointer was cleared and a new record is made.
            if (v->kind != QP_DOUBLE || !v->value.d) {
                auto* d = static_cast<QpDoubleValue*>(qp_alloc(sizeof(QpDoubleValue)));
                if (!d) return qs_set_errno(DBS_E_MEMORY), -1;
                *d = {255, 0, 0};
                v->value.d = d;
            }
            v->kind = QP_DOUBLE;
            v->value.d->value = h->type == RDS_FLT ? load_float_le(h->value) : load_double_le(h->value);
            break;
        }
        default: {
            // The text buffer is reused in the same way. It has width + 1 bytes: the whole holder
            // including its padding, then a NUL.
            if (v->kind != QP_STRING || !v->value.s) {
                if (!(v->value.s = static_cast<char*>(qp_alloc(h->width + 1)))) return qs_set_errno(DBS_E_MEMORY), -1;
            }
            v->kind = QP_STRING;
            std::memcpy(v->value.s, h->value, static_cast<size_t>(h->width));
            v->value.s[h->width] = 0;
            break;
        }
        }
    }
    return 0;
}

// Stopping at the end of the rows for this outer row. 1.
int stop(QpDbSrch* s) {
    // A view that reopens loses its statement and memory, and the next fetch starts from QDS_OPEN.
    // Otherwise the statement stays open and the next fetch only has to execute it again. The 1 is
    // passed on as the fetch's "no more rows".
    if (s->view_flags & QDV_REOPEN) {
        close_statement(s, true);
        s->state = QDS_OPEN;
    } else {
        if (s->statement) dbs_sql_break_cursor(s->statement);
        s->state = QDS_OPENED;
    }
    return 1;
}

// True when a column used in the conditions belongs to a table whose physical table has changed
// since the last open; the open statement would still refer to the former one.
bool correlated_changed(const QpDbSrch* s) {
    for (QPoperand** c = s->expr->query.where_cols; c && *c; ++c)
        if ((*c)->kind == QP_COLREF && (*c)->value.colref->table &&
            ((*c)->value.colref->table->tflags & QT_PHYS_CHANGED))
            return true;
    return false;
}

}  // namespace

// A NULL record counts as not running, and so does a statement that is open but not executed.
int qp_db_srch_running(void* p) {
    const auto* s = static_cast<const QpDbSrch*>(p);
    return s && s->state == QDS_EXECUTED ? 1 : 0;
}

// The state is carried from call to call. The first call for an outer row falls through opening,
// executing and fetching; later calls find QDS_EXECUTED and go straight to the fetch loop. After
// the last row stop() sets the state back, so the call after that begins the next outer row.
int qp_db_srch_fetch(void* p) {
    auto* s = static_cast<QpDbSrch*>(p);
    assert(s && s->expr);
    QPS* q = qps_current;
    QPS_TABLE* first = first_table(s);
    // A deadline of 0 or less means none. The test is made at each call, so a long result is also
    // broken off between two rows.
    if (q && q->deadline > 0 && static_cast<int64_t>(std::time(nullptr)) >= q->deadline) {
        qs_set_errno(E_TIMEOUT);
        qs_set_errmsg("Query time out error");
        return -1;
    }
    // With this flag an outer row gets one row at most: the first call returns it and leaves
    // QDS_EXECUTED, and the second call stops here without asking the driver.
    if (first && (first->tflags & QT_REF_NO_RIGHT_B)) {
        if (s->state == QDS_EXECUTED) return stop(s);
        // The fill check found the reference unfilled: one cleared row.
        if (first->row_state == 4) {
            if (mark_holders(s, QV_CLEAR) != 0) return -1;
            s->state = QDS_EXECUTED;
            return 0;
        }
    }
    // This comes before the binds are refreshed, as a statement on the wrong physical table has to
    // go even when no bind changes.
    if (s->state == QDS_OPENED && s->statement && correlated_changed(s)) {
        close_statement(s, (s->view_flags & QDV_RESET_MEM) != 0);
        s->state = QDS_OPEN;
    }
    // The binds are refreshed just before an execution. While rows are being read they stay as
    // they were when the statement was executed.
    if (s->state == QDS_OPEN || s->state == QDS_OPENED) {
        bool reshaped = false;
        if (refresh_outer(s, &reshaped) != 0) return -1;
        if (reshaped && s->state == QDS_OPENED && s->statement) {
            // the statement binds anew
            close_statement(s, (s->view_flags & QDV_RESET_MEM) != 0);
            s->state = QDS_OPEN;
        }
    }
    // QDS_OPENED alone does not prove a statement: a cleared row is delivered without opening one,
    // and stop() then sets QDS_OPENED. Hence the second test.
    if (s->state == QDS_OPEN || !s->statement) {
        if (refresh_perms(s) != 0) return -1;
        auto* st = static_cast<dbs_stmt_head*>(mal_alloc(sizeof(dbs_stmt_head), MAL_BY_ID | MAL_ZERO, s->expr->mem_id));
        if (!st) {
            qs_set_errno(DBS_E_MEMORY);
            return -1;
        }
        dbs_errno = 0;
        if (dbs_sql_open_cursor(DBS_OWNER_SELECT, &s->expr->owner, st) != 0) return query_error();
        // Stored only after a successful open, so that a failed one leaves nothing for the close
        // functions to close.
        s->statement = st;
        // The change marks are cleared after the open succeeded; clearing them earlier would lose
        // the change if the open failed.
        for (QPoperand** c = s->expr->query.where_cols; c && *c; ++c)
            if ((*c)->kind == QP_COLREF && (*c)->value.colref->table) (*c)->value.colref->table->tflags &= ~QT_PHYS_CHANGED;
        s->state = QDS_OPENED;
    }
    if (s->state == QDS_OPENED) {
        // The deadline is passed on before each execution, including those that reuse an open
        // statement.
        if (s->expr->cursor && q) qdb_stmt_set_deadline(s->expr->cursor, q->deadline);
        int32_t n = 0;
        dbs_errno = 0;
        if (dbs_stmt_execute(s->statement, 0, &n) != 0) return query_error();
        s->state = QDS_EXECUTED;
    }
    if (s->state == QDS_END) return stop(s);
    // The loop goes round again only for a row whose key was already seen; any other outcome
    // returns.
    for (;;) {
        int r = -1;
        dbs_errno = 0;
        if (dbs_desc.slots.db_stmt_fetch) {
            dbs_timing t = dbs_timed_begin(0);
            r = dbs_desc.slots.db_stmt_fetch(s->statement);
            dbs_timed_end(t, DBS_OP_FETCH);
        } else {
            // A driver without a fetch slot is treated like an empty result, not as an error.
            dbs_errno = DBS_E_ENDFILE;
        }
        if (r >= 0) {
            take_row(s);
            if (first && (first->tflags & QT_MULTI_COMPNR)) {
                // A table read under several company numbers can deliver the same key more than
                // once. The first row with a key is recorded and returned, later ones are skipped,
                // and their values in the holders are overwritten by the next row.
                const int seen = qs_key_seen(first);
                if (seen < 0 || (!seen && qs_key_add(first) < 0)) return -1;
                if (seen) continue;
            }
            return mark_holders(s, 0) == 0 ? 0 : -1;
        }
        if (dbs_errno != DBS_E_ENDFILE) return query_error();
        // No row was found for a reference: the holders are marked by the reference operator and
        // this counts as one row. The state stays QDS_EXECUTED, so the next call ends the rows.
        if (first && (first->tflags & QT_REF_NO_RIGHT_B)) return mark_holders(s, 1) == 0 ? 0 : -1;
        s->state = QDS_END;
        return stop(s);
    }
}

void qp_db_srch_reset(void* p) {
    auto* s = static_cast<QpDbSrch*>(p);
    // In the other states no rows are being read, so there is nothing to break off.
    if (s->state == QDS_EXECUTED || s->state == QDS_END) stop(s);
}

void qp_db_srch_close_all(QPS* q) {
    for (QpDbSrch* s = q->db_srchs; s; s = s->next) {
        if (s->statement) dbs_sql_close_cursor(s->statement);
        s->statement = nullptr;
        s->expr->cursor = nullptr;
        s->state = QDS_OPEN;
        // The id itself is deleted here, after the statement that lives under it was closed.
        // Setting it to 0 keeps a second call from deleting it again.
        if (s->expr->mem_id) mal_del_id(s->expr->mem_id);
        s->expr->mem_id = 0;
    }
}

void qp_db_srch_release_all(QPS* q) {
    for (QpDbSrch* s = q->db_srchs; s; s = s->next) {
        // The memory id is emptied but stays valid, because the next open allocates its statement
        // head under it.
        close_statement(s, true);
        s->state = QDS_OPEN;
    }
}

QpDbSrch* qs_dexpr_new(QPS* q, dbs_session* session) {
    // Both records live in the query's memory, while statements use the expression's own id, which
    // can be reset without losing the records.
    auto* s = static_cast<QpDbSrch*>(mal_alloc(sizeof(QpDbSrch), MAL_BY_ID | MAL_ZERO, q->mem_id));
    auto* e = static_cast<db_expr*>(mal_alloc(sizeof(db_expr), MAL_BY_ID | MAL_ZERO, q->mem_id));
    if (!s || !e) {
        qs_set_errno(DBS_E_MEMORY);
        return nullptr;
    }
    e->owner.kind = DBS_OWNER_SELECT;
    e->owner.session = session;
    e->row_limits.array_size = static_cast<uint16_t>(q->rds_full > 0 ? q->rds_full : 0);
    e->query.node_kind = 1;
    e->dflags = QDB_DF_COMPLEX;
    e->mem_id = mal_new_id(0, 1024, nullptr, "%s", "dbs_own_malid");
    if (e->mem_id <= 0) {
        qs_set_errno(DBS_E_MEMORY);
        return nullptr;
    }
    s->expr = e;
    s->state = QDS_OPEN;
    // The record is chained after all allocations succeeded, so the list holds complete records
    // only. New ones go to the front; the block builder relies on this when it walks from the head
    // to the former head to find the expressions it has made.
    s->next = q->db_srchs;
    q->db_srchs = s;
    return s;
}

QpHints* qs_dexpr_hints(QPS* q, QpHints* block, QPS_TABLE* const* tables, int nr_expressions) {
    // A block without hints yields an empty record, so that NULL can mean an error and nothing
    // else.
    if (!block) {
        QpHints* empty = qp_hints_create(q->mem_id);
        if (!empty) qs_set_errno(DBS_E_MEMORY);
        return empty;
    }
    // The block's own record is returned here, not a copy, so a change to it shows in both.
    if (nr_expressions <= 1) return block;
    QpHints* h = qp_hints_create(q->mem_id);
    if (!h) {
        qs_set_errno(DBS_E_MEMORY);
        return nullptr;
    }
    if (block->index_hints)
        for (QpListNode* n = block->index_hints->head; n; n = n->next) {
            auto* ih = static_cast<QpIndexHint*>(n->data);
            // An index hint is taken over when its table is in this expression's NULL-ended list;
            // hints for tables of other expressions are left out.
            for (QPS_TABLE* const* t = tables; t && *t; ++t)
                if (ih->table == *t &&
                    qp_hints_add_index(h, ih->table, ih->nr_parts, ih->parts, ih->mode) != 0) {
                    qs_set_errno(DBS_E_MEMORY);
                    return nullptr;
                }
        }
    // The remaining hints name no table and go to each expression. They are copied only when
    // present, so that an absent hint does not become a set one with a default value.
    if (qp_hints_has(block, QH_BUFFER_ROWS)) qp_hints_set_buffer_rows(h, block->buffer_rows);
    if (qp_hints_has(block, QH_ARRAY_FETCH)) qp_hints_set_array_fetch(h, block->array_fetch);
    if (qp_hints_has(block, QH_ARRAY_SIZE)) qp_hints_set_array_size(h, block->array_size);
    if (qp_hints_has(block, QH_FIRST_ROWS)) qp_hints_set_first_rows(h, block->first_rows);
    if (qp_hints_has(block, QH_STRING) && block->hint_string && qp_hints_set_string(block->hint_string, h) != 0) {
        qs_set_errno(DBS_E_MEMORY);
        return nullptr;
    }
    if (qp_hints_has(block, QH_ORDERED)) qp_hints_set_ordered(h);
    if (qp_hints_has(block, QH_NO_HINTS)) qp_hints_set_no_hints(h);
    return h;
}
