// Cursors of the SQLite driver: the select statements whose rows are
// fetched over several requests (the row actions' kind 1 select, the query
// processor's select). SQLite gives a connection one read snapshot, shared
// by all its statements while any of them is under way, so a cursor left
// open on the session's connection would hold every later statement of the
// session to the snapshot of its start.
//
// So a cursor that starts outside the session's write transaction runs on
// a side connection (a pool of the session, sqlite_cursor.cpp): it reads in
// the snapshot of its start to its end, and the session's later statements
// start in snapshots of their own. A cursor that starts inside the write
// transaction runs on the session's connection and sees the session's own
// writes. At the commit it moves to a side connection whose snapshot is the
// committed state itself (no other commit comes in between: the write lock
// is kept until the move is done) and goes on there after the rows it gave;
// an abort, or a commit that fails, ends it (its next fetch answers 215).
//
// Bounds: at most sq_cursor_connections side connections a session (past
// it a start answers 525, "No resource available"), at most SQ_IDLE_SIDES
// of them kept open without a cursor; a connection's page cache, and so a
// cursor's sort memory, is sq_cursor_cache_kb.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct sq_conn;
struct sq_side;

struct sq_cursor {
    sq_conn* conn = nullptr;
    std::string sql;
    sqlite3* db = nullptr;         // the connection of the run under way (or the last)
    sqlite3_stmt* st = nullptr;    // the statement of that run: main_st or side_st
    sqlite3_stmt* main_st = nullptr;  // prepared on the session's connection
    sq_side* side = nullptr;       // the side connection side_st is prepared on
    sqlite3_stmt* side_st = nullptr;
    bool busy = false;             // started, not yet at its end or stopped
    int64_t since = 0;             // when it started (monotonic ms)
    bool txn_rows = false;         // its run is in the session's open write transaction
    int32_t failed = 0;            // the dbs_errno its steps answer (ended), 0 none
    int64_t given = 0;             // rows stepped in this run
    int64_t skip = 0;              // rows to pass over first (after a commit moved it)
    size_t slot = 0;               // its place in the session's list
};

// The settings: side connections a session may have (resource
// sqlite_cursor_connections) and the page cache of a connection in KB
// (sqlite_cursor_cache_kb). Registered with the driver.
enum { SQ_CURSOR_CONNECTIONS_DEFAULT = 100, SQ_CURSOR_CACHE_KB_DEFAULT = 2048, SQ_IDLE_SIDES = 4 };
extern int sq_cursor_connections;
extern int sq_cursor_cache_kb;
void sq_cursor_register(void);
// The page cache of a connection, from the setting.
void sq_cursor_cache(sqlite3* db);

// Prepares the cursor's text on the session's connection (so a fault of
// the text answers at once) and makes it one of the session's cursors.
// SQLite's result.
int sq_cursor_prepare(sq_cursor* k, sq_conn* c, const std::string& sql);
// Starts (again) a cursor: on the session's connection within its write
// transaction, else on a side connection that no other cursor holds. The
// statement to bind is k->st. 0, or -1 with dbs_errno (525 when the
// session has every side connection it may have under way).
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
// Finalizes the statements and forgets the cursor.
void sq_cursor_free(sq_cursor* k);
// The COMMIT of the session's write transaction: the cursors under way on
// the session's connection go on after it on side connections, in the
// committed state after the rows they gave. When the COMMIT fails they
// end. 0, or -1 with dbs_errno of the COMMIT.
int sq_cursors_commit(sq_conn* c);
// Ends the cursors under way on the session's connection (an abort): their
// steps answer 215.
void sq_cursors_end(sq_conn* c);
// Lets the statements of the cursors under way on the session's connection
// go (SQLite drops nothing while one is under way): each starts again at
// its next step, in the transaction, and passes over the rows it gave.
void sq_cursors_rewind(sq_conn* c);
// Closes the side connections of a session (its cursors are freed first).
void sq_cursors_close(sq_conn* c);
// The start (monotonic ms) of the session's oldest cursor under way on a
// side connection, or 0.
int64_t sq_cursors_reading_since(const sq_conn* c);
