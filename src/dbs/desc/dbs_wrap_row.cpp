// The row and table wrappers: logging, load mode, touched tables, and the
// repetition of table actions on a multi-language shadow table.
#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/trace/dbs_log_trace.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_timer.h"

namespace {

// Passes row and table commands to the driver's slots, with logging and timing around them. A
// table command runs on the cursor's own table first; if that table has a shadow, the command is
// then repeated there by pointing the same cursor at the shadow for a while. The low byte of a
// command is its code, and the higher bits travel along unchanged. Load start and end also switch
// a flag on the table, which must match the requested change.
int32_t session_of(const dbs_cursor* c) {
    return c && c->table && c->table->session ? c->table->session->session_id : 0;
}

// Whether a create or drop of index idx is repeated on the shadow table.
bool shadow_has_index(const dbs_session_table* shadow, int32_t idx) {
    if (idx == DBS_ALL_INDEXES) return true;
    const dbs_dd* dd = shadow->dd;
    // An index counts if its number matches and status bit 4 is clear. A shadow without a
    // dictionary has none.
    for (int i = 0; dd && i < dd->n_indexes; ++i)
        if (dd->indexes[i].idx_no == idx && !(dd->indexes[i].status & 4)) return true;
    return false;
}

int call_table(dbs_cursor* c, int32_t command, int32_t* argument) {
    return dbs_desc.slots.db_table_action(c, command, argument);
}

// The command on the shadow table; its result.
int on_shadow(dbs_cursor* c, int32_t command, int32_t argument) {
    dbs_session_table* own = c->table;
    dbs_session_table* shadow = own->shadow;
    int code = command & 0xff;
    // An index that the shadow does not have is no error: the command is skipped and reported as
    // success.
    if ((code == T_CRIDX || code == T_DRIDX) && !shadow_has_index(shadow, argument)) {
        if (dbs_log_on(DBS_LOG_TABLE)) dbs_log_printf("\nMLF: no corresponding index on shadow table");
        return 0;
    }
    if (code != T_CRIDX && code != T_DRIDX && code != T_CRTBL && code != T_CLTBL && code != T_DRTBL &&
        code != T_LOCK && code != T_STATS) {
        if (dbs_log_on(DBS_LOG_TABLE))
            dbs_log_printf("MLF: no action on shadow table for com_code %d (%s)", code, dbs_table_command_name(code));
        return 0;
    }
    if (dbs_log_on(DBS_LOG_TABLE))
        dbs_log_printf("\nMLF: repeating table_action com_code %d (%s) on shadow table %s", code,
                       dbs_table_command_name(code), shadow->dd ? shadow->dd->tname : "");
    // From here to the restore below there must be no early return, or the cursor would stay on
    // the shadow table.
    c->table = shadow;
    // The driver may change the argument, so it works on a copy; the retry starts again from the
    // original value.
    int32_t arg = argument;
    // Cleared so that the tests below see the error of this call and not an older one.
    dbs_errno = 0;
    int r = call_table(c, command, &arg);
    // Locking a shadow table that does not exist counts as done.
    if (r != 0 && code == T_LOCK && dbs_errno == DBS_E_NO_TABLE) {
        r = 0;
        dbs_errno = 0;
    } else if (r != 0 && code == T_CRTBL && dbs_errno == DBS_E_TABLE_EXIST) {
        bool log = dbs_log_on(DBS_LOG_TABLE);
        if (log) dbs_log_printf("\nE_ZDB_TABLE_EXIST: drop orphaned shadow table");
        int32_t zero = 0;
        dbs_errno = 0;
        // Swaps just the command code: 0x1203 becomes 0x1200 with T_DRTBL in the low byte. The
        // table is dropped and created again once, with no further retry.
        int d = call_table(c, (command & ~0xff) | T_DRTBL, &zero);
        if (d != 0) {
            if (log)
                dbs_log_printf("\nE_ZDB_TABLE_EXIST: retry DB_CREATE_TABLE for the shadow table faileddbs_errno=%d.",
                               dbs_errno);
        } else {
            if (log) dbs_log_printf("\nE_ZDB_TABLE_EXIST: retry DB_CREATE_TABLE for the shadow table");
            arg = argument;
            r = call_table(c, command, &arg);
        }
        // After a failed drop the caller gets the drop's result, which belongs to the dbs_errno
        // now set.
        if (d != 0) r = d;
    }
    c->table = own;
    if (dbs_log_on(DBS_LOG_TABLE)) {
        dbs_log_printf("\nMLF: done executing table_action on shadow table, ret = %d", r);
        if (r != 0) dbs_log_printf(" dbs_errno = %d", dbs_errno);
    }
    return r;
}

}  // namespace

// Returns 0 without a driver slot. Otherwise the row is logged after the call for output commands
// and failures, while a successful command without output marks the table as touched.
int dbms_exec_row(dbs_cursor* cursor, int32_t command, void* argument) {
    dbs_errno = 0;
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\ndbms_exec_row : cursor %p", static_cast<void*>(cursor));
    dbs_log_row_command(command, session_of(cursor), cursor);
    if (!dbs_desc.slots.db_exec_row) return 0;
    if (command & DBS_ROW_LOG_KEY) dbs_log_key(cursor);
    if (command & DBS_ROW_LOG_ROW) dbs_log_row(cursor, "Row : ", 0);
    dbs_timing t = dbs_timed_begin(command & 0xff);
    int r = dbs_desc.slots.db_exec_row(cursor, command, argument);
    dbs_timed_end(t, DBS_OP_ROW);
    if ((command & DBS_ROW_OUTPUT) || r != 0) {
        dbs_log_row(cursor, (command & DBS_ROW_OUTPUT) ? "Output row: " : "", r != 0 ? dbs_errno : 0);
        return r;
    }
    if (cursor) dbs_touch_table(cursor->table);
    return 0;
}

// The driver's change to the argument ends in this local parameter; callers that need it back use
// dbms_exec_table_arg.
int dbms_exec_table(dbs_cursor* cursor, int32_t command, int32_t argument) {
    return dbms_exec_table_arg(cursor, command, &argument);
}

int dbms_exec_table_arg(dbs_cursor* cursor, int32_t command, int32_t* argument_io) {
    int32_t argument = *argument_io;
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\ndbms_exec_table : cursor %p", static_cast<void*>(cursor));
    dbs_log_table_command(command, session_of(cursor), cursor, argument);
    int code = command & 0xff;
    dbs_session_table* table = cursor ? cursor->table : nullptr;
    if (code == T_LD_START || code == T_LD_END) {
        bool loading = table && (table->flags & DBS_ST_LOAD);
        // Starting while already loading compares true with true, and ending while not loading
        // false with false; both are refused, as is a missing table.
        if (!table || loading == (code == T_LD_START)) {
            dbs_errno = DBS_E_STATE;
            return -1;
        }
        if (code == T_LD_START)
            table->flags |= DBS_ST_LOAD;
        else
            table->flags &= ~DBS_ST_LOAD;
    }
    int r = 0;
    if (dbs_desc.slots.db_table_action) {
        dbs_timing t = dbs_timed_begin(code);
        int32_t arg = argument;
        r = call_table(cursor, command, &arg);
        *argument_io = arg;
        // Dropping a table that is already gone still drops its shadow, so that none is left
        // behind. r keeps the failure for the caller.
        bool dropped_missing = r != 0 && code == T_DRTBL && dbs_errno == DBS_E_NO_TABLE;
        if ((r == 0 || dropped_missing) && table && table->shadow && !(dbs_server_flags & DBS_NO_REFERENCES)) {
            // on_shadow clears dbs_errno, so the first call's value is put back when the shadow
            // succeeded. The shadow gets the original argument, not the one the driver changed.
            int32_t keep = dbs_errno;
            int s = on_shadow(cursor, command, argument);
            if (s != 0) r = s;
            else dbs_errno = keep;
        }
        dbs_timed_end(t, DBS_OP_TABLE);
    }
    // Done whatever the result was, unlike the row wrapper, which touches the table after success
    // alone.
    if ((code == T_CLTBL || code == T_LOCK) && table) dbs_touch_table(table);
    if (r != 0) dbs_log_table_error();
    return r;
}
