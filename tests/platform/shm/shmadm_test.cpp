// shmadm: create, show, reset and remove an installation's segment, and the
// refusals while another process is attached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/shm/shm.h"
#include "shm_fixture.h"

using testing::HasSubstr;

TEST(ShmFresh, HoldWhileShmadmRuns) {
    ZT_FRESH_ONLY();
    ASSERT_EQ(link_shm(nullptr), 0);
    const char* bin = getenv("SHMADM");
    ASSERT_TRUE(bin);
    for (const char* cmd : {"reset", "remove"}) {
        zt::ChildResult r = zt::run_program({bin, cmd});
        printf("%s %d %s", cmd, r.exit_code, r.err.c_str());
    }
    unlink_shm();
}

TEST(Shmadm, ManagesASegment) {
    shmt::Root root("size = 2097152\nlock_timeout = 2000\n");
    zt::ChildResult r = root.shmadm({"show"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("shmadm: no shared memory for " + root.dir.path()));

    r = root.shmadm({"create"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("shared memory of " + root.dir.path() + " at 0x200000000000, 2097152 bytes"));
    char name[256];
    ASSERT_EQ(host_shm_name(root.dir.path().c_str(), "", name, sizeof name), 0);
    struct stat st {};
    ASSERT_EQ(stat((std::string("/dev/shm") + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    r = root.shmadm({"create"});  // reused
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr("Note: Shared memory was already created before"));

    r = root.shmadm({"show"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("installation  " + root.dir.path() + "\nobject        " + name + "\nkey           "));
    EXPECT_THAT(r.out, HasSubstr("size          2097152\n"));
    EXPECT_THAT(r.out, HasSubstr("attached      0\n"));
    EXPECT_THAT(r.out, HasSubstr("Date Currency       \t0x00000000\n"));

    // Another process attached: reset and removal are refused.
    r = root.fresh("ShmFresh.HoldWhileShmadmRuns", {"SHMADM=" + std::string(ZELK_BIN_DIR) + "/shmadm"});
    EXPECT_TRUE(zt::fresh_passed(r));
    EXPECT_THAT(r.out, HasSubstr("reset 1 "));
    EXPECT_THAT(r.out, HasSubstr("remove 1 # of attaches = 1\nCannot remove ..# of attaches not eq 0\n"));

    EXPECT_EQ(root.shmadm({"reset"}).exit_code, 0);
    r = root.shmadm({"remove"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(stat((std::string("/dev/shm") + name).c_str(), &st), 0);
    EXPECT_EQ(root.shmadm({"remove"}).exit_code, 1);
    EXPECT_EQ(root.shmadm({"bogus"}).exit_code, 2);
    EXPECT_EQ(root.shmadm({"create", "12x"}).exit_code, 2);
}

namespace {

// Makes the object under name first, as another local user could: empty,
// with mode and owner.
bool plant(const std::string& name, mode_t mode, uid_t owner) {
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    bool ok = fchmod(fd, mode) == 0 && (owner == geteuid() || fchown(fd, owner, static_cast<gid_t>(-1)) == 0);
    close(fd);
    return ok;
}

}  // namespace

// An object that is not this user's own, or whose mode is wider than the
// layout's, is never taken as the installation's segment or performance
// block: shmadm create refuses it and names its owner, and the object keeps
// its size, owner and mode.
TEST(Shmadm, RefusesAnObjectThatIsNotItsOwn) {
    struct Case {
        const char* suffix;
        mode_t mode;
        bool other_user;
        const char* found;
    } const cases[] = {
        {"", 0660, true, "it belongs to user nobody (uid 65534) and has mode 0660"},
        {"", 0666, false, "and has mode 0666"},
        {".perf", 0660, true, "it belongs to user nobody (uid 65534) and has mode 0660"},
        {".perf", 0662, false, "and has mode 0662"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("object '") + c.suffix + "' mode " + std::to_string(c.mode));
        if (c.other_user && geteuid() != 0) {
            printf("skipped: another user's object needs root\n");
            continue;
        }
        shmt::Root root("size = 2097152\nlock_timeout = 2000\n");
        char name[256];
        ASSERT_EQ(host_shm_name(root.dir.path().c_str(), c.suffix, name, sizeof name), 0);
        const uid_t owner = c.other_user ? 65534 : geteuid();
        ASSERT_TRUE(plant(name, c.mode, owner));
        zt::ChildResult r = root.shmadm({"create"});
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr(std::string("Shared memory object ") + name + " is not used: "));
        EXPECT_THAT(r.err, HasSubstr(c.found));
        struct stat st {};
        ASSERT_EQ(stat((std::string("/dev/shm") + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0) << "never laid out";
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // show attaches nothing either.
        if (!*c.suffix) {
            EXPECT_EQ(root.shmadm({"show"}).exit_code, 1);
        }
    }
}
