// The transaction (5), session-command (6) and driver-command (7) requests,
// the transaction check and c_check_command.
#include <cstdio>
#include <cstring>

#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/session/dbs_commands.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/trace/dbs_trace.h"
#include "dbs/update/dbs_update.h"
#include "platform/log/log.h"

namespace {

// Runs transaction, naming and driver commands for a session given by its id. A transaction
// command has its code in the low byte and option bits above it, and the session's DBS_SES_* flags
// decide whether a commit or abort reaches the driver at all. One that does goes on to
// end_transaction, which resets the flags and cursors. c_check_command and dbs_ensure_transaction
// finish or start a transaction on the same flags without a request message.
enum : int32_t { D_CHECK = 0x8000 };
enum { DBS_TRANS_ERR_NOWORK = 213 };

// Swaps the low byte and keeps the option bits: command 0x8007 with code 1 gives 0x8001.
int32_t with_code(int32_t command, int32_t code) { return (command & ~0xff) | code; }

// After a commit or an abort: the values back, the transaction bits off,
// delayed detaches done, read_eq cursors detached, no cursor in the
// transaction any more.
void end_transaction(dbs_session* s, dbs_msg* msg) {
    memcpy(msg->trans_values, s->trans_values, sizeof s->trans_values);
    s->flags &= ~DBS_SES_TRANS_BITS;
    // The cursor leaves the delayed list and loses both bits before detach_cursor runs, so the
    // detach meets a cursor that the transaction no longer holds.
    while (dbs_cursor* c = s->delayed_detach) {
        s->delayed_detach = c->next_delayed;
        c->next_delayed = nullptr;
        c->flags &= ~DBS_CUR_DELAYED;
        c->flags &= ~DBS_CUR_IN_TRANS;
        detach_cursor(c);
    }
    for (dbs_session_table* t = s->tables; t; t = t->next) {
        if (t->read_eq) {
            dbs_cursor* c = t->read_eq;
            t->read_eq = nullptr;
            c->flags &= ~DBS_CUR_IN_TRANS;
            detach_cursor(c);
        }
        for (dbs_cursor* c = t->active; c; c = c->next) c->flags &= ~DBS_CUR_IN_TRANS;
        for (dbs_cursor* c = t->free_cursors; c; c = c->next) c->flags &= ~DBS_CUR_IN_TRANS;
    }
}

}  // namespace

// Without a started transaction nothing is sent and the result is 0. Otherwise the bits go off
// even when the driver fails. The cursor cleanup of end_transaction is not done here.
int c_check_command(dbs_session* s, int32_t code) {
    const int32_t flags = c_transaction_command_flags(code);
    if (!(s->flags & (DBS_SES_TRANS | DBS_SES_TABLE_LOCK))) return 0;
    int r = dbs_transaction_action(s, code | flags);
    s->flags &= ~DBS_SES_TRANS_BITS;
    return r;
}

dbs_session* dbs_session_checked(int32_t id) {
    dbs_session* s = dbs_session_by_id(id);
    if (!s) {
        log_mesg(__FILE__, __LINE__, "Illegal session id", 0, "Illegal session id %d mapped to %p.", id,
                 static_cast<void*>(s));
        dbs_errno = DBS_E_NO_SERVER;
    }
    return s;
}

int dbs_ensure_transaction(int32_t session_id) {
    dbs_session* s = dbs_session_checked(session_id);
    return s ? dbs_check_transaction(s) : -1;
}

int dbs_exec_transaction(dbs_msg* msg) {
    dbs_errno = 0;
    dbs_session* s = dbs_session_lookup(msg->session_id);
    if (!s) return -1;
    const int32_t code = msg->command & 0xff;
    // With D_CHECK the request first asks that no transaction be started. For D_NOTACTIVE the
    // answer comes from the flags alone: 0x14 gives DBS_E_TRANS_ON, 0x4 gives 213, and neither bit
    // gives 0.
    if (msg->command & D_CHECK) {
        if (code == D_NOTACTIVE) {
            if (s->flags & DBS_SES_WORK) return dbs_errno = DBS_E_TRANS_ON, -1;
            if (s->flags & DBS_SES_TRANS) return dbs_errno = DBS_TRANS_ERR_NOWORK, -1;
            return 0;
        }
        if (s->flags & DBS_SES_TRANS) return dbs_errno = DBS_E_TRANS_ON, -1;
    }
    int r = 0;
    switch (code) {
    case D_ABORT:
        // Done before the test below, so a waiting update is dropped even when no transaction is
        // started.
        dbs_update_forget_waiting(s);
        [[fallthrough]];
    case D_COMMIT:
        if (!(s->flags & (DBS_SES_TRANS | DBS_SES_TABLE_LOCK))) return 0;
        memcpy(s->trans_values, msg->trans_values, sizeof s->trans_values);
        r = dbs_transaction_action(s, msg->command);
        // Runs whatever r is: after a failed commit, too, the session counts as having no
        // transaction.
        end_transaction(s, msg);
        return r;
    case D_READONLY:
        r = dbs_transaction_action(s, msg->command);
        // 0x1c is DBS_SES_TRANS, DBS_SES_READONLY and DBS_SES_WORK together, so a later
        // D_NOTACTIVE check answers DBS_E_TRANS_ON.
        s->flags |= 0x1c;
        return r;
    // Goes to the driver under the commit code but skips end_transaction, so the transaction bits
    // stay set and no delayed detach is done here.
    case D_AUDIT_COMMIT_TABLE_ACTION:
        memcpy(s->trans_values, msg->trans_values, sizeof s->trans_values);
        r = dbs_transaction_action(s, with_code(msg->command, D_COMMIT));
        memcpy(msg->trans_values, s->trans_values, sizeof s->trans_values);
        return r;
    case D_AUDIT_ABORT_TABLE_ACTION:
        return dbs_transaction_action(s, with_code(msg->command, D_ABORT));
    case D_PREPARE:
    case D_NOTACTIVE:
    case D_START_TRANS:
        return dbs_transaction_action(s, msg->command);
    default:
        dbs_errno = DBS_E_ILLEGAL_ARG;
        return -1;
    }
}

int dbs_exec_session(dbs_msg* msg) {
    dbs_session* s = dbs_session_lookup(msg->session_id);
    if (!s) return -1;
    if (msg->com_code != 2) {
        log_mesg(__FILE__, __LINE__, "Illegal com_code", 0, "Illegal com_code %d for exec_session id %d.",
                 msg->com_code, msg->session_id);
        return -1;
    }
    // name has 16 bytes: a length of 20 becomes 15, and the closing zero lands in name[15].
    if (msg->length > 15) msg->length = 15;
    memcpy(s->name, msg->data, msg->length);
    s->name[msg->length] = 0;
    if (dbs_trace_session_on()) dbs_trace_exec_session(s->session_id);
    return dbms_set_session_attr(s) < 0 ? -1 : 0;
}

int dbs_exec_driver_command_msg(dbs_msg* msg) {
    return dbs_exec_driver_command(msg->session_id, &msg->data, &msg->length) < 0 ? -1 : 0;
}
