// Cursors of the SQLite driver (sqlite_cursor.h): the side connections a
// session's cursors read on, the choice of a connection at a cursor's
// start, and the rows a commit keeps for a cursor of the write transaction.
#include "drivers/sqlite/sqlite_cursor.h"

#include <algorithm>
#include <cassert>

#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "drivers/sqlite/sqlite_driver.h"

// A session's side connections and the cursors of all its connections.
struct sq_sides {
    std::vector<sqlite3*> dbs;
    std::vector<sq_cursor*> cursors;
};


namespace {

sq_sides* sides_of(sq_conn* c) {
    if (!c->sides) c->sides = new sq_sides;
    return c->sides;
}

void forget_rows(sq_cursor* k) {
    for (auto& row : k->rows)
        for (sqlite3_value* v : row) sqlite3_value_free(v);
    k->rows.clear();
    k->at = 0;
    k->kept = false;
}

// Whether another cursor under way reads on db.
bool held(const sq_sides* s, const sq_cursor* k, sqlite3* db) {
    return std::any_of(s->cursors.begin(), s->cursors.end(),
                       [&](const sq_cursor* o) { return o != k && o->busy && o->db == db; });
}

// A side connection that no other cursor holds: the cursor's own when it
// has one, else a free one, else a new one. NULL with dbs_errno.
sqlite3* free_side(sq_cursor* k) {
    sq_sides* s = sides_of(k->conn);
    if (k->db != k->conn->db && !held(s, k, k->db)) return k->db;
    for (sqlite3* db : s->dbs)
        if (!held(s, k, db)) return db;
    sqlite3* db = nullptr;
    if (sq_side_open(k->conn, &db) < 0) return nullptr;
    s->dbs.push_back(db);
    return db;
}

// The end of a cursor's read: one on a side connection that read long
// tells so (sq_read_ended).
void end_read(sq_cursor* k) {
    if (k->busy && k->conn && k->db != k->conn->db) sq_read_ended(k->conn, k->since);
    k->busy = false;
}

}  // namespace

int sq_cursor_prepare(sq_cursor* k, sq_conn* c, const std::string& sql) {
    k->conn = c;
    k->sql = sql;
    k->db = c->db;
    int rc = sq_prepare_one(c->db, sql.c_str(), &k->st);
    if (rc == SQLITE_OK) sides_of(c)->cursors.push_back(k);
    return rc;
}

int sq_cursor_start(sq_cursor* k) {
    if (!k->conn || !k->st) return dbs_errno = DBS_E_NO_SERVER, -1;  // its session's connection closed
    sqlite3_reset(k->st);
    end_read(k);
    k->ended = false;
    forget_rows(k);
    sqlite3* db = k->conn->txn ? k->conn->db : free_side(k);
    if (!db) return -1;
    if (db != k->db) {
        sqlite3_stmt* st = nullptr;
        if (db == k->spare_db) {
            st = k->spare;
        } else {
            int rc = sq_prepare_one(db, k->sql.c_str(), &st);
            if (rc != SQLITE_OK) {
                dbs_log_printf("\nSQLite: %s (%d) in \"%s\"", sqlite3_errmsg(db), rc, k->sql.c_str());
                return dbs_errno = sq_errno(db, rc, DBS_E_LOCKED), -1;
            }
            sqlite3_finalize(k->spare);
        }
        k->spare = k->st;
        k->spare_db = k->db;
        k->st = st;
        k->db = db;
    }
    k->busy = true;
    k->since = sq_monotonic_ms();
    return 0;
}

int sq_cursor_step(sq_cursor* k) {
    if (k->ended) return SQLITE_ABORT;
    if (k->kept) {
        if (k->at < k->rows.size()) return ++k->at, SQLITE_ROW;
        k->busy = false;
        return SQLITE_DONE;
    }
    int rc = sqlite3_step(k->st);
    if (rc != SQLITE_ROW) {
        // Its snapshot ends here, not at the next start.
        sqlite3_reset(k->st);
        end_read(k);
    }
    return rc;
}

sqlite3_value* sq_cursor_value(sq_cursor* k, int i) {
    if (!k->kept) return sqlite3_column_value(k->st, i);
    assert(k->at > 0 && size_t(i) < k->rows[k->at - 1].size());
    return k->rows[k->at - 1][size_t(i)];
}

int sq_cursor_columns(const sq_cursor* k) { return sqlite3_column_count(k->st); }

int sq_cursor_errno(sq_cursor* k, int rc) {
    if (k->ended) {
        dbs_log_printf("\nSQLite: the transaction the cursor read in was aborted");
        return DBS_E_STATE;
    }
    dbs_log_printf("\nSQLite: %s (%d)", sqlite3_errmsg(k->db), rc);
    return sq_errno(k->db, rc, DBS_E_LOCKED);
}

void sq_cursor_stop(sq_cursor* k) {
    sqlite3_reset(k->st);
    forget_rows(k);
    end_read(k);
    k->ended = false;
}

void sq_cursor_free(sq_cursor* k) {
    sqlite3_finalize(k->st);
    sqlite3_finalize(k->spare);
    k->st = k->spare = nullptr;
    forget_rows(k);
    end_read(k);
    if (!k->conn || !k->conn->sides) return;
    auto& list = k->conn->sides->cursors;
    list.erase(std::remove(list.begin(), list.end(), k), list.end());
}

void sq_cursors_end_transaction(sq_conn* c, bool commit) {
    if (!c->sides) return;
    for (sq_cursor* k : c->sides->cursors) {
        // Rows kept at an earlier commit are of that transaction: a later
        // abort leaves them.
        if (!k->busy || k->db != c->db || k->kept) continue;
        if (!commit) {
            sqlite3_reset(k->st);
            forget_rows(k);
            k->ended = true;
            continue;
        }
        // The rest of its rows, read in the transaction, as they are now.
        const int n = sqlite3_column_count(k->st);
        int rc;
        while ((rc = sqlite3_step(k->st)) == SQLITE_ROW) {
            std::vector<sqlite3_value*> row(size_t(n), nullptr);
            for (int i = 0; i < n; ++i) row[size_t(i)] = sqlite3_value_dup(sqlite3_column_value(k->st, i));
            k->rows.push_back(std::move(row));
            if (std::count(k->rows.back().begin(), k->rows.back().end(), nullptr)) {
                rc = SQLITE_NOMEM;
                break;
            }
        }
        sqlite3_reset(k->st);
        k->kept = true;
        k->at = 0;
        if (rc != SQLITE_DONE) {
            dbs_log_printf("\nSQLite: a cursor's rows could not be kept at the commit: %s (%d)", sqlite3_errmsg(c->db),
                           rc);
            forget_rows(k);
            k->ended = true;
        }
    }
}

void sq_cursors_close(sq_conn* c) {
    if (!c->sides) return;
    for (sq_cursor* k : c->sides->cursors) {
        sqlite3_finalize(k->st);
        sqlite3_finalize(k->spare);
        k->st = k->spare = nullptr;
        k->conn = nullptr;
        forget_rows(k);
    }
    for (sqlite3* db : c->sides->dbs) sqlite3_close_v2(db);
    delete c->sides;
    c->sides = nullptr;
}

int64_t sq_cursors_reading_since(const sq_conn* c) {
    int64_t oldest = 0;
    if (c->sides)
        for (const sq_cursor* k : c->sides->cursors)
            if (k->busy && k->db != c->db && (!oldest || k->since < oldest)) oldest = k->since;
    return oldest;
}
