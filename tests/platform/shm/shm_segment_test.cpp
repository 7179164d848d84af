// The installation's segment across processes: blocks at one address,
// attach counting, removal and reset refused while another process is
// attached, a dead lock holder, bounded waits, the fixed address taken, and
// the small edge cases of shm_brk and shm_create. Every process role runs
// in a child; helper roles run in fresh copies of this program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/log/log.h"
#include "platform/shm/shm.h"
#include "shm_fixture.h"

using shmt::show;
using testing::HasSubstr;

namespace {

// Takes the segment through create, attach, allocate, detach and remove from several processes and
// compares what they print with what is expected. The test's own process does not attach: a child
// of the root does, and where a case needs a second process it forks one or starts a fresh copy
// for a ShmFresh role. Attachments, lock and slots belong to the installation, so what one process
// leaves there is what the other meets. The calls must keep their order, since their return values
// count attachments and tell a refused step from a done one.
constexpr int SLOT_A = 2, SLOT_B = 3;  // "not used" slots

void lock_and_set(int slot, void* value) {
    shm_lock();
    shm_slot_set(slot, value);
    shm_unlock();
}

}  // namespace

// --- helper roles ---------------------------------------------------------------

// Reads A's block, allocates its own, and tries to remove the segment that
// A still holds.
TEST(ShmFresh, ReadAllocateAndTryRemoval) {
    ZT_FRESH_ONLY();
    log_set_output_mask(LOG_TO_STDERR);
    ASSERT_EQ(link_shm(nullptr), 0);
    // The slot holds a plain pointer written by A; it can be followed here because the segment
    // lies at the same address in both processes.
    auto* a = static_cast<char*>(shm_slot_get(SLOT_A));
    ASSERT_TRUE(a);
    show(std::string("B sees ") + shmt::hex(a) + " " + a + "\n");
    char* b = static_cast<char*>(shm_brk(nullptr, 32));
    ASSERT_TRUE(b);
    strcpy(b, "written by B");
    lock_and_set(SLOT_B, b);
    AlShmInfo info;
    shm_get_info(&info);
    show("B count " + std::to_string(info.attach_count) + "\n");
    EXPECT_EQ(shm_remove(nullptr), -1);
    // The refused removal has left this process attached: unlink_shm gives 0 when the last use is
    // given up, but 1 when nothing was attached.
    EXPECT_EQ(unlink_shm(), 0);
}

// Takes the segment lock and dies holding it.
TEST(ShmFresh, DieHoldingTheLock) {
    ZT_FRESH_ONLY();
    ASSERT_EQ(link_shm(nullptr), 0);
    ASSERT_EQ(shm_lock(), 0);
    // SIGKILL cannot be caught, so no handler or exit routine gets a chance to release the lock.
    kill(getpid(), SIGKILL);
}

// --- cases ---------------------------------------------------------------------------

TEST(ShmSegment, TwoProcessesShareBlocksAtOneAddress) {
    shmt::Root root;
    zt::ChildResult r = root.run([&] {
        log_set_output_mask(LOG_TO_STDERR);
        if (shm_create(1 << 20, 1, nullptr, 0) != 1) return show("create failed\n");
        char* a = static_cast<char*>(shm_brk(nullptr, 40));
        strcpy(a, "written by A");
        lock_and_set(SLOT_A, a);
        show("A wrote " + shmt::hex(a) + "\n");
        zt::ChildResult b = root.fresh("ShmFresh.ReadAllocateAndTryRemoval");
        // The fresh copy also prints the test framework's own lines, so the role's text is cut out
        // from "B sees" up to the OK line.
        show(b.out.substr(b.out.find("B sees"), b.out.find("[       OK") - b.out.find("B sees")));
        if (!zt::fresh_passed(b)) show("B failed\n" + b.out + b.err);
        auto* seen = static_cast<char*>(shm_slot_get(SLOT_B));
        show(std::string("A sees ") + (seen ? seen : "nothing") + "\n");
        // Only A is attached now, so the removal that B was refused goes through and leaves no
        // attachment.
        int removed = shm_remove(nullptr);
        show("A remove " + std::to_string(removed) + " attached " + std::to_string(shm_attach_count()) + "\n");
    });
    size_t at = r.out.find("A wrote ");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    // "A wrote " has 8 characters, so the address starts at at + 8 and runs to the line end. B
    // must print this same address.
    std::string address = r.out.substr(at + 8, r.out.find('\n', at) - at - 8);
    EXPECT_THAT(r.out, HasSubstr("B sees " + address + " written by A\n"));
    EXPECT_THAT(r.out, HasSubstr("B count 2\n"));
    EXPECT_THAT(r.out, HasSubstr("A sees written by B\n"));
    EXPECT_THAT(r.out, HasSubstr("A remove 0 attached 0\n"));
    EXPECT_THAT(r.out, testing::Not(HasSubstr("failed")));
}

TEST(ShmSegment, RemovalAndResetAreRefusedWhileAnotherProcessIsAttached) {
    shmt::Root root;
    zt::ChildResult r = root.run([&] {
        log_set_output_mask(LOG_TO_STDERR);
        shm_create(1 << 20, 1, nullptr, 0);
        shm_brk(nullptr, 1000);
        // up tells the parent that the child is attached, down tells the child that it may leave;
        // together they hold the child attached while reset and removal are tried.
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return;
        pid_t pid = fork();
        if (pid == 0) {  // a forked child takes the attachment over as its own
            char c;
            // Called for its effect, not its result: the child must be counted before it reports,
            // or the parent would not read a count of 2.
            shm_attach_count();
            if (write(up[1], "x", 1) != 1) _exit(1);
            if (read(down[0], &c, 1) < 0) _exit(1);
            _exit(unlink_shm() == 0 ? 0 : 1);
        }
        char c;
        if (read(up[0], &c, 1) != 1) return;
        AlShmInfo info;
        shm_get_info(&info);
        show("count " + std::to_string(info.attach_count) + "\n");
        int reset = shm_reset(nullptr);
        show("reset " + std::to_string(reset) + " remove " + std::to_string(shm_remove(nullptr)) + "\n");
        if (write(down[1], "x", 1) != 1) return;
        int status = 0;
        waitpid(pid, &status, 0);
        show("child " + std::to_string(WEXITSTATUS(status)) + "\n");
        shm_get_info(&info);
        uint64_t before = info.free_bytes;
        reset = shm_reset(nullptr);
        show("reset " + std::to_string(reset) + " attached " + std::to_string(shm_attach_count()) + "\n");
        shm_get_info(&info);
        show(std::string("freed ") + (info.free_bytes > before ? "yes" : "no") + "\n");
        // Removed first, in a statement of its own: the operands of + have no fixed order, and
        // shm_exists must be asked afterwards.
        int removed = shm_remove(nullptr);
        show("remove " + std::to_string(removed) + " exists " + std::to_string(shm_exists(0, nullptr)) + "\n");
    });
    EXPECT_THAT(r.out, HasSubstr("count 2\nreset -1 remove -1\nchild 0\nreset 0 attached 1\nfreed yes\n"
                                 "remove 0 exists 0\n"))
        << r.err;
    // The refusal names the other attachments only: the count of 2 less the caller is 1, and 0 at
    // the final removal.
    EXPECT_THAT(r.err, HasSubstr("# of attaches = 1\nCannot remove ..# of attaches not eq 0\n"));
    EXPECT_THAT(r.err, HasSubstr("# of attaches = 0\n"));
}

TEST(ShmSegment, ADeadLockHolderDoesNotBlockTheOthers) {
    // A tenth of the fixture's usual bound, because one wait below has to run out.
    shmt::Root root("lock_timeout = 300\n");
    zt::ChildResult r = root.run([&] {
        log_set_output_mask(LOG_TO_STDERR);
        shm_create(1 << 20, 1, nullptr, 0);
        // A live holder: the bounded wait fails and shm_brk gives nothing.
        int pipefd[2];
        if (pipe(pipefd) != 0) return;
        pid_t pid = fork();
        if (pid == 0) {
            if (shm_lock() != 0) _exit(1);
            if (write(pipefd[1], "x", 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        char c;
        if (read(pipefd[0], &c, 1) != 1) return;
        errno = 0;
        void* p = shm_brk(nullptr, 16);
        show(std::string("while held: ") + (p ? "block" : "none") + (errno == ETIMEDOUT ? " timed out" : "") + "\n");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        show(std::string("after kill: ") + (shm_brk(nullptr, 16) ? "block" : "none") + "\n");
        // A holder that dies while holding: an independent process.
        zt::ChildResult d = root.fresh("ShmFresh.DieHoldingTheLock");
        // Signal 9 shows that the helper got past its assertions and died with the lock taken; the
        // next shm_lock must still succeed.
        show("holder signal " + std::to_string(d.signal) + "\n");
        show("lock " + std::to_string(shm_lock()) + "\n");
        shm_unlock();
        shm_remove(nullptr);
    });
    EXPECT_EQ(r.out, "while held: none timed out\nafter kill: block\nholder signal 9\nlock 0\n") << r.err;
    EXPECT_THAT(r.err, HasSubstr("get semid"));
}

TEST(ShmSegment, EdgeCasesOfAllocationAndCounting) {
    shmt::Root root;
    zt::ChildResult r = root.run([&] {
        log_set_output_mask(LOG_TO_STDERR);
        int n = shm_not_attached();
        int u = unlink_shm();
        show("not attached " + std::to_string(n) + " unlink " + std::to_string(u) + " link " +
             std::to_string(link_shm(nullptr)) + "\n");
        // The request of 100 is raised to the minimum of 288 bytes, part of which the segment's
        // own header takes.
        show("create " + std::to_string(shm_create(100, 1, nullptr, 0)) + "\n");
        AlShmInfo info;
        shm_get_info(&info);
        // The segment is the size asked for, not the page underneath.
        show("size " + std::to_string(info.total_size) + (info.free_bytes < 288 ? " header" : " no header") + "\n");
        char* a = static_cast<char*>(shm_brk(nullptr, 1));
        char* b = static_cast<char*>(shm_brk(nullptr, 1));
        show("step " + std::to_string(b - a) + "\n");
        errno = 0;
        void* big = shm_brk(nullptr, info.total_size + 1);
        show(std::string("too big ") + (big ? "block" : "none") + (errno == EDOM ? " EDOM" : "") + "\n");
        // A full segment calls the handler; non-zero answers NULL.
        shm_set_nospace_handler([] { return 1; });
        // 288 - 64 = 224 passes the check against the whole segment, but the header and the two
        // blocks leave less than that, so the handler is asked.
        show(std::string("full ") + (shm_brk(nullptr, info.total_size - 64) ? "block" : "none") + "\n");
        // shm_create already counts as one use, so this link makes two, and the two unlinks report
        // 1 and then 0 uses left.
        int l = link_shm(nullptr);
        int c = shm_attach_count();
        int u1 = unlink_shm();
        int u2 = unlink_shm();
        show("link " + std::to_string(l) + " count " + std::to_string(c) + " unlink " + std::to_string(u1) +
             " unlink " + std::to_string(u2) + " attached " + std::to_string(1 - shm_not_attached()) + "\n");
        // The segment outlived the last detach: the call finds it, logs that it was there before
        // and still returns 1.
        show("again " + std::to_string(shm_create(1 << 20, 1, nullptr, 0)) + "\n");
        int f = shm_set_flags(7);
        show("flags " + std::to_string(f) + " " + std::to_string(shm_get_base()->flags) + "\n");
        shm_remove(nullptr);
        l = link_shm(nullptr);
        show("gone " + std::to_string(l) + " " + std::to_string(shm_get_info(&info)) + "\n");
    });
    EXPECT_EQ(r.out,
              "not attached 1 unlink 1 link -1\ncreate 1\nsize 288 header\nstep 8\ntoo big none EDOM\nfull none\n"
              "link 0 count 2 unlink 1 unlink 0 attached 0\nagain 1\nflags 0 7\ngone -1 -1\n")
        << r.err;
    EXPECT_THAT(r.err, HasSubstr("unlink_shm: Shared memory not attached"));
    EXPECT_THAT(r.err, HasSubstr("Requested size (100 bytes) of a shared memory segment is too small, set to 288 bytes"));
    EXPECT_THAT(r.err, HasSubstr("Requested size > buffersize"));
    EXPECT_THAT(r.err, HasSubstr("Note: Shared memory was already created before (attached at 0x"));
}

TEST(ShmSegment, ATakenFixedAddressIsAFailedAttach) {
    shmt::Root root("address = 0x210000000000\n");
    zt::ChildResult r = root.run([&] {
        log_set_output_mask(LOG_TO_STDERR);
        void* taken = reinterpret_cast<void*>(0x210000000000ULL);
        // MAP_FIXED_NOREPLACE fails instead of replacing a mapping, so equal addresses prove that
        // this page now blocks the configured one.
        void* own = mmap(taken, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        show(std::string("own ") + (own == taken ? "mapped" : "not mapped") + "\n");
        show("create " + std::to_string(shm_create(1 << 20, 1, nullptr, 0)) + "\n");
        munmap(own, 4096);
        int created = shm_create(1 << 20, 1, nullptr, 0);
        show("create " + std::to_string(created) + " at " + shmt::hex(shm_get_base()) + "\n");
        unlink_shm();
        own = mmap(taken, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // The segment exists but cannot be mapped, which gives 1; without a segment the result
        // would be -1.
        show("link " + std::to_string(link_shm(nullptr)) + "\n");
    });
    EXPECT_EQ(r.out, "own mapped\ncreate 0\ncreate 1 at 0x210000000000\nlink 1\n") << r.err;
    // Error 17 is EEXIST on Linux, reported for an address range already in use.
    EXPECT_THAT(r.err, HasSubstr("Attaching shared memory to address 0x210000000000 failed, error 17. Change shared "
                                 "memory attach address in "));
}

TEST(ShmSegment, NamesComeFromTheWholeCanonicalRoot) {
    zt::TempDir dir;
    // The files are written only to make the directories exist. Turning slashes into underscores
    // would give a_b and a/b one name, and ignoring case would do so for a/b and A/b.
    dir.write("a_b/x", "");
    dir.write("a/b/x", "");
    dir.write("A/b/x", "");
    auto name = [&](const std::string& rel) {
        char out[256];
        return host_shm_name((dir.path() + "/" + rel).c_str(), "", out, sizeof out) == 0 ? std::string(out) : "-";
    };
    EXPECT_NE(name("a_b"), name("a/b"));
    EXPECT_NE(name("a/b"), name("A/b"));
    EXPECT_EQ(name("a/b"), name("a/./b/"));
    EXPECT_EQ(name("missing"), "-");
    char out[256];
    std::string deep = dir.path() + "/" + std::string(250, 'd');
    dir.write(std::string(250, 'd') + "/x", "");
    // The directory exists, so the failure comes from the length alone: its last part has 250
    // characters.
    EXPECT_EQ(host_shm_name(deep.c_str(), "", out, sizeof out), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(ShmSegment, StatusPrintShowsTheDirectory) {
    shmt::Root root;
    root.dir.write("lib/datecurr", "C|EUR|x\n");
    zt::ChildResult r = root.run([&] {
        log_set_output_mask(LOG_TO_STDERR);
        shm_create(1 << 20, 1, nullptr, 0);
        // Slot 4 is the fifth row, the first of the second group, so four empty rows precede the
        // filled one.
        lock_and_set(4, shm_brk(nullptr, 8));
        shm_print_status(nullptr, nullptr, nullptr);
        shm_remove(nullptr);
    });
    EXPECT_THAT(r.err, HasSubstr("Reserved            \t0x00000000\nObjects             \t0x00000000\n"
                                 "not used            \t0x00000000\nnot used            \t0x00000000\n\n"
                                 "Objects             \t0x2000"));
    EXPECT_THAT(r.err, HasSubstr("Shm Timer           \t0x00000000\n\n"));
}
