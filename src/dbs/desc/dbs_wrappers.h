// The framework's wrappers of the driver slots. The framework calls a slot
// only through these: each times the call while statistics are on and
// answers a fixed value when the slot is empty.
#pragma once

#include <cstdint>

#include "dbsbase/desc/dbs_server_desc.h"

// Command codes (low byte of a command word).
enum : int32_t {
    T_CRIDX = 1, T_DRIDX = 2, T_CHORD = 3, T_CRTBL = 4, T_CLTBL = 5, T_DRTBL = 6, T_LOCK = 7,
    T_NRROWS = 8, T_CLREF = 9, T_ALTER = 10, T_LD_START = 11, T_LD_END = 12, T_STATS = 13,
};
enum : int32_t {
    D_COMMIT = 1, D_READONLY = 2, D_ABORT = 3, D_PREPARE = 4, D_NOTACTIVE = 5, D_START_TRANS = 6,
    D_AUDIT_COMMIT_TABLE_ACTION = 7, D_AUDIT_ABORT_TABLE_ACTION = 8,
};
// Row-command flag bits.
enum : int32_t {
    DBS_ROW_OUTPUT = 0x100,   // the row is output: logged after the call
    DBS_ROW_LOG_KEY = 0x200,  // log the key before the call
    DBS_ROW_LOG_ROW = 0xe0000,// log the row before the call
};
enum { DBS_ALL_INDEXES = 9999 };

int dbms_init_server(void);                       // empty: 0
int dbms_exit_server(void);                       // empty: 0; then detaches shared memory
int dbs_exec_driver_command(int32_t session_id, char** buffer, uint16_t* count);  // empty: 0
int dbms_logon_session(dbs_session* session);     // empty: 0
int dbms_close_session(dbs_session* session);
int dbms_open_session(dbs_session* session);
int dbms_set_session_attr(dbs_session* session);  // empty: skipped (0)
int dbms_logoff_session(dbs_session* session);
int dbms_create_single_row_table(dbs_session* session);
int dbms_exec_cursor_row(dbs_cursor* cursor);
int dbms_attach_cursor(dbs_cursor* cursor);       // empty: skipped (0)
int dbms_detach_cursor(dbs_cursor* cursor);       // empty: skipped (0)
int dbms_close_cursor(dbs_cursor* cursor);
int dbms_exec_row(dbs_cursor* cursor, int32_t command, void* argument);       // empty: 0
int dbms_exec_table(dbs_cursor* cursor, int32_t command, int32_t argument);   // empty: 0
// The same; the slot's argument comes back (the row count of T_NRROWS).
int dbms_exec_table_arg(dbs_cursor* cursor, int32_t command, int32_t* argument);
int dbs_transaction_action(dbs_session* session, int32_t command);           // empty: 0
int dbs_sql_open_cursor(int32_t kind, dbs_owner_head* owner, dbs_stmt_head* statement);  // empty: -1
int dbs_stmt_execute(dbs_stmt_head* statement, int32_t count, int32_t* result);          // empty: -1
int dbs_stmt_fetch(dbs_stmt_head* statement);                                            // empty: -1
int dbs_stmt_fetch_skip(dbs_stmt_head* statement, int32_t n);                            // empty: -1
int dbs_sql_close_cursor(dbs_stmt_head* statement);                                      // empty: -1
int dbs_sql_break_cursor(dbs_stmt_head* statement);                                      // empty: -1
int dbs_operator_support(int32_t op, void* left, void* right);                           // empty: 0
// Calls db_new_query_hook with the session list head; empty: skipped.
void dbs_new_query_hook(dbs_owner_head* owner, char* text256);
// db_map_column; empty: the record keeps its size and type as its database
// size and type, and its name stays as it is.
int dbs_map_column(dbs_column* client_column, dbs_column* record);
// db_dd_prepare and db_dd_defined of a dictionary build; empty: 0.
int dbms_dd_prepare(dbs_session* session, void* description, int32_t* work);
int dbms_dd_defined(dbs_session* session, dbs_dd* dd, int32_t* work);

// Alter-table comparisons.
int dbs_column_change_needed(dbs_column* new_column, dbs_column* old_column);
int dbs_names_differ(const char* a, const char* b);

// Starts the session's transaction when it is not started (D_START_TRANS).
int dbs_check_transaction(dbs_session* session);

// Called after a commit and after an abort; they empty the touched list.
void Dbs_on_transaction_commit(dbs_session* session);
void Dbs_on_transaction_rollback(dbs_session* session);
