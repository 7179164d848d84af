// Cursors of the SQLite driver: the select statements whose rows are
// fetched over several requests (the row actions' kind 1 select, the query
// processor's select). SQLite gives a connection one read snapshot, shared
// by all its statements while any of them is under way, so a cursor left
// open on the session's connection would hold every later statement of the
// session to the snapshot of its start.
//
// So a cursor that starts outside the session's write transaction runs on
// a side connection of its own (a pool of the session, sqlite_cursor.cpp):
// it reads in the snapshot of its start to its end, and the session's later
// statements start in snapshots of their own. A cursor that starts inside
// the write transaction runs on the session's connection and sees the
// session's own writes; the commit takes its remaining rows into memory
// first (so the connection's snapshot ends with the transaction), an abort
// ends it (its next fetch answers 215: what it read is gone).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

struct sq_conn;

struct sq_cursor {
    sq_conn* conn = nullptr;
    std::string sql;
    sqlite3* db = nullptr;        // the connection st is prepared on
    sqlite3_stmt* st = nullptr;
    sqlite3* spare_db = nullptr;  // the text prepared on the other connection it
    sqlite3_stmt* spare = nullptr;  // ran on last (in and out of the transaction)
    bool busy = false;            // started, not yet at its end or stopped
    int64_t since = 0;            // when it started (monotonic ms)
    bool ended = false;           // its transaction was aborted
    bool kept = false;            // its rows are in rows (taken at a commit)
    std::vector<std::vector<sqlite3_value*>> rows;
    size_t at = 0;                // the next kept row; at - 1 the current one
};

// Prepares the cursor's text on the session's connection (so a fault of
// the text answers at once) and makes it one of the connection's cursors.
// SQLite's result.
int sq_cursor_prepare(sq_cursor* k, sq_conn* c, const std::string& sql);
// Starts (again) a cursor: on the session's connection within its write
// transaction, else on a side connection that no other cursor holds. The
// statement to bind is k->st. 0, or -1 with dbs_errno.
int sq_cursor_start(sq_cursor* k);
// The next row: SQLITE_ROW, SQLITE_DONE or SQLite's error (of k->db).
int sq_cursor_step(sq_cursor* k);
// Column i of the current row, and the number of columns.
sqlite3_value* sq_cursor_value(sq_cursor* k, int i);
int sq_cursor_columns(const sq_cursor* k);
// The dbs_errno of a failed step.
int sq_cursor_errno(sq_cursor* k, int rc);
// Ends the cursor's reading (a break); it may start again.
void sq_cursor_stop(sq_cursor* k);
// Finalizes the statement and forgets the cursor.
void sq_cursor_free(sq_cursor* k);
// At the end of the session's write transaction, before its COMMIT or
// ROLLBACK: the cursors under way on the session's connection keep their
// remaining rows (commit) or end (abort).
void sq_cursors_end_transaction(sq_conn* c, bool commit);
// Closes the side connections of a session (its cursors are freed first).
void sq_cursors_close(sq_conn* c);
// The start (monotonic ms) of the session's oldest cursor under way on a
// side connection, or 0.
int64_t sq_cursors_reading_since(const sq_conn* c);
