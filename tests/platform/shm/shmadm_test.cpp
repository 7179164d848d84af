// shmadm: create, show, reset and remove an installation's segment, and the
// refusals while another process is attached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
