// Opening, closing, ending and discarding sessions (requests 2 and 3).
#include <cstring>

#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/handover/dbs_handover.h"
#include "dbs/session/dbs_session.h"
#include "dbs/update/dbs_update.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/trace/dbs_trace.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/text/snprintf.h"

namespace {

// Unlinks s from a list through the link chosen by next_of: 0, or -1.
int unlink_from(dbs_session** head, dbs_session* s, dbs_session** (*next_of)(dbs_session*)) {
    for (dbs_session** p = head; *p; p = next_of(*p)) {
        if (*p != s) continue;
        *p = *next_of(s);
        *next_of(s) = nullptr;
        return 0;
    }
    return -1;
}
dbs_session** next_open(dbs_session* s) { return &s->next; }
dbs_session** next_free(dbs_session* s) { return &s->next_free; }

// Does not unlink: the record must already be off the session lists. An id of 0 is skipped, since
// new_record also comes here with a record that did not get its ids.
void destroy_record(dbs_session* s) {
    dbs_commit_list_clear(s);
    if (s->session_id) dbs_session_id_remove(s->session_id);
    if (s->mem_id) mal_del_id(s->mem_id);
    mal_free(s);
}

// The record comes back on no list and with no flags set, so the caller still has to open it, log
// it on and link it.
dbs_session* new_record(const char* name) {
    dbs_session* s = static_cast<dbs_session*>(mal_alloc(sizeof(dbs_session), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!s) {
        dbs_errno = DBS_E_MEMORY;
        return nullptr;
    }
    memset(s, 0, sizeof *s);
    s->server = &dbs_desc;
    s->mem_id = mal_new_id(0, 4096, nullptr, "dbs_session:%s", name);
    s->session_id = dbs_session_id_add(s);
    if (!s->session_id || s->mem_id <= 0) {
        if (!s->session_id) log_mesg(__FILE__, __LINE__, "Session ID", 0, "Couldn't get id for session %p.",
                                     static_cast<void*>(s));
        destroy_record(s);
        // Set after the cleanup, so the caller gets this code whatever the cleanup did to
        // dbs_errno.
        dbs_errno = DBS_E_MEMORY;
        return nullptr;
    }
    return s;
}

}  // namespace

dbs_session* dbs_session_lookup(int32_t id) {
    dbs_session* s = dbs_session_by_id(id);
    if (!s) {
        log_mesg(__FILE__, __LINE__, "Invalid session id", 0, "Invalid session id %d received.", id);
        dbs_errno = DBS_E_NO_SERVER;
    }
    return s;
}

// A record from the free list is preferred; it brings its session id, its tables and its logon
// from the earlier use. Until the record is linked into dbs_desc.sessions a failure destroys it.
// After that a -1 leaves it open and listed, with its id in msg, so a close request can still find
// it.
int dbs_exec_open_session(dbs_msg* msg) {
    dbs_session* s = dbs_desc.free_sessions;
    if (s) {
        dbs_desc.free_sessions = s->next_free;
        s->next_free = nullptr;
    } else if (!(s = new_record(msg->session_name))) {
        return -1;
    }
    al_snprintf(s->name, sizeof s->name, "%.15s", msg->session_name);
    if (dbs_trace_session_on()) dbs_trace_open_session(s->session_id);
    if (dbms_open_session(s) < 0) {
        destroy_record(s);
        return -1;
    }
    s->flags |= DBS_SES_OPEN;
    // dbs_end_session clears DBS_SES_OPEN but leaves DBS_SES_LOGGED_ON, so a reused record is
    // opened again without a second logon.
    if (!(s->flags & DBS_SES_LOGGED_ON)) {
        if (dbms_logon_session(s) < 0) {
            destroy_record(s);
            return -1;
        }
        s->flags |= DBS_SES_LOGGED_ON;
    }
    s->next = dbs_desc.sessions;
    dbs_desc.sessions = s;
    msg->session_id = s->session_id;
    if (dbms_set_session_attr(s) < 0) return -1;
    // A failure here does not fail the open: it is logged and dbs_errno is cleared, so the session
    // does not start with an old error.
    if (dbms_create_single_row_table(s) < 0) {
        log_mesg(__FILE__, __LINE__, "Single row table", 0, "create_single_row_table failed (dbs_errno %d)", dbs_errno);
        dbs_errno = 0;
    }
    if (!dbs_server.compnr_spec) {
        dbs_errno = 519;
        return -1;
    }
    return 0;
}

// The order matters: the abort, then the statements, then the driver's session, and the change of
// list last. A -1 from the abort or from the driver's close leaves the record on the open list
// with DBS_SES_OPEN as it was.
int dbs_end_session(dbs_session* s) {
    // A read-only transaction is caught too, because D_READONLY sets 0x1c and that includes
    // DBS_SES_TRANS (0x4).
    if ((s->flags & DBS_SES_LOGGED_ON) && (s->flags & (DBS_SES_TRANS | DBS_SES_TABLE_LOCK))) {
        if (dbs_transaction_action(s, D_ABORT) != 0) return -1;
        s->flags &= ~DBS_SES_TRANS_BITS;
    }
    // An update kept for missing dictionaries ends with the session: a
    // later open that takes this record starts without it.
    dbs_update_forget_waiting(s);
    // The cached internal queries and the row actions' statements are of
    // the session's connection: they go before it closes (a later open
    // makes a new one). Held inserts went with the abort.
    for (dbs_session_table* t = s->tables; t; t = t->next) {
        if (dbs_table_end_queries) dbs_table_end_queries(t);
        if (t->shadow) dbs_drop_table_statements(t->shadow);
        dbs_drop_table_statements(t);
    }
    // So are the statements of the session's query requests.
    if (dbs_session_end_queries) dbs_session_end_queries(s->session_id);
    if (s->flags & DBS_SES_OPEN) {
        if (dbs_session_end_sql) dbs_session_end_sql();
        if (dbms_close_session(s) < 0) return -1;
    }
    s->flags &= ~DBS_SES_OPEN;
    dbs_commit_list_clear(s);
    if (unlink_from(&dbs_desc.sessions, s, next_open) != 0) return -1;
    s->next_free = dbs_desc.free_sessions;
    dbs_desc.free_sessions = s;
    return 0;
}

// Needs a record that dbs_end_session has already put on the free list; the unlink near the end
// fails for one that is not there.
int close_session(dbs_session* s) {
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nIn close_session ");
    // The session's end closed its queries and statements already (before
    // its connection); whatever a record still holds goes now.
    for (dbs_session_table* t = s->tables; t; t = t->next)
        if (dbs_table_end_queries) dbs_table_end_queries(t);
    for (dbs_session_table* t = s->tables; t;) {
        dbs_session_table* next = t->next;
        if (t->shadow && t->shadow->stmts) {
            if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nBefore closing shadow table statements");
            dbs_drop_table_statements(t->shadow);
        }
        if (t->stmts) {
            if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nBefore closing table statements");
            dbs_drop_table_statements(t);
        }
        // The loop counts on detach_cursor to take the cursor off t->active. The free list is
        // walked afterwards, so a cursor that moves there in the detach is freed as well.
        while (t->active) {
            if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nBefore detach_cursor: %d", t->active->cursor_id);
            if (detach_cursor(t->active) != 0) return -1;
        }
        for (dbs_cursor* c = t->free_cursors; c;) {
            dbs_cursor* cn = c->next;
            if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nBefore close_cursor %d. (status: 0%o)", c->cursor_id, c->flags);
            // The driver is asked to close a cursor only when one of the two row bits is set (mask
            // 0x9): flags 0x4 skip the call, flags 0xc make it.
            if ((c->flags & (DBS_CUR_ROW_FAILED | DBS_CUR_ROW_READY)) && dbms_close_cursor(c) < 0) return -1;
            // The id goes before the memory, so a lookup cannot hand out a freed cursor.
            dbs_handle_remove(c->cursor_id);
            if (c->row) mal_free(c->row);
            mal_free(c);
            c = cn;
        }
        // Done while the record and its shadow still exist, since the dictionary's list holds
        // both.
        dbs_session_table_unlink(t);
        dbs_update_table_release(t);
        if (t->shadow) mal_free(t->shadow);
        mal_free(t);
        t = next;
    }
    // The record still goes to the driver for the logoff, so it must not point at the tables and
    // cursors just freed.
    s->tables = nullptr;
    s->delayed_detach = nullptr;
    s->touched = nullptr;
    if (dbms_logoff_session(s) < 0) return -1;
    if (unlink_from(&dbs_desc.free_sessions, s, next_free) != 0) return -1;
    destroy_record(s);
    return 0;
}

// The session is ended in every mode. Mode 2 also discards the record, while another mode leaves
// it on the free list for the next open.
int dbs_exec_close_session(dbs_msg* msg) {
    dbs_session* s = dbs_session_lookup(msg->session_id);
    if (!s) return -1;
    if (dbs_trace_session_on()) dbs_trace_close_session(s->session_id);
    if (dbs_end_session(s) != 0) return -1;
    if ((s->flags & DBS_SES_LOGGED_ON) && msg->mode == 2 && close_session(s) != 0) return -1;
    return 0;
}
