// What another local user may leave at the names the installation uses: a
// shared memory object made before the segment, FIFOs made first in a
// shared temporary folder. The programs (the server, dbsclient) refuse
// each, name its owner, and never attach, read or reuse it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/shm_posix.h"
#include "support/child.h"
#include "dbsclient/dbsclient.h"
#include "support/installation.h"

namespace {

constexpr uid_t kOther = 65534;  // nobody
const char* const kNobody = "user nobody (uid 65534)";

std::string client() { return std::string(ZELK_BIN_DIR) + "/dbsclient"; }
std::string bare_server() { return std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare"; }

bool is_root() { return geteuid() == 0; }

// "user root (uid 0)" for this process's user as the programs name it.
std::string me() {
    return is_root() ? "user root (uid 0)" : "uid " + std::to_string(geteuid());
}

// A FIFO at path as another user (or this one) would make it.
bool plant_fifo(const std::string& path, mode_t mode, uid_t owner) {
    return mkfifo(path.c_str(), 0600) == 0 && chmod(path.c_str(), mode) == 0 &&
           (owner == geteuid() || chown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0);
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

// The server's error files in dir, one after the other.
std::string error_files(const std::string& dir) {
    return zt::run_program({"/bin/sh", "-c", "cat " + dir + "/dbs_server_bare*.err"}).out;
}

// A segment made before the installation's: the server works on without
// it, its log names the object and its owner, and the object stays as it was
// made (never laid out or written).
TEST(Planted, SegmentIsNotAttachedByTheServer) {
    struct Case {
        mode_t mode;
        bool other_user;
        std::string found;
    } const cases[] = {
        {0660, true, std::string("it belongs to ") + kNobody + " and has mode 0660"},
        {0666, false, "it belongs to " + me() + " and has mode 0666"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        if (c.other_user && !is_root()) GTEST_SKIP() << "another user's object needs root";
        zt::Installation dir;
        dir.write("script", "init\ndetach\n");
        char name[256];
        ASSERT_EQ(host_shm_name(dir.path().c_str(), "", name, sizeof name), 0);
        int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        if (c.other_user) {
            ASSERT_EQ(fchown(fd, kOther, static_cast<gid_t>(-1)), 0);
        }
        close(fd);
        zt::ChildResult r = zt::run_program({client(), "--errors-ok", "--server", bare_server(), dir.file("script")},
                                            dir.env());
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("detach: errno=0"), std::string::npos) << r.out;
        const std::string log = dir.log("dbs_server_bare");
        EXPECT_NE(log.find(std::string("Shared memory object ") + name + " is not used: " + c.found), std::string::npos)
            << log;
        struct stat st = stat_of(std::string("/dev/shm") + name);
        EXPECT_EQ(st.st_size, 0) << "never laid out";
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        shm_unlink(name);
    }
}

// dbsclient --fifo makes both FIFOs itself: a name that exists already,
// whoever made it, is refused with its owner named and left as it is.
TEST(Planted, FifoNameIsNotReusedByTheClient) {
    struct Case {
        const char* name;
        mode_t mode;
        bool other_user;
        std::string found;
    } const cases[] = {
        {"client.to.dbs.t1", 0666, true, std::string("a FIFO of ") + kNobody + " with mode 0666"},
        {"dbs.to.client.t1", 0622, true, std::string("a FIFO of ") + kNobody + " with mode 0622"},
        {"client.to.dbs.t1", 0600, false, "a FIFO of " + me() + " with mode 0600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_user && !is_root()) GTEST_SKIP() << "another user's FIFO needs root";
        zt::Installation dir;
        dir.write("script", "init\ndetach\n");
        const std::string shared = dir.file("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        const std::string planted = shared + "/" + c.name;
        ASSERT_TRUE(plant_fifo(planted, c.mode, c.other_user ? kOther : geteuid()));
        zt::ChildResult r = zt::run_program(
            {client(), "--server", bare_server(), "--fifo", "t1", "--tmp", shared, dir.file("script")}, dir.env());
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_EQ(r.err, "dbsclient: " + planted + " exists already (" + c.found +
                             "); it is not reused: remove it or take another tag\n");
        EXPECT_EQ(r.out, "");
        struct stat st = stat_of(planted);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // Nothing of the client's is left beside it.
        EXPECT_EQ(zt::run_program({"/bin/ls", shared}).out, std::string(c.name) + "\n");
    }
}

// dbsclient --attach opens FIFOs that are this user's own, mode 0600, only.
TEST(Planted, AttachOpensOnlyOwnPrivateFifos) {
    struct Case {
        mode_t mode;
        bool other_user;
        std::string found;
    } const cases[] = {
        {0600, true, std::string("a FIFO of ") + kNobody + " with mode 0600"},
        {0644, false, "a FIFO of " + me() + " with mode 0644"},
    };
    for (const Case& c : cases) {
        if (c.other_user && !is_root()) GTEST_SKIP() << "another user's FIFO needs root";
        zt::Installation dir;
        dir.write("script", "init\ndetach\n");
        const std::string to_client = dir.file("dbs.to.client.a1");
        ASSERT_TRUE(plant_fifo(to_client, c.mode, c.other_user ? kOther : geteuid()));
        ASSERT_TRUE(plant_fifo(dir.file("client.to.dbs.a1"), 0600, geteuid()));
        zt::ChildResult r =
            zt::run_program({client(), "--attach", "a1", "--tmp", dir.path(), dir.file("script")}, dir.env());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "dbsclient: " + to_client + " is not used: it is " + c.found +
                             "; only a FIFO of this user with mode 0600 is\n");
    }
}

// A server started with DB_MANUAL reads requests only from its user's own
// FIFO of mode 0600 (or a file of its user that nobody else may write) and
// writes replies only into such a FIFO or a file it makes: anything else is
// refused before it is opened, named with its owner in the error file.
TEST(Planted, ManualServerRefusesFilesItDoesNotOwn) {
    struct Case {
        const char* name;
        int kind;  // 0 FIFO, 1 regular file, 2 directory
        mode_t mode;
        bool other_user;
        std::string found;
    } const cases[] = {
        {"client.to.dbs.m1", 0, 0600, true, std::string("it is a FIFO of ") + kNobody + " with mode 0600"},
        {"client.to.dbs.m1", 0, 0666, false, "it is a FIFO of " + me() + " with mode 0666"},
        {"client.to.dbs.m1", 1, 0644, true, std::string("it is a regular file of ") + kNobody + " with mode 0644"},
        {"client.to.dbs.m1", 1, 0664, false, "it is a regular file of " + me() + " with mode 0664"},
        {"client.to.dbs.m1", 2, 0700, false, "it is a directory of " + me() + " with mode 0700"},
        {"dbs.to.client.m1", 0, 0620, false, "it is a FIFO of " + me() + " with mode 0620"},
        {"dbs.to.client.m1", 0, 0600, true, std::string("it is a FIFO of ") + kNobody + " with mode 0600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.found);
        if (c.other_user && !is_root()) GTEST_SKIP() << "another user's file needs root";
        zt::Installation dir;
        const std::string planted = dir.file(c.name);
        const uid_t owner = c.other_user ? kOther : geteuid();
        if (c.kind == 0) {
            ASSERT_TRUE(plant_fifo(planted, c.mode, owner));
        } else if (c.kind == 1) {
            dir.write(c.name, zt::encode_init(zt::InitArgs{}) + zt::encode_detach());
            ASSERT_EQ(chmod(planted.c_str(), c.mode), 0);
            ASSERT_EQ(chown(planted.c_str(), owner, static_cast<gid_t>(-1)), 0);
        } else {
            ASSERT_EQ(mkdir(planted.c_str(), c.mode), 0);
        }
        if (std::string(c.name).rfind("dbs.to.client", 0) == 0) dir.write("client.to.dbs.m1", zt::encode_detach());
        zt::ChildResult r = zt::run_program({bare_server()}, dir.env({"DB_MANUAL=m1"}));
        EXPECT_EQ(r.exit_code, 1);
        const std::string err = error_files(dir.path());
        EXPECT_NE(err.find(planted + " is not used: " + c.found), std::string::npos) << err;
        EXPECT_NE(err.find("Could not start db driver manually\n"), std::string::npos) << err;
        EXPECT_EQ(stat_of(planted).st_uid, owner);
        EXPECT_EQ(stat_of(planted).st_mode & 07777, c.mode);
    }
}

}  // namespace
