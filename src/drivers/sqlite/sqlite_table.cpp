// Transactions and table actions of the SQLite driver: create and drop of
// tables and indexes (the framework repeats them on the shadow table), row
// count, clear and the table lock. Names come from the dictionary, which
// checked them; they are quoted all the same.
#include <sqlite3.h>

#include <string>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "drivers/sqlite/sqlite_cursor.h"
#include "drivers/sqlite/sqlite_driver.h"

namespace {

// The busy error for T_LOCK; the other table actions give DBS_E_LOCKED in its place.
enum { E_TABLE_LOCKED = 202 };

// A column with one of the two flags skips the switch and becomes BLOB whatever its type, as does
// a type without a case here. sq_column_def compares the result with the text TEXT, so the
// spelling matters beyond the SQL.
const char* affinity(const dbs_column* c) {
    if (!(c->flags & (DBS_COL_ARRAY | DBS_COL_COMPR))) switch (c->type) {
        case DBS_T_SHORT:
        case DBS_T_LONG:
        case DBS_T_DATE:
        case DBS_T_TIME: return "INTEGER";
        case DBS_T_FLOAT:
        case DBS_T_DOUBLE: return "REAL";
        case DBS_T_STRING:
        case DBS_T_TSTRING: return "TEXT";
        default: break;
        }
    return "BLOB";
}

std::string quoted(const char* name) { return sq_quoted(name); }

std::string create_index_sql(const dbs_dd* dd, const dbs_index* x, bool if_missing) {
    return sq_create_index_sql(dd, x, sq_table_name(dd), if_missing);
}

// IF NOT EXISTS lets this run over indexes that sq_create_table has already made. A failure stops
// the loop and leaves the indexes made before it to the open transaction.
int create_index(sq_conn* c, const dbs_dd* dd, int no) {
    for (int i = 0; i < dd->n_indexes; ++i) {
        const dbs_index* x = &dd->indexes[i];
        if ((no == DBS_ALL_INDEXES || x->idx_no == no) && x->n_parts > 0) {
            std::string kind = "I" + std::to_string(x->idx_no);
            sq_storage_note(dd, kind.c_str());
            if (sq_exec(c, create_index_sql(dd, x, true).c_str()) < 0) return -1;
        }
        // Also reached for a matching index without parts: it counts as done though no statement
        // ran. Falling out of the loop therefore means that the number is not in the dictionary.
        if (x->idx_no == no) return 0;
    }
    if (no == DBS_ALL_INDEXES) return 0;
    dbs_log_printf("\nNo index %d on table %s.", no, dd->tname);
    return dbs_errno = DBS_E_ILLEGAL_ARG, -1;
}

// Unlike create_index, a number that the dictionary does not have is no error: nothing matches and
// the result is 0.
int drop_index(sq_conn* c, const dbs_dd* dd, int no) {
    std::string table = sq_table_name(dd);
    for (int i = 0; i < dd->n_indexes; ++i) {
        int n = dd->indexes[i].idx_no;
        if (no != DBS_ALL_INDEXES && n != no) continue;
        std::string sql = "DROP INDEX IF EXISTS " + quoted(sq_index_name(table, n).c_str());
        if (sq_exec(c, sql.c_str()) < 0) return -1;
    }
    return 0;
}

// One path serves success and failure, since finalizing a null statement does nothing. The
// argument is written only when a row came, so it keeps its old value on an error.
int count_rows(sq_conn* c, const dbs_dd* dd, int32_t* argument) {
    std::string sql = "SELECT count(*) FROM " + quoted(sq_table_name(dd).c_str());
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c->db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) *argument = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return dbs_errno = sq_errno(c->db, rc, DBS_E_LOCKED), -1;
    return 0;
}

}  // namespace

namespace {
// A quote inside the text is doubled, which is how SQL escapes it: a"b enclosed in double quotes
// becomes "a""b".
std::string enclosed(const std::string& text, char quote) {
    std::string out(1, quote);
    for (char ch : text) {
        out += ch;
        if (ch == quote) out += quote;
    }
    return out + quote;
}
}  // namespace

std::string sq_quoted(const char* name) { return enclosed(name ? name : "", '"'); }
std::string sq_literal(const std::string& text) { return enclosed(text, '\''); }

// SQLite index names share one namespace in a database, so the table's name is part of them: index
// 2 of table abc is abc_i2. Create and drop both build the name here and must go on agreeing.
std::string sq_index_name(const std::string& table, int no) { return table + "_i" + std::to_string(no); }

std::string sq_create_index_sql(const dbs_dd*, const dbs_index* x, const std::string& table, bool if_missing) {
    std::string sql = std::string("CREATE ") + (x->dupl ? "" : "UNIQUE ") + "INDEX " + (if_missing ? "IF NOT EXISTS " : "") +
                      quoted(sq_index_name(table, x->idx_no).c_str()) + " ON " + quoted(table.c_str()) + " (";
    for (int i = 0; i < x->n_parts; ++i) sql += (i ? ", " : "") + quoted(x->parts[i]->db_name);
    return sql + ")";
}

// sq_collation sees just the type and size, not the flags. The test for TEXT keeps a collation off
// a string column whose flags made it a BLOB.
std::string sq_column_def(const dbs_column* col) {
    std::string def = quoted(col->db_name) + " " + affinity(col);
    if (std::string coll = sq_collation(col->type, col->size); !coll.empty() && std::string(affinity(col)) == "TEXT")
        def += " COLLATE " + coll;
    return def;
}

// The name is a parameter, and the indexes are named after it rather than after the dictionary's
// table. The check up front turns an existing table into DBS_E_TABLE_EXIST. When an index fails,
// the new table is not dropped here; undoing it is left to the transaction.
int sq_create_table(sq_conn* c, const dbs_dd* dd, const std::string& table) {
    int exists = sq_table_exists(c, table);
    if (exists < 0) return -1;
    if (exists) return dbs_errno = DBS_E_TABLE_EXIST, -1;
    std::string sql = "CREATE TABLE " + quoted(table.c_str()) + " (";
    for (int i = 0; i < dd->n_columns; ++i) sql += (i ? ", " : "") + sq_column_def(&dd->columns[i]);
    sql += ")";
    sq_storage_note(dd, "T");
    if (sq_exec(c, sql.c_str()) < 0) return -1;
    // The indexes the client defined; those the server adds come with T_CRIDX.
    for (int i = 0; i < dd->n_indexes; ++i) {
        const dbs_index* x = &dd->indexes[i];
        if (x->n_parts == 0 || (x->status & 4)) continue;
        if (sq_exec(c, sq_create_index_sql(dd, x, table, false).c_str()) < 0) return -1;
    }
    return 0;
}

// Starting a transaction just sets a flag; no SQL runs for it here. The table actions and
// statements enter the SQLite transaction through sq_txn_level when they need it.
int sq_transaction(dbs_session* session, int32_t command) {
    sq_conn* c = sq_conn_of(session);
    if (!c) return -1;
    switch (command & 0xff) {
    case D_START_TRANS:
    case D_READONLY: c->started = 1; return 0;
    case D_COMMIT:
    case D_AUDIT_COMMIT_TABLE_ACTION:
    case D_ABORT:
    case D_AUDIT_ABORT_TABLE_ACTION: {
        bool commit = (command & 0xff) == D_COMMIT || (command & 0xff) == D_AUDIT_COMMIT_TABLE_ACTION;
        // This runs while the transaction is still open, so a failure here can still turn the
        // commit into a rollback below.
        int r = commit ? sq_commit_list(session, c) : 0;
        sq_changes_clear(c);
        // The cursors reading in the transaction go on after its commit in
        // the committed state; an abort or a failed commit ends them.
        if (c->txn && commit && r == 0) {
            r = sq_cursors_commit(c);
        } else if (c->txn) {
            sq_cursors_end(c);
            // After a failed commit r is already negative, so this is skipped and the rollback is
            // done by the check that follows.
            if (r == 0) r = sq_exec(c, "ROLLBACK");
        }
        // Autocommit is off while SQLite is still inside a transaction. The result is ignored so
        // that r keeps the first failure.
        if (r < 0 && !sqlite3_get_autocommit(c->db)) sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Must come before txn is cleared, as it is tested here.
        if (c->txn) c->write_end = sq_monotonic_ms();
        c->txn = 0;
        c->started = 0;
        return r;
    }
    default: return 0;
    }
}

// No row is read: the result says whether the cursor's table exists.
int sq_exec_cursor_row(dbs_cursor* cursor) {
    sq_conn* c = sq_conn_of(cursor->table->session);
    if (!c) return -1;
    int exists = sq_table_exists(c, sq_table_name(cursor->table->dd));
    if (exists < 0) return -1;
    if (!exists) return dbs_errno = DBS_E_NO_TABLE, -1;
    return 0;
}

int sq_table_action(dbs_cursor* cursor, int32_t command, int32_t* argument) {
    sq_conn* c = sq_conn_of(cursor->table->session);
    if (!c) return -1;
    const dbs_dd* dd = cursor->table->dd;
    std::string table = quoted(sq_table_name(dd).c_str());
    int code = command & 0xff;
    // Counting needs level 1, as a plain SELECT does in sq_stmt_execute. The rest take level 2,
    // even the codes that do nothing further below.
    int level = (code == T_NRROWS) ? 1 : 2;
    if (code == T_LOCK && *argument == 1) return 0;  // released with the transaction
    if (sq_txn_level(c, level, code == T_LOCK ? int(E_TABLE_LOCKED) : int(DBS_E_LOCKED)) < 0) return -1;
    // SQLite drops nothing while a statement of the connection is under
    // way: the session's cursors in the transaction start again after it.
    if ((code == T_DRTBL || code == T_DRIDX) && c->txn) sq_cursors_rewind(c);
    switch (code) {
    case T_CRTBL: return sq_create_table(c, dd, sq_table_name(dd));
    case T_DRTBL: {
        int exists = sq_table_exists(c, sq_table_name(dd));
        // A negative answer is a failed check and sets no error here; zero means that the table is
        // missing.
        if (exists <= 0) return exists < 0 ? -1 : (dbs_errno = DBS_E_NO_TABLE, -1);
        return sq_exec(c, ("DROP TABLE " + table).c_str());
    }
    case T_CRIDX: return create_index(c, dd, *argument);
    case T_DRIDX: return drop_index(c, dd, *argument);
    case T_CLTBL:
        if (sq_exec(c, ("DELETE FROM " + table).c_str()) < 0) return -1;
        // sqlite3_changes tells of the latest finished write on the connection, so no other
        // statement may come between the DELETE and this call.
        sq_changes_add(c, dd, sqlite3_changes(c->db));
        return 0;
    case T_NRROWS: return count_rows(c, dd, argument);
    case T_LOCK: return 0;  // the write transaction locks the database
    case T_CHORD:
    case T_CLREF:
    case T_LD_START:
    case T_LD_END:
    case T_STATS: return 0;
    default: return dbs_errno = DBS_E_STATE, -1;
    }
}
