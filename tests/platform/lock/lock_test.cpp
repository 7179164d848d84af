// Record locks: the ranges a descriptor holds after a sequence of requests,
// checked against the list and against what another open of the file may
// lock; conflicts, errors, close_fd, and locks held by other processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/last_error.h"
#include "platform/lock/lock.h"
#include "platform/lock/win_security.h"
#include "platform/log/log.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

using zt::LogCapture;

struct Range {
    int type;
    uint64_t start;
    uint64_t length;  // 0: to the end
    bool operator==(const Range& o) const {
        return type == o.type && start == o.start && length == o.length;
    }
};

// Lets gtest print the ranges of a failed comparison in readable form; it has to stay in the
// namespace of Range to be found.
std::ostream& operator<<(std::ostream& os, const Range& r) {
    return os << "{" << r.type << "," << r.start << "," << r.length << "}";
}

// Returns the ranges in list order and checks the list on the way: every node must be in the held
// state, the back links must match the forward ones, and the record's last pointer must name the
// final node.
std::vector<Range> held(int fd) {
    std::vector<Range> out;
    fd_lock_rec* rec = fd_lock_record(fd, false);
    // A descriptor without a record holds nothing, so this reads as an empty list and not as a
    // failure.
    if (!rec) return out;
    const lock_node* prev = nullptr;
    for (const lock_node* n = rec->first; n; prev = n, n = n->next) {
        EXPECT_EQ(n->state, LOCK_NODE_HELD);
        EXPECT_EQ(n->prev, prev);
        out.push_back({n->type, n->start, n->length});
    }
    // After the loop prev is the final node, or null for an empty list, in which case last must be
    // null as well.
    EXPECT_EQ(rec->last, prev);
    return out;
}

// Sends one non-waiting request through al_fcntl. whence counts as in lseek: 0 from the start, 1
// from the current position, 2 from the end of the file.
int request(int fd, int type, int start, int length, int whence = 0) {
    al_flock fl = {static_cast<int16_t>(type), static_cast<int16_t>(whence), start, length, 0};
    return al_fcntl(fd, AL_F_SETLK, &fl);
}

// Gives each test an open file of 200 bytes. The size matters for requests counted from the end:
// -20 with whence 2 starts at 180. A test that closes fd itself sets it to -1.
class LockTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("data");
        dir.write("data", std::string(200, 'x'));
        fd = open_file();
    }
    void TearDown() override {
        // close_fd also drops the lock record kept under the descriptor number; a plain close
        // would leave it for the next file that gets the same number.
        if (fd >= 0) close_fd(fd);
    }
    int open_file() const { return open(path.c_str(), O_RDWR | O_CLOEXEC); }
    // Whether a second open of the file may take this lock (it conflicts
    // with the first open's locks as another process's would).
    bool other_may(int type, int start, int length) const {
        int other = open_file();
        int r = request(other, type, start, length);
        // errno is saved before close_fd can change it. Closing also gives back a lock the probe
        // obtained, so one probe does not disturb the next.
        int err = errno;
        close_fd(other);
        if (r != 0) {
            EXPECT_EQ(err, EACCES);
        }
        return r == 0;
    }

    zt::TempDir dir;
    std::string path;
    int fd = -1;
};

struct Req {
    int type, start, length, whence;
};
// A lock that a second open of the file tries for, and whether it must get it.
struct Probe {
    int type, start, length;
    bool allowed;
};
// The requests run in order on one descriptor; then the list must equal expect, and the probes
// show that the locks on the file agree with the list.
struct Case {
    const char* name;
    std::vector<Req> requests;
    std::vector<Range> expect;
    std::vector<Probe> probes;
};

TEST_F(LockTest, RequestsReplaceAndSplitRanges) {
    const int R = AL_F_RDLCK, W = AL_F_WRLCK, U = AL_F_UNLCK;
    // A request replaces what it overlaps and keeps the rest. A write on 50 to 59 inside a read on
    // 0 to 99 leaves reads of 0 to 49 and 60 to 99 around it. A new range is cut at the borders of
    // old ones and neighbours are not merged, so a read of 0 to 49 over writes at 10 and 30 gives
    // five ranges. A negative length counts backwards: start 100 with length -10 covers 90 to 99.
    const std::vector<Case> cases = {
        {"write inside read", {{R, 0, 100, 0}, {W, 50, 10, 0}},
         {{R, 0, 50}, {W, 50, 10}, {R, 60, 40}},
         {{R, 10, 1, true}, {W, 10, 1, false}, {R, 55, 1, false}, {W, 100, 5, true}}},
        {"unlock inside write", {{W, 0, 100, 0}, {U, 20, 10, 0}},
         {{W, 0, 20}, {W, 30, 70}},
         {{W, 20, 10, true}, {R, 19, 1, false}, {R, 30, 1, false}}},
        {"read inside write to the end", {{W, 0, 0, 0}, {R, 10, 10, 0}},
         {{W, 0, 10}, {R, 10, 10}, {W, 20, 0}},
         {{R, 15, 1, true}, {R, 5000000, 1, false}}},
        {"negative length", {{W, 100, -10, 0}}, {{W, 90, 10}},
         {{W, 89, 1, true}, {W, 90, 1, false}, {W, 99, 1, false}, {W, 100, 1, true}}},
        {"same type is not merged", {{R, 0, 100, 0}, {R, 50, 100, 0}},
         {{R, 0, 100}, {R, 100, 50}}, {{W, 149, 1, false}, {W, 150, 1, true}}},
        {"read over two writes and gaps", {{W, 10, 10, 0}, {W, 30, 10, 0}, {R, 0, 50, 0}},
         {{R, 0, 10}, {R, 10, 10}, {R, 20, 10}, {R, 30, 10}, {R, 40, 10}},
         {{R, 15, 1, true}, {W, 45, 1, false}}},
        {"unlock to the end", {{W, 0, 100, 0}, {U, 15, 0, 0}}, {{W, 0, 15}},
         {{W, 15, 1, true}, {W, 14, 1, false}}},
        {"unlock of nothing held", {{U, 0, 0, 0}}, {}, {{W, 0, 0, true}}},
        {"write to the end over a write to the end", {{W, 10, 0, 0}, {W, 0, 0, 0}},
         {{W, 0, 10}, {W, 10, 0}}, {{R, 5, 1, false}}},
        {"read to the end over a write", {{W, 50, 10, 0}, {R, 40, 0, 0}},
         {{R, 40, 10}, {R, 50, 10}, {R, 60, 0}}, {{R, 55, 1, true}, {W, 100, 1, false}}},
        {"end of file", {{W, -20, 10, 2}}, {{W, 180, 10}}, {{W, 179, 1, true}, {W, 185, 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Req& q : c.requests) ASSERT_EQ(request(fd, q.type, q.start, q.length, q.whence), 0);
        EXPECT_EQ(held(fd), c.expect);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << "probe " << p.type << " at " << p.start);
            EXPECT_EQ(other_may(p.type, p.start, p.length), p.allowed);
        }
        // Closing and opening again gives the next case an empty list and a file without locks.
        ASSERT_EQ(close_fd(fd), 0);
        fd = open_file();
    }
}

TEST_F(LockTest, CurrentPositionIsAddedToTheStart) {
    ASSERT_EQ(lseek(fd, 40, SEEK_SET), 40);
    // The position 40 plus the start 10 gives 50. Finding the end or the position must not move
    // the descriptor, which the last check confirms.
    ASSERT_EQ(request(fd, AL_F_WRLCK, 10, 5, 1), 0);
    EXPECT_EQ(held(fd), (std::vector<Range>{{AL_F_WRLCK, 50, 5}}));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 40);
}

TEST_F(LockTest, ConflictFailsAndChangesNothing) {
    int other = open_file();
    ASSERT_EQ(request(other, AL_F_RDLCK, 0, 100), 0);
    // Two reads may overlap, so both descriptors now share 50 to 59. The write on 40 to 69 asked
    // for next meets the read of fd there and must fail.
    ASSERT_EQ(request(fd, AL_F_RDLCK, 50, 10), 0);

    al_last_error = 0;
    EXPECT_EQ(request(other, AL_F_WRLCK, 40, 30), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(al_last_error, EACCES);
    // The failed conversion left the read lock whole, in the list and on the file.
    EXPECT_EQ(held(other), (std::vector<Range>{{AL_F_RDLCK, 0, 100}}));
    // A third open shows what is on the file: another read is still possible at byte 0, a write is
    // not.
    EXPECT_TRUE(other_may(AL_F_RDLCK, 0, 1));
    EXPECT_FALSE(other_may(AL_F_WRLCK, 0, 1));
    EXPECT_EQ(held(fd), (std::vector<Range>{{AL_F_RDLCK, 50, 10}}));
    close_fd(other);
}

TEST_F(LockTest, BadRequestsAreRefused) {
    struct Bad {
        const char* name;
        // al_fcntl takes only the non-waiting command; waiting goes through WinSetlk directly. In
        // the last row 5 - 10 gives -5, which lies before the first byte.
        int command, type, whence, start, length, err;
    } const bad[] = {
        {"waiting command", AL_F_SETLKW, AL_F_WRLCK, 0, 0, 1, EINVAL},
        {"other command", 8, AL_F_WRLCK, 0, 0, 1, EINVAL},
        {"unknown type", AL_F_SETLK, 3, 0, 0, 1, EINVAL},
        {"unknown whence", AL_F_SETLK, AL_F_WRLCK, 3, 0, 1, EINVAL},
        {"before the start", AL_F_SETLK, AL_F_WRLCK, 0, -5, 1, EINVAL},
        {"negative length past the start", AL_F_SETLK, AL_F_WRLCK, 0, 5, -10, EINVAL},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        al_flock fl = {static_cast<int16_t>(b.type), static_cast<int16_t>(b.whence), b.start, b.length, 0};
        // Cleared each time, so that the value checked below must come from this call.
        al_last_error = 0;
        EXPECT_EQ(al_fcntl(fd, b.command, &fl), -1);
        EXPECT_EQ(errno, b.err);
        EXPECT_EQ(al_last_error, b.err);
    }
    // None of the refused requests may leave a range behind.
    EXPECT_TRUE(held(fd).empty());
    EXPECT_EQ(request(-1, AL_F_WRLCK, 0, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(request(12345, AL_F_WRLCK, 0, 1), -1);
    EXPECT_EQ(errno, EBADF);

    LogCapture log;
    al_flock fl = {5, 0, 0, 1, 0};
    EXPECT_EQ(al_fcntl(fd, AL_F_SETLK, &fl), -1);
    EXPECT_TRUE(log.has("Unsupported action 5")) << log.all();
}

TEST_F(LockTest, DescriptorReusedForAnotherFileIsRefused) {
    ASSERT_EQ(request(fd, AL_F_WRLCK, 0, 10), 0);
    ASSERT_EQ(close(fd), 0);  // not close_fd: the record stays behind
    dir.write("other", "y");
    int again = open(dir.file("other").c_str(), O_RDWR | O_CLOEXEC);
    // open returns the lowest free number, so the new file gets the old one. The test needs this,
    // because the record left behind is found by number while it belongs to the first file.
    ASSERT_EQ(again, fd);
    LogCapture log;
    EXPECT_EQ(request(fd, AL_F_WRLCK, 0, 10), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(log.has("WinSetlk( ): File Handle has changed")) << log.all();
}

TEST_F(LockTest, CloseFdReleasesLocksEvenWithADuplicateOpen) {
    ASSERT_EQ(request(fd, AL_F_WRLCK, 0, 50), 0);
    ASSERT_EQ(request(fd, AL_F_RDLCK, 60, 0), 0);
    // Locks that belong to the open file description would outlive the close of one descriptor as
    // long as a duplicate exists, so close_fd has to release the ranges itself.
    int dup_fd = dup(fd);  // keeps the open file description alive
    ASSERT_GE(dup_fd, 0);
    EXPECT_FALSE(other_may(AL_F_WRLCK, 10, 1));
    EXPECT_EQ(close_fd(fd), 0);
    EXPECT_EQ(fd_lock_record(fd, false), nullptr);
    // Keeps TearDown from closing the number a second time.
    fd = -1;
    EXPECT_TRUE(other_may(AL_F_WRLCK, 0, 0));
    close(dup_fd);
}

TEST_F(LockTest, WinSecurityAllowAllGivesNoAccessToOthers) {
    win_security_attributes sa;
    win_security_descriptor sd;
    ASSERT_EQ(WinSecurityAllowAll(&sa, &sd), 1);
    EXPECT_EQ(sa.descriptor, &sd);
    EXPECT_EQ(sa.inherit, 0);
    // The low three mode bits are the rights of other users; both modes must leave them empty
    // despite the name of the function.
    EXPECT_EQ(sd.file_mode & 07, 0u);
    EXPECT_EQ(sd.dir_mode & 07, 0u);
    EXPECT_EQ(WinSecurityAllowAll(nullptr, &sd), 0);
}

// --- locks of other processes ------------------------------------------------

// A child that opens the file, takes a write lock on [0,100), reports on
// the pipe and then waits; returns its pid.
pid_t child_holding_lock(const std::string& path, int report[2], int hold_ms) {
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        char ok = fd >= 0 && request(fd, AL_F_WRLCK, 0, 100) == 0 ? 'y' : 'n';
        if (write(report[1], &ok, 1) != 1) _exit(2);
        // A negative hold_ms means to hold the lock until a signal ends the child. The child
        // leaves with _exit, so it does not run on into the tests or the clean-up of its parent.
        if (hold_ms < 0) pause();
        usleep(static_cast<useconds_t>(hold_ms) * 1000);
        _exit(close_fd(fd) == 0 ? 0 : 1);
    }
    // With the parent's writing end closed, the read below returns 0 if the child dies before
    // reporting, instead of waiting for ever. Once 'y' arrives the lock is held, so the caller
    // needs no delay.
    close(report[1]);
    char ok = 0;
    EXPECT_EQ(read(report[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    close(report[0]);
    return pid;
}

TEST_F(LockTest, LockDiesWithItsHolder) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = child_holding_lock(path, report, -1);
    ASSERT_GT(child, 0);
    EXPECT_EQ(request(fd, AL_F_RDLCK, 50, 1), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(held(fd).empty());
    EXPECT_EQ(request(fd, AL_F_WRLCK, 100, 1), 0);  // beyond the child's range

    // SIGKILL gives the child no chance to call close_fd, so the system itself must release the
    // lock. Waiting for the child ensures that it is gone before the next request.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(request(fd, AL_F_WRLCK, 0, 0), 0);
    // The byte locked before stays a range of its own, and the request for the whole file fills
    // the gaps on both sides of it: 0 to 99 and 101 to the end.
    EXPECT_EQ(held(fd), (std::vector<Range>{{AL_F_WRLCK, 0, 100}, {AL_F_WRLCK, 100, 1}, {AL_F_WRLCK, 101, 0}}));
}

TEST_F(LockTest, WaitingRequestGetsTheLockWhenTheHolderReleasesIt) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = child_holding_lock(path, report, 200);
    ASSERT_GT(child, 0);
    // Bytes 10 to 19 lie inside the child's 0 to 99, so the request has to wait until the child
    // lets go after about 200 milliseconds.
    al_flock fl = {AL_F_WRLCK, 0, 10, 10, 0};
    EXPECT_EQ(WinSetlk(&fl, fd, AL_F_SETLKW), 0);
    EXPECT_EQ(held(fd), (std::vector<Range>{{AL_F_WRLCK, 10, 10}}));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit status 0 also tells that close_fd succeeded in the child.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
