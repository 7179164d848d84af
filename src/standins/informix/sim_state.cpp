// Opening the simulated server's state database, its transaction per call,
// the small query helpers and the server row.
#include "standins/informix/sim_state.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/env/env.h"
#include "standins/informix/onw.h"

namespace {

// Gives each call its own SQLite connection and one transaction around its work. sim_state_open
// finds the path, creates the file, takes the write lock and fills an empty database;
// sim_state_end commits or rolls back and closes. Between the two, sim_exec, sim_int and sim_text
// run single statements through sim_prepare, and the server row travels in a SimServer. The query
// helpers leave the reason for a failure in st->error.
const char DEFAULT_STATE[] = "/tmp/infsim.db";
const int BUSY_TIMEOUT_MS = 10000;

// Must run before the connection is closed and before another SQLite call replaces the message
// that sqlite3_errmsg returns.
void set_error(SimState* st, const char* what) {
    st->error = what;
    if (st->db) {
        st->error += ": ";
        st->error += sqlite3_errmsg(st->db);
    }
}

// Creates the file with the installation's file mode when it is missing,
// so that SQLite (and its journals) use that mode.
bool create_file(const std::string& path, std::string* error) {
    // Without O_TRUNC an existing state keeps its content. The mode counts only for a new file,
    // and the umask can still narrow it.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) {
        *error = "Cannot create the server's state " + path + ": " + strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

bool sim_state_path(std::string* path, std::string* error) {
    const char* set = al_getenv_std("DBADM_INF_SIM_STATE");
    if (set && *set) {
        *path = set;
        return true;
    }
    const char* root = get_qhv_dir();
    if (!root || !*root) {
        *error = "No server state: neither DBADM_INF_SIM_STATE nor QHV is set";
        return false;
    }
    // DEFAULT_STATE already begins with /tmp, so the directory made here has to stay the one named
    // in that constant.
    std::string dir = std::string(root) + "/tmp";
    if (access(dir.c_str(), F_OK) != 0 && !make_dir_path(dir.c_str())) {
        *error = "Cannot create " + dir + ": " + strerror(errno);
        return false;
    }
    *path = std::string(root) + DEFAULT_STATE;
    return true;
}

bool sim_state_open(SimState* st) {
    assert(!st->db);
    std::string path;
    if (!sim_state_path(&path, &st->error) || !create_file(path, &st->error)) return false;
    // There is no SQLITE_OPEN_CREATE, because create_file has already made the file with the
    // wanted mode.
    if (sqlite3_open_v2(path.c_str(), &st->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        set_error(st, ("Cannot open the server's state " + path).c_str());
        // SQLite can hand back a connection even when opening fails, so it is closed here, after
        // set_error has read its message.
        sqlite3_close(st->db);
        st->db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(st->db, BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(st->db, 1);
    // IMMEDIATE takes the write lock now instead of at the first write, so calls that change the
    // state run one after another. A competing call waits up to BUSY_TIMEOUT_MS.
    if (!sim_exec(st, "BEGIN IMMEDIATE")) {
        std::string why = st->error;  // a lock held too long, for one
        sim_state_end(st, false);
        st->error = "Cannot open the server's state " + path + ": " + why;
        return false;
    }
    // A zero-byte file is a valid empty database, so no tables means a new state. The lock is
    // already held, so two first calls cannot both write the default state.
    int64_t tables = 0;
    // A new state is written and committed first, so that the call's own
    // work can be rolled back without it.
    if (sim_int(st, "SELECT count(*) FROM sqlite_schema WHERE type='table'", {}, &tables) < 0 ||
        (tables == 0 && (!sim_schema_create(st) || !sim_exec(st, "COMMIT") || !sim_exec(st, "BEGIN IMMEDIATE")))) {
        std::string why = st->error;
        sim_state_end(st, false);
        st->error = why;
        return false;
    }
    std::string layout;
    // A database that has tables but no layout row is refused before a call can change it. A
    // missing meta table gives -1 and a missing row 0; both are refused.
    if (tables != 0 && sim_text(st, "SELECT value FROM meta WHERE key='layout'", {}, &layout) != 1) {
        sim_state_end(st, false);
        st->error = "The server's state " + path + " is not a simulated server";
        return false;
    }
    return true;
}

bool sim_state_end(SimState* st, bool commit) {
    if (!st->db) return !commit;
    bool ok = true;
    // Autocommit is off only inside a transaction. When BEGIN failed, or SQLite has already rolled
    // back after a severe error, there is nothing left to end.
    if (sqlite3_get_autocommit(st->db) == 0) {
        if (commit && !sim_exec(st, "COMMIT")) ok = false;
        // Bypasses sim_exec so that the message of a failed COMMIT stays in st->error.
        if (!commit || !ok) sqlite3_exec(st->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(st->db);
    st->db = nullptr;
    // A rollback gives false here even when it was asked for, so a caller can pass its own outcome
    // as commit and return the result.
    return ok && commit;
}

// The caller owns the returned statement and must finalize it before sim_state_end, since
// sqlite3_close refuses a connection that still has statements.
sqlite3_stmt* sim_prepare(SimState* st, const char* sql, SimParams params) {
    assert(st->db);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(st->db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        set_error(st, "State query failed");
        return nullptr;
    }
    int i = 1;
    for (const SimValue& v : params) {
        // SimValue holds only a pointer to its text, so SQLITE_TRANSIENT makes SQLite keep a copy
        // that outlives the argument list.
        int rc = !v.is_text ? sqlite3_bind_int64(stmt, i, v.number)
                 : v.text   ? sqlite3_bind_text(stmt, i, v.text, -1, SQLITE_TRANSIENT)
                            : sqlite3_bind_null(stmt, i);
        if (rc != SQLITE_OK) {
            set_error(st, "State query failed");
            sqlite3_finalize(stmt);
            return nullptr;
        }
        ++i;
    }
    return stmt;
}

bool sim_exec(SimState* st, const char* sql, SimParams params) {
    sqlite3_stmt* stmt = sim_prepare(st, sql, params);
    if (!stmt) return false;
    int rc;
    // Rows are dropped; the statement has finished its work only once SQLITE_DONE comes back.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) set_error(st, "State update failed");
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

namespace {

// Steps to the first row: 1 row, 0 none, -1 error (statement finalized
// unless 1).
int first_row(SimState* st, sqlite3_stmt* stmt) {
    if (!stmt) return -1;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return 1;
    if (rc != SQLITE_DONE) set_error(st, "State query failed");
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? 0 : -1;
}

}  // namespace

int sim_int(SimState* st, const char* sql, SimParams params, int64_t* out) {
    sqlite3_stmt* stmt = sim_prepare(st, sql, params);
    // A failed sim_prepare gives a null statement, which first_row turns into -1. Unless a row is
    // found, *out keeps its old value.
    int found = first_row(st, stmt);
    if (found == 1) {
        *out = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    return found;
}

int sim_text(SimState* st, const char* sql, SimParams params, std::string* out) {
    sqlite3_stmt* stmt = sim_prepare(st, sql, params);
    int found = first_row(st, stmt);
    if (found == 1) {
        // The text belongs to the statement, so it is copied before the finalize. SQL NULL becomes
        // an empty string.
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        *out = text ? reinterpret_cast<const char*>(text) : "";
        sqlite3_finalize(stmt);
    }
    return found;
}

namespace {

std::string column_text(sqlite3_stmt* stmt, int col) {
    const unsigned char* text = sqlite3_column_text(stmt, col);
    return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

bool sim_server_load(SimState* st, SimServer* server) {
    // The column numbers below follow the order of this SELECT list, so both must change together.
    sqlite3_stmt* stmt = sim_prepare(
        st, "SELECT name, host, port, major, minor, mode, mode_known, warmup, warmup_left FROM server", {});
    int found = first_row(st, stmt);
    if (found != 1) {
        if (found == 0) st->error = "The server's state has no server";
        return false;
    }
    server->name = column_text(stmt, 0);
    server->host = column_text(stmt, 1);
    server->port = column_text(stmt, 2);
    server->major = sqlite3_column_int(stmt, 3);
    server->minor = sqlite3_column_int(stmt, 4);
    server->mode = sqlite3_column_int(stmt, 5);
    server->mode_known = sqlite3_column_int(stmt, 6) != 0;
    server->warmup = sqlite3_column_int(stmt, 7);
    server->warmup_left = sqlite3_column_int(stmt, 8);
    sqlite3_finalize(stmt);
    return true;
}

bool sim_server_save(SimState* st, const SimServer* s) {
    // There is no WHERE because the table holds the one server row. The values must stay in the
    // order of ?1 to ?9.
    return sim_exec(st,
                    "UPDATE server SET name=?1, host=?2, port=?3, major=?4, minor=?5, mode=?6, "
                    "mode_known=?7, warmup=?8, warmup_left=?9",
                    {s->name, s->host, s->port, s->major, s->minor, s->mode, int32_t(s->mode_known ? 1 : 0),
                     s->warmup, s->warmup_left});
}

bool sim_mode_intermediate(int32_t mode) { return mode >= INF_MODE_QUIESCENT && mode <= 5; }

bool sim_mode_running(int32_t mode) { return sim_mode_intermediate(mode) || mode == INF_MODE_ONLINE; }
