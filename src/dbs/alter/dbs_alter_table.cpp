// Request 15 and dbs_alter_table: the two dictionaries, the driver's calls
// for the table and its shadow table, and how their answers combine.
#include <cstring>
#include <vector>

#include "dbs/alter/dbs_alter.h"
#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/trace/dbs_log_trace.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"

namespace {

// Answers request 15, which changes a table in the database from its present definition to a new
// one. dbs_exec_alter_table finds the session, fetches both dictionaries and prepares the default
// row; dbs_alter_table then tests whether the change is possible, turns the differences into
// command sets for the table and its shadow table, and hands them to the driver's db_alter_table
// slot. The driver's answers are folded into one result that goes back in the message. Error codes
// travel in dbs_errno, so its value is saved and cleared around the calls.
int row_size(const dbs_dd* dd) { return dd->row_len_server > dd->row_len ? dd->row_len_server : dd->row_len; }

}  // namespace

const char* dbs_alter_mode_name(int32_t mode) {
    switch (mode) {
    case DBSAlterTableModeCheck: return "DBSAlterTableModeCheck";
    case DBSAlterTableModeAtomic: return "DBSAlterTableModeAtomic";
    case DBSAlterTableModeNotAtomic: return "DBSAlterTableModeNotAtomic";
    default: return "???";
    }
}

const char* dbs_alter_result_name(int32_t result) {
    switch (result) {
    case DBSAlterTableError: return "DBSAlterTableError";
    case DBSAlterTableOk: return "DBSAlterTableOk";
    case DBSAlterTableOkNoAction: return "DBSAlterTableOkNoAction";
    case DBSAlterTableNotAtomic: return "DBSAlterTableNotAtomic";
    case DBSAlterTableNotPossible: return "DBSAlterTableNotPossible";
    default: return "???";
    }
}

// Owns both command sets and frees them on each way out once they are built; the dictionaries
// remain the caller's.
int32_t dbs_alter_table(dbs_dd* new_dd, dbs_dd* old_dd, dbs_session* session, const char* defaults, int32_t mode) {
    dbs_log_debug("\nAlter Table: in dbs_alter_table() table=%s%03d, mode=%s", old_dd->tname, int(old_dd->phys_compnr),
                  dbs_alter_mode_name(mode));
    // Only the two altering modes call the hook, a mere check does not. It runs before the
    // feasibility test, so it has been called even when the answer is 'not possible'.
    if ((mode == DBSAlterTableModeAtomic || mode == DBSAlterTableModeNotAtomic) && dbs_dd_svc.shm_invalidate)
        dbs_dd_svc.shm_invalidate(old_dd->tname, old_dd->compnr);
    if (!alterTablePossible(old_dd, new_dd, defaults)) {
        dbs_log_debug("\nAlter Table: alterTablePossible() returns 'not possible'\n");
        return DBSAlterTableNotPossible;
    }
    alter_cmds* table_set = build_alter_commands(new_dd, old_dd, defaults, 0);
    if (!table_set) return DBSAlterTableError;
    log_alter_commands(table_set, 0);
    alter_cmds* shadow_set = nullptr;
    // Takes the place of the side that has no shadow table. A shadow found only in new_dd is
    // compared with this zeroed dictionary as its old side, and one found only in old_dd has it as
    // its new side.
    static dbs_dd empty{};
    if (old_dd->shadow || new_dd->shadow) {
        shadow_set = build_alter_commands(new_dd->shadow ? new_dd->shadow : &empty, old_dd->shadow ? old_dd->shadow : &empty,
                                          defaults, 1);
        if (!shadow_set) {
            free_alter_commands(table_set);
            return DBSAlterTableError;
        }
        log_alter_commands(shadow_set, 1);
    }
    int32_t result;
    db_alter_table_fn alter = dbs_desc.slots.db_alter_table;
    // Tested before the slot, so a driver without db_alter_table still answers 'no action' when
    // the definitions do not differ.
    if (alter_commands_empty(table_set)) {
        result = DBSAlterTableOkNoAction;
    } else if (!alter) {
        dbs_log_debug("\nAlter Table: db_alter_table() function not implemented; alter not possible");
        result = DBSAlterTableNotPossible;
    } else {
        result = alter(session, table_set, mode);
        dbs_log_debug("\nAlter Table: db_alter_table() returns %s", dbs_alter_result_name(result));
        if (result != DBSAlterTableError && result != DBSAlterTableNotPossible && shadow_set &&
            !alter_commands_empty(shadow_set)) {
            // Both calls go to the same function with the same session and mode; this mark in the
            // set tells them apart.
            shadow_set->shadow = 1;
            int32_t shadow_result = alter(session, shadow_set, mode);
            dbs_log_debug("\nAlter Table: db_alter_table() returns %s (for shadow table)",
                          dbs_alter_result_name(shadow_result));
            // An error on the shadow table overrides the table's own answer. In check mode two Oks
            // become NotAtomic, because the pair takes two separate driver calls; outside check
            // mode Ok and Ok stay Ok.
            if (shadow_result == DBSAlterTableError) result = DBSAlterTableError;
            else if (shadow_result == DBSAlterTableOk && result == DBSAlterTableOk && mode == DBSAlterTableModeCheck)
                result = DBSAlterTableNotAtomic;
            else if (shadow_result == DBSAlterTableNotPossible && result == DBSAlterTableNotAtomic)
                result = DBSAlterTableNotPossible;
        }
    }
    free_alter_commands(table_set);
    free_alter_commands(shadow_set);
    dbs_log_debug("\nAlter Table: dbs_alter_table() returns %s\n", dbs_alter_result_name(result));
    return result;
}

int dbs_exec_alter_table(dbs_msg* msg) {
    msg->n_missing = 0;
    msg->alter_result = 0;
    // The driver is never handed an unknown session.
    dbs_session* session = dbs_session_lookup(msg->session_id);
    dbs_log_alter_table(msg->session_id, msg->table, msg->compnr, msg->mode);
    if (!session) return -1;
    bool failed = false;
    // A dictionary that is not found does not end the request yet: the second lookup still runs,
    // so one answer can name both missing dictionaries.
    dbs_dd* old_dd = dbs_dd_get(msg->table, static_cast<int16_t>(msg->compnr));
    if (!old_dd) {
        if (dbs_errno == DBS_E_NO_DD) dbs_msg_add_missing(msg, msg->table, msg->compnr);
        failed = true;
    }
    char upper[sizeof msg->table];
    memcpy(upper, msg->table, sizeof upper);
    // The new definition is looked up under the same name with its first letter in upper case:
    // 'tabc' is the old one, 'Tabc' the new one. Only a to z are changed.
    if (upper[0] >= 'a' && upper[0] <= 'z') upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    // The second lookup can overwrite dbs_errno, so the first one's code is kept for the case
    // where both fail.
    int saved = dbs_errno;
    dbs_dd* new_dd = dbs_dd_get(upper, static_cast<int16_t>(msg->compnr));
    if (!new_dd) {
        if (dbs_errno == DBS_E_NO_DD) dbs_msg_add_missing(msg, upper, msg->compnr);
        if (failed && saved != DBS_E_NO_DD) dbs_errno = saved;  // the first failure is the answer
        failed = true;
    }
    if (failed) return -1;
    // The default row, as long as the longer row of the two dictionaries
    // and zero-filled beyond what the client sent.
    std::vector<char> defaults(size_t(row_size(new_dd) > row_size(old_dd) ? row_size(new_dd) : row_size(old_dd)) + 1, 0);
    // Never copies more than the buffer holds. With a longest row of 100 the buffer has 101 bytes:
    // 40 bytes sent leave 61 zeros, 500 bytes sent are cut at 101. A length of zero or less leaves
    // the row all zeros.
    if (msg->alter_length > 0) memcpy(defaults.data(), msg->alter, size_t(msg->alter_length) < defaults.size() ? size_t(msg->alter_length) : defaults.size());
    // Cleared so that a code found after the call stems from the alter and not from an earlier
    // lookup.
    dbs_errno = 0;
    msg->alter_result = dbs_alter_table(new_dd, old_dd, session, defaults.data(), msg->mode);
    // 'Not possible' and 'not atomic' are valid answers, so the request succeeds with them; only
    // DBSAlterTableError fails it, and then dbs_errno is made nonzero.
    if (msg->alter_result != DBSAlterTableError) return 0;
    if (!dbs_errno) dbs_errno = DBS_E_STATE;
    return -1;
}
