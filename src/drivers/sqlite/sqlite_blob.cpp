// Blobs of the SQLite driver: the values live in one table of the group's
// file, keyed by table, column and the row's 22-byte locator; append, size,
// read from an offset, clear. Writes take the write lock of the session's
// transaction.
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/proto/dbs_msg.h"
#include "drivers/sqlite/sqlite_driver.h"

namespace {

// Keeps blob values as rows of zdb_blob and offers append, size, read and clear on them. Each
// operation takes the session's connection, raises the transaction to level 2 for a change or 1
// for a read, has keyed prepare the statement with the key bound, adds its own binds, steps once
// and passes the statement to finish. The level comes first because keyed already runs SQL. A
// statement that keyed returns must reach finish, which finalizes it on success and on failure.
const char* const create_sql =
    "CREATE TABLE IF NOT EXISTS zdb_blob (tbl TEXT NOT NULL, col TEXT NOT NULL, loc BLOB NOT NULL, "
    "data BLOB NOT NULL, PRIMARY KEY (tbl, col, loc))";

// Prepares sql with the key binds 1-3; NULL with dbs_errno.
sqlite3_stmt* keyed(sq_conn* c, const char* sql, const dbs_dd* dd, const dbs_column* column, const char* locator) {
    // Preparing a statement that names an absent table fails, so the table is ensured first, for
    // reads as well.
    if (sq_exec(c, create_sql) < 0) return nullptr;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c->db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        dbs_errno = sq_errno(c->db, rc, DBS_E_LOCKED);
        return nullptr;
    }
    std::string table = sq_table_name(dd);
    // SQLITE_TRANSIENT makes SQLite take its own copy; the local string is gone once this function
    // returns.
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, column->db_name ? column->db_name : column->name, -1, SQLITE_TRANSIENT);
    // Bound with a fixed length, so the locator may contain NUL bytes and needs none at its end.
    sqlite3_bind_blob(st, 3, locator, DBS_BLOB_LOCATOR, SQLITE_TRANSIENT);
    return st;
}

// SQLITE_ROW counts as success because one step is all these statements need. The error is read
// before the finalize, while it still belongs to this step.
int finish(sqlite3_stmt* st, int rc) {
    sqlite3* db = sqlite3_db_handle(st);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return sqlite3_finalize(st), 0;
    dbs_errno = sq_errno(db, rc, DBS_E_LOCKED);
    sqlite3_finalize(st);
    return -1;
}

}  // namespace

int sq_blob_append(dbs_session* session, dbs_dd* dd, dbs_column* column, const char* locator, int32_t length,
                   const void* data) {
    sq_conn* c = sq_conn_of(session);
    if (!c || sq_txn_level(c, 2, DBS_E_LOCKED) < 0) return -1;
    // The first append inserts the row and later ones extend it: "ab" then "cd" leaves "abcd". The
    // || operator yields text, hence the cast back to a blob.
    sqlite3_stmt* st = keyed(c,
                             "INSERT INTO zdb_blob (tbl, col, loc, data) VALUES (?1, ?2, ?3, ?4) "
                             "ON CONFLICT (tbl, col, loc) DO UPDATE SET data = CAST(data || excluded.data AS BLOB)",
                             dd, column, locator);
    if (!st) return -1;
    // SQLite binds a null pointer as SQL NULL, which the NOT NULL column would reject, so an empty
    // append passes a non-null pointer with length 0.
    sqlite3_bind_blob(st, 4, length > 0 ? data : "", length > 0 ? length : 0, SQLITE_TRANSIENT);
    return finish(st, sqlite3_step(st));
}

int sq_blob_size(dbs_session* session, dbs_dd* dd, dbs_column* column, const char* locator, int32_t* size) {
    sq_conn* c = sq_conn_of(session);
    if (!c || sq_txn_level(c, 1, DBS_E_LOCKED) < 0) return -1;
    // On text, length counts characters and stops at a NUL; the cast makes it count bytes.
    sqlite3_stmt* st = keyed(c, "SELECT length(CAST(data AS BLOB)) FROM zdb_blob WHERE tbl = ?1 AND col = ?2 AND loc = ?3", dd,
                             column, locator);
    if (!st) return -1;
    // No row gives size 0, so an absent blob and an empty one look alike to the caller.
    int rc = sqlite3_step(st);
    *size = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
    return finish(st, rc);
}

int sq_blob_read(dbs_session* session, dbs_dd* dd, dbs_column* column, const char* locator, int32_t offset,
                 int32_t length, void* buffer, int32_t* size) {
    sq_conn* c = sq_conn_of(session);
    if (!c || sq_txn_level(c, 1, DBS_E_LOCKED) < 0) return -1;
    // substr gives negative arguments a meaning of their own, such as counting from the end, so
    // they are refused here.
    if (offset < 0 || length < 0) return dbs_errno = DBS_E_ILLEGAL_ARG, -1;
    sqlite3_stmt* st = keyed(c, "SELECT substr(CAST(data AS BLOB), ?4, ?5) FROM zdb_blob WHERE tbl = ?1 AND col = ?2 AND loc = ?3",
                             dd, column, locator);
    if (!st) return -1;
    // substr counts from 1. The offset is widened before the addition, so the largest int32_t does
    // not overflow.
    sqlite3_bind_int64(st, 4, int64_t(offset) + 1);
    sqlite3_bind_int(st, 5, length);
    int rc = sqlite3_step(st);
    *size = 0;
    // The bytes are copied out before finish, since finalizing frees them. A 10-byte blob read at
    // offset 8 for 5 bytes gives size 2; at offset 10 it gives 0.
    if (rc == SQLITE_ROW) {
        const void* v = sqlite3_column_blob(st, 0);
        int n = sqlite3_column_bytes(st, 0);
        if (n > length) n = length;
        if (v && n > 0) memcpy(buffer, v, size_t(n));
        *size = n;
    }
    return finish(st, rc);
}

int sq_blob_clear(dbs_session* session, dbs_dd* dd, dbs_column* column, const char* locator) {
    sq_conn* c = sq_conn_of(session);
    if (!c || sq_txn_level(c, 2, DBS_E_LOCKED) < 0) return -1;
    // Deleting a row that is not there also ends in SQLITE_DONE, so clearing an absent blob
    // succeeds.
    sqlite3_stmt* st = keyed(c, "DELETE FROM zdb_blob WHERE tbl = ?1 AND col = ?2 AND loc = ?3", dd, column, locator);
    if (!st) return -1;
    return finish(st, sqlite3_step(st));
}
