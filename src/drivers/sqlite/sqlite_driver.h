// The SQLite reference driver: its registration, the connection of a
// session, and the helpers its slot files share. One database file per
// database group, $QHV/db/<group>.sqlite, in WAL mode; every value goes in
// through a bind, names come from checked dictionaries only.
#pragma once

#include <cstdint>
#include <string>

struct dbs_cursor;
struct dbs_dd;
struct dbs_index;
struct dbs_server_desc;
struct dbs_session;
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

// Fills the descriptor's capability block and slots.
void sqlite_driver_register(dbs_server_desc* desc);
// The SQL-text hooks and capability words of the SQLite dialect.
void sqlite_sqltext_register(dbs_server_desc* desc);
// Registers the key collations (zkey6_<width> strings, zkey9_<width>
// Tstrings: the framework's key comparison of blank-padded values), zregexp(value, pattern) (the framework's
// regular expressions, the LIKE of generated text) and like() in place of SQLite's own (the framework's exact
// ANSI LIKE: no case folding) on a connection; every
// connection that writes or compares the driver's text columns needs them.
// 0 or -1.
int sqlite_register_collations(sqlite3* db);
// The file layer (VFS) that the driver's connections open with: the
// system's, where a commit marks the wal-index header not valid before its
// commit frame is written, so a server killed in between leaves its
// transaction wholly in or wholly out for every connection from then on
// (sqlite_vfs.cpp). Its name, registered on the first call; NULL when it
// cannot be (the system's default serves then).
const char* sqlite_commit_vfs(void);
// A connection opened through it as immutable with the guard of
// sqlite_guard.h: true, and each statement from now on reads the file
// again rather than the pages it kept. false for any other connection.
bool sqlite_guarded(sqlite3* db);
// From a hold on, the WAL write lock of db's file stays taken when its
// commit lets it go, so no other connection commits before the release
// (the cursors of the committed transaction take their snapshots in
// between). false when db is not of this file layer.
bool sqlite_write_lock_hold(sqlite3* db);
void sqlite_write_lock_release(sqlite3* db);
// Whether a guarded connection found its file changed (its reads fail).
bool sqlite_read_only_changed(sqlite3* db);
// The read marks of a connection's WAL (the frame each read lock's readers
// read to; 0xffffffff unused), from its wal-index: false without one.
bool sqlite_wal_read_marks(sqlite3* db, uint32_t marks[8]);
// The process other than this one that holds read lock slot (0-7) of the
// connection's WAL, or 0.
int sqlite_wal_reader_pid(sqlite3* db, int slot);

// A session's connection. txn: 0 none, 2 the write transaction is open
// (reads take no transaction of their own: each runs in its statement's
// snapshot; a cursor outside the write transaction reads on a side
// connection, sqlite_cursor.h).
struct sq_conn {
    sqlite3* db;
    int txn;
    int started;   // the framework started a transaction (D_START_TRANS)
    struct sq_read_cache* reads;  // prepared keyed reads by dictionary, or NULL
    struct sq_changes* changes;   // no-references mode: rows changed per table in the transaction
    struct sq_sides* sides = nullptr;  // side connections and cursors, or NULL
    int64_t write_end = 0;             // monotonic ms: its last write transaction ended
    bool write_waited = false;         // its last BEGIN waited for another writer
};
// Opens a side connection of c for reading (its file as c opened it, the
// collations and the lock wait; a guarded c's side is guarded too, and
// answers 522 once the file changed). 0, or -1 with dbs_errno and errno
// the system's cause (0 none).
int sq_side_open(sq_conn* c, sqlite3** db);
// The resource sqlite_held_reader_ms (default 1000; environment
// SQLITE_HELD_READER_MS): how long a reader holds the WAL before the logs
// call it a reader held open.
int sq_register_wal_settings(void);
// The driver's clock: monotonic milliseconds.
int64_t sq_monotonic_ms(void);
// A cursor of c that read on a side connection from since (monotonic ms)
// ended: one that read past the time a short read takes while the WAL grew
// beyond its kept size is written to the logs with its session.
void sq_read_ended(sq_conn* c, int64_t since);
// No-references mode (sqlite_commit.cpp): the resource and the init slot
// that sets the mode from it; the rows a table changed in the transaction;
// the commit list made of them; forgetting them (commit, abort, close).
int sq_register_no_references(void);
int sq_init_server(dbs_server_desc* desc);
void sq_changes_add(sq_conn* c, const dbs_dd* dd, int32_t rows);
int sq_commit_list(dbs_session* session, sq_conn* c);
void sq_changes_clear(sq_conn* c);
// Finalizes a connection's prepared keyed reads.
void sq_read_cache_free(sq_conn* c);

// The connection of a session, or NULL with dbs_errno 505.
sq_conn* sq_conn_of(dbs_session* session);
// Opens and closes a session's connection.
int sq_conn_open(dbs_session* session);
int sq_conn_close(dbs_session* session);
// The database file of the group.
std::string sq_db_path(const char* group);
// The logon: user and group from the driver information files, passwords
// checked and wiped. 0 or -1 with dbs_errno (514 not listed).
int sq_logon(dbs_server_desc* desc);

// Reads a driver information file (a path under the installation root)
// whole; false when it cannot be opened.

// Runs one statement of text (no values); a second statement in the text
// is refused. 0, or -1 with dbs_errno from the SQLite result.
int sq_exec(sq_conn* c, const char* sql);
// Prepares the one statement of sql: a text with a second statement is
// refused (SQLITE_MISUSE, written to the process log).
int sq_prepare_one(sqlite3* db, const char* sql, sqlite3_stmt** st);
// Level 2 (a write or a locking read) opens the write transaction when the
// framework started one (outside one, statements commit themselves); level
// 1 (a read) needs none. busy_code is the dbs_errno of SQLITE_BUSY.
int sq_txn_level(sq_conn* c, int level, int busy_code);
// dbs_errno of an SQLite result code of db (NULL: none): busy_code for a
// lock (313 when the wait ended at the statement's deadline), 523 for a
// full disk or the file-size limit, 522 on a guarded connection whose file
// another server changed, 514 for a file that may not be written
// or opened, 510 for one that cannot be opened, 311 for another I/O error.
// Failures other than locks, duplicates and memory are written to the
// process log with SQLite's and the system's cause.
int sq_errno(sqlite3* db, int rc, int busy_code);
// The lock wait in seconds (resource infenv_lock_timeout, default 60, at
// most SQ_LOCK_TIMEOUT_MAX; 0 answers a held lock at once).
enum { SQ_LOCK_TIMEOUT_DEFAULT = 60, SQ_LOCK_TIMEOUT_MAX = 3600 };
extern int sq_lock_timeout;
// The deadline (seconds since 1970, 0 none) of the statement that runs
// next: a lock wait ends there.
void sq_set_deadline(int64_t deadline);
// The physical table name of a dictionary ("%s%03d", "%s%03d_sh" for a
// shadow table).
std::string sq_table_name(const dbs_dd* dd);
bool sq_is_shadow(const dbs_dd* dd);
// A name quoted for SQL text, embedded quotes doubled (names come from
// checked dictionaries), and a text as an SQL string literal.
std::string sq_quoted(const char* name);
std::string sq_literal(const std::string& text);
// The column's definition in CREATE TABLE and ADD COLUMN.
std::string sq_column_def(const struct dbs_column* column);
// Creates the table under name with its client indexes: 0, or -1 (507 when
// it exists).
int sq_create_table(sq_conn* c, const dbs_dd* dd, const std::string& name);
// CREATE INDEX of index x of dd on the table name.
std::string sq_create_index_sql(const dbs_dd* dd, const dbs_index* x, const std::string& name, bool if_missing);
std::string sq_index_name(const std::string& table, int idx_no);
// 1 when the table exists in the database, 0 when not, -1 on error.
int sq_table_exists(sq_conn* c, const std::string& table);
// The collation name of a text column of a type and width ("zkey6_10"),
// or "" for a type without one.
std::string sq_collation(int type, int width);

// Binds the value of column record at row into parameter i; reads the
// result column i of a statement into the row.
int sq_bind_value(sqlite3_stmt* st, int i, const struct dbs_column* column, const char* row);
void sq_read_value(sqlite3_stmt* st, int i, const struct dbs_column* column, char* row);
// The same with the value at p; without copy SQLite reads a text or raw
// value where it lies (SQLITE_STATIC), so p must hold it until the
// statement's step is done and the parameter is bound again before the
// next step.
int sq_bind_at(sqlite3_stmt* st, int i, const struct dbs_column* column, const char* p, bool copy = true);
void sq_read_at(sqlite3_stmt* st, int i, const struct dbs_column* column, char* p);
// The same from a value of the statement's current row.
void sq_read_from(sqlite3_value* value, const struct dbs_column* column, char* p);
// The same with the value's SQLite type already asked (sqlite3_value_type).
void sq_read_typed(sqlite3_value* value, int value_type, const struct dbs_column* column, char* p);

// Slots of the table and row files.
int sq_table_action(dbs_cursor* cursor, int32_t command, int32_t* argument);
int sq_exec_cursor_row(dbs_cursor* cursor);
int sq_exec_row(dbs_cursor* cursor, int32_t command, void* argument);
int sq_transaction(dbs_session* session, int32_t command);
int sq_blob_append(dbs_session* session, dbs_dd* dd, struct dbs_column* column, const char* locator, int32_t length,
                   const void* data);
int sq_blob_size(dbs_session* session, dbs_dd* dd, struct dbs_column* column, const char* locator, int32_t* size);
int sq_blob_read(dbs_session* session, dbs_dd* dd, struct dbs_column* column, const char* locator, int32_t offset,
                 int32_t length, void* buffer, int32_t* size);
int sq_blob_clear(dbs_session* session, dbs_dd* dd, struct dbs_column* column, const char* locator);
int sq_alter_table(dbs_session* session, void* commands, int32_t mode);
int sq_column_change_possible(struct dbs_column* old_column, struct dbs_column* new_column);
// The storage clause of inf_storage_param for a table (kind "T") or an index
// ("I<n>"), read and logged but not applied: SQLite has no storage clauses.
void sq_storage_note(const dbs_dd* dd, const char* kind);
std::string sq_storage_clause(const char* table, int compnr, const char* kind);
// The statement slots of the row actions' statements.
int sq_stmt_open(int32_t kind, struct dbs_owner_head* owner, struct dbs_stmt_head* statement);
int sq_stmt_execute(struct dbs_stmt_head* statement, int32_t count, int32_t* result);
int sq_stmt_fetch(struct dbs_stmt_head* statement);
int sq_stmt_break(struct dbs_stmt_head* statement);
int sq_stmt_close(struct dbs_stmt_head* statement);
// The statements of the query processor's descriptions (an owner without a
// session table), and the alignment rule of its buffers.
bool sq_is_query_statement(const struct dbs_owner_head* owner);
int sq_query_open(int32_t kind, struct dbs_owner_head* owner, struct dbs_stmt_head* statement);
int sq_query_execute(struct dbs_stmt_head* statement, int32_t* result);
int sq_query_fetch(struct dbs_stmt_head* statement);
int sq_query_break(struct dbs_stmt_head* statement);
int sq_query_close(struct dbs_stmt_head* statement);
int sq_align(int32_t type, int32_t offset);
