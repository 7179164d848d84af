// The file layer of the driver's connections: the system's own, with one
// step added to the commit of a WAL transaction, and the guard of an
// immutable read-only open (sqlite_guard.h) on the reads of its file. A
// connection may also keep the WAL's write lock past its commit for a
// moment (sqlite_write_lock_hold): its cursors go on after the commit on
// other connections, in the snapshot of the commit itself.
//
// A commit writes its frames into the WAL, the last one marked as the
// commit, and then the new end of the WAL into the wal-index header in
// shared memory, which every connection reads when it begins a read. A
// server killed between the two leaves a transaction that is in the WAL
// file but not in the header: the connections that stay open go on without
// it, and it comes in only when the last of them is gone and the next one
// rebuilds the wal-index from the file. A client would see its killed
// commit first out and later in.
//
// So before the commit frame is written, the wal-index header is marked
// as not valid (its isInit bytes cleared, the writer holding the write
// lock). The commit's own header write makes it valid again. When the
// writer dies between the two, the next reader finds the header not valid
// and rebuilds it from the file, as every later connection would: the
// transaction is in from then on when its commit frame was written, and
// out when it was not. Readers that begin during the commit's last write
// and sync wait for its header, as they wait for a header being written.
//
// The layouts relied on are those of SQLite's documented file formats: a
// WAL of a 32-byte header (page size at byte 8) and frames of a 24-byte
// header (the page count after the commit at byte 4, zero for other
// frames) and a page; a wal-index whose first region begins with two
// 48-byte copies of its header, isInit at byte 12 of each, then the
// checkpoint information (nBackfill, the eight read marks); its locks on
// the bytes from 120 of the -shm file, read lock i at 123 + i.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "drivers/sqlite/sqlite_driver.h"
#include "drivers/sqlite/sqlite_guard.h"

namespace {

enum {
    WAL_HEADER = 32,      // the WAL file's header
    FRAME_HEADER = 24,    // a frame's header before its page
    INDEX_HEADER = 48,    // one copy of the wal-index header
    INDEX_IS_INIT = 12,   // isInit in a copy
    READ_MARKS = 2 * INDEX_HEADER + 4,  // after nBackfill: a mark for each read lock
    SHM_READ_LOCK = 123,  // the -shm file's byte of read lock 0 (the system's layer)
};

const char* const kName = "zdb_wal";

sqlite3_vfs vfs;        // the system's, with this open
sqlite3_vfs* base_vfs;  // the system's default
sqlite3_io_methods methods;     // for a file of the system's version 3 methods
sqlite3_io_methods methods_v1;  // for one of fewer (no shared memory)

// One open file: the system's own record follows it in the same block.
struct sq_file {
    sqlite3_file base;
    sqlite3_file* real;
    // A WAL: its database's record (whose wal-index is marked) and the
    // page size of its frames (0 until known).
    sq_file* db;
    int page_size;
    // A database: the first region of its wal-index while it is mapped,
    // its name as SQLite passed it (the WAL's database is found by it) and
    // the next open database.
    volatile unsigned char* index;
    const char* name;
    sq_file* next;
    // A database opened as immutable for reading only: its guard (fd -1
    // for every other file).
    sq_guard guard;
    // A database whose connection hands its cursors over at a commit: the
    // write lock is kept when SQLite lets it go (write_kept) until
    // sqlite_write_lock_release.
    bool hold_write;
    bool write_kept;
};

// The databases open through this layer. A WAL is opened after its
// database, by the same connection, under a name whose database name is
// the very text the database was opened with; layers over this one may
// wrap the database, so it is found here rather than from SQLite's record.
std::mutex open_lock;
sq_file* open_databases;

void add_database(sq_file* f) {
    std::lock_guard<std::mutex> g(open_lock);
    f->next = open_databases;
    open_databases = f;
}

void remove_database(sq_file* f) {
    std::lock_guard<std::mutex> g(open_lock);
    for (sq_file** p = &open_databases; *p; p = &(*p)->next)
        if (*p == f) {
            *p = f->next;
            break;
        }
}

sq_file* database_of_wal(const char* wal_name) {
    const char* db = sqlite3_filename_database(wal_name);
    std::lock_guard<std::mutex> g(open_lock);
    for (sq_file* f = open_databases; f; f = f->next)
        if (f->name == db) return f;
    return nullptr;
}

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<sq_file*>(f)->real; }

uint32_t get_be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The frames' page size: from the WAL's header (64 KB is written as 1).
int wal_page_size(sq_file* f) {
    if (f->page_size) return f->page_size;
    unsigned char h[WAL_HEADER];
    if (f->real->pMethods->xRead(f->real, h, sizeof h, 0) != SQLITE_OK) return 0;
    const uint32_t size = get_be32(h + 8);
    f->page_size = size == 1 ? 65536 : int(size);
    return f->page_size;
}

// Whether a write of the WAL begins with the header of a commit frame.
bool writes_commit_frame(sq_file* f, const unsigned char* data, int amount, sqlite3_int64 offset) {
    if (offset < WAL_HEADER || amount < FRAME_HEADER) return false;
    const int page = wal_page_size(f);
    if (page <= 0 || (offset - WAL_HEADER) % (FRAME_HEADER + page) != 0) return false;
    return get_be32(data + 4) != 0;
}

int x_close(sqlite3_file* f) {
    sq_file* s = reinterpret_cast<sq_file*>(f);
    if (s->name) remove_database(s);
    const int rc = real(f)->pMethods->xClose(real(f));
    sq_guard_drop(&s->guard);
    return rc;
}
// A guarded file's read counts when no WAL is there after it.
int x_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    sq_guard* g = &reinterpret_cast<sq_file*>(f)->guard;
    if (g->fd >= 0 && g->changed) return SQLITE_IOERR_READ;
    const int rc = real(f)->pMethods->xRead(real(f), b, n, o);
    if (g->fd >= 0 && (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) && !sq_guard_holds(g)) return SQLITE_IOERR_READ;
    return rc;
}
int x_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    sq_file* s = reinterpret_cast<sq_file*>(f);
    const unsigned char* data = static_cast<const unsigned char*>(b);
    if (s->db) {
        if (o == 0 && n >= WAL_HEADER) {
            const uint32_t size = get_be32(data + 8);  // a WAL that restarts
            s->page_size = size == 1 ? 65536 : int(size);
        } else if (s->db->index && writes_commit_frame(s, data, n, o)) {
            volatile unsigned char* h = s->db->index;
            h[INDEX_IS_INIT] = 0;
            h[INDEX_HEADER + INDEX_IS_INIT] = 0;
            __atomic_thread_fence(__ATOMIC_SEQ_CST);
        }
    }
    return real(f)->pMethods->xWrite(real(f), b, n, o);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int x_sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int x_lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int x_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int x_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
    int rc = real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
    if (rc == SQLITE_OK && region == 0 && *p)
        reinterpret_cast<sq_file*>(f)->index = static_cast<volatile unsigned char*>(*p);
    return rc;
}
// Whether the wal-index header is marked not valid (a commit between its
// commit frame and its header, or a rebuild under way).
bool header_marked(const volatile unsigned char* index) {
    return index[INDEX_IS_INIT] == 0 && index[INDEX_HEADER + INDEX_IS_INIT] == 0;
}

// A connection that finds the header marked asks for the write lock (to
// rebuild it); while the committing writer holds it, SQLite would try
// again after sleeps that grow with each try, to seconds under a steady
// run of commits. So the ask waits here, in short steps, until the header
// is written (at most COMMIT_WAIT_US), and answers busy: the reader's next
// try reads the new header at once (taking the lock then would make a
// writer that begins meanwhile find it held), a writer's begin tries again
// after its lock wait's first step.
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    enum { WRITE_LOCK = 0, COMMIT_WAIT_US = 2000000, STEP_US = 100 };
    sq_file* s = reinterpret_cast<sq_file*>(f);
    // The write lock is the first of the wal-index's locks. Kept, it is
    // still this connection's when SQLite takes it again.
    if (s->hold_write && offset == WRITE_LOCK && n == 1 && (flags & SQLITE_SHM_EXCLUSIVE)) {
        if (flags & SQLITE_SHM_UNLOCK) return s->write_kept = true, SQLITE_OK;
        if (s->write_kept) return s->write_kept = false, SQLITE_OK;
    }
    sqlite3_file* r = real(f);
    const int rc = r->pMethods->xShmLock(r, offset, n, flags);
    const volatile unsigned char* index = s->index;
    if (rc != SQLITE_BUSY || offset != WRITE_LOCK || n != 1 || flags != (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) ||
        !index || !header_marked(index))
        return rc;
    for (int waited = 0; waited < COMMIT_WAIT_US && header_marked(index); waited += STEP_US) usleep(STEP_US);
    return rc;
}
void x_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int remove) {
    reinterpret_cast<sq_file*>(f)->index = nullptr;
    return real(f)->pMethods->xShmUnmap(real(f), remove);
}
// A guarded file is read through x_read only (no page is mapped).
int x_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
    if (reinterpret_cast<sq_file*>(f)->guard.fd >= 0) {
        *p = nullptr;
        return SQLITE_OK;
    }
    return real(f)->pMethods->xFetch(real(f), o, n, p);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); }

int x_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    sq_file* s = reinterpret_cast<sq_file*>(f);
    s->real = reinterpret_cast<sqlite3_file*>(s + 1);
    memset(s->real, 0, size_t(base_vfs->szOsFile));
    s->db = nullptr;
    s->page_size = 0;
    s->index = nullptr;
    s->name = nullptr;
    s->next = nullptr;
    s->guard = sq_guard{-1, nullptr, false};
    s->hold_write = s->write_kept = false;
    f->pMethods = nullptr;
    int rc = base_vfs->xOpen(base_vfs, name, s->real, flags, out_flags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) && name && sqlite3_uri_boolean(name, kGuardParameter, 0))
        rc = sq_guard_take(&s->guard, name);
    if (rc != SQLITE_OK) {
        // The system's record may need its close even so.
        if (s->real->pMethods) s->real->pMethods->xClose(s->real);
        return rc;
    }
    if ((flags & SQLITE_OPEN_MAIN_DB) && name) {
        s->name = name;
        add_database(s);
    } else if ((flags & SQLITE_OPEN_WAL) && name) {
        s->db = database_of_wal(name);
    }
    f->pMethods = s->real->pMethods->iVersion >= 3 ? &methods : &methods_v1;
    return SQLITE_OK;
}

// A statement's start on a guarded connection: the pages it keeps are let
// go, so the statement reads (and checks) the file again.
int statement_starts(unsigned, void* db, void*, void*) {
    sqlite3_db_release_memory(static_cast<sqlite3*>(db));
    return 0;
}

sq_file* file_of(sqlite3* db) {
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f) return nullptr;
    if (f->pMethods != &methods && f->pMethods != &methods_v1) return nullptr;
    return reinterpret_cast<sq_file*>(f);
}

sq_guard* guard_of(sqlite3* db) {
    sq_file* f = file_of(db);
    return f && f->guard.fd >= 0 ? &f->guard : nullptr;
}

}  // namespace

bool sqlite_guarded(sqlite3* db) {
    if (!guard_of(db)) return false;
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, statement_starts, db);
    return true;
}

bool sqlite_write_lock_hold(sqlite3* db) {
    sq_file* f = file_of(db);
    if (!f || f->real->pMethods->iVersion < 2) return false;
    f->hold_write = true;
    f->write_kept = false;
    return true;
}

void sqlite_write_lock_release(sqlite3* db) {
    sq_file* f = file_of(db);
    if (!f || !f->hold_write) return;
    f->hold_write = false;
    if (f->write_kept) f->real->pMethods->xShmLock(f->real, 0, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
    f->write_kept = false;
}

bool sqlite_wal_read_marks(sqlite3* db, uint32_t marks[8]) {
    const sq_file* f = file_of(db);
    if (!f || !f->index) return false;
    for (int i = 0; i < 8; ++i) {
        const volatile unsigned char* p = f->index + READ_MARKS + 4 * i;
        uint32_t m;
        memcpy(&m, const_cast<const unsigned char*>(p), sizeof m);  // the index is in native order
        marks[i] = m;
    }
    return true;
}

// The descriptor the system's layer keeps open on the -shm file is found by
// its name: a descriptor of this process's own on it, once closed, would
// drop every lock the process holds there.
int sqlite_wal_reader_pid(sqlite3* db, int slot) {
    const char* file = sqlite3_db_filename(db, "main");
    char want[PATH_MAX];
    if (!file || !*file || slot < 0 || slot > 7 || !realpath((std::string(file) + "-shm").c_str(), want)) return 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 0;
    int pid = 0;
    while (const dirent* e = readdir(dir)) {
        char link[300], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (strcmp(target, want) != 0) continue;
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = SHM_READ_LOCK + slot;
        lock.l_len = 1;
        if (fcntl(atoi(e->d_name), F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) pid = int(lock.l_pid);
        break;
    }
    closedir(dir);
    return pid;
}

bool sqlite_read_only_changed(sqlite3* db) {
    const sq_guard* g = guard_of(db);
    return g && g->changed;
}

const char* sqlite_commit_vfs(void) {
    static const bool registered = [] {
        base_vfs = sqlite3_vfs_find(nullptr);
        if (!base_vfs) return false;
        vfs = *base_vfs;
        vfs.zName = kName;
        vfs.szOsFile = int(sizeof(sq_file)) + base_vfs->szOsFile;
        vfs.xOpen = x_open;
        vfs.pNext = nullptr;
        methods = sqlite3_io_methods{3,          x_close,     x_read,          x_write,     x_truncate,    x_sync,
                                     x_file_size, x_lock,      x_unlock,        x_check_reserved, x_file_control,
                                     x_sector_size, x_device,  x_shm_map,       x_shm_lock,  x_shm_barrier, x_shm_unmap,
                                     x_fetch,     x_unfetch};
        methods_v1 = methods;
        methods_v1.iVersion = 1;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered ? kName : nullptr;
}
