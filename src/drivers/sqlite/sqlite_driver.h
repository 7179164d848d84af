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

// Fills the descriptor's capability block and slots.
void sqlite_driver_register(dbs_server_desc* desc);
// The SQL-text hooks and capability words of the SQLite dialect.
void sqlite_sqltext_register(dbs_server_desc* desc);
// Registers the key collations (zkey6 strings, zkey9 Tstrings: the
// framework's key comparison) and zregexp(value, pattern) (the framework's
// regular expressions, the LIKE of generated text) on a connection; every
// connection that writes or compares the driver's text columns needs them.
// 0 or -1.
int sqlite_register_collations(sqlite3* db);

// A session's connection. txn: 0 none, 1 read transaction, 2 write.
struct sq_conn {
    sqlite3* db;
    int txn;
    int started;   // the framework started a transaction (D_START_TRANS)
};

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

// Runs text (no values). 0, or -1 with dbs_errno from the SQLite result.
int sq_exec(sq_conn* c, const char* sql);
// Makes sure a transaction of at least the level (1 read, 2 write) is open
// when the framework started one (outside one, statements commit
// themselves). busy_code
// is the dbs_errno of SQLITE_BUSY.
int sq_txn_level(sq_conn* c, int level, int busy_code);
// dbs_errno of an SQLite result code.
int sq_errno(int rc, int busy_code);
// The physical table name of a dictionary ("%s%03d").
std::string sq_table_name(const dbs_dd* dd);
// 1 when the table exists in the database, 0 when not, -1 on error.
int sq_table_exists(sq_conn* c, const std::string& table);
// The collation name of a column type, or NULL.
const char* sq_collation(int type);

// Binds the value of column record at row into parameter i; reads the
// result column i of a statement into the row.
int sq_bind_value(sqlite3_stmt* st, int i, const struct dbs_column* column, const char* row);
void sq_read_value(sqlite3_stmt* st, int i, const struct dbs_column* column, char* row);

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
