// The query processor's start, query handles, and the steps of fetch,
// break and close; the fetch past its dictionaries is qs_fetch.cpp, the
// execute request qs_exec.cpp.
#include <cstring>
#include <utility>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/session/dbs_handle.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "qp/qp_func.h"
#include "qp/qp_oper.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_fetch.h"
#include "qp/qs_state.h"
#include "qp/qs_steps.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qdb/qdb_update.h"
#include "rds/rds.h"

namespace {

// Moves a query through its states. A QPS is created in a memory id of its own and registered
// under a handle; a fetch takes it from NEW, by way of DD_MISSING when dictionaries lack, to
// PREPARE and on to the fetch steps. A break leaves it BROKEN, ready to restart, and a close
// breaks it first and then gives up searches, handle and memory in that order. The functions share
// qps_current, which creation and lookup set and freeing clears.
void trace_line(void) {
    if (qp_trace_mask >= 1) qp_trace(0, "Server Tracing on: TT_SQL_TRACE = %#o\n", static_cast<unsigned>(qp_trace_mask));
}

bool is_change(const QPS* q) { return (q->query->qflags & (QQ_DELETE | QQ_UPDATE)) != 0; }

// The name field is 8 bytes with no room for a terminator, so the caller's buffer needs 9.
void table_name(const QPS_TABLE* t, char out[9]) {
    memcpy(out, t->name, 8);
    out[8] = 0;
}

// Two binds are equal only if type and length match as well as kind and value: a long 5 bound to a
// 2-byte column does not match a long 5 bound to a 4-byte one. A column's shape wins over the
// constant's own. Doubles must also agree in digits and rounding, and other kinds never match.
bool same_bind(const QpBind* a, const QpBind* b) {
    auto shape = [](const QpBind* x, int* type, int* len) {
        if ((x->bind_flags & QB_COLUMN) && x->column && x->column->column) {
            *type = x->column->column->type, *len = x->column->column->size;
        } else if (x->bind_flags & QB_CONSTANT) {
            *type = x->rds_type, *len = x->length;
        } else {
            *type = 0, *len = 0;
        }
    };
    int ta, la, tb, lb;
    shape(a, &ta, &la);
    shape(b, &tb, &lb);
    if (ta != tb || la != lb || !a->value || !b->value || a->value->kind != b->value->kind) return false;
    switch (a->value->kind) {
    case QP_STRING: return a->value->value.s && b->value->value.s && strcmp(a->value->value.s, b->value->value.s) == 0;
    case QP_LONG: return a->value->value.l == b->value->value.l;
    case QP_DOUBLE: {
        const QpDoubleValue* x = a->value->value.d;
        const QpDoubleValue* y = b->value->value.d;
        return x && y && x->value == y->value && x->digits == y->digits && x->rounding == y->rounding;
    }
    default: return false;
    }
}

}  // namespace

void qp_server_init(void) {
    qp_trace_mask = dbs_res.tt_sql_trace >= 1 ? dbs_res.tt_sql_trace : 0;
    trace_line();
    // Entry 1 with id 0 means the table is not yet filled, so a repeated start does not build it
    // again.
    if (qp_oper_table[1].id == 0) qp_init_oper_table();
    rds_remove_stale_files();
}

int qp_reset_trace(void) {
    qp_trace_mask = dbs_res.tt_sql_trace;
    trace_line();
    return 0;
}

QPS* qs_find_query(int32_t handle, int32_t session) {
    auto* q = static_cast<QPS*>(dbs_handle_get(DBS_H_QUERY, handle));
    // The magic is zeroed when a QPS is freed, and the session test keeps one session from
    // reaching another's query by its number.
    if (!q || q->magic != QPS_MAGIC || q->session != session) return nullptr;
    return q;
}

// A new QPS in its own memory id, not registered.
QPS* qs_new_qps(int32_t session) {
    int32_t id = mal_new_named_id("get_qps_top", 1024);
    if (id <= 0) return nullptr;
    // Both records come zero-filled from the same id, so one mal_del_id undoes a half-finished
    // creation, and handle 0 marks the QPS as unregistered until get_qps_top stores a number.
    auto* q = static_cast<QPS*>(mal_alloc(sizeof(QPS), MAL_BY_ID | MAL_ZERO, id));
    auto* top = static_cast<QPS_QUERY*>(mal_alloc(sizeof(QPS_QUERY), MAL_BY_ID | MAL_ZERO, id));
    if (!q || !top) {
        mal_del_id(id);
        return nullptr;
    }
    q->mem_id = id;
    q->query = q->queries = top;
    q->session = session;
    q->magic = QPS_MAGIC;
    q->status = QPS_STATUS_NEW;
    q->flags = QPS_DB_EXPR | QPS_FIX_SETS;
    return q;
}

// Frees a QPS that holds no open statement.
void qs_free_qps(QPS* q) {
    // Cleared first, so that the current query never points into memory released below. The QPS
    // itself lives in its memory id, which is why that id is deleted last, after the lists have
    // been walked.
    if (qps_current == q) qps_current = nullptr;
    for (QPS_QUERY* b = q->queries; b; b = b->next) qp_hints_free(b->hints);
    for (int i = 0; i < q->nr_tables; ++i) qp_list_free(q->tables[i].ref_exprs);
    qp_list_free(q->text_binds);
    qp_list_free(q->long_binds);
    qp_list_free(q->double_binds);
    // Pages and overflow files of the query's result sets go back first.
    rds_close_list(q->rds_list);
    q->rds_list = nullptr;
    q->magic = 0;
    mal_del_id(q->mem_id);
}

QPS* get_qps_top(int32_t* handle, int32_t session) {
    // Reset before the lookup, so a failure leaves no current query. The caller's handle is
    // written only after registration has succeeded.
    qps_current = nullptr;
    if (*handle != 0) {
        QPS* q = qs_find_query(*handle, session);
        qps_current = q;
        return q;
    }
    QPS* q = qs_new_qps(session);
    if (!q) return nullptr;
    int32_t id = dbs_handle_add(DBS_H_QUERY, q);
    if (id == 0) {
        mal_del_id(q->mem_id);
        return nullptr;
    }
    q->handle = id;
    *handle = id;
    qps_current = q;
    return q;
}

int qs_resolve_dds(QPS* q) {
    for (int i = 0; i < q->nr_tables; ++i) {
        QPS_TABLE* t = &q->tables[i];
        // Tables resolved earlier are skipped. The missing flag is cleared only after the loop has
        // passed every table.
        if (t->dd) continue;
        char name[9];
        table_name(t, name);
        t->dd = dbs_dd_get(name, q->compnr);
        if (!t->dd) {
            log_mesg("qs_parse", 2913, "alias", 0, "DD for '%s%03d' not found\n", name, q->compnr);
            return -1;
        }
        for (QpColRef* r = t->colrefs; r; r = r->next) {
            // References without a name, with a name starting with _compnr, or with usage 0x10 are
            // not looked up and keep their column as it is.
            if (!r->name || !r->name[0] || strncmp(r->name, "_compnr", 8) == 0 || r->usage == 0x10) continue;
            r->column = dbs_dd_find_column(t->dd, r->name);
            if (!r->column) {
                qp_trace(0, "Column '%s' not found for table '%s'\n", r->name, name);
                return -1;
            }
        }
    }
    q->flags &= static_cast<uint16_t>(~QPS_DD_MISSING);
    return 0;
}

// Makes equal constants use one bind, that of the earliest match. With the values 5, 7, 5 of one
// shape, the third operand takes the first one's bind and the second keeps its own. Only the
// pointer changes; the replaced bind is not freed here.
void qs_share_const_binds(QpList* list) {
    if (!list || !list->head || !list->head->next) return;
    for (QpListNode* n = list->head->next; n; n = n->next) {
        auto* op = static_cast<QPoperand*>(n->data);
        for (QpListNode* m = list->head; m != n; m = m->next) {
            auto* earlier = static_cast<QPoperand*>(m->data);
            if (earlier->value.bind != op->value.bind && same_bind(earlier->value.bind, op->value.bind)) {
                op->value.bind = earlier->value.bind;
                break;
            }
        }
    }
}

// The steps a fetch and an execute share: 1 to 3. False when the request stops.
bool resolve_steps(QPS* q) {
    // FAILED is final for fetch and execute: each later attempt reports 304 again.
    if (q->status == QPS_STATUS_FAILED) {
        qs_set_errno(304);
        return false;
    }
    if (q->status == QPS_STATUS_NEW) {
        // The first request stops here so that the reply can list the missing dictionaries. The
        // next one finds status DD_MISSING and resolves them below.
        if (q->flags & QPS_DD_MISSING) {
            q->status = QPS_STATUS_DD_MISSING;
            return false;
        }
        q->status = QPS_STATUS_PREPARE;
    }
    if (q->status == QPS_STATUS_DD_MISSING) {
        if (qs_resolve_dds(q) != 0) {
            dbs_errno = DBS_E_BAD_DD;
            qs_set_errno(DBS_E_BAD_DD);
            q->status = QPS_STATUS_FAILED;
            return false;
        }
        q->status = QPS_STATUS_PREPARE;
    }
    return true;
}

static void prepare_binds(QPS* q) {
    QpHints* h = q->query->hints;
    // The hint sets the row count at which qs_output_full reports a full batch: with buffer_rows
    // 100, at 100 rows.
    if (qp_hints_has(h, QH_BUFFER_ROWS)) q->rds_full = h->buffer_rows;
    qs_share_const_binds(q->long_binds);
    qs_share_const_binds(q->text_binds);
    qs_share_const_binds(q->double_binds);
}

void qs_fetch(QPS* q) {
    if (!resolve_steps(q)) return;
    const bool again = q->status == QPS_STATUS_READY || q->status == QPS_STATUS_BROKEN;
    // Runs before the fetch steps. A finished or broken query repeats it only while it has no
    // output RDS.
    if (q->status == QPS_STATUS_PREPARE || (again && !q->out_rds)) prepare_binds(q);
    qs_fetch_steps(q);
}

void qs_break_query(QPS* q) {
    switch (q->status) {
    // These states have nothing to undo and stay as they are, so a caller cannot assume BROKEN
    // after a break.
    case QPS_STATUS_NEW: case QPS_STATUS_DD_MISSING: case QPS_STATUS_PREPARE: case QPS_STATUS_FAILED: return;
    default: break;
    }
    if (is_change(q)) {
        if (!(q->flags & QPS_DBMS_UPDATE)) {
            dbs_internal_error("qs_parse", 2753, DBS_ILLEGAL, 1, DBS_ARG_TEXT,
                               "Update queries handled by driver are not supported");
            q->status = QPS_STATUS_FAILED;
            return;
        }
        q->status = break_update_query(q) == 0 ? QPS_STATUS_BROKEN : QPS_STATUS_FAILED;
        return;
    }
    // The result sets are emptied, not closed, so they remain in the query's list for the restart.
    if (q->status == QPS_STATUS_EXECUTE || q->status == QPS_STATUS_EVAL || q->status == QPS_STATUS_READY)
        rds_clear_list(q->rds_list);
    qs_restart_views(q);
    for (QPS_QUERY* b = q->queries; b; b = b->next)
        if (b->qflags & 0x80) b->qflags &= ~0x200u;
    q->status = QPS_STATUS_BROKEN;
}

namespace {

void release_statements(int32_t, void* record, void* session) {
    auto* q = static_cast<QPS*>(record);
    // The walk visits the queries of all sessions, so others are passed over here.
    if (q->magic != QPS_MAGIC || q->session != *static_cast<int32_t*>(session)) return;
    // The query being released is current only for the duration of these calls; afterwards the
    // previous one is put back.
    QPS* saved = qps_current;
    qps_current = q;
    if (q->status != QPS_STATUS_BROKEN) qs_break_query(q);
    if (is_change(q) && q->update && close_update_db_expr(q) != 0) q->status = QPS_STATUS_FAILED;
    qs_close_view_searches(q);
    qp_db_srch_release_all(q);
    qps_current = saved;
}

}  // namespace

void qs_end_session_queries(int32_t session) { dbs_handle_each(DBS_H_QUERY, release_statements, &session); }

void qs_close_all_queries(void) {
    // Handles are gathered first because qs_close_query removes them, which would change the table
    // while it is being walked.
    std::vector<std::pair<int32_t, QPS*>> all;
    dbs_handle_each(
        DBS_H_QUERY,
        [](int32_t id, void* record, void* arg) {
            static_cast<std::vector<std::pair<int32_t, QPS*>>*>(arg)->push_back({id, static_cast<QPS*>(record)});
        },
        &all);
    for (const auto& e : all) qs_close_query(e.second, e.first);
}

// After this call q is invalid, even if closing the update failed. Handle 0 skips the removal, as
// for a QPS that was not registered.
void qs_close_query(QPS* q, int32_t handle) {
    if (!q || q->magic != QPS_MAGIC) return;
    if (q->status != QPS_STATUS_BROKEN) qs_break_query(q);
    if (is_change(q)) {
        if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("update_query_handled_by_dbms\n");
        // The database never ran it: its memory and handle go all the same.
        if (!(q->flags & QPS_DBMS_UPDATE))
            dbs_internal_error("qs_parse", 2850, DBS_ILLEGAL, 1, DBS_ARG_TEXT,
                               "Update queries handled by driver are not supported");
        else if (close_update_query(q) != 0)
            q->status = QPS_STATUS_FAILED;
    }
    qs_close_view_searches(q);
    qp_db_srch_close_all(q);
    // The handle goes before the memory, so no lookup can return a freed QPS.
    if (handle) dbs_handle_remove(handle);
    qs_free_qps(q);
}
