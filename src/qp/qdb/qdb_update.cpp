// The database-handled UPDATE and DELETE: building the description from the
// query's top block, opening the statement through the driver's slots,
// executing it (no row changed answers 111), breaking it off and closing it.
// Every failure sets the query's error and answers -1.
#include "qp/qdb/qdb_update.h"

#include <cassert>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_timer.h"
#include "platform/mem/mem.h"
#include "qp/qp_dump.h"
#include "qp/qp_records.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_state.h"
#include "qp/sqlgen/qdb_sqlgen.h"

namespace {

// E_GENERAL stands in when a failure left no number of its own; E_READ_ONLY refuses the change
// before any transaction is started.
enum { E_READ_ONLY = 204, E_GENERAL = 304, E_NOT_FOUND = 111 };

void name(const char* text) {
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_category(DBS_LOG_DEBUG, "%s\n", text);
}

// The query's error from dbs_errno, 304 when that is 0.
int fail() {
    // Callers set dbs_errno to 0 before a driver call, otherwise a number left by earlier work
    // would be reported here as this failure.
    if (dbs_errno == 0) dbs_errno = E_GENERAL;
    qs_set_errno(dbs_errno);
    return -1;
}

// Whatever is not an update maps to delete, so is_change has to be tested before the result is
// used.
int32_t driver_kind(const QpUpdateRec* u) { return (u->ukind & QU_KIND) == QU_UPDATE ? DBS_OWNER_UPDATE : DBS_OWNER_DELETE; }
bool is_change(const QpUpdateRec* u) {
    uint32_t k = u->ukind & QU_KIND;
    return k == QU_UPDATE || k == QU_DELETE;
}
// The life states are whole values, not single bits (QU_EXECUTED 0x18 is 0x8 and 0x10 together),
// so the old one is replaced rather than or-ed over. An opened update 0x12 becomes 0x2 | 0x18 =
// 0x1a.
void set_life(QpUpdateRec* u, uint32_t state) { u->ukind = (u->ukind & QU_KIND) | state; }

// A timed slot call on the record's statement.
int timed(db_stmt_fn fn, dbs_stmt_head* st, int op) {
    // A driver without this slot counts as failed; with dbs_errno still 0 the caller's fail() then
    // reports 304.
    if (!fn) return -1;
    dbs_timing t = dbs_timed_begin(0);
    int r = fn(st);
    dbs_timed_end(t, op);
    return r;
}

}  // namespace

int update_query_handled_by_dbms(const QPS* q) { return (q->flags & QPS_DBMS_UPDATE) ? 1 : 0; }

// Turns the SET list into driver binds in two passes, one to count and one to fill. NULL means the
// query's error is already set, so build_update_db_expr just returns -1.
qdb_bind_list* make_input_binds(QPS* q) {
    name("make_input_binds");
    int n = 0;
    for (QpSetItem* s = q->query->set_list; s; s = s->next) ++n;
    auto* list = static_cast<qdb_bind_list*>(mal_alloc(sizeof(qdb_bind_list), MAL_BY_ID | MAL_ZERO, q->mem_id));
    auto* binds = static_cast<qdb_input_bind*>(
        mal_alloc(static_cast<int32_t>(sizeof(qdb_input_bind)) * (n ? n : 1), MAL_BY_ID | MAL_ZERO, q->mem_id));
    if (!list || !binds) {
        dbs_errno = DBS_E_MEMORY;
        qs_set_errno(DBS_E_MEMORY);
        return nullptr;
    }
    list->descs = binds;
    int j = 0;
    for (QpSetItem* s = q->query->set_list; s; s = s->next, ++j) {
        // Each SET value must already be a bind variable; another kind of expression is refused,
        // with 215 when dbs_errno holds nothing better.
        if (!s->expr || s->expr->kind != QP_BINDVAR || qdb_make_input_bind(&binds[j], s->expr->value.bind) != 0) {
            qs_set_errno(dbs_errno ? dbs_errno : 215);
            return nullptr;
        }
        // One statement cannot keep a multi-language column's shadow rows
        // and translation states in step with its base value.
        const QpBind* b = s->expr->value.bind;
        // A bind that carries no column reference leaves col null and skips the check below.
        const dbs_column* col = (b->bind_flags & QB_COLUMN) && b->column ? b->column->column : nullptr;
        if (col && (col->flags & (DBS_COL_MLF | DBS_COL_TRIN))) {
            qs_set_errno(DBS_E_STATE);
            qs_set_errmsg("Column %s cannot be set by the RDBMS", col->name);
            return nullptr;
        }
    }
    list->count = n;
    return list;
}

// Record and description come from the QPS memory id and start zeroed: a mem_id of 0 tells
// init_update_db_expr to create the statement's own memory id, and a null statement means none is
// open.
int build_update_db_expr(QPS* q) {
    name("build_update_db_expr");
    auto* u = static_cast<QpUpdateRec*>(mal_alloc(sizeof(QpUpdateRec), MAL_BY_ID | MAL_ZERO, q->mem_id));
    auto* d = static_cast<qdb_change_desc*>(mal_alloc(sizeof(qdb_change_desc), MAL_BY_ID | MAL_ZERO, q->mem_id));
    if (!u || !d) {
        dbs_errno = DBS_E_MEMORY;
        qs_set_errno(DBS_E_MEMORY);
        return -1;
    }
    // A query of neither kind keeps kind 0 in ukind. Opening then succeeds without a statement,
    // and the execute step fails because there is none.
    uint32_t kind = q->query->qflags & 0x38000;
    u->description = d;
    d->where = q->query->where;
    d->flags = QDB_DF_COMPLEX;
    if (kind == QQ_DELETE) {
        u->ukind = QU_DELETE;
        d->owner.kind = DBS_OWNER_DELETE;
    } else if (kind == QQ_UPDATE) {
        u->ukind = QU_UPDATE;
        d->owner.kind = DBS_OWNER_UPDATE;
        if (!(d->set_list = make_input_binds(q))) return -1;
    }
    u->ustate = QU_S_BUILT;
    set_life(u, QU_BUILT);
    // Set last, so a build that failed on its SET list leaves q->update as it was and the next
    // prepare builds again.
    q->update = u;
    return 0;
}

// Opens a statement for a record that has none, on first use or after a close. The memory id is
// created once and reset on later rounds; as it holds the old statement head, that statement must
// be closed before coming here.
int init_update_db_expr(QPS* q) {
    name("init_update_db_expr");
    QpUpdateRec* u = q->update;
    qdb_change_desc* d = u->description;
    if (is_change(u)) {
        if (!d->mem_id) {
            d->mem_id = mal_new_id(0, 1024, nullptr, "%s",
                                   (u->ukind & QU_KIND) == QU_UPDATE ? "QPS_UPDATE_STATEMENT" : "QPS_DELETE_STATEMENT");
            if (d->mem_id <= 0) {
                d->mem_id = 0;
                dbs_errno = DBS_E_MEMORY;
                qs_set_errno(DBS_E_MEMORY);
                return -1;
            }
        } else {
            mal_reset_id(d->mem_id);
        }
        // Dictionary and session are looked up on each init, so a reopened statement works with
        // the table's current dictionary.
        d->dd = q->query->first_table ? q->query->first_table->dd : (q->tables ? q->tables->dd : nullptr);
        d->owner.session = dbs_session_by_id(q->session);
    }
    if (open_update_db_expr_cursor(q) != 0) return -1;
    set_life(u, QU_OPENED);
    u->ustate = QU_S_OPENED;
    return 0;
}

// The open statement is kept for another execution; only the two state fields go back to opened.
void re_init_update_db_expr(QPS* q) {
    name("re_init_update_db_expr");
    set_life(q->update, QU_OPENED);
    q->update->ustate = QU_S_OPENED;
}

// Needs the session that init_update_db_expr put in the owner. The session is checked and its
// transaction started before the driver sees the statement.
int open_update_db_expr_cursor(QPS* q) {
    name("open_update_db_expr_cursor");
    QpUpdateRec* u = q->update;
    if (!is_change(u)) return 0;
    qdb_change_desc* d = u->description;
    dbs_session* s = d->owner.session;
    if (!s) return fail();
    if (s->flags & DBS_SES_READONLY) {
        dbs_errno = E_READ_ONLY;
        qs_set_errno(E_READ_ONLY);
        return -1;
    }
    if (!(s->flags & DBS_SES_TRANS)) {
        if (dbs_transaction_action(s, D_START_TRANS) != 0) return fail();
        // Flagged only once the start succeeded, so a failed start is tried again by the next
        // open.
        s->flags |= DBS_SES_TRANS;
    }
    auto* st = static_cast<dbs_stmt_head*>(mal_alloc(sizeof(dbs_stmt_head), MAL_BY_ID | MAL_ZERO, d->mem_id));
    if (!st) {
        dbs_errno = DBS_E_MEMORY;
        qs_set_errno(DBS_E_MEMORY);
        return -1;
    }
    st->kind = driver_kind(u);
    st->session = s;
    st->owner = &d->owner;
    if (!dbs_desc.slots.db_stmt_open) return fail();
    dbs_errno = 0;
    dbs_timing t = dbs_timed_begin(0);
    int r = dbs_desc.slots.db_stmt_open(driver_kind(u), &d->owner, st);
    dbs_timed_end(t, DBS_OP_OPEN);
    if (r < 0) return fail();
    // Stored only after the driver accepted it. After a failed open the field stays null, so no
    // close is tried and the next prepare goes through init again.
    u->statement = st;
    return 0;
}

int exec_update_db_expr_cursor(QPS* q) {
    name("exec_update_db_expr_cursor");
    QpUpdateRec* u = q->update;
    int32_t count = 0;
    dbs_errno = 0;
    // A missing statement fails here with 304, since dbs_errno was just cleared.
    if (!u->statement || dbs_stmt_execute(u->statement, 0, &count) != 0) return fail();
    // Zero rows is an error for the query, but the statement stays open and in state opened, ready
    // for the next prepare.
    if (count == 0) {
        qs_set_errno(E_NOT_FOUND);
        qs_set_errmsg("No record found");
        return -1;
    }
    set_life(u, QU_EXECUTED);
    u->ustate = QU_S_EXECUTED;
    return 0;
}

// Breaking off does not end the statement: the pointer stays, so it can be executed again and
// still has to be closed.
int break_update_db_expr_cursor(QPS* q) {
    name("break_update_db_expr_cursor");
    QpUpdateRec* u = q->update;
    dbs_errno = 0;
    if (timed(dbs_desc.slots.db_stmt_break, u->statement, DBS_OP_BREAK) < 0) return fail();
    set_life(u, QU_BROKEN);
    return 0;
}

int close_update_db_expr_cursor(QPS* q) {
    name("close_update_db_expr_cursor");
    QpUpdateRec* u = q->update;
    dbs_errno = 0;
    if (timed(dbs_desc.slots.db_stmt_close, u->statement, DBS_OP_CLOSE) < 0) return fail();
    set_life(u, QU_CLOSED);
    // Cleared only on success; after a failed close the record still counts as having an open
    // statement.
    u->statement = nullptr;
    return 0;
}

int close_update_db_expr(QPS* q) {
    name("close_update_db_expr");
    return q->update->statement ? close_update_db_expr_cursor(q) : 0;
}

// Chooses between three ways: no statement yet means build if needed and init, a physically
// changed table means close and init, and otherwise the open statement is reused.
int prepare_update_db_expr_for_exec(QPS* q) {
    name("prepare_update_db_expr_for_exec");
    if (!q->update || !q->update->statement) {
        if (!q->update && build_update_db_expr(q) != 0) return -1;
        return init_update_db_expr(q);
    }
    bool changed = false;
    for (int i = 0; i < q->nr_tables; ++i)
        if (q->tables[i].tflags & QT_PHYS_CHANGED) changed = true;
    if (changed) {
        qp_trace(0, "Free old db_expr and build new\n");
        // The close must come first, because init resets the memory id in which the statement head
        // lives.
        if (close_update_db_expr(q) != 0) return -1;
        return init_update_db_expr(q);
    }
    re_init_update_db_expr(q);
    return 0;
}

// The entry point for running the change: prepare leaves an open statement, then it is executed.
// Calling it again on the same QPS reuses record and statement where prepare allows it.
int driver_handle_update_query(QPS* q) {
    assert(q && q->query);
    name("driver_handle_update_query");
    if (prepare_update_db_expr_for_exec(q) != 0) return -1;
    if (qp_tracing(4)) {
        qp_trace(0, "Update query:\n");
        qp_dump_query(0, q->query);
    }
    return exec_update_db_expr_cursor(q);
}

int break_update_query(QPS* q) {
    name("break_update_query");
    if (!q->update || !q->update->statement) return 0;
    return break_update_db_expr_cursor(q);
}

// Closes the statement before deleting the memory id that holds its head. If the close fails, the
// memory id is kept, so a later call can try again.
int close_update_query(QPS* q) {
    name("close_update_query");
    QpUpdateRec* u = q->update;
    if (!u) return 0;
    qp_trace(0, "close_update_db_expr\n");
    if (u->statement && close_update_db_expr_cursor(q) != 0) return -1;
    if (is_change(u) && u->description->mem_id) {
        mal_del_id(u->description->mem_id);
        // Back to 0 so that a second close does not delete the id twice and a later init creates a
        // new one.
        u->description->mem_id = 0;
    }
    return 0;
}
