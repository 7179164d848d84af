// Connections of the SQLite driver: one per session on its group's file
// (with the key collations of sqlite_collate.cpp), the transaction levels,
// error codes, and the binds and reads of column values.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/session/dbs_session.h"
#include "drivers/sqlite/sqlite_cursor.h"
#include "drivers/sqlite/sqlite_driver.h"
#include "drivers/sqlite/sqlite_guard.h"
#include "drivers/sqlite/sqlite_read.h"
#include "platform/env/env.h"
#include "platform/vmc/vmc_init.h"
#include "platform/log/log.h"
#include "platform/text/snprintf.h"


namespace {

// The driver's connections by session record.
std::unordered_map<dbs_session*, sq_conn>& conns() {
    static std::unordered_map<dbs_session*, sq_conn> table;
    return table;
}

// The group's directory: 0770 whatever the umask when it is made here.
int make_dir(const std::string& path) {
    if (mkdir(path.c_str(), 0770) == 0) return chmod(path.c_str(), 0770);
    return errno == EEXIST ? 0 : -1;
}

// The lock wait of a statement: up to sq_lock_timeout seconds, cut when
// the statement's deadline comes. Each try sleeps a few milliseconds at
// most, and the longer a wait has lasted the shorter its sleeps, so under many
// writers the one that waited longest is likeliest to take the lock when
// it is let go (sleeps that grew with the wait left it to newer waiters
// for seconds).
enum { SQ_TURN_MS = 1 };          // a writer's step back under contention
int64_t statement_deadline = 0;  // seconds since 1970, 0 none
bool deadline_cut = false;       // the last wait ended at the deadline
int64_t wait_start_ms = 0;

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int busy_wait(void*, int count) {
    if (count == 0) {
        wait_start_ms = monotonic_ms();
        deadline_cut = false;
    }
    if (statement_deadline > 0 && int64_t(time(nullptr)) >= statement_deadline) {
        deadline_cut = true;
        return 0;
    }
    const int64_t limit = int64_t(std::clamp(sq_lock_timeout, 0, int(SQ_LOCK_TIMEOUT_MAX))) * 1000;
    const int64_t waited = monotonic_ms() - wait_start_ms;
    if (waited >= limit) return 0;
    // 1 ms for the first 10 ms (a lock let go at once), then from 5 ms
    // down to 1 ms by a 200 ms wait, then 0.2 ms.
    const int64_t step_us = waited < 10 ? 1000 : waited < 200 ? std::max<int64_t>(1, 5 - waited / 50) * 1000 : 200;
    usleep(useconds_t(std::min<int64_t>(step_us, (limit - waited) * 1000)));
    return 1;
}

// After each commit, in place of SQLite's automatic checkpoint: once the
// WAL holds SQ_WAL_CHECKPOINT pages, a passive checkpoint, which copies
// what no reader still needs and waits for no one. Under a steady load
// some short read is nearly always under way with a snapshot in the WAL,
// and the WAL can start again from its beginning only when none is, so
// once it holds four times as many pages the checkpoint (RESTART) holds
// new commits back for at most SQ_RESTART_WAIT_MS while the reads under
// way end; the reads that start meanwhile need nothing of the WAL.
//
// A reader that outlasts that wait holds the checkpointed point where it
// is: while it does, this server's commits do not wait for it again (their
// checkpoints copy what they can), and as soon as a checkpoint gets past
// that point the reader is gone and the next commit waits again. So the
// WAL grows only while a reader really holds it, per database, however
// many short readers come and go. One that holds it held_reader_ms (far
// past a short read) is a reader held open: the process and driver logs say so
// at each doubling of the WAL and name it (a session of this server, or
// the server process that holds its read lock), and its own server names
// its session when its cursor ends.
enum { SQ_WAL_CHECKPOINT = 256 };       // 1 MB at 4 KB a page
enum { SQ_RESTART_WAIT_MS = 100 };
int held_reader_ms = 1000;  // resource sqlite_held_reader_ms
// What a restarting WAL keeps of its file: four checkpoints' worth. A WAL
// cut back below the size a checkpoint cycle reaches would be cut and
// grown again in each cycle, and each commit that grows the file syncs the
// file system's metadata too.
const char* const kWalSizeLimit = "PRAGMA journal_size_limit=4194304";  // 4 x 256 pages of 4 KB
const long long kWalKeptBytes = 4194304;

// What this server's checkpoints saw of the WAL of one database.
struct wal_watch {
    int noted = 4 * SQ_WAL_CHECKPOINT;  // the next size the logs tell of
    int held_at = -1;                   // the checkpointed frames a reader held through a wait, or -1
    int64_t held_since = 0;             // monotonic ms: the checkpointed point has not moved since
};

std::unordered_map<std::string, wal_watch>& wal_watches() {
    static std::unordered_map<std::string, wal_watch> table;
    return table;
}

// The busy handler of a restarting checkpoint: short sleeps up to the
// bound from its first call.
int restart_wait(void* start, int count) {
    int64_t* t0 = static_cast<int64_t*>(start);
    if (count == 0) *t0 = monotonic_ms();
    if (monotonic_ms() - *t0 >= SQ_RESTART_WAIT_MS) return 0;
    usleep(count < 10 ? 200 : 1000);
    return 1;
}

dbs_session* session_of(const sq_conn* c) {
    for (auto& e : conns())
        if (&e.second == c) return e.first;
    return nullptr;
}

// Who holds the WAL at the checkpointed frame point: the process of
// another server that holds the read lock of that point (or of the file
// alone), else this server's session with the oldest cursor under way.
std::string holder_of(sqlite3* db, int point) {
    uint32_t marks[8];
    int slot = 0;
    if (sqlite_wal_read_marks(db, marks))
        for (int i = 1; i < 8 && !slot; ++i)
            if (marks[i] == uint32_t(point)) slot = i;
    char text[160];
    int pid = sqlite_wal_reader_pid(db, slot);
    if (!pid && slot) pid = sqlite_wal_reader_pid(db, 0);
    if (pid) {
        al_snprintf(text, sizeof text, "a reader of the server process %d", pid);
        return text;
    }
    const dbs_session* who = nullptr;
    int64_t oldest = 0;
    for (const auto& e : conns()) {
        const int64_t since = sq_cursors_reading_since(&e.second);
        if (since && (!oldest || since < oldest)) who = e.first, oldest = since;
    }
    if (!who) return "a reader";
    al_snprintf(text, sizeof text, "session %d (%.16s) of this server, a cursor under way %.1f s", int(who->session_id),
                who->name, double(monotonic_ms() - oldest) / 1000.0);
    return text;
}

int wal_committed(void*, sqlite3* db, const char* schema, int pages) {
    const char* file = sqlite3_db_filename(db, schema);
    wal_watch& w = wal_watches()[file ? file : ""];
    if (pages < SQ_WAL_CHECKPOINT) {
        w = wal_watch{};
        return SQLITE_OK;
    }
    int log = 0, copied = 0, rc = SQLITE_BUSY;
    bool waited_out = false;
    if (pages >= 4 * SQ_WAL_CHECKPOINT && w.held_at < 0) {
        int64_t t0 = monotonic_ms();
        sqlite3_busy_handler(db, restart_wait, &t0);
        rc = sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_RESTART, &log, &copied);
        sqlite3_busy_handler(db, busy_wait, nullptr);
        // Another checkpointer answers at once: only a wait that ran out counts.
        waited_out = rc == SQLITE_BUSY && monotonic_ms() - t0 >= SQ_RESTART_WAIT_MS;
    }
    if (rc != SQLITE_OK) rc = sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    if (rc != SQLITE_OK) return SQLITE_OK;
    const int64_t now = monotonic_ms();
    if (waited_out && w.held_at != copied) {
        w.held_at = copied;
        w.held_since = now;
    } else if (w.held_at >= 0 && w.held_at != copied) {
        w = wal_watch{};  // the reader that held it is gone
    }
    if (w.held_at >= 0 && now - w.held_since >= held_reader_ms && pages >= w.noted) {
        const std::string who = holder_of(db, copied);
        const double held = double(now - w.held_since) / 1000.0;
        log_mesg(__FILE__, __LINE__, "SQLite", LOG_WARNING,
                 "The WAL of '%s' holds %d pages, %d of them checkpointed: a reader keeps an older snapshot for "
                 "%.1f s (a cursor held open: %s); the WAL starts again once it ends",
                 file ? file : "", log, copied, held, who.c_str());
        dbs_log_printf("\nSQLite: the WAL holds %d pages, %d of them checkpointed: a reader keeps an older snapshot "
                       "for %.1f s (%s)",
                       log, copied, held, who.c_str());
        w.noted = pages * 2;
    }
    return SQLITE_OK;
}

// Why a folder cannot be written (EROFS a read-only file system, EACCES or
// EPERM its modes), or 0 when it can.
int folder_read_only(const std::string& dir) {
    if (access(dir.c_str(), W_OK) == 0) return 0;
    return errno == EROFS || errno == EACCES || errno == EPERM ? errno : 0;
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The URI of a file opened for reading only; guarded: as immutable (SQLite
// takes no locks and needs no wal-index), under the file layer's guard.
std::string read_only_uri(const std::string& path, bool guarded) {
    std::string uri = "file:";
    for (unsigned char ch : path) {
        if (isalnum(ch) || strchr("/-._~", ch)) {
            uri += char(ch);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", ch);
            uri += hex;
        }
    }
    return uri + (guarded ? std::string("?immutable=1&") + kGuardParameter + "=1" : std::string("?mode=ro"));
}

// Whether a database file's header says WAL mode (its format versions,
// bytes 18 and 19, are 2; a file that cannot be read counts as one).
bool wal_format(const std::string& path) {
    unsigned char h[20] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = fd >= 0 && pread(fd, h, sizeof h, 0) == ssize_t(sizeof h);
    if (fd >= 0) close(fd);
    return !read || h[18] == 2 || h[19] == 2;
}

// Opens the database of a folder that cannot be written, for reading only.
// With a WAL there (of any size) SQLite reads through the WAL's index and
// its locks, and sees what is committed; in rollback mode its locks serve.
// A WAL-mode file without a WAL cannot have that index made: it is opened
// as immutable under the guard of sqlite_guard.h, so a later commit
// elsewhere ends its reads (522) rather than leaving them on the old rows.
// A WAL that appears while the guard is taken sends the open to the first
// way; a writer's exclusive lock is waited for like a lock. SQLite's result.
int open_read_only(const std::string& path, sqlite3** db, bool* guarded) {
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    bool wal_came = false;
    for (int waits = 0;; sqlite3_close(*db), *db = nullptr) {
        struct stat wal{};
        *guarded = !wal_came && lstat((path + "-wal").c_str(), &wal) != 0 && errno == ENOENT && wal_format(path);
        int rc = sqlite3_open_v2(read_only_uri(path, *guarded).c_str(), db, flags, sqlite_commit_vfs());
        if (rc == SQLITE_OK) rc = sqlite3_exec(*db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK && *guarded && !sqlite_guarded(*db)) {
            log_mesg(__FILE__, __LINE__, "SQLite", 0,
                     "The database '%s' cannot be guarded for reading only: its folder cannot be written, so it is "
                     "not opened",
                     path.c_str());
            rc = SQLITE_READONLY_CANTLOCK;
        }
        if (rc == SQLITE_OK) return rc;
        if (*guarded && !wal_came && sqlite_read_only_changed(*db)) {
            wal_came = true;
            continue;
        }
        if ((rc & 0xff) == SQLITE_BUSY && busy_wait(nullptr, waits++)) continue;
        return rc;
    }
}

// The system's cause of a failed write: SQLite keeps errno only where it
// was not overwritten before it asked, so a write failure without one is
// told by the file-size limit and the free space of the database's file.
int write_cause(sqlite3* db, int rc, int sys) {
    if (sys) return sys;
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file) return sys;
    // A database opened for reading: why its folder cannot be written.
    if ((rc & 0xff) == SQLITE_READONLY) return folder_read_only(parent_of(file));
    if ((rc & 0xff) != SQLITE_IOERR) return sys;
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t slack = 1 << 16;  // a page or a WAL frame more reaches it
        for (const std::string& f : {std::string(file), std::string(file) + "-wal", std::string(file) + "-journal"}) {
            struct stat st{};
            if (stat(f.c_str(), &st) == 0 && rlim_t(st.st_size) + slack >= limit.rlim_cur) return EFBIG;
        }
    }
    struct statvfs fs{};
    if (statvfs(file, &fs) == 0 && fs.f_bavail == 0) return ENOSPC;
    return sys;
}

// The system's name of an error number (EPERM), or "?".
const char* errno_name(int err) {
    const char* name = strerrorname_np(err);
    return name ? name : "?";
}

// A file of the database that cannot be made: its code, and the cause in
// the process log.
int file_error(const char* what, const std::string& path, int err) {
    int code = err == EACCES || err == EPERM || err == EROFS ? DBS_E_SECURITY
               : err == ENOSPC || err == EDQUOT                ? DBS_E_DB_FULL
                                                               : DBS_E_DB_NOT_ON;
    log_mesg(__FILE__, __LINE__, "SQLite", 0, "%s '%s': %s (%s, errno %d); answered %d", what, path.c_str(),
             strerror(err), errno_name(err), err, code);
    dbs_log_printf("\n%s '%s' (errno %d).", what, path.c_str(), err);
    return dbs_errno = code, -1;
}

}  // namespace

int sq_lock_timeout = SQ_LOCK_TIMEOUT_DEFAULT;

int64_t sq_monotonic_ms(void) { return monotonic_ms(); }

int sq_register_wal_settings(void) {
    return dbs_set_resource(&held_reader_ms, RES_INT | RES_ENV, "1000", "sqlite_held_reader_ms", nullptr);
}

void sq_read_ended(sq_conn* c, int64_t since) {
    const int64_t took = monotonic_ms() - since;
    if (took < held_reader_ms) return;
    const char* file = sqlite3_db_filename(c->db, "main");
    struct stat wal{};
    if (!file || !*file || stat((std::string(file) + "-wal").c_str(), &wal) != 0 || wal.st_size <= kWalKeptBytes) return;
    const dbs_session* s = session_of(c);
    log_mesg(__FILE__, __LINE__, "SQLite", LOG_WARNING,
             "Session %d (%.16s) read %.1f s in one snapshot (a cursor held open): the WAL of '%s' could not start "
             "again meanwhile and holds %lld bytes",
             s ? int(s->session_id) : 0, s ? s->name : "", double(took) / 1000.0, file, (long long)wal.st_size);
    dbs_log_printf("\nSQLite: session %d read %.1f s in one snapshot (a cursor held open); the WAL holds %lld bytes",
                   s ? int(s->session_id) : 0, double(took) / 1000.0, (long long)wal.st_size);
}

std::string sq_db_path(const char* group) { return std::string(get_qhv_dir()) + "/db/" + group + ".sqlite"; }

sq_conn* sq_conn_of(dbs_session* session) {
    auto it = conns().find(session);
    if (it == conns().end() || !it->second.db) {
        dbs_errno = DBS_E_NO_SERVER;
        return nullptr;
    }
    return &it->second;
}

int sq_conn_open(dbs_session* session) {
    const dbs_logon_group* g = dbs_desc.caps.logon_group;
    if (!g || !g->name[0]) return dbs_errno = 514, -1;
    std::string dir = std::string(get_qhv_dir()) + "/db";
    std::string path = sq_db_path(g->name);
    if (make_dir(dir) < 0) return file_error("Cannot make the database directory", dir, errno);
    // A new file is made private before SQLite opens it; an existing one is
    // left as it is (a read-only file is opened for reading).
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return file_error("Cannot make the database file", path, errno);
    if (fd >= 0) close(fd);
    // A folder that cannot be written (a read-only medium or mount, a
    // folder of another user) cannot take the WAL and its index: the
    // database is opened for reading only (open_read_only), and every
    // write answers 514.
    const int read_only = folder_read_only(dir);
    sqlite3* db = nullptr;
    bool guarded = false;
    int rc = read_only ? open_read_only(path, &db, &guarded)
                       : sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, sqlite_commit_vfs());
    if (rc != SQLITE_OK) {
        dbs_errno = sq_errno(db, rc, DBS_E_LOCKED);
        dbs_log_printf("\nSQLite open of '%s' failed: %s", path.c_str(), db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return -1;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite_register_collations(db);
    sq_conn& c = conns()[session];
    c = sq_conn{db, 0, 0, nullptr, nullptr, nullptr};
    sqlite3_busy_handler(db, busy_wait, nullptr);
    if (read_only) {
        errno = read_only;
        char how[128] = "";
        if (guarded)
            al_snprintf(how, sizeof how, "; without a WAL it is read as it is, a change by another server ends its reads with %d",
                        DBS_E_LOST);
        log_mesg(__FILE__, __LINE__, "SQLite", LOG_WARNING,
                 "The database '%s' is opened for reading only: its folder cannot be written: %s (%s, errno %d); "
                 "writes answer %d%s",
                 path.c_str(), strerror(read_only), errno_name(read_only), read_only, DBS_E_SECURITY, how);
        return 0;
    }
    // A WAL that grew past the waiting checkpoint's size is cut back to it
    // when it restarts.
    if (sq_exec(&c, "PRAGMA journal_mode=WAL") < 0 || sq_exec(&c, kWalSizeLimit) < 0) {
        sqlite3_close(db);
        conns().erase(session);
        return -1;
    }
    sqlite3_wal_hook(db, wal_committed, nullptr);
    sq_cursor_cache(db);
    return 0;
}

int sq_conn_close(dbs_session* session) {
    auto it = conns().find(session);
    if (it == conns().end()) return 0;
    if (it->second.txn) sqlite3_exec(it->second.db, "ROLLBACK", nullptr, nullptr, nullptr);
    sq_cursors_close(&it->second);
    sq_read_cache_free(&it->second);
    sq_changes_clear(&it->second);
    sqlite3_close_v2(it->second.db);
    conns().erase(it);
    return 0;
}

int sq_side_open(sq_conn* c, sqlite3** out) {
    *out = nullptr;
    const char* file = sqlite3_db_filename(c->db, "main");
    if (!file || !*file) return dbs_errno = DBS_E_DB_NOT_ON, -1;
    const std::string path = file;
    const bool read_only = sqlite3_db_readonly(c->db, "main") == 1;
    const bool guarded = read_only && sqlite_guarded(c->db);
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
    // The guard of c keeps a WAL from going: one there means a change.
    struct stat wal{};
    const bool changed = guarded && (sqlite_read_only_changed(c->db) || lstat((path + "-wal").c_str(), &wal) == 0);
    if (changed) {
        rc = SQLITE_READONLY_CANTLOCK;
    } else if (guarded) {
        // Read as the session's connection reads: as the file was when its
        // guard was taken, or not at all.
        rc = sqlite3_open_v2(read_only_uri(path, true).c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, sqlite_commit_vfs());
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK && !sqlite_guarded(db)) rc = SQLITE_READONLY_CANTLOCK;
    } else if (read_only) {
        bool side_guarded = false;
        rc = open_read_only(path, &db, &side_guarded);
    } else {
        rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, sqlite_commit_vfs());
    }
    if (rc != SQLITE_OK) {
        const int sys = db ? sqlite3_system_errno(db) : 0;
        const bool lost = changed || (guarded && lstat((path + "-wal").c_str(), &wal) == 0);
        dbs_errno = lost ? DBS_E_LOST : sq_errno(db, rc, DBS_E_LOCKED);
        dbs_log_printf("\nSQLite: a cursor's connection to '%s' cannot be opened: %s", path.c_str(),
                       db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        errno = sys;  // the system's cause, for the caller
        return -1;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite_register_collations(db);
    sqlite3_busy_handler(db, busy_wait, nullptr);
    *out = db;
    return 0;
}

void sq_set_deadline(int64_t deadline) {
    statement_deadline = deadline;
    deadline_cut = false;
}

int sq_errno(sqlite3* db, int rc, int busy_code) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return 0;
    default: break;
    }
    if (db && sqlite_read_only_changed(db)) return DBS_E_LOST;  // logged when found
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    // A read that found the wal-index header being written for longer
    // than SQLite waits (a commit's sync that stalls): a lock, not a fault.
    case SQLITE_PROTOCOL: return deadline_cut ? DBS_E_TIMEOUT : busy_code;
    case SQLITE_NOMEM: return DBS_E_MEMORY;
    case SQLITE_CONSTRAINT: return 100;  // duplicate key
    // A table that another connection dropped after this one had used it.
    case SQLITE_ERROR:
        if (db && strncmp(sqlite3_errmsg(db), "no such table", 13) == 0) return DBS_E_NO_TABLE;
        break;
    default: break;
    }
    const int sys = db ? write_cause(db, rc, sqlite3_system_errno(db)) : 0;
    const bool denied = sys == EACCES || sys == EPERM || sys == EROFS;
    int code = DBS_E_FATAL;
    switch (rc & 0xff) {
    case SQLITE_FULL: code = DBS_E_DB_FULL; break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: code = DBS_E_SECURITY; break;
    case SQLITE_CANTOPEN: code = denied ? DBS_E_SECURITY : DBS_E_DB_NOT_ON; break;
    case SQLITE_IOERR:
        code = sys == ENOSPC || sys == EDQUOT || sys == EFBIG ? DBS_E_DB_FULL : denied ? DBS_E_SECURITY : DBS_E_FILE_IO;
        break;
    default: break;
    }
    // The operator's record of the cause, whatever the driver log's level.
    log_mesg(__FILE__, __LINE__, "SQLite", 0, "SQLite error %d (%s): %s; system error %d (%s); answered %d", rc,
             sqlite3_errstr(rc), db ? sqlite3_errmsg(db) : "", sys, sys ? strerror(sys) : "none", code);
    return code;
}

int sq_prepare_one(sqlite3* db, const char* sql, sqlite3_stmt** st) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, st, &tail);
    if (rc == SQLITE_OK && tail && tail[strspn(tail, " \t\r\n;")]) {
        sqlite3_finalize(*st);
        *st = nullptr;
        log_mesg(__FILE__, __LINE__, "SQLite", 0, "More than one statement in \"%s\": refused", sql);
        return SQLITE_MISUSE;
    }
    return rc;
}

int sq_exec(sq_conn* c, const char* sql) {
    sqlite3_stmt* st = nullptr;
    int rc = sq_prepare_one(c->db, sql, &st);
    if (rc == SQLITE_OK && st) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        int code = sq_errno(c->db, rc, DBS_E_LOCKED);
        if ((rc & 0xff) != SQLITE_BUSY) dbs_log_printf("\nSQLite: %s (%d) in \"%s\"", sqlite3_errmsg(c->db), rc, sql);
        sqlite3_finalize(st);
        dbs_errno = code;
        return -1;
    }
    sqlite3_finalize(st);
    return 0;
}

int sq_txn_level(sq_conn* c, int level, int busy_code) {
    // A read runs in its statement's own snapshot, which ends with the
    // statement; a cursor kept open outside the write transaction reads on
    // a side connection (sqlite_cursor.h), so the session's next statements
    // see what others committed. A write (or a locking read) opens the
    // write transaction, which keeps the session's writes to itself until
    // the commit or abort.
    if (level < 2 || c->txn >= level) return 0;
    if (!c->started) return 0;  // outside a transaction each statement commits itself
    // A writer that let the lock go a moment ago, after it had waited for
    // it, steps back a millisecond first: the writers waiting then (each
    // tries again within a millisecond, sooner the longer it waited) take
    // their turn rather than lose it again and again to the one whose
    // client answers fastest.
    if (c->write_waited && monotonic_ms() - c->write_end < SQ_TURN_MS) usleep(SQ_TURN_MS * 1000);
    const int64_t t0 = monotonic_ms();
    int rc = sqlite3_exec(c->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    c->write_waited = monotonic_ms() - t0 >= SQ_TURN_MS;
    if (rc != SQLITE_OK) return dbs_errno = sq_errno(c->db, rc, busy_code), -1;
    c->txn = level;
    return 0;
}

std::string sq_table_name(const dbs_dd* dd) {
    char name[20];
    // A shadow dictionary shares its table's name; its table gets "_sh".
    snprintf(name, sizeof name, "%.8s%03d%s", dd->tname, int(dd->phys_compnr), sq_is_shadow(dd) ? "_sh" : "");
    return name;
}

bool sq_is_shadow(const dbs_dd* dd) { return dd->shadow && dd->lang_col && !dd->shadow->lang_col; }

int sq_table_exists(sq_conn* c, const std::string& table) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c->db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &st,
                           nullptr) != SQLITE_OK)
        return dbs_errno = DBS_E_FATAL, -1;
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) return 0;
    return dbs_errno = sq_errno(c->db, rc, DBS_E_LOCKED), -1;
}

namespace {
bool plain(const dbs_column* c) { return !(c->flags & (DBS_COL_ARRAY | DBS_COL_COMPR)); }
}  // namespace

int sq_bind_value(sqlite3_stmt* st, int i, const dbs_column* c, const char* row) {
    return sq_bind_at(st, i, c, row + c->offset);
}

int sq_bind_at(sqlite3_stmt* st, int i, const dbs_column* c, const char* p, bool copy) {
    const sqlite3_destructor_type keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    int size = c->size;
    if (plain(c)) switch (c->type) {
        case DBS_T_SHORT:
            if (size == 2) return sqlite3_bind_int(st, i, dbs_row_get_short(p));
            break;
        case DBS_T_LONG:
        case DBS_T_DATE:
        case DBS_T_TIME:
            if (size == 4) return sqlite3_bind_int(st, i, dbs_row_get_long(p));
            break;
        case DBS_T_FLOAT:
            if (size == 4) return sqlite3_bind_double(st, i, dbs_row_get_float(p));
            break;
        case DBS_T_DOUBLE:
            if (size == 8) return sqlite3_bind_double(st, i, dbs_row_get_double(p));
            break;
        case DBS_T_STRING:
        case DBS_T_TSTRING: return sqlite3_bind_text(st, i, p, int(strnlen(p, size_t(size))), keep);
        default: break;
        }
    return sqlite3_bind_blob(st, i, p, size, keep);
}

void sq_read_value(sqlite3_stmt* st, int i, const dbs_column* c, char* row) { sq_read_at(st, i, c, row + c->offset); }

void sq_read_at(sqlite3_stmt* st, int i, const dbs_column* c, char* p) { sq_read_from(sqlite3_column_value(st, i), c, p); }

void sq_read_from(sqlite3_value* v, const dbs_column* c, char* p) { sq_read_typed(v, sqlite3_value_type(v), c, p); }

// The value is taken once from the statement: each column call of the
// statement takes its lock again.
void sq_read_typed(sqlite3_value* v, int value_type, const dbs_column* c, char* p) {
    assert(c->size >= 0);
    sq_read_as(sq_column_read_kind(c), c->size, v, value_type, p);
}

sq_read_kind sq_column_read_kind(const dbs_column* c) {
    const int size = c->size;
    if (!plain(c)) return SQ_READ_BYTES;
    switch (c->type) {
        case DBS_T_SHORT: return size == 2 ? SQ_READ_SHORT : SQ_READ_BYTES;
        case DBS_T_LONG:
        case DBS_T_DATE:
        case DBS_T_TIME: return size == 4 ? SQ_READ_LONG : SQ_READ_BYTES;
        case DBS_T_FLOAT: return size == 4 ? SQ_READ_FLOAT : SQ_READ_BYTES;
        case DBS_T_DOUBLE: return size == 8 ? SQ_READ_DOUBLE : SQ_READ_BYTES;
        case DBS_T_STRING:
        case DBS_T_TSTRING: return SQ_READ_TEXT;
        default: return SQ_READ_BYTES;
    }
}

sq_read_kind sq_type_read_kind(int type) {
    switch (type) {
        case 2: return SQ_READ_SHORT;
        case 3: case 7: case 12: return SQ_READ_LONG;
        case 4: return SQ_READ_FLOAT;
        case 5: return SQ_READ_DOUBLE;
        default: return SQ_READ_BYTES;
    }
}
