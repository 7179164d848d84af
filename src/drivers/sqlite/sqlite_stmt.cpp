// The statement slots of the SQLite driver for the row actions' statements
// (dbs_stmt of a session table):
//   kind 1  SELECT of the table's columns; with bind columns (option 0x8)
//           WHERE they equal the packed bind values, else a full scan in
//           primary-key order; options 0x100 and 0x80 read with the lock;
//   kind 2  INSERT of a whole row;
//   kind 3  UPDATE SET the define columns (flag 17: add the value, for the
//           counters) WHERE the bind columns equal their values;
//   kind 4  DELETE WHERE the bind columns equal their values.
// Values go in through binds only. The statements of the query processor
// (owners without a session table) go to sqlite_query.cpp.
#include <sqlite3.h>

#include <cassert>
#include <string>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_stmt.h"
#include "drivers/sqlite/sqlite_cursor.h"
#include "drivers/sqlite/sqlite_driver.h"

namespace {

enum { FLAG_ADD = 0x10, OPT_LOCK = 0x100, OPT_REF_LOCK = 0x80 };

// The driver's word of a statement: a write's statement, or kind 1's
// cursor.
struct sq_stmt {
    sqlite3_stmt* st;
    sq_conn* conn;
    std::vector<dbs_column*> selected;   // kind 1: the columns read
    bool lock;
    sq_cursor* cursor;                   // kind 1
};

dbs_stmt* row_statement(dbs_owner_head* owner, dbs_stmt_head* head) {
    auto* st = reinterpret_cast<dbs_stmt*>(head);
    if (!owner || owner != &st->owner.head || !owner->table || !owner->table->dd) return nullptr;
    return st;
}

sq_stmt* word(dbs_stmt_head* head) { return static_cast<sq_stmt*>(head->driver_data); }

void where(std::string* sql, dbs_column* const* cols, int n) {
    for (int i = 0; i < n; ++i) *sql += (i ? " AND " : " WHERE ") + sq_quoted(cols[i]->db_name) + " = ?";
}

std::string select_sql(const dbs_stmt* st, const dbs_dd* dd, sq_stmt* w) {
    for (int i = 0; i < st->key_array.count; ++i) {
        const dbs_key_entry& e = st->key_array.entries[i];
        if (e.kind != 9 || (!w->selected.empty() && w->selected.back() == e.column)) continue;
        w->selected.push_back(e.column);
    }
    std::string sql = "SELECT ";
    for (size_t i = 0; i < w->selected.size(); ++i) sql += (i ? ", " : "") + sq_quoted(w->selected[i]->db_name);
    sql += " FROM " + sq_quoted(sq_table_name(dd).c_str());
    if (st->options & DBS_SO_BINDS) {
        where(&sql, st->bind_cols, st->n_bind);
    } else if (const dbs_index* primary = dbs_dd_find_index(dd, 1); primary && primary->n_parts > 0) {
        sql += " ORDER BY ";
        for (int i = 0; i < primary->n_parts; ++i) sql += (i ? ", " : "") + sq_quoted(primary->parts[i]->db_name);
    }
    return sql;
}

std::string write_sql(const dbs_stmt* st, const dbs_dd* dd) {
    std::string table = sq_quoted(sq_table_name(dd).c_str());
    const dbs_bind_array& d = st->define_array;
    const dbs_bind_array& b = st->bind_array;
    std::string sql;
    if (st->head.kind == DBS_OWNER_TABLE) {
        sql = "INSERT INTO " + table + " (";
        for (int i = 0; i < d.count; ++i) sql += (i ? ", " : "") + sq_quoted(d.entries[i].column->db_name);
        sql += ") VALUES (";
        for (int i = 0; i < d.count; ++i) sql += i ? ", ?" : "?";
        return sql + ")";
    }
    std::vector<dbs_column*> keys;
    for (int i = 0; i < b.count; ++i) keys.push_back(b.entries[i].column);
    if (st->head.kind == DBS_OWNER_UPDATE) {
        sql = "UPDATE " + table + " SET ";
        for (int i = 0; i < d.count; ++i) {
            std::string name = sq_quoted(d.entries[i].column->db_name);
            sql += (i ? ", " : "") + name + " = " + ((d.entries[i].flags & FLAG_ADD) ? name + " + ?" : "?");
        }
    } else {
        sql = "DELETE FROM " + table;
    }
    where(&sql, keys.data(), int(keys.size()));
    return sql;
}

// Where a value of an entry lies: a whole row keeps the row image's
// layout, packed values are at the entry offsets.
const char* value_at(const char* area, const dbs_bind_entry& e, bool whole_row) {
    return area + (whole_row ? e.column->offset : e.offset);
}

int fail(sqlite3* db, int rc, int busy) {
    if ((rc & 0xff) != SQLITE_CONSTRAINT && (rc & 0xff) != SQLITE_BUSY)
        dbs_log_printf("\nSQLite: %s (%d)", sqlite3_errmsg(db), rc);
    dbs_errno = sq_errno(db, rc, busy);
    return -1;
}

}  // namespace

int sq_stmt_open(int32_t kind, dbs_owner_head* owner, dbs_stmt_head* head) {
    if (sq_is_query_statement(owner)) return sq_query_open(kind, owner, head);
    dbs_stmt* st = row_statement(owner, head);
    if (!st)
        return dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED | DBS_FLUSH_NOW, 1, DBS_ARG_TEXT,
                                  "statement without a session table");
    sq_conn* c = sq_conn_of(owner->table->session);
    if (!c) return -1;
    const dbs_dd* dd = owner->table->dd;
    auto* w = new sq_stmt{nullptr, c, {}, kind == DBS_OWNER_SELECT && (st->options & (OPT_LOCK | OPT_REF_LOCK)), nullptr};
    std::string sql = kind == DBS_OWNER_SELECT ? select_sql(st, dd, w) : write_sql(st, dd);
    if (kind != DBS_OWNER_SELECT && st->define_array.count == 0 && kind != DBS_OWNER_DELETE) {
        delete w;
        return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED | DBS_FLUSH_NOW, 1, DBS_ARG_INT, kind);
    }
    if (kind == DBS_OWNER_SELECT) w->cursor = new sq_cursor;
    int rc = w->cursor ? sq_cursor_prepare(w->cursor, c, sql) : sqlite3_prepare_v2(c->db, sql.c_str(), -1, &w->st, nullptr);
    if (rc != SQLITE_OK) {
        fail(c->db, rc, DBS_E_LOCKED);
        dbs_log_printf(" in \"%s\"", sql.c_str());
        if (w->cursor) sq_cursor_free(w->cursor);
        delete w->cursor;
        delete w;
        return -1;
    }
    head->driver_data = w;
    return 0;
}

int sq_stmt_execute(dbs_stmt_head* head, int32_t count, int32_t* result) {
    if (sq_is_query_statement(head->owner)) return sq_query_execute(head, result);
    sq_stmt* w = word(head);
    auto* st = reinterpret_cast<dbs_stmt*>(head);
    if (!w) return dbs_errno = DBS_E_STATE, -1;
    *result = 0;
    if (w->cursor) sq_cursor_stop(w->cursor);
    else sqlite3_reset(w->st);
    bool write = head->kind != DBS_OWNER_SELECT;
    if (sq_txn_level(w->conn, write || w->lock ? 2 : 1, DBS_E_LOCKED) < 0) return -1;
    int n = 0;
    if (head->kind == DBS_OWNER_SELECT) {
        if (sq_cursor_start(w->cursor) < 0) return -1;
        sqlite3_stmt* const q = w->cursor->st;
        sqlite3_clear_bindings(q);
        // Kind 1 has no bind array: its key values are packed in key order.
        if (st->options & DBS_SO_BINDS) {
            if (!st->bind_values) return dbs_errno = DBS_E_ILLEGAL_ARG, -1;
            const char* p = st->bind_values;
            for (int i = 0; i < st->n_bind; p += st->bind_cols[i]->size, ++i) sq_bind_at(q, ++n, st->bind_cols[i], p);
        }
        return 0;  // the first row comes with the fetch
    }
    // An insert without values sends held rows: none are held here.
    if (head->kind == DBS_OWNER_TABLE && !st->define_values) return 0;
    // A write binds every parameter of its text, define columns then bind
    // columns, and steps at once: the values are read where they lie.
    bool whole_row = (st->options & 0x2) != 0;
    for (int i = 0; i < st->define_array.count; ++i) {
        if (!st->define_values) return dbs_errno = DBS_E_ILLEGAL_ARG, -1;
        const dbs_bind_entry& e = st->define_array.entries[i];
        sq_bind_at(w->st, ++n, e.column, value_at(st->define_values, e, whole_row), false);
    }
    for (int i = 0; i < st->bind_array.count; ++i) {
        if (!st->bind_values) return dbs_errno = DBS_E_ILLEGAL_ARG, -1;
        const dbs_bind_entry& e = st->bind_array.entries[i];
        sq_bind_at(w->st, ++n, e.column, value_at(st->bind_values, e, (st->options & DBS_SO_BIND_ALL) != 0), false);
    }
    assert(n >= sqlite3_bind_parameter_count(w->st));
    (void)count;  // the execute options of an insert: rows are never held back
    int rc = sqlite3_step(w->st);
    sqlite3_reset(w->st);
    if (rc != SQLITE_DONE) return fail(w->conn->db, rc, DBS_E_LOCKED);
    *result = sqlite3_changes(w->conn->db);
    return 0;
}

int sq_stmt_fetch(dbs_stmt_head* head) {
    if (sq_is_query_statement(head->owner)) return sq_query_fetch(head);
    sq_stmt* w = word(head);
    auto* st = reinterpret_cast<dbs_stmt*>(head);
    if (!w || head->kind != DBS_OWNER_SELECT) return dbs_errno = DBS_E_STATE, -1;
    int rc = sq_cursor_step(w->cursor);
    if (rc == SQLITE_DONE) return dbs_errno = DBS_E_ENDFILE, -1;
    if (rc != SQLITE_ROW) return dbs_errno = sq_cursor_errno(w->cursor, rc), -1;
    if (!head->skip && st->define_values)
        for (size_t i = 0; i < w->selected.size(); ++i)
            sq_read_from(sq_cursor_value(w->cursor, int(i)), w->selected[i], st->define_values + w->selected[i]->offset);
    return 0;
}

int sq_stmt_break(dbs_stmt_head* head) {
    if (sq_is_query_statement(head->owner)) return sq_query_break(head);
    sq_stmt* w = word(head);
    if (!w) return dbs_errno = DBS_E_STATE, -1;
    if (w->cursor) sq_cursor_stop(w->cursor);
    else sqlite3_reset(w->st);
    return 0;
}

int sq_stmt_close(dbs_stmt_head* head) {
    if (sq_is_query_statement(head->owner)) return sq_query_close(head);
    sq_stmt* w = word(head);
    if (!w) return dbs_errno = DBS_E_STATE, -1;
    sqlite3_finalize(w->st);
    if (w->cursor) sq_cursor_free(w->cursor);
    delete w->cursor;
    delete w;
    head->driver_data = nullptr;
    return 0;
}
