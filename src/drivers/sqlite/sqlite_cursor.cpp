// Cursors of the SQLite driver (sqlite_cursor.h): the pool of side
// connections a session's cursors read on, the choice of a connection at a
// cursor's start, and the move of the write transaction's cursors to side
// connections at its commit.
//
// A side connection is held by the one cursor under way on it; others may
// keep their statements prepared on it (its users) for their next start.
// When a run ends its connection goes back to the idle ones; past
// SQ_IDLE_SIDES of those the oldest is closed, its users' statements
// finalized. Every step of the pool is O(1) (the idle list is short), so
// opening N cursors costs time linear in N.
#include "drivers/sqlite/sqlite_cursor.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <unordered_set>
#include <vector>

#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "platform/log/log.h"

// A side connection: the cursor under way on it, the cursors with a
// statement prepared on it, and whether it reads in a read transaction of
// its own (a cursor the commit moved here, in the commit's snapshot).
struct sq_side {
    sqlite3* db = nullptr;
    sq_cursor* holder = nullptr;
    std::unordered_set<sq_cursor*> users;
    bool reading = false;
};

// A session's side connections and the cursors of all its connections.
struct sq_sides {
    std::unordered_set<sq_side*> all;
    std::vector<sq_side*> idle;    // open, no cursor under way; oldest first
    std::vector<sq_cursor*> cursors;
    size_t grown = 0;              // the most connections open since the pool last shrank back
};

int sq_cursor_connections = SQ_CURSOR_CONNECTIONS_DEFAULT;
int sq_cursor_cache_kb = SQ_CURSOR_CACHE_KB_DEFAULT;

void sq_cursor_register(void) {
    dbs_set_resource(&sq_cursor_connections, RES_INT | RES_ENV, "100", "sqlite_cursor_connections", nullptr);
    dbs_set_resource(&sq_cursor_cache_kb, RES_INT | RES_ENV, "2048", "sqlite_cursor_cache_kb", nullptr);
}

void sq_cursor_cache(sqlite3* db) {
    const int kb = std::clamp(sq_cursor_cache_kb, 64, 1 << 20);
    const std::string pragma = "PRAGMA cache_size=-" + std::to_string(kb);
    sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
}

namespace {

sq_sides* sides_of(sq_conn* c) {
    if (!c->sides) c->sides = new sq_sides;
    return c->sides;
}

// The cursor's statement on its side connection goes; it runs on the
// session's connection until it starts again.
void drop_side_stmt(sq_cursor* k) {
    if (!k->side) return;
    assert(k->side->holder != k);
    if (k->st == k->side_st) {
        k->st = k->main_st;
        k->db = k->conn ? k->conn->db : nullptr;
    }
    sqlite3_finalize(k->side_st);
    k->side->users.erase(k);
    k->side = nullptr;
    k->side_st = nullptr;
}

void close_side(sq_sides* s, sq_side* d) {
    assert(!d->holder);
    for (sq_cursor* u : std::vector<sq_cursor*>(d->users.begin(), d->users.end())) drop_side_stmt(u);
    sqlite3_close_v2(d->db);
    s->all.erase(d);
    delete d;
}

// The end of a run on a side connection: back to the idle ones, the oldest
// of which is closed past the bound.
void release(sq_cursor* k) {
    sq_side* d = k->side;
    if (!d || d->holder != k) return;
    d->holder = nullptr;
    if (d->reading) sqlite3_exec(d->db, "COMMIT", nullptr, nullptr, nullptr);
    d->reading = false;
    sq_sides* s = k->conn->sides;
    s->idle.push_back(d);
    if (s->idle.size() > SQ_IDLE_SIDES) {
        sq_side* oldest = s->idle.front();
        s->idle.erase(s->idle.begin());
        close_side(s, oldest);
        // Back at its kept size after many: the memory of those closed
        // goes back to the system (the allocator keeps it otherwise).
        if (s->all.size() <= SQ_IDLE_SIDES && s->grown > 4 * SQ_IDLE_SIDES) {
            malloc_trim(0);
            s->grown = s->all.size();
        }
    }
}

// Ends the run under way: its snapshot ends here. One on a side
// connection that read long tells so (sq_read_ended).
void end_run(sq_cursor* k) {
    if (k->busy && k->conn && k->db != k->conn->db) sq_read_ended(k->conn, k->since);
    if (k->st) sqlite3_reset(k->st);
    if (k->conn) release(k);
    k->busy = false;
}

// A run that began in the session's write transaction, whether its rows
// are all read or not: what it read (also into a caller's buffers) is of
// that transaction.
bool of_transaction(const sq_cursor* k, const sq_conn* c) { return k->txn_rows && k->db == c->db && !k->failed; }

// Ends the run for good: the cursor's steps answer code until it starts
// again.
void end_with(sq_cursor* k, int32_t code, const char* why) {
    end_run(k);
    k->failed = code;
    dbs_log_printf("\nSQLite: a cursor ends (%d): %s", code, why);
}

// The server has no file left for a side connection: 525, the cause in the
// process log.
void no_files(const sq_sides* s, int sys) {
    log_mesg(__FILE__, __LINE__, "SQLite", 0,
             "Too many cursors under way: a cursor's connection cannot be opened, the server has no file left "
             "(%s, %zu side connections open in the session); answered %d",
             strerror(sys), s->all.size(), int(DBS_E_NO_RESOURCE));
    dbs_errno = DBS_E_NO_RESOURCE;
}

// A side connection held for k with its statement prepared on it: its own
// when idle, else an idle one, else a new one within the bound. NULL with
// dbs_errno (525 when none may be had, the cause in the process log).
sq_side* take_side(sq_cursor* k) {
    sq_sides* s = sides_of(k->conn);
    sq_side* d = nullptr;
    auto own = k->side && !k->side->holder ? std::find(s->idle.begin(), s->idle.end(), k->side) : s->idle.end();
    if (own != s->idle.end()) {
        d = *own;
        s->idle.erase(own);
    } else if (!s->idle.empty()) {
        d = s->idle.back();
        s->idle.pop_back();
    } else if (int(s->all.size()) < std::max(1, sq_cursor_connections)) {
        sqlite3* db = nullptr;
        if (sq_side_open(k->conn, &db) < 0) {
            if (errno == EMFILE || errno == ENFILE) no_files(s, errno);
            return nullptr;
        }
        sq_cursor_cache(db);
        d = new sq_side;
        d->db = db;
        s->all.insert(d);
        s->grown = std::max(s->grown, s->all.size());
    } else {
        log_mesg(__FILE__, __LINE__, "SQLite", 0,
                 "Too many cursors under way in one session: its %d side connections (sqlite_cursor_connections) "
                 "are all reading; answered %d",
                 sq_cursor_connections, int(DBS_E_NO_RESOURCE));
        dbs_log_printf("\nSQLite: too many cursors under way in the session (sqlite_cursor_connections %d)",
                       sq_cursor_connections);
        return dbs_errno = DBS_E_NO_RESOURCE, nullptr;
    }
    if (d != k->side) {
        drop_side_stmt(k);
        sqlite3_stmt* st = nullptr;
        const int rc = sq_prepare_one(d->db, k->sql.c_str(), &st);
        if (rc != SQLITE_OK) {
            // A new connection opens its WAL here.
            const int sys = sqlite3_system_errno(d->db);
            dbs_log_printf("\nSQLite: %s (%d) in \"%s\"", sqlite3_errmsg(d->db), rc, k->sql.c_str());
            if (sys == EMFILE || sys == ENFILE) no_files(s, sys);
            else dbs_errno = sq_errno(d->db, rc, DBS_E_LOCKED);
            close_side(s, d);
            return nullptr;
        }
        k->side = d;
        k->side_st = st;
        d->users.insert(k);
    }
    d->holder = k;
    return d;
}

// A cursor of the committed transaction, its statement on the session's
// connection reset, goes on from a side connection whose read transaction
// begins now (in the snapshot of the commit while the write lock is kept),
// after the rows it gave: the same text over the same rows, planned on the
// same schema with the same cache (and so the same sort runs), gives them
// in the same order, with or without an ORDER BY.
void move_on(sq_cursor* k) {
    const int64_t given = k->given;
    k->busy = false;
    sq_side* d = take_side(k);
    if (!d) return end_with(k, dbs_errno, "no connection to go on after the commit");
    k->st = k->side_st;
    k->db = d->db;
    k->busy = true;
    k->since = sq_monotonic_ms();
    int rc = sqlite3_exec(d->db, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    d->reading = rc == SQLITE_OK || !sqlite3_get_autocommit(d->db);
    if (rc == SQLITE_OK) rc = sqlite3_transfer_bindings(k->main_st, k->side_st);
    if (rc != SQLITE_OK) return end_with(k, sq_errno(d->db, rc, DBS_E_LOCKED), sqlite3_errmsg(d->db));
    k->given = k->skip = given;
}

std::vector<sq_cursor*> of_transaction(sq_conn* c) {
    std::vector<sq_cursor*> out;
    if (c->sides)
        for (sq_cursor* k : c->sides->cursors)
            if (of_transaction(k, c)) out.push_back(k);
    return out;
}

}  // namespace

int sq_cursor_prepare(sq_cursor* k, sq_conn* c, const std::string& sql) {
    k->conn = c;
    k->sql = sql;
    k->db = c->db;
    int rc = sq_prepare_one(c->db, sql.c_str(), &k->main_st);
    k->st = k->main_st;
    if (rc != SQLITE_OK) return rc;
    sq_sides* s = sides_of(c);
    k->slot = s->cursors.size();
    s->cursors.push_back(k);
    return rc;
}

int sq_cursor_start(sq_cursor* k) {
    if (!k->conn || !k->main_st) return dbs_errno = DBS_E_NO_SERVER, -1;  // its session's connection closed
    end_run(k);
    k->failed = 0;
    k->given = k->skip = 0;
    k->txn_rows = k->conn->txn != 0;
    if (k->txn_rows) {
        k->st = k->main_st;
        k->db = k->conn->db;
    } else {
        sq_side* d = take_side(k);
        if (!d) return -1;
        k->st = k->side_st;
        k->db = d->db;
    }
    k->busy = true;
    k->since = sq_monotonic_ms();
    return 0;
}

int sq_cursor_step(sq_cursor* k) {
    if (k->failed) return SQLITE_ABORT;
    if (!k->busy) return SQLITE_DONE;
    int rc;
    while ((rc = sqlite3_step(k->st)) == SQLITE_ROW && k->skip > 0) --k->skip;
    if (rc == SQLITE_ROW) {
        ++k->given;
        return rc;
    }
    if (rc != SQLITE_DONE) {
        // The cause before the connection goes back to the pool.
        dbs_log_printf("\nSQLite: %s (%d)", sqlite3_errmsg(k->db), rc);
        const int32_t code = sq_errno(k->db, rc, DBS_E_LOCKED);
        end_run(k);
        k->failed = code;
        return rc;
    }
    end_run(k);
    return rc;
}

sqlite3_value* sq_cursor_value(sq_cursor* k, int i) { return sqlite3_column_value(k->st, i); }

int sq_cursor_columns(const sq_cursor* k) { return sqlite3_column_count(k->main_st); }

int sq_cursor_errno(sq_cursor* k, int rc) {
    if (k->failed) return k->failed;
    dbs_log_printf("\nSQLite: %s (%d)", sqlite3_errmsg(k->db), rc);
    return sq_errno(k->db, rc, DBS_E_LOCKED);
}

void sq_cursor_stop(sq_cursor* k) {
    end_run(k);
    k->txn_rows = false;
    k->failed = 0;
    k->given = k->skip = 0;
}

void sq_cursor_free(sq_cursor* k) {
    if (k->conn) {
        end_run(k);
        drop_side_stmt(k);
        sq_sides* s = k->conn->sides;
        if (s && k->slot < s->cursors.size() && s->cursors[k->slot] == k) {
            s->cursors[k->slot] = s->cursors.back();
            s->cursors[k->slot]->slot = k->slot;
            s->cursors.pop_back();
        }
    }
    sqlite3_finalize(k->main_st);
    k->st = k->main_st = nullptr;
    k->busy = false;
    k->conn = nullptr;
}

int sq_cursors_commit(sq_conn* c) {
    const std::vector<sq_cursor*> ran = of_transaction(c);
    std::vector<sq_cursor*> moving;
    // What each has read stays in its count; the connection's snapshot
    // ends with the transaction.
    for (sq_cursor* k : ran)
        if (k->busy) {
            sqlite3_reset(k->st);
            moving.push_back(k);
        }
    const bool held = !moving.empty() && sqlite_write_lock_hold(c->db);
    if (sq_exec(c, "COMMIT") < 0) {
        const int32_t e = dbs_errno;
        if (held) sqlite_write_lock_release(c->db);
        for (sq_cursor* k : ran) end_with(k, DBS_E_STATE, "the commit of the transaction it read in failed");
        dbs_errno = e;
        return -1;
    }
    // Their rows are committed ones now. A cursor that cannot go on (its
    // table dropped in the transaction, no connection left) ends with its
    // cause; the commit stands.
    for (sq_cursor* k : ran) k->txn_rows = false;
    const int32_t before = dbs_errno;
    for (sq_cursor* k : moving) move_on(k);
    if (held) sqlite_write_lock_release(c->db);
    dbs_errno = before;
    return 0;
}

void sq_cursors_rewind(sq_conn* c) {
    for (sq_cursor* k : of_transaction(c))
        if (k->busy) {
            sqlite3_reset(k->st);
            k->skip = k->given;
        }
}

void sq_cursors_end(sq_conn* c) {
    for (sq_cursor* k : of_transaction(c)) end_with(k, DBS_E_STATE, "the transaction it read in ended without a commit");
}

void sq_cursors_close(sq_conn* c) {
    if (!c->sides) return;
    for (sq_cursor* k : c->sides->cursors) {
        sqlite3_finalize(k->main_st);
        sqlite3_finalize(k->side_st);
        k->st = k->main_st = k->side_st = nullptr;
        k->side = nullptr;
        k->conn = nullptr;
        k->busy = false;
    }
    for (sq_side* d : c->sides->all) {
        sqlite3_close_v2(d->db);
        delete d;
    }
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
