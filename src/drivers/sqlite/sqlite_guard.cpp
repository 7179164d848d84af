// The guard of an immutable read-only open (sqlite_guard.h): its lock and
// the look for a WAL after each read.
#include "drivers/sqlite/sqlite_guard.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbsbase/err/dbs_errno.h"
#include "platform/log/log.h"

namespace {

// SQLite's lock bytes of a database file (its file format's lock-byte
// page): a shared lock is a read lock on these 510 bytes, the exclusive
// lock a write lock on them.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

}  // namespace

int sq_guard_take(sq_guard* g, const char* db) {
    g->fd = -1;
    g->db = db;
    g->changed = false;
    const int fd = open(db, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        log_mesg(__FILE__, __LINE__, "SQLite", 0, "Cannot open '%s' for its read lock: %s (errno %d)", db,
                 strerror(errno), errno);
        return SQLITE_CANTOPEN;
    }
    struct flock lock{};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSharedFirst;
    lock.l_len = kSharedSize;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int err = errno;
        close(fd);
        if (err == EAGAIN || err == EACCES) return SQLITE_BUSY;
        log_mesg(__FILE__, __LINE__, "SQLite", 0,
                 "Cannot take the read lock of '%s': %s (errno %d); without it the database of a folder this "
                 "server cannot write is not opened",
                 db, strerror(err), err);
        return SQLITE_READONLY_CANTLOCK;
    }
    g->fd = fd;
    return SQLITE_OK;
}

bool sq_guard_holds(sq_guard* g) {
    if (g->changed) return false;
    const char* wal = sqlite3_filename_wal(g->db);
    struct stat st{};
    const int err = lstat(wal, &st) == 0 ? 0 : errno;
    if (err == ENOENT) return true;
    g->changed = true;
    if (err)
        log_mesg(__FILE__, __LINE__, "SQLite", LOG_WARNING,
                 "The database '%s', opened for reading only, cannot be checked for changes (its WAL '%s': %s, "
                 "errno %d): this connection's statements answer %d",
                 g->db, wal, strerror(err), err, DBS_E_LOST);
    else
        log_mesg(__FILE__, __LINE__, "SQLite", LOG_WARNING,
                 "The database '%s', opened for reading only, was changed by another server (its WAL '%s' is "
                 "there): this connection cannot read the change, its statements answer %d; a new session reads it",
                 g->db, wal, DBS_E_LOST);
    return false;
}

void sq_guard_drop(sq_guard* g) {
    if (g->fd >= 0) close(g->fd);
    g->fd = -1;
}
