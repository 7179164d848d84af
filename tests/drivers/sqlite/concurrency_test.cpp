// Sessions of several servers on one database: reads see what others
// committed, a session's writes stay its own until the commit, the WAL
// stays bounded under a reader that never commits, a held lock is waited
// for up to the lock time-out, and failures of the file reach the client
// as their own codes with the cause in the process log. Cursors: what one
// of the write transaction gives after a commit, an abort and a commit that
// fails, and the bound of a session's cursors under way.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <climits>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbsclient/dbsquery.h"
#include "dbsclient/dub_image.h"
#include "dbsclient/query_rows.h"
#include "drivers/sqlite/sqlite_fixture.h"
#include "support/child.h"
#include "support/proc_stats.h"

namespace {

using zt::RowImage;

enum : int32_t { INS = 1, DEL = 2, SET_ROW = 3, UPD = 4, READ_LOCKED = 1 };

const char* kAcc =
    "table ttacc001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k string 6\ncolumn v long\n"
    "column pad string 2000\nindex 1 unique k\n";
const zt::DubLayout kLayout = {{4}, {4}, {6}, {4}, {2000, true}};

std::string acc(const std::string& k, int32_t v, const std::string& pad = "") {
    return RowImage().i32(0).i32(0).str(k, 6).i32(v).str(pad, 2000).bytes;
}
int32_t value_of(const std::string& row) {
    if (row.size() < 18) return -1;
    auto b = [&](size_t i) { return uint32_t(uint8_t(row[i])); };
    return int32_t(b(14) << 24 | b(15) << 16 | b(16) << 8 | b(17));
}

struct Concurrent : sqt::Sqlite {
    zt::DbsClient other;
    int32_t s2 = 0;
    void SetUp() override {
        sqt::Sqlite::SetUp();
        ASSERT_EQ(send_dd(kAcc, s1), 0);
        ASSERT_EQ(c.table(s1, "ttacc001", 0, sqt::T_CRTBL).err, 0) << log();
        ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    }
    void second(const std::vector<std::string>& env = {}) {
        other = start(env);
        s2 = open(&other);
        ASSERT_GT(s2, 0);
        ASSERT_EQ(send_dd(kAcc, s2, &other), 0);
    }
    // second() with a limit of the server's process (0: as it is).
    void second_limited(int resource, rlim_t limit, const std::vector<std::string>& env = {}) {
        rlimit saved{};
        ASSERT_EQ(getrlimit(resource, &saved), 0);
        rlimit small = saved;
        if (limit) small.rlim_cur = limit;  // inherited by the server started now
        ASSERT_EQ(setrlimit(resource, &small), 0);
        other = start(env);
        ASSERT_EQ(setrlimit(resource, &saved), 0);
        s2 = open(&other);
        ASSERT_GT(s2, 0);
        ASSERT_EQ(send_dd(kAcc, s2, &other), 0);
    }
    void TearDown() override {
        if (other.ok()) {
            other.detach();
            other.finish();
        }
        sqt::Sqlite::TearDown();
    }
    zt::UpdateReply write(zt::DbsClient& k, int32_t s, const std::vector<std::string>& dubs) {
        return k.update(s, {{"ttacc001", 0, zt::dub_image(kLayout, dubs), int32_t(dubs.size())}});
    }
    int32_t read(zt::DbsClient& k, int32_t s, const std::string& key, int32_t mode = 0) {
        zt::ReadReply r = k.read_eq(s, "ttacc001", 0, mode, key + std::string(6 - key.size(), ' '));
        return r.err ? -r.err : value_of(r.row);
    }
    off_t size_of(const std::string& path) {
        struct stat st{};
        return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
    }
    // A server that cannot write the database's folder, for its whole life,
    // its session open and the dictionary sent; empty when the machine
    // cannot make the case (*skip says why). As root (whom modes do not
    // stop) it starts in a mount namespace of its own where the folder is a
    // read-only bind mount; the test goes back to its own. As another user
    // it opens while the folder's modes say read-only.
    struct Reader {
        zt::DbsClient k;
        int32_t s = 0;
    };
    Reader start_reader(std::string* skip) {
        Reader r;
        const std::string dir = root.file("db");
        if (geteuid() != 0) {
            chmod(dir.c_str(), 0550);
            r.k = start();
            r.s = open(&r.k);
            send_dd(kAcc, r.s, &r.k);
            chmod(dir.c_str(), 0770);
            return r;
        }
        char cwd[PATH_MAX];
        const int own = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (own < 0 || !getcwd(cwd, sizeof cwd) || unshare(CLONE_NEWNS) != 0) {
            if (own >= 0) close(own);
            *skip = "no mount namespace for a read-only folder";
            return r;
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
            r.k = start();
            r.s = open(&r.k);
            send_dd(kAcc, r.s, &r.k);
        } else {
            *skip = "no read-only bind mount";
        }
        if (setns(own, CLONE_NEWNS) != 0 || chdir(cwd) != 0) abort();  // the test's own view of the files
        close(own);
        return r;
    }
    // start_reader; when the machine cannot make the case, server A is
    // started again for the fixture's end.
    Reader reader_or_skip(std::string* skip) {
        Reader r = start_reader(skip);
        if (!skip->empty()) c = start();
        return r;
    }
    // Server A anew, its session open and the dictionary sent.
    void restart_writer() {
        c = start();
        s1 = open();
        ASSERT_EQ(send_dd(kAcc, s1), 0);
    }
    // Row a = 1 committed by the only server, which then ends: no WAL is
    // left.
    void commit_one_and_leave() {
        ASSERT_EQ(write(c, s1, {zt::dub(1, INS, 0, acc("a", 1))}).err, 0);
        ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
        c.detach();
        c.finish();
        struct stat st{};
        ASSERT_NE(stat((db_file() + "-wal").c_str(), &st), 0);
    }
    // What another connection's PRAGMA journal_mode=DELETE answers.
    std::string leave_wal_mode() {
        sqlite3* raw = nullptr;
        std::string mode = "?";
        if (sqlite3_open(db_file().c_str(), &raw) == SQLITE_OK)
            sqlite3_exec(
                raw, "PRAGMA journal_mode=DELETE",
                [](void* m, int, char** v, char**) { return *static_cast<std::string*>(m) = v[0] ? v[0] : "", 0; },
                &mode, nullptr);
        sqlite3_close(raw);
        return mode;
    }
    // Four rows of 2000 bytes committed by server A (keys prefix + 4i ..
    // 4i + 3, value i); *slowest: the longest commit in seconds.
    void commit_padded(const std::string& prefix, int i, double* slowest = nullptr) {
        const std::string pad(2000, 'x');
        std::vector<std::string> dubs;
        for (int j = 0; j < 4; ++j) dubs.push_back(zt::dub(j + 1, INS, 0, acc(prefix + std::to_string(i * 4 + j), i, pad)));
        ASSERT_EQ(write(c, s1, dubs).err, 0) << i << log();
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0) << i;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (slowest) *slowest = std::max(*slowest, took);
    }
    // Rows r<from>.. r<to - 1> committed by server A.
    void insert_rows(int from, int to) {
        std::vector<std::string> dubs;
        for (int i = from; i < to; ++i) dubs.push_back(zt::dub(int32_t(dubs.size()) + 1, INS, 0, acc("r" + std::to_string(i), i)));
        ASSERT_EQ(write(c, s1, dubs).err, 0) << log();
        ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    }
    // A query of the table's keys, one row a reply: its first reply.
    zt::QueryReply open_query(zt::DbsClient& k, int32_t s, int32_t rows_a_reply = 1) {
        zt::QueryTokens t;
        t.sel().tables(0, {{"ttacc001", 1}}).outcols(kKeys).rds_full(rows_a_reply).order_by({{0, 0}});
        return k.query(0, s, t.end_query().fetch().end_msg().bytes, true);
    }
    // The rows of a query from its reply r on to its end (-1: it failed).
    int rest(zt::DbsClient& k, int32_t s, zt::QueryReply r) {
        int rows = 0;
        for (int i = 0; i < 100000; ++i) {
            if (r.token != zt::QR_FETCH_CONT && r.token != zt::QR_FETCH_END) return -1;
            rows += int(zt::query_rows(r, kKeys, "|").size());
            if (r.token == zt::QR_FETCH_END) break;
            r = k.query(r.handle, s, zt::QueryTokens().fetch().end_msg().bytes, true);
        }
        k.query(r.handle, s, zt::QueryTokens().close({r.handle}).end_msg().bytes, false);
        return rows;
    }
    // The rows of a new query of the table (-1: it failed).
    int count(zt::DbsClient& k, int32_t s) { return rest(k, s, open_query(k, s, 500)); }
    // A query of the keys, in key order or in no order, and its keys from
    // reply r on to its end, closed then (*err: the error that ended it).
    zt::QueryReply open_keys(zt::DbsClient& k, int32_t s, int32_t rows_a_reply, bool ordered) {
        zt::QueryTokens t;
        t.sel().tables(0, {{"ttacc001", 1}}).outcols(kKeys).rds_full(rows_a_reply);
        if (ordered) t.order_by({{0, 0}});
        return k.query(0, s, t.end_query().fetch().end_msg().bytes, true);
    }
    std::vector<std::string> keys(zt::QueryReply r) {
        std::vector<std::string> out;
        for (const std::string& row : zt::query_rows(r, kKeys, "|")) out.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        return out;
    }
    std::vector<std::string> rest_keys(zt::DbsClient& k, int32_t s, zt::QueryReply r, int32_t* err = nullptr) {
        std::vector<std::string> out;
        for (int i = 0; i < 100000; ++i) {
            if (r.token != zt::QR_FETCH_CONT && r.token != zt::QR_FETCH_END) {
                if (err) *err = r.err;
                break;
            }
            for (const std::string& key : keys(r)) out.push_back(key);
            if (r.token == zt::QR_FETCH_END) break;
            r = k.query(r.handle, s, zt::QueryTokens().fetch().end_msg().bytes, true);
        }
        k.query(r.handle, s, zt::QueryTokens().close({r.handle}).end_msg().bytes, false);
        return out;
    }
    // Inserts (rows of the keys) and deletes in one update of session s.
    int32_t change(zt::DbsClient& k, int32_t s, const std::vector<std::string>& ins, const std::vector<std::string>& del) {
        std::vector<std::string> dubs;
        for (const std::string& key : ins) dubs.push_back(zt::dub(int32_t(dubs.size()) + 1, INS, 0, acc(key, 1)));
        for (const std::string& key : del) dubs.push_back(zt::dub(int32_t(dubs.size()) + 1, DEL, 0, acc(key, 1)));
        zt::UpdateReply r = write(k, s, dubs);
        return r.err ? r.action_err : 0;
    }
    const std::vector<zt::OutCol> kKeys = {{0, 0, "k", 6, 6, 1}};
    void update(int32_t from, int32_t to) {
        ASSERT_EQ(write(c, s1, {zt::dub(1, SET_ROW, 0, acc("a", from)), zt::dub(2, UPD, 0, acc("a", to))}).err, 0)
            << log();
        ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    }
};

// B reads v1, A commits v2, B reads v2; B's own write then goes through,
// and A does not see it before B commits.
TEST_F(Concurrent, ReadsSeeWhatOthersCommittedAndWritesStayOwnUntilCommit) {
    ASSERT_EQ(write(c, s1, {zt::dub(1, INS, 0, acc("a", 1))}).err, 0) << log();
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    second();
    EXPECT_EQ(read(other, s2, "a"), 1);
    ASSERT_EQ(write(c, s1, {zt::dub(1, SET_ROW, 0, acc("a", 1)), zt::dub(2, UPD, 0, acc("a", 2))}).err, 0) << log();
    EXPECT_EQ(read(other, s2, "a"), 1) << "A's write is A's until it commits";
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    EXPECT_EQ(read(other, s2, "a"), 2) << "B's read sees A's commit";
    zt::UpdateReply r = write(other, s2, {zt::dub(1, SET_ROW, 0, acc("a", 2)), zt::dub(2, UPD, 0, acc("a", 3))});
    EXPECT_EQ(r.err, 0) << r.action_err << " " << log();
    EXPECT_EQ(read(other, s2, "a"), 3) << "B reads its own write";
    EXPECT_EQ(read(c, s1, "a"), 2);
    ASSERT_EQ(other.transaction(s2, sqt::D_COMMIT).err, 0);
    EXPECT_EQ(read(c, s1, "a"), 3);
    // An abort takes a write back.
    ASSERT_EQ(write(c, s1, {zt::dub(1, SET_ROW, 0, acc("a", 3)), zt::dub(2, UPD, 0, acc("a", 9))}).err, 0);
    ASSERT_EQ(c.transaction(s1, sqt::D_ABORT).err, 0);
    EXPECT_EQ(read(other, s2, "a"), 3);
}

// A reader that never commits holds no snapshot: the writer's commits are
// checkpointed and the WAL restarts instead of growing with every commit.
TEST_F(Concurrent, TheWalStaysBoundedUnderAReaderThatNeverCommits) {
    ASSERT_EQ(write(c, s1, {zt::dub(1, INS, 0, acc("a", 0))}).err, 0);
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    second();
    EXPECT_EQ(read(other, s2, "a"), 0);  // and no commit or abort follows
    off_t largest = 0;
    // About 6 pages a commit: 1500 commits write some 36 MB into the WAL.
    for (int i = 1; i <= 1500; ++i) {
        ASSERT_NO_FATAL_FAILURE(commit_padded("r", i));
        if (i % 100 == 0) {
            largest = std::max(largest, size_of(db_file() + "-wal"));
            EXPECT_EQ(read(other, s2, "a"), 0);
        }
    }
    EXPECT_EQ(read(other, s2, "r6000"), 1500) << "the reader sees the last commits";
    EXPECT_LT(largest, 8 << 20) << "the WAL of 1500 commits";
    EXPECT_GT(size_of(db_file()), 8 << 20) << "the commits reached the database file";
}

// A held lock is waited for: a locked read of B waits while A holds the
// row and goes on when A commits; without the commit it answers 107 when
// the time-out ends.
TEST_F(Concurrent, ALockedReadWaitsForTheLockUpToTheTimeOut) {
    ASSERT_EQ(write(c, s1, {zt::dub(1, INS, 0, acc("a", 1))}).err, 0);
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    lock_timeout = "2";
    second();
    ASSERT_EQ(read(c, s1, "a", READ_LOCKED), 1);  // A holds the write lock
    ASSERT_TRUE(other.send(zt::encode_read_eq(s2, "ttacc001", 0, READ_LOCKED, "a     ")));
    usleep(300 * 1000);
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    int32_t length = other.i16();
    std::string row = other.bytes(length);
    EXPECT_EQ(other.i32(), 0) << "B's read got the lock after A's commit";
    EXPECT_EQ(value_of(row), 1);
    // B holds it now: A's server has no lock wait and is refused at once.
    EXPECT_EQ(read(c, s1, "a", READ_LOCKED), -107);
    ASSERT_EQ(other.transaction(s2, sqt::D_COMMIT).err, 0);
    // A holds it and never commits: B waits its time-out, then 107.
    EXPECT_EQ(read(c, s1, "a", READ_LOCKED), 1);
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    EXPECT_EQ(read(other, s2, "a", READ_LOCKED), -107);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    EXPECT_GE(t1.tv_sec - t0.tv_sec, 1) << "B waited";
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    EXPECT_EQ(read(other, s2, "a", READ_LOCKED), 1);
    ASSERT_EQ(other.transaction(s2, sqt::D_COMMIT).err, 0);
}

// A server under a file-size limit: the write that passes it answers
// "Database full" (523) instead of ending the server, the cause is in the
// process log, and what was committed before stays.
TEST_F(Concurrent, AFileSizeLimitAnswersDatabaseFullAndTheServerGoesOn) {
    ASSERT_EQ(write(c, s1, {zt::dub(1, INS, 0, acc("a", 1))}).err, 0);
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    ASSERT_NO_FATAL_FAILURE(second_limited(RLIMIT_FSIZE, 256 * 1024));
    int32_t err = 0;
    for (int i = 0; i < 400 && err == 0; ++i) {
        zt::UpdateReply r = write(other, s2, {zt::dub(1, INS, 0, acc("f" + std::to_string(i), i, std::string(2000, 'y')))});
        err = r.err ? r.action_err : other.transaction(s2, sqt::D_COMMIT).err;
    }
    EXPECT_EQ(err, 523) << log();
    other.transaction(s2, sqt::D_ABORT);
    EXPECT_EQ(read(other, s2, "a"), 1) << "the server answers on";
    EXPECT_NE(log().find("File too large"), std::string::npos) << log();
    EXPECT_EQ(sql("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// A database in a folder that cannot be written, without a WAL left over
// (as on a read-only medium): the session opens, reads answer (a locking
// one too), every write answers 514 and the process log names the read-only file system. As root
// (whom modes do not stop) the folder is a read-only bind mount in a mount
// namespace of the child's own; as another user its modes say read-only.
TEST_F(Concurrent, AReadOnlyFolderAnswersReadsAndRefusesWritesWith514) {
    ASSERT_EQ(write(c, s1, {zt::dub(1, INS, 0, acc("a", 7))}).err, 0);
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
    c.detach();
    c.finish();  // the last connection: the WAL is checkpointed and removed
    const std::string dir = root.file("db");
    struct stat st{};
    ASSERT_NE(stat((db_file() + "-wal").c_str(), &st), 0);
    const bool as_root = geteuid() == 0;
    if (!as_root) {
        ASSERT_EQ(chmod(dir.c_str(), 0550), 0);
    }
    zt::ChildResult r = zt::run_in_child([&] {
        if (as_root && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                        mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                        mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)) {
            printf("no read-only mount\n");
            return;
        }
        zt::DbsClient k = start();
        const int32_t s = open(&k);
        const int32_t dd = send_dd(kAcc, s, &k);
        const int32_t before = read(k, s, "a");
        zt::UpdateReply u = write(k, s, {zt::dub(1, INS, 0, acc("b", 8))});
        const int32_t insert = u.err ? (u.action_err ? u.action_err : u.err) : k.transaction(s, sqt::D_COMMIT).err;
        k.transaction(s, sqt::D_ABORT);
        const int32_t locked = read(k, s, "a", READ_LOCKED);
        const int32_t after = read(k, s, "a");
        k.detach();
        k.finish();
        printf("session %d dd %d read %d insert %d locked read %d read %d\n", s > 0, dd, before, insert, locked, after);
    });
    if (!as_root) chmod(dir.c_str(), 0770);
    c = start();  // for the fixture's end
    if (r.out == "no read-only mount\n") GTEST_SKIP() << "no mount namespace for a read-only folder";
    EXPECT_EQ(r.out, "session 1 dd 0 read 7 insert 514 locked read 7 read 7\n") << r.err << log();
    const std::string l = log();
    EXPECT_NE(l.find("is opened for reading only"), std::string::npos) << l;
    EXPECT_NE(l.find(as_root ? "Read-only file system" : "Permission denied"), std::string::npos) << l;
    EXPECT_NE(l.find("answered 514"), std::string::npos) << l;
    EXPECT_EQ(sql("SELECT count(*) FROM ttacc001000"), std::vector<std::string>{"1"});
}

// A server that cannot write the database's folder reads beside one that
// can. Opened without a WAL there, it reads the file as it was; a commit
// of the other ends its reads with 522 ("Database driver lost connection to
// the database"), never the old rows, and the reader's lock keeps the other
// from leaving WAL mode (which would change the file without a WAL).
// Opened while a WAL is there (even an empty one), it reads through the
// WAL's index: each commit, checkpointed or not, made while the writer is
// on or after it came back.
TEST_F(Concurrent, AReaderThatCannotWriteTheFolderSeesEachCommitOrFails) {
    ASSERT_NO_FATAL_FAILURE(commit_one_and_leave());
    std::string skip;
    Reader before = reader_or_skip(&skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_GT(before.s, 0) << log();
    EXPECT_EQ(read(before.k, before.s, "a"), 1);

    EXPECT_NE(leave_wal_mode(), "delete") << "the guarded reader is there";
    ASSERT_NO_FATAL_FAILURE(restart_writer());
    update(1, 2);
    EXPECT_EQ(read(before.k, before.s, "a"), -522);
    EXPECT_EQ(read(before.k, before.s, "b"), -522) << "every statement";
    EXPECT_EQ(before.k.table(before.s, "ttacc001", 0, sqt::T_NRROWS).err, 522);
    EXPECT_NE(log().find("was changed by another server"), std::string::npos) << log();
    before.k.detach();
    before.k.finish();

    Reader during = start_reader(&skip);
    ASSERT_GT(during.s, 0) << log();
    EXPECT_EQ(read(during.k, during.s, "a"), 2);
    update(2, 3);
    EXPECT_EQ(read(during.k, during.s, "a"), 3);
    EXPECT_EQ(sql("PRAGMA wal_checkpoint(TRUNCATE)"), std::vector<std::string>{"0"});
    ASSERT_EQ(size_of(db_file() + "-wal"), 0);
    Reader empty = start_reader(&skip);
    ASSERT_GT(empty.s, 0) << log();
    EXPECT_EQ(read(empty.k, empty.s, "a"), 3);
    update(3, 4);
    EXPECT_EQ(read(during.k, during.s, "a"), 4);
    EXPECT_EQ(read(empty.k, empty.s, "a"), 4);
    c.detach();
    c.finish();
    EXPECT_NE(leave_wal_mode(), "delete") << "readers through the WAL are there";
    ASSERT_NO_FATAL_FAILURE(restart_writer());
    update(4, 5);
    EXPECT_EQ(read(during.k, during.s, "a"), 5) << "after the writer came back";
    EXPECT_EQ(read(empty.k, empty.s, "a"), 5);
    for (Reader* r : {&during, &empty}) {
        r->k.detach();
        r->k.finish();
    }
}

// The same reader of a file left in rollback mode reads under SQLite's
// locks: it sees the commits of a writer that turns the file back to WAL
// mode.
TEST_F(Concurrent, AReaderOfARollbackModeFileSeesTheCommitsAfterItTurnsToWal) {
    ASSERT_NO_FATAL_FAILURE(commit_one_and_leave());
    ASSERT_EQ(leave_wal_mode(), "delete");
    std::string skip;
    Reader r = reader_or_skip(&skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_GT(r.s, 0) << log();
    EXPECT_EQ(read(r.k, r.s, "a"), 1);
    ASSERT_NO_FATAL_FAILURE(restart_writer());
    update(1, 2);
    EXPECT_EQ(sql("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(read(r.k, r.s, "a"), 2);
    update(2, 3);
    EXPECT_EQ(read(r.k, r.s, "a"), 3);
    r.k.detach();
    r.k.finish();
}

// A session's query left open in its rows (one a reply) holds no later
// statement of the session to its snapshot: what another server commits
// afterwards is in every new query and read. The open query goes on in the
// snapshot of its start. Outside the write transaction and inside it (where
// the query sees the session's own row, kept for it by the commit; an
// abort ends it).
TEST_F(Concurrent, AStatementSeesEveryCommitBeforeItWhateverTheSessionHasOpen) {
    ASSERT_NO_FATAL_FAILURE(insert_rows(0, 50));
    second();
    for (const bool in_transaction : {false, true}) {
        SCOPED_TRACE(in_transaction ? "in the write transaction" : "outside a transaction");
        const int before = count(other, s2);
        if (in_transaction) {
            ASSERT_EQ(write(other, s2, {zt::dub(1, INS, 0, acc("own", 1))}).err, 0) << log();
        }
        zt::QueryReply first = open_query(other, s2);
        ASSERT_EQ(first.token, zt::QR_FETCH_CONT) << first.err << " " << first.text;
        const int at_start = before + (in_transaction ? 1 : 0);
        if (in_transaction) {
            ASSERT_EQ(other.transaction(s2, sqt::D_COMMIT).err, 0);
        }
        ASSERT_NO_FATAL_FAILURE(insert_rows(100 + before, 110 + before));
        EXPECT_EQ(count(other, s2), at_start + 10) << "a new query of the session";
        for (const int32_t mode : {int32_t(0), int32_t(READ_LOCKED)})
            EXPECT_EQ(read(other, s2, "r" + std::to_string(100 + before), mode), 100 + before)
                << "a read of the session, mode " << mode;
        EXPECT_EQ(rest(other, s2, first), at_start) << "the open query reads in the snapshot of its start";
    }
    // An abort takes the open query's rows with it.
    ASSERT_EQ(write(other, s2, {zt::dub(1, INS, 0, acc("gone", 1))}).err, 0) << log();
    zt::QueryReply first = open_query(other, s2);
    ASSERT_EQ(first.token, zt::QR_FETCH_CONT);
    ASSERT_EQ(other.transaction(s2, sqt::D_ABORT).err, 0);
    zt::QueryReply next = other.query(first.handle, s2, zt::QueryTokens().fetch().end_msg().bytes, true);
    EXPECT_EQ(next.token, zt::QR_ERROR) << "not the rows of the aborted transaction";
    EXPECT_EQ(next.err, 215) << next.text;
    other.query(first.handle, s2, zt::QueryTokens().close({first.handle}).end_msg().bytes, false);
    EXPECT_EQ(read(other, s2, "gone"), -111);
    EXPECT_EQ(count(other, s2), count(c, s1));
}

// A commit that really fails (the server's file-size limit: 523) ends the
// cursors of its transaction as an abort does: the query opened in it
// answers 215 at its next fetch and errors from then on, never a row the
// failed commit took back (those it had read ahead too); a new query and the file answer the rows
// committed before.
TEST_F(Concurrent, ACommitThatFailsEndsTheCursorsOfItsTransaction) {
    ASSERT_NO_FATAL_FAILURE(insert_rows(0, 5));
    ASSERT_NO_FATAL_FAILURE(second_limited(RLIMIT_FSIZE, 256 * 1024));
    for (const int32_t rows_a_reply : {1, 50}) {
        SCOPED_TRACE(rows_a_reply);
        // Some 600 KB: in the page cache until the commit writes it.
        std::vector<std::string> ins;
        for (int i = 0; i < 300; ++i) ins.push_back("t" + std::to_string(i));
        ASSERT_EQ(change(other, s2, ins, {}), 0) << log();
        zt::QueryReply first = open_keys(other, s2, rows_a_reply, true);
        ASSERT_EQ(first.token, zt::QR_FETCH_CONT) << first.err << " " << first.text;
        EXPECT_EQ(other.transaction(s2, sqt::D_COMMIT).err, 523) << log();
        for (int i = 0; i < 3; ++i) {
            zt::QueryReply next = other.query(first.handle, s2, zt::QueryTokens().fetch().end_msg().bytes, true);
            EXPECT_EQ(next.token, zt::QR_ERROR) << i << ": " << keys(next).size() << " rows of the failed commit";
            if (i == 0) {
                EXPECT_EQ(next.err, 215) << next.text;  // later ones: the query failed (304)
            }
        }
        other.query(first.handle, s2, zt::QueryTokens().close({first.handle}).end_msg().bytes, false);
        EXPECT_EQ(count(other, s2), 5);
        EXPECT_EQ(sql("SELECT count(*) FROM ttacc001000"), std::vector<std::string>{"5"});
    }
}

// A cursor of the write transaction goes on after the commit in the
// committed state, after the rows it gave: across its replies it gives
// each committed row once (in key order when asked), whatever the session
// and another server write after the commit, against a model of the
// committed keys. Random transactions of inserts and deletes, cursors
// with 1 to 7 rows a reply read for a random number of replies.
TEST_F(Concurrent, ACursorGoesOnAfterTheCommitInTheCommittedState) {
    second();
    std::set<std::string> model;
    std::mt19937 rng(79);
    int next_key = 0;
    auto pick = [&](size_t n) {
        std::vector<std::string> out;
        for (const std::string& k : model)
            if (out.size() < n && rng() % 3 == 0) out.push_back(k);
        return out;
    };
    auto fresh = [&](size_t n) {
        std::vector<std::string> out;
        for (size_t i = 0; i < n; ++i) out.push_back("m" + std::to_string(next_key++));
        return out;
    };
    for (int round = 0; round < 12; ++round) {
        const bool ordered = round % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::string> ins = fresh(20 + rng() % 200), del = pick(rng() % 40);
        ASSERT_EQ(change(other, s2, ins, del), 0) << log();
        for (const std::string& k : ins) model.insert(k);
        for (const std::string& k : del) model.erase(k);
        zt::QueryReply r = open_keys(other, s2, int32_t(1 + rng() % 7), ordered);
        ASSERT_EQ(r.token, zt::QR_FETCH_CONT) << r.err << " " << r.text;
        std::vector<std::string> seen = keys(r);
        for (int n = int(rng() % 20); n > 0 && r.token == zt::QR_FETCH_CONT; --n) {
            r = other.query(r.handle, s2, zt::QueryTokens().fetch().end_msg().bytes, true);
            for (const std::string& k : keys(r)) seen.push_back(k);
        }
        ASSERT_EQ(other.transaction(s2, sqt::D_COMMIT).err, 0) << log();
        const std::set<std::string> committed = model;
        // After the commit: another server changes the table, the session
        // writes and aborts, then writes and commits.
        const std::vector<std::string> ins2 = fresh(30), del2 = pick(10);
        ASSERT_EQ(change(c, s1, ins2, del2), 0) << log();
        ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0);
        for (const std::string& k : ins2) model.insert(k);
        for (const std::string& k : del2) model.erase(k);
        ASSERT_EQ(change(other, s2, fresh(5), pick(5)), 0) << log();
        ASSERT_EQ(other.transaction(s2, sqt::D_ABORT).err, 0);
        const std::vector<std::string> ins3 = fresh(5);
        ASSERT_EQ(change(other, s2, ins3, {}), 0) << log();
        ASSERT_EQ(other.transaction(s2, sqt::D_COMMIT).err, 0);
        for (const std::string& k : ins3) model.insert(k);
        if (r.token == zt::QR_FETCH_CONT) {
            int32_t err = 0;
            r = other.query(r.handle, s2, zt::QueryTokens().fetch().end_msg().bytes, true);
            for (const std::string& k : rest_keys(other, s2, r, &err)) seen.push_back(k);
            ASSERT_EQ(err, 0) << log();
        } else {
            other.query(r.handle, s2, zt::QueryTokens().close({r.handle}).end_msg().bytes, false);
        }
        std::vector<std::string> expect(committed.begin(), committed.end());
        // Keys of plain characters: the collation's order is the bytes'.
        if (ordered) EXPECT_EQ(seen, expect);
        else EXPECT_EQ(std::multiset<std::string>(seen.begin(), seen.end()), std::multiset<std::string>(expect.begin(), expect.end()));
    }
    EXPECT_EQ(rest_keys(other, s2, open_keys(other, s2, 500, true)).size(), model.size());
}

// One session opens query cursors past what it may hold (the bound of side
// connections, or the server's open files): each open one gives its rows,
// past the bound a query answers 525 with a text that says what ran out,
// and the session's open queries go on; a query fetched whole answers once
// a cursor is closed. Once all are closed the server's open files are
// bounded by the peak, and back where they started once the session is.
TEST_F(Concurrent, ManyCursorsAtOnceStayWithinTheirBound) {
    ASSERT_NO_FATAL_FAILURE(insert_rows(0, 10));
    struct Case {
        const char* name;
        std::vector<std::string> env;
        rlim_t files;  // the server's file limit, 0 as it is
        int expect_open;  // how many may be open at once, -1 not known
    };
    const Case cases[] = {
        {"the bound", {"SQLITE_CURSOR_CONNECTIONS=20"}, 0, 20},
        {"the file limit", {}, 64, -1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        ASSERT_NO_FATAL_FAILURE(second_limited(RLIMIT_NOFILE, t.files, t.env));
        ASSERT_EQ(count(other, s2), 10);
        const int files_before = zt::open_files(other.pid());
        std::vector<zt::QueryReply> open;
        zt::QueryReply refused;
        for (int i = 0; i < 200; ++i) {
            zt::QueryReply r = open_query(other, s2);
            if (r.token != zt::QR_FETCH_CONT) {
                refused = r;
                break;
            }
            open.push_back(r);
        }
        EXPECT_EQ(refused.token, zt::QR_ERROR) << "no bound";
        EXPECT_EQ(refused.err, 525) << refused.text << log();
        EXPECT_NE(refused.text.find("Too many cursors"), std::string::npos) << refused.text;
        if (t.expect_open >= 0) {
            EXPECT_EQ(int(open.size()), t.expect_open);
        }
        other.query(refused.handle, s2, zt::QueryTokens().close({refused.handle}).end_msg().bytes, false);
        EXPECT_EQ(open_query(other, s2, 500).token, zt::QR_ERROR) << "still at the bound";
        // The open ones go on: the first one to its end, which frees its
        // connection for a query fetched whole.
        ASSERT_FALSE(open.empty());
        EXPECT_EQ(rest(other, s2, open.front()), 10);
        EXPECT_EQ(count(other, s2), 10);
        EXPECT_EQ(read(other, s2, "r5"), 5);
        for (size_t i = 1; i < open.size(); ++i) EXPECT_EQ(rest(other, s2, open[i]), 10) << i;
        EXPECT_EQ(count(other, s2), 10);
        // At most four idle connections stay open; SQLite keeps the file
        // of each one closed for the next (closing it would let go of the
        // session's lock) until the session's own connection closes.
        EXPECT_LE(zt::open_files(other.pid()), files_before + 2 * 4 + int(open.size()));
        EXPECT_EQ(other.close_session(s2, 0), 0);
        EXPECT_LE(zt::open_files(other.pid()), files_before - 4) << "the session's files are all closed";
        other.detach();
        other.finish();
    }
}

// The same for a reader that cannot write the folder, opened without a
// WAL (the guard's way): once another server committed, the query it
// starts and its read answer 522, never the old rows.
TEST_F(Concurrent, AGuardedReaderWithAnOpenQueryAnswers522AfterAnotherCommits) {
    ASSERT_NO_FATAL_FAILURE(insert_rows(0, 50));
    c.detach();
    c.finish();
    std::string skip;
    Reader r = reader_or_skip(&skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_GT(r.s, 0) << log();
    zt::QueryReply first = open_query(r.k, r.s);
    ASSERT_EQ(first.token, zt::QR_FETCH_CONT) << first.err << " " << first.text << log();
    ASSERT_NO_FATAL_FAILURE(restart_writer());
    ASSERT_NO_FATAL_FAILURE(insert_rows(50, 60));
    zt::QueryReply again = open_query(r.k, r.s);
    EXPECT_EQ(again.token, zt::QR_ERROR);
    EXPECT_EQ(again.err, 522) << again.text << log();
    EXPECT_EQ(read(r.k, r.s, "r55"), -522);
    r.k.detach();
    r.k.finish();
}

// A commit never waits for a cursor held open by another server's session:
// the WAL grows past the size at which checkpoints wait for readers, one
// commit waits for it (at most 100 ms), no later one does while it reads,
// the driver log tells why the WAL grows and names the server that holds
// it, that server names the session once its cursor ends, and then the
// WAL starts again at its kept size.
TEST_F(Concurrent, ACommitNeverWaitsBehindAnOpenCursor) {
    lock_timeout = "10";  // far above any commit's own time on a loaded machine
    c.detach();
    c.finish();
    // A reader held 200 ms (not the second of a real server) counts as held open.
    const std::vector<std::string> held = {"SQLITE_HELD_READER_MS=200"};
    c = start(held);
    s1 = open();
    ASSERT_EQ(send_dd(kAcc, s1), 0);
    ASSERT_NO_FATAL_FAILURE(insert_rows(0, 50));
    other = start(held);
    s2 = open(&other);
    ASSERT_EQ(send_dd(kAcc, s2, &other), 0);
    zt::QueryReply first = open_query(other, s2);
    ASSERT_EQ(first.token, zt::QR_FETCH_CONT);
    double slowest = 0;
    // About 6 pages a commit: some 3000 pages, past the waiting size. The
    // reader is held a while before the end.
    for (int i = 1; i <= 500; ++i) {
        ASSERT_NO_FATAL_FAILURE(commit_padded("w", i, &slowest));
        if (i == 300) usleep(300 * 1000);
    }
    EXPECT_LT(slowest, 1.0) << "a commit waits for a reader 100 ms at most, and once";
    EXPECT_GT(size_of(db_file() + "-wal"), 6 << 20) << "the cursor keeps the frames after its snapshot";
    EXPECT_NE(log().find("a reader keeps an older snapshot"), std::string::npos) << log();
    EXPECT_NE(log().find("a cursor held open: a reader of the server process " + std::to_string(other.pid())),
              std::string::npos)
        << log();
    EXPECT_EQ(rest(other, s2, first), 50);
    EXPECT_NE(log().find("Session " + std::to_string(s2) + " (sq) read "), std::string::npos) << log();
    for (int i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(insert_rows(10000 + i * 10, 10010 + i * 10));
    EXPECT_LE(size_of(db_file() + "-wal"), 4 << 20) << "the WAL started again once the cursor was closed";
    EXPECT_EQ(count(other, s2), 50 + 2000 + 200);
}

// Short readers that come and go hold the WAL only while each reads: the
// WAL starts again at its kept size however many of them read beside the
// commits, and the logs blame no cursor.
TEST_F(Concurrent, TheWalStaysBoundedWhileShortReadersComeAndGo) {
    lock_timeout = "10";  // a reader may take the write lock a moment to read a header
    c.detach();
    c.finish();
    ASSERT_NO_FATAL_FAILURE(restart_writer());
    ASSERT_NO_FATAL_FAILURE(insert_rows(0, 50));
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    std::vector<pid_t> readers;
    // The readers end with the test, however it ends.
    struct Reap {
        int* stop;
        std::vector<pid_t>* kids;
        ~Reap() {
            if (stop[1] >= 0) close(stop[1]);
            for (pid_t p : *kids) waitpid(p, nullptr, 0);
        }
    } reap{stop, &readers};
    for (int k = 0; k < 3; ++k) {
        const pid_t p = fork();
        if (p == 0) {
            // A reader of its own server: whole queries until the pipe closes.
            close(stop[1]);
            zt::DbsClient r = start();
            const int32_t s = open(&r);
            int bad = send_dd(kAcc, s, &r) != 0, queries = 0;
            for (pollfd end{stop[0], POLLIN, 0}; poll(&end, 1, 0) == 0; ++queries) bad += count(r, s) < 50;
            r.detach();
            r.finish();
            _exit(bad || queries == 0 ? 1 : 0);
        }
        readers.push_back(p);
    }
    close(stop[0]);
    off_t largest = 0;
    // About 6 pages a commit: 800 commits write some 19 MB into the WAL.
    for (int i = 1; i <= 800; ++i) {
        ASSERT_NO_FATAL_FAILURE(commit_padded("s", i));
        if (i % 20 == 0) largest = std::max(largest, size_of(db_file() + "-wal"));
    }
    close(stop[1]);
    stop[1] = -1;
    for (pid_t p : readers) {
        int status = 0;
        EXPECT_EQ(waitpid(p, &status, 0), p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader's queries failed";
    }
    readers.clear();
    EXPECT_LE(largest, 3 * (4 << 20)) << "within a small multiple of the 4 MB kept";
    EXPECT_EQ(log().find("older snapshot"), std::string::npos) << log();
    EXPECT_EQ(log().find("a cursor held open"), std::string::npos) << log();
}

// A guarded connection's statement under way when another connection
// commits and checkpoints into the file: each row it gave is an old one,
// and its next read of the file fails, answered 522.
TEST(SqliteGuard, AStatementUnderWayFailsWhenAnotherCommits) {
    zt::TempDir dir;
    const std::string path = dir.file("g.sqlite");
    sqlite3* w = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &w), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(w,
                           "PRAGMA journal_mode=WAL; CREATE TABLE t(k INTEGER PRIMARY KEY, v, pad);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                           "INSERT INTO t SELECT i, 0, zeroblob(1000) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(w);  // the last connection: no WAL is left
    sqlite3* r = nullptr;
    ASSERT_EQ(sqlite3_open_v2(("file:" + path + "?immutable=1&zdb_guard=1").c_str(), &r,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, sqlite_commit_vfs()),
              SQLITE_OK);
    ASSERT_TRUE(sqlite_guarded(r));
    sqlite3_extended_result_codes(r, 1);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(r, "SELECT v FROM t ORDER BY k", -1, &st, nullptr), SQLITE_OK);
    int rows = 0, rc = 0, changed_rows = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        changed_rows += sqlite3_column_int(st, 0) != 0;
        if (++rows == 10) {
            ASSERT_EQ(sqlite3_open(path.c_str(), &w), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(w, "UPDATE t SET v = 1; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(w);
        }
    }
    EXPECT_EQ(changed_rows, 0);
    EXPECT_LT(rows, 2000);
    EXPECT_EQ(rc, SQLITE_IOERR_READ);
    EXPECT_TRUE(sqlite_read_only_changed(r));
    EXPECT_EQ(sq_errno(r, rc, 107), 522);
    sqlite3_finalize(st);
    sqlite3_close(r);
}

// SQLite's results as the client reads them.
TEST(SqliteErrors, EachFailureGetsItsOwnCode) {
    zt::TempDir dir;
    std::string path = dir.file("ro.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    int rc = sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr);
    EXPECT_EQ(sq_errno(db, rc, 107), 514) << "a file that may not be written";
    sqlite3_close(db);
    rc = sqlite3_open_v2(dir.file("none/x.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    EXPECT_EQ(sq_errno(db, rc, 107), 510) << "a file that cannot be opened";
    sqlite3_close(db);
    struct { int rc; int code; } cases[] = {
        {SQLITE_FULL, 523}, {SQLITE_BUSY, 107}, {SQLITE_LOCKED, 107}, {SQLITE_PROTOCOL, 107}, {SQLITE_NOMEM, 501},
        {SQLITE_CONSTRAINT, 100}, {SQLITE_IOERR_READ, 311}, {SQLITE_CORRUPT, 850}, {SQLITE_DONE, 0},
    };
    for (auto c : cases) EXPECT_EQ(sq_errno(nullptr, c.rc, 107), c.code) << c.rc;
}

// Names are quoted with their quotes doubled, and driver text runs one
// statement only.
TEST(SqliteText, QuotesAreDoubledAndOneStatementRuns) {
    EXPECT_EQ(sq_quoted("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(sq_literal("it's"), "'it''s'");
    zt::TempDir dir;
    sq_conn c{};
    ASSERT_EQ(sqlite3_open(dir.file("t.sqlite").c_str(), &c.db), SQLITE_OK);
    EXPECT_EQ(sq_exec(&c, "CREATE TABLE t(a)"), 0);
    EXPECT_EQ(sq_exec(&c, ("CREATE TABLE " + sq_quoted("x\"; DROP TABLE t; --") + "(a)").c_str()), 0);
    EXPECT_EQ(sq_exec(&c, "SELECT 1; DROP TABLE t"), -1);
    EXPECT_EQ(sq_exec(&c, "SELECT count(*) FROM t;  "), 0);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sq_prepare_one(c.db, "SELECT 1; DROP TABLE t", &st), SQLITE_MISUSE);
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(sq_table_exists(&c, "t"), 1);
    EXPECT_EQ(sq_table_exists(&c, "x\"; DROP TABLE t; --"), 1);
    sqlite3_close(c.db);
}

}  // namespace
