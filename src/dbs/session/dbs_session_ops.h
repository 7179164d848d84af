// Session and cursor operations that other modules use: ending and
// discarding sessions, the transaction check, cursor attach and detach.
#pragma once

#include <cstdint>

struct dbs_cursor;
struct dbs_dd;
struct dbs_session;
struct dbs_session_table;

// Aborts an open transaction, closes the session at the driver and keeps
// the record (logged on) on the free list. 0 or -1.
int dbs_end_session(dbs_session* session);
// Discards a record of the free list with everything it holds. 0 or -1.
int close_session(dbs_session* session);
// The session of id, or NULL with "Invalid session id %d received." and 505.
dbs_session* dbs_session_lookup(int32_t id);
// The session of id, or NULL with "Illegal session id %d mapped to %p." and
// 505 (the lookups of the query processor's and cursors' callers).
dbs_session* dbs_session_checked(int32_t id);
// Starts the transaction of session id when it is not started; an unknown
// id logs "Illegal session id %d mapped to %p." and fails with 505.
int dbs_ensure_transaction(int32_t session_id);
// Runs transaction command code (1..8) with its flag word when the
// session's transaction is started, and clears flags 0x3c.
int c_check_command(dbs_session* session, int32_t code);

// The dictionary of a table under a company number, or NULL with dbs_errno
// 513 (519 for a number outside 0..999).
dbs_dd* dbs_dd_find(const char* table, int32_t compnr);

int dbs_attach_cursor(int32_t session_id, int32_t* cursor_id, const char* table, int32_t compnr,
                      int32_t kind);
int dbs_detach_cursor(int32_t cursor_id);
// A row command (R_*) on a cursor by id: the caller's row goes through the
// cursor's row buffer and comes back. 0, or -1 with dbs_errno (110 no more
// rows, also from a driver without a row slot; 505 an unknown id).
int dbs_exec_row(int32_t cursor_id, int32_t command, char* row, int32_t length);
int detach_cursor(dbs_cursor* cursor);
// Links a new session-table record (and its shadow record) into its
// dictionary's list of session tables, and unlinks it when it goes.
void dbs_session_table_link(dbs_session_table* table);
void dbs_session_table_unlink(dbs_session_table* table);
dbs_cursor* dbs_cursor_by_id(int32_t id);
