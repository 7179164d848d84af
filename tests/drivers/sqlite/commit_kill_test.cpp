// A process killed (-9) at each step of a commit through the driver's file
// layer, while another connection keeps the database open: the transaction
// is wholly in or wholly out, and every connection agrees from the kill on,
// the ones that open while the other is still there and the first one
// after all have gone (which rebuilds the wal-index from the WAL file).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "drivers/sqlite/sqlite_driver.h"
#include "support/tempdir.h"

namespace {

// Where the killing layer (over the driver's) ends the process.
enum KillAt { NOWHERE, FIRST_FRAME, BEFORE_COMMIT_FRAME, AFTER_COMMIT_FRAME, WAL_SYNC };

KillAt kill_at = NOWHERE;
bool commit_frame_written = false;
sqlite3_vfs killing, *below;
sqlite3_io_methods killing_methods;

struct KFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool wal;
};
sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<KFile*>(f)->real; }

int k_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    const unsigned char* u = static_cast<const unsigned char*>(b);
    const bool wal = reinterpret_cast<KFile*>(f)->wal;
    // SQLite writes a frame's 24-byte header on its own; a commit frame's
    // carries the page count after the commit.
    const bool commit_header = wal && n == 24 && (u[4] | u[5] | u[6] | u[7]);
    if (wal && o > 32 && kill_at == FIRST_FRAME) raise(SIGKILL);
    if (commit_header && kill_at == BEFORE_COMMIT_FRAME) raise(SIGKILL);
    int rc = real(f)->pMethods->xWrite(real(f), b, n, o);
    if (commit_frame_written && kill_at == AFTER_COMMIT_FRAME) raise(SIGKILL);  // its page is written too
    if (commit_header) commit_frame_written = true;
    return rc;
}
int k_sync(sqlite3_file* f, int flags) {
    if (reinterpret_cast<KFile*>(f)->wal && commit_frame_written && kill_at == WAL_SYNC) raise(SIGKILL);
    return real(f)->pMethods->xSync(real(f), flags);
}

int k_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    KFile* k = reinterpret_cast<KFile*>(f);
    k->real = reinterpret_cast<sqlite3_file*>(k + 1);
    k->wal = flags & SQLITE_OPEN_WAL;
    f->pMethods = nullptr;
    int rc = below->xOpen(below, name, k->real, flags, out);
    if (rc != SQLITE_OK) return rc;
    killing_methods = *k->real->pMethods;
    // Every other method goes straight to the layer below with its record.
    killing_methods.xClose = [](sqlite3_file* x) { return real(x)->pMethods->xClose(real(x)); };
    killing_methods.xRead = [](sqlite3_file* x, void* b, int n, sqlite3_int64 o) {
        return real(x)->pMethods->xRead(real(x), b, n, o);
    };
    killing_methods.xWrite = k_write;
    killing_methods.xTruncate = [](sqlite3_file* x, sqlite3_int64 s) { return real(x)->pMethods->xTruncate(real(x), s); };
    killing_methods.xSync = k_sync;
    killing_methods.xFileSize = [](sqlite3_file* x, sqlite3_int64* s) {
        return real(x)->pMethods->xFileSize(real(x), s);
    };
    killing_methods.xLock = [](sqlite3_file* x, int l) { return real(x)->pMethods->xLock(real(x), l); };
    killing_methods.xUnlock = [](sqlite3_file* x, int l) { return real(x)->pMethods->xUnlock(real(x), l); };
    killing_methods.xCheckReservedLock = [](sqlite3_file* x, int* r) {
        return real(x)->pMethods->xCheckReservedLock(real(x), r);
    };
    killing_methods.xFileControl = [](sqlite3_file* x, int op, void* a) {
        return real(x)->pMethods->xFileControl(real(x), op, a);
    };
    killing_methods.xSectorSize = [](sqlite3_file* x) { return real(x)->pMethods->xSectorSize(real(x)); };
    killing_methods.xDeviceCharacteristics = [](sqlite3_file* x) {
        return real(x)->pMethods->xDeviceCharacteristics(real(x));
    };
    killing_methods.xShmMap = [](sqlite3_file* x, int i, int s, int e, void volatile** p) {
        return real(x)->pMethods->xShmMap(real(x), i, s, e, p);
    };
    killing_methods.xShmLock = [](sqlite3_file* x, int o, int n, int fl) {
        return real(x)->pMethods->xShmLock(real(x), o, n, fl);
    };
    killing_methods.xShmBarrier = [](sqlite3_file* x) { real(x)->pMethods->xShmBarrier(real(x)); };
    killing_methods.xShmUnmap = [](sqlite3_file* x, int d) { return real(x)->pMethods->xShmUnmap(real(x), d); };
    killing_methods.xFetch = [](sqlite3_file* x, sqlite3_int64 o, int n, void** p) {
        return real(x)->pMethods->xFetch(real(x), o, n, p);
    };
    killing_methods.xUnfetch = [](sqlite3_file* x, sqlite3_int64 o, void* p) {
        return real(x)->pMethods->xUnfetch(real(x), o, p);
    };
    f->pMethods = &killing_methods;
    return SQLITE_OK;
}

int rows(const std::string& path) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// A child that commits 2000 rows through the killing layer over the
// driver's; its exit signal (0 when it was not killed).
int commit_in_child(const std::string& path, KillAt at) {
    pid_t p = fork();
    if (p == 0) {
        kill_at = at;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "killing") != SQLITE_OK) _exit(2);
        // A small cache spills frames before the commit, as a large
        // transaction does.
        int rc = sqlite3_exec(db,
                              "PRAGMA cache_size = 10; BEGIN IMMEDIATE; WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                              "SELECT i + 1 FROM c WHERE i < 2000) INSERT INTO t SELECT i, zeroblob(300) FROM c; COMMIT",
                              nullptr, nullptr, nullptr);
        sqlite3_close(db);
        _exit(rc == SQLITE_OK ? 0 : 3);
    }
    int status = 0;
    waitpid(p, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : (WEXITSTATUS(status) ? -WEXITSTATUS(status) : 0);
}

TEST(CommitKill, KilledAtEachStepTheTransactionIsWhollyInOrOutForEveryConnection) {
    const char* vfs = sqlite_commit_vfs();
    ASSERT_NE(vfs, nullptr);
    below = sqlite3_vfs_find(vfs);
    ASSERT_NE(below, nullptr);
    killing = *below;
    killing.zName = "killing";
    killing.szOsFile = int(sizeof(KFile)) + below->szOsFile;
    killing.xOpen = k_open;
    killing.pNext = nullptr;
    ASSERT_EQ(sqlite3_vfs_register(&killing, 0), SQLITE_OK);

    struct Case {
        KillAt at;
        int signal, rows;
    } cases[] = {
        {NOWHERE, 0, 2001},              // committed
        {FIRST_FRAME, SIGKILL, 1},       // a spilled frame, no commit frame
        {BEFORE_COMMIT_FRAME, SIGKILL, 1},
        {AFTER_COMMIT_FRAME, SIGKILL, 2001},  // in the file, not yet in the wal-index
        {WAL_SYNC, SIGKILL, 2001},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.at));
        zt::TempDir dir;
        const std::string path = dir.file("t.sqlite");
        sqlite3* keeper = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &keeper, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(keeper,
                               "PRAGMA journal_mode = WAL; CREATE TABLE t (k INTEGER PRIMARY KEY, pad BLOB); "
                               "INSERT INTO t VALUES (0, NULL)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The keeper has the wal-index mapped, as another server has.
        ASSERT_EQ(rows(path), 1);
        ASSERT_EQ(sqlite3_exec(keeper, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);

        EXPECT_EQ(commit_in_child(path, k.at), k.signal);
        EXPECT_EQ(rows(path), k.rows) << "a connection that opens while another is open";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(keeper, "SELECT count(*) FROM t", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), k.rows) << "the connection that stayed open";
        sqlite3_finalize(st);
        // Closed without a checkpoint, as a killed server leaves it: the
        // next connection rebuilds the wal-index from the WAL file.
        sqlite3_db_config(keeper, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(keeper);
        EXPECT_EQ(rows(path), k.rows) << "the first connection after all have gone";
    }
    sqlite3_vfs_unregister(&killing);
}

}  // namespace
