// Table commands: request 4 (dbs_exec_table), dbs_table_action with the
// creation of the server's hidden indexes, and dbs_check_table_action, the
// check-and-dispatch of one command on a cursor.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/role/dbs_role.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/rows/dbs_rows_int.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "platform/log/log.h"

// Table commands such as create, drop, lock and index creation run here from request to driver.
// dbs_exec_table gets a cursor through dbs_rows_attach and hands the command to dbs_table_action,
// which either turns a hidden-index request into one command per matching index or passes it on
// unchanged. dbs_check_table_action then checks permission and session state, prepares the
// cursor's row, starts a transaction where the command calls for one, and executes. A failure
// travels as a nonzero return with its reason in dbs_errno. The low byte of a command is the
// operation, and the DBS_CMD_ bits above it are modifiers.
int dbs_rows_attach(dbs_msg* msg, int32_t kind, int32_t* cursor_id, const char* where) {
    if (dbs_attach_cursor(msg->session_id, cursor_id, msg->table, msg->compnr, kind) == 0) return 0;
    if (dbs_errno == DBS_E_NO_DD) {
        dbs_msg_add_missing(msg, msg->table, msg->compnr);
        return -1;
    }
    if (dbs_errno == DBS_E_NO_TABLE) return -1;
    log_mesg(__FILE__, __LINE__, "Attach cursor", 0, "Attach cursor for %s%03d failed s_id %d (e=%d)", msg->table,
             int(msg->compnr), int(msg->session_id), int(dbs_errno));
    // Without a code here dbs_exec_XXX would report the general DBS_E_STATE; 509 tells the client
    // that the cursor was at fault.
    if (dbs_errno == 0) {
        log_mesg(__FILE__, __LINE__, where, 0, "E_ZDB_BAD_CURSOR set on %s%03d", msg->table, int(msg->compnr));
        dbs_errno = 509;
    }
    return -1;
}

int dbs_exec_table(dbs_msg* msg) {
    dbs_errno = 0;
    msg->n_missing = 0;
    dbs_session* s = dbs_session_checked(msg->session_id);
    if (!s) return -1;
    int32_t code = msg->command & 0xff;
    int32_t kind;
    if (code == T_CRTBL) {
        kind = 3;
    } else if (code == T_LOCK) {
        cleanup_pending_dd();
        // Argument 1 is the unlock form of T_LOCK, as dbs_check_table_action reads it; it attaches
        // with the same kind as a create.
        kind = msg->argument == 1 ? 3 : 1;
    } else {
        if (dbs_msg_pending(msg)) return -1;
        kind = (msg->command & DBS_CMD_IN_TRANS) ? 2 : 1;
    }
    int32_t cursor_id = 0;
    if (dbs_rows_attach(msg, kind, &cursor_id, "dbs_exec_table") < 0) return -1;
    s->table_value = msg->session_value;
    // The command works on a copy, because it may change the argument in place. The message takes
    // the new value only on success.
    int32_t argument = msg->argument;
    if (dbs_table_action(&argument, cursor_id, msg->command) != 0) return -1;
    msg->argument = argument;
    // The command marked the cursor as used in the transaction: it stays
    // attached until the transaction ends (a detach now only delays it),
    // so the session does not gather one cursor per request.
    return dbs_detach_cursor(cursor_id);
}

int dbs_table_action(int32_t* argument, int32_t cursor_id, int32_t command) {
    dbs_errno = 0;
    dbs_cursor* cursor = dbs_cursor_by_id(cursor_id);
    if (!cursor) {
        log_mesg(__FILE__, __LINE__, "Illegal cursor id", 0, "Illegal cursor id %d to ptr %p.", int(cursor_id),
                 static_cast<void*>(cursor));
        return -1;
    }
    if ((command & 0xff) != T_CRIDX || *argument != CRT_HIDDEN_INDEXES)
        return dbs_check_table_action(cursor, command, argument);
    // One command per qualifying index. A failure does not stop the loop: if the second of three
    // fails, the third is still tried and the second's code is returned. The caller's argument
    // keeps the value CRT_HIDDEN_INDEXES.
    const dbs_dd* dd = cursor->table->dd;
    int result = 0, first = 0;
    for (int i = 0; i < dd->n_indexes; ++i) {
        const dbs_index* x = &dd->indexes[i];
        if (!(x->status & 4) || !x->custdef_name) continue;
        bool utc = dd->rcd_utc_col && strcmp(x->custdef_name, dd->rcd_utc_col->name) == 0;
        // The uuid column's name is compared without its first character, so a column "_abc"
        // matches the index name "abc". The name[0] test keeps the + 1 inside the string.
        bool uuid = dd->uuid_col && dd->uuid_col->name[0] && strcmp(x->custdef_name, dd->uuid_col->name + 1) == 0;
        if (!utc && !uuid) continue;
        dbs_log_debug("\ndbs_table_action CRT_HIDDEN_INDEXES: creating index %u '%s'", unsigned(x->idx_no),
                      x->custdef_name);
        int32_t number = x->idx_no;
        if (dbs_check_table_action(cursor, command, &number) != 0 && result == 0) {
            result = -1;
            // Kept aside because the next dbs_check_table_action overwrites dbs_errno.
            first = dbs_errno;
        }
    }
    if (result) dbs_errno = first;
    return result;
}

int dbs_check_table_action(dbs_cursor* cursor, int32_t command, int32_t* argument) {
    dbs_session* s = cursor->table->session;
    dbs_dd* dd = cursor->table->dd;
    int32_t code = command & 0xff;
    if (code == T_ALTER) return dbs_errno = DBS_E_STATE, -1;
    if ((code == T_CRIDX || code == T_DRIDX || code == T_CRTBL || code == T_DRTBL) && dbs_dd_svc.shm_invalidate)
        dbs_dd_svc.shm_invalidate(dd->tname, dd->compnr);
    // The permission bit shares the word with the real argument and is cleared once handled, so
    // the tests below see the plain value: 0x80001 becomes 1.
    if (*argument & DBS_ARG_CHECK_PERM) {
        bool checked = code == T_CRTBL || code == T_CLTBL || code == T_DRTBL || code == T_LOCK;
        if (!dbs_no_references_mode() && checked && dbs_perm_check_table(dd, code) != 0) {
            log_mesg(__FILE__, __LINE__, "Check perm", 0, "No permission for table");
            return -1;
        }
        *argument &= ~DBS_ARG_CHECK_PERM;
    }
    // An unlock loses its in-transaction bit so that it cannot start a transaction further down.
    bool unlock = code == T_LOCK && *argument == 1;
    if (unlock) command &= ~DBS_CMD_IN_TRANS;
    if ((command & DBS_CMD_NOT_READONLY) && (s->flags & DBS_SES_READONLY)) return dbs_errno = DBS_E_READ_ONLY, -1;
    if ((s->flags & DBS_SES_TRANS) &&
        ((command & DBS_CMD_NO_TRANS) || (code == T_LOCK && *argument == 0 && !(s->flags & DBS_SES_TABLE_LOCK)) ||
         (code == T_CLTBL && *argument == 1)))
        return dbs_errno = DBS_E_TRANS_ON, -1;
    // A prepared row is reused by later commands on the cursor. A drop also goes ahead when an
    // earlier preparation failed, so a broken row does not block it.
    if (!(cursor->flags & DBS_CUR_ROW_READY) && !((cursor->flags & DBS_CUR_ROW_FAILED) && code == T_DRTBL)) {
        int r = dbms_exec_cursor_row(cursor);
        if (r < 0) {
            cursor->flags = uint8_t((cursor->flags | DBS_CUR_ROW_FAILED) & ~DBS_CUR_ROW_READY);
        } else {
            cursor->flags = uint8_t((cursor->flags | DBS_CUR_ROW_READY) & ~DBS_CUR_ROW_FAILED);
        }
        if (r < 0) {
            // Some failures are expected: a create finds no table yet, and a drop or unlock may
            // meet a bad dictionary. Other codes end the command.
            if (code == T_CRTBL) {
                if (dbs_errno != DBS_E_NO_TABLE) return -1;
                dbs_errno = 0;
            } else if (code == T_DRTBL) {
                if (dbs_errno != DBS_E_BAD_DD) return -1;
            } else if (code >= 1 && code <= T_STATS) {
                if (!(unlock && dbs_errno == DBS_E_BAD_DD)) return -1;
            }
        }
    }
    if (code == 0 || code > T_STATS) log_mesg(__FILE__, __LINE__, "illegal opr", 0, "Illegal table operation %d\n", int(code));
    bool started_here = false;
    // T_NRROWS needs a transaction even without the command bit, but then the session does not get
    // DBS_SES_WORK.
    if (((command & DBS_CMD_IN_TRANS) || code == T_NRROWS) && !(s->flags & DBS_SES_TRANS)) {
        if (dbs_transaction_action(s, D_START_TRANS) != 0) return -1;
        s->flags |= DBS_SES_TRANS | ((command & DBS_CMD_IN_TRANS) ? uint32_t(DBS_SES_WORK) : 0u);
        started_here = true;
    }
    if (code != T_DRTBL && !unlock) dbs_errno = 0;
    cursor->flags |= DBS_CUR_IN_TRANS;
    int r = dbms_exec_table_arg(cursor, command, argument);
    if (code == T_CLTBL && r == 0) {
        s->flags &= ~DBS_SES_TABLE_LOCK;
        return 0;
    }
    // Once the table is gone the prepared row is stale, so the next command on this cursor
    // prepares it again.
    if (code == T_DRTBL && (r == 0 || dbs_errno == DBS_E_NO_TABLE)) cursor->flags &= ~DBS_CUR_ROW_READY;
    if (code == T_LOCK) s->flags |= DBS_SES_TABLE_LOCK;
    // Only a transaction started by this call is aborted; one that was already open is left to its
    // owner. The code is saved so that the caller sees why the command failed, not what the abort
    // left.
    if (r != 0 && started_here) {
        int32_t keep = dbs_errno;
        dbs_transaction_action(s, D_ABORT);
        s->flags &= ~DBS_SES_TRANS_BITS;
        dbs_errno = keep;
    }
    return r;
}
