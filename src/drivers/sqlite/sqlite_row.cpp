// Row actions of the SQLite driver: the keyed read of one row by the
// primary index, with or without the write lock, through a read prepared
// once per connection and table; and, for the server's no-references mode,
// the insert, delete and update of one row (R_INS, R_DEL, R_UPD), whose
// changed rows count toward the commit list. Values go in through binds.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/session/dbs_session.h"
#include "drivers/sqlite/sqlite_driver.h"

// The prepared keyed reads of a connection, one per dictionary; each is
// reset after its read, so a drop or alter of the table can go on.
struct sq_read_cache {
    std::unordered_map<const dbs_dd*, sqlite3_stmt*> reads;
};

namespace {

std::string quoted(const char* name) { return sq_quoted(name); }

std::string read_sql(const dbs_dd* dd, const dbs_index* primary) {
    std::string sql = "SELECT ";
    for (int i = 0; i < dd->n_columns; ++i) sql += (i ? ", " : "") + quoted(dd->columns[i].db_name);
    sql += " FROM " + quoted(sq_table_name(dd).c_str()) + " WHERE ";
    for (int i = 0; i < primary->n_parts; ++i)
        sql += (i ? " AND " : "") + quoted(primary->parts[i]->db_name) + " = ?" + std::to_string(i + 1);
    return sql;
}

// The connection's prepared read of the table, prepared on first use.
sqlite3_stmt* prepared_read(sq_conn* c, const dbs_dd* dd, const dbs_index* primary, int* rc) {
    if (!c->reads) c->reads = new sq_read_cache;
    auto it = c->reads->reads.find(dd);
    if (it != c->reads->reads.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    *rc = sqlite3_prepare_v2(c->db, read_sql(dd, primary).c_str(), -1, &st, nullptr);
    if (*rc != SQLITE_OK) return nullptr;
    c->reads->reads[dd] = st;
    return st;
}

void forget_read(sq_conn* c, const dbs_dd* dd) {
    auto it = c->reads->reads.find(dd);
    if (it == c->reads->reads.end()) return;
    sqlite3_finalize(it->second);
    c->reads->reads.erase(it);
}

int read_by_key(sq_conn* c, dbs_cursor* cursor, char* row) {
    const dbs_dd* dd = cursor->table->dd;
    const dbs_index* primary = dbs_dd_find_index(dd, 1);
    if (!primary || primary->n_parts == 0) return dbs_errno = DBS_E_STATE, -1;
    int rc = SQLITE_OK;
    sqlite3_stmt* st = prepared_read(c, dd, primary, &rc);
    if (!st) return dbs_errno = sq_errno(c->db, rc, DBS_E_LOCKED), -1;
    for (int i = 0; i < primary->n_parts; ++i) sq_bind_value(st, i + 1, primary->parts[i], row);
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        for (int i = 0; i < dd->n_columns; ++i) sq_read_value(st, i, &dd->columns[i], row);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc == SQLITE_ROW) return 0;
    // A failed read (the table gone, say) is prepared anew next time.
    if (rc != SQLITE_DONE) forget_read(c, dd);
    dbs_errno = rc == SQLITE_DONE ? DBS_E_NOREC : sq_errno(c->db, rc, DBS_E_LOCKED);
    return -1;
}

enum : int32_t { R_DELETE = 21, R_INSERT = 22, R_UPDATE = 23 };

// R_INS: the row; R_DEL: the row's key; R_UPD: the old row followed by
// the new one (row_len bytes each), the key taken from the old row.
int write_row(sq_conn* c, dbs_cursor* cursor, int code) {
    const dbs_dd* dd = cursor->table->dd;
    const dbs_index* primary = dbs_dd_find_index(dd, 1);
    if (code != R_INSERT && (!primary || primary->n_parts == 0)) return dbs_errno = DBS_E_STATE, -1;
    if (sq_txn_level(c, 2, DBS_E_LOCKED) < 0) return -1;
    const char* row = cursor->row;
    const char* new_row = code == R_UPDATE ? row + dd->row_len : row;
    std::string table = quoted(sq_table_name(dd).c_str()), sql;
    if (code == R_INSERT) {
        sql = "INSERT INTO " + table + " (";
        for (int i = 0; i < dd->n_columns; ++i) sql += (i ? ", " : "") + quoted(dd->columns[i].db_name);
        sql += ") VALUES (";
        for (int i = 0; i < dd->n_columns; ++i) sql += i ? ", ?" : "?";
        sql += ")";
    } else {
        sql = code == R_DELETE ? "DELETE FROM " + table : "UPDATE " + table + " SET ";
        if (code == R_UPDATE)
            for (int i = 0; i < dd->n_columns; ++i) sql += (i ? ", " : "") + quoted(dd->columns[i].db_name) + " = ?";
        for (int i = 0; i < primary->n_parts; ++i)
            sql += (i ? " AND " : " WHERE ") + quoted(primary->parts[i]->db_name) + " = ?";
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c->db, sql.c_str(), -1, &st, nullptr);
    int n = 0;
    if (rc == SQLITE_OK) {
        if (code != R_DELETE)
            for (int i = 0; i < dd->n_columns; ++i) sq_bind_value(st, ++n, &dd->columns[i], new_row);
        if (code != R_INSERT)
            for (int i = 0; i < primary->n_parts; ++i) sq_bind_value(st, ++n, primary->parts[i], row);
        rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return dbs_errno = sq_errno(c->db, rc, DBS_E_LOCKED), -1;
    int changed = sqlite3_changes(c->db);
    if (changed == 0) return dbs_errno = DBS_E_NOREC, -1;
    sq_changes_add(c, dd, changed);
    return 0;
}

}  // namespace

int sq_exec_row(dbs_cursor* cursor, int32_t command, void* argument) {
    sq_conn* c = sq_conn_of(cursor->table->session);
    if (!c) return -1;
    char* row = argument ? static_cast<char*>(argument) : cursor->row;
    switch (command & 0xff) {
    case R_EQUAL:
        if (sq_txn_level(c, 1, DBS_E_LOCKED) < 0) return -1;
        return read_by_key(c, cursor, row);
    case R_EQUAL_LOCK:
    case R_REF_LOCK:
        if (sq_txn_level(c, 2, DBS_E_LOCKED) < 0) return -1;
        return read_by_key(c, cursor, row);
    case R_DELETE:
    case R_INSERT:
    case R_UPDATE:
        if (!dbs_no_references_mode()) return dbs_errno = DBS_E_STATE, -1;
        return write_row(c, cursor, command & 0xff);
    default: return dbs_errno = DBS_E_STATE, -1;
    }
}

void sq_read_cache_free(sq_conn* c) {
    if (!c->reads) return;
    for (auto& e : c->reads->reads) sqlite3_finalize(e.second);
    delete c->reads;
    c->reads = nullptr;
}
