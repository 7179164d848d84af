// File tests, plain file operations, read-only files and drive information.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/last_error.h"
#include "platform/os/hal_copy.h"
#include "platform/os/hal_dir.h"
#include "platform/os/hal_drive.h"
#include "platform/os/hal_file.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

// Checks access tests, chmod, removal, renaming and drive information on a temporary directory
// that each test has to itself. Two cases run in a child process: one redirects the log, the other
// gives up root for good, and neither change may reach later tests. The child prints its results,
// and the parent compares the captured output.
class HalFile : public ::testing::Test {
protected:
    std::string f(const std::string& rel) const { return tmp.file(rel); }
    zt::TempDir tmp;
};

TEST_F(HalFile, AccessByBothCompatFlags) {
    tmp.write("file", "x");
    mkdir(f("dir").c_str(), 0700);
    for (int flag : {HAL_ACCESS_OPEN, HAL_ACCESS_RUNTIME}) {
        // Mode 0 asks whether the path exists, 2 for writing, 4 for reading and 6 for both.
        for (int mode : {0, 2, 4, 6}) {
            EXPECT_EQ(HAL_access_ex(flag, f("file").c_str(), mode), 0) << flag << " " << mode;
            EXPECT_EQ(HAL_access_ex(flag, f("dir").c_str(), mode), 0) << flag << " " << mode;
        }
        errno = 0;
        EXPECT_EQ(HAL_access_ex(flag, f("missing").c_str(), 0), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(al_last_error, ENOENT);
    }
    auto r = zt::run_in_child([&] {
        zt::log_to_file(tmp.path(), "hal");
        printf("%d", HAL_access_ex(3, f("file").c_str(), 0));
    });
    EXPECT_EQ(r.out, "-1") << r.err;
    EXPECT_EQ(zt::log_blocks(f("hal.log")),
              (std::vector<zt::LogBlock>{{"Error", "HAL_access_ex", "No valid HAL compat flag specified."}}));
}

TEST_F(HalFile, PlainOperations) {
    tmp.write("file", "x");
    mkdir(f("dir").c_str(), 0700);
    EXPECT_EQ(hal_is_dir(f("dir").c_str()), 1);
    EXPECT_EQ(hal_is_dir(f("file").c_str()), 0);
    EXPECT_EQ(hal_is_dir(f("missing").c_str()), 0);

    // The file type bits 0170000 are dropped and 0640 remains.
    EXPECT_EQ(hal_chmod(f("file").c_str(), 0170640), 0);  // low 12 bits only
    struct stat st;
    ASSERT_EQ(stat(f("file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The file has no execute bit, yet asking for 4 | 1 succeeds: bit 1 does not count in the
    // check.
    EXPECT_EQ(hal_access(f("file").c_str(), 4 | 1), 0);

    // The failed call leaves the file in place, which the hal_unlink below needs.
    EXPECT_EQ(hal_rmdir(f("file").c_str()), -1);
    EXPECT_EQ(al_last_error, ENOTDIR);
    EXPECT_EQ(hal_unlink(f("file").c_str()), 0);
    EXPECT_EQ(hal_rmdir(f("dir").c_str()), 0);
    EXPECT_EQ(hal_unlink(f("file").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Read-only files seen by a user without privileges (root may write anything).
TEST_F(HalFile, ReadOnlyFiles) {
    // Lets the unprivileged child list the directory. It also makes the rename test meaningful: in
    // a writable directory the host itself would allow the rename, so the refusal comes from the
    // file being read-only.
    chmod(tmp.path().c_str(), 0777);
    tmp.write("ro", "r");
    tmp.write("RUN.EXE", "r");
    tmp.write("a.b.exe", "r");
    chmod(f("ro").c_str(), 0444);
    chmod(f("RUN.EXE").c_str(), 0666);
    chmod(f("a.b.exe").c_str(), 0755);
    auto r = zt::run_in_child([&] {
        // The group must go first, since setgid is no longer permitted once setuid has given up
        // root. A failed drop ends the child with 3, which the parent's check of the exit code
        // catches.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        int slot = hal_opendir(nullptr, tmp.path().c_str(), 0);
        while (hal_dir_entry* e = hal_readdir(slot, 0)) printf("%s=%d ", e->name, e->mode);
        hal_closedir(slot);
        printf("| %d %d %d", HAL_access_ex(1, f("ro").c_str(), 2), HAL_access_ex(1, f("ro").c_str(), 4),
               hal_rename(f("ro").c_str(), f("moved").c_str()));
    });
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The executable bit decides, not the name.
    for (const char* want : {"ro=1 ", "RUN.EXE=3 ", "a.b.exe=5 "})
        EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("| -1 0 -1"), std::string::npos) << r.out;
    EXPECT_EQ(access(f("ro").c_str(), F_OK), 0);
}

TEST_F(HalFile, DriveInfo) {
    int type = -1;
    char name[64] = "junk";
    uint32_t serial = 0;
    errno = 0;
    // A plain directory that exists is answered like a missing one: -1, no root and ENOENT.
    EXPECT_EQ(hal_drive_info(tmp.path().c_str(), &type, name, sizeof name, &serial), -1);
    EXPECT_EQ(type, HAL_DRIVE_NO_ROOT);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(hal_drive_info(f("missing").c_str(), &type, name, sizeof name, &serial), -1);
    EXPECT_EQ(type, HAL_DRIVE_NO_ROOT);

    if (hal_is_dir("/proc/self")) {
        EXPECT_EQ(hal_drive_info("/proc", &type, name, sizeof name, &serial), -1);
        EXPECT_EQ(type, HAL_DRIVE_UNKNOWN);
        EXPECT_EQ(al_last_error, ENOENT);
    }
    // Whether this path is mounted depends on the machine, so the type is checked only when the
    // call succeeds.
    int rc = hal_drive_info("/dev/shm", &type, name, sizeof name, &serial);
    if (rc == 0) {
        EXPECT_EQ(type, HAL_DRIVE_RAMDISK);
    }

    // The serial number is optional and null leaves it out. What backs "/" differs between
    // machines, so both outcomes are accepted, each with the type that belongs to it.
    rc = hal_drive_info("/", &type, name, sizeof name, nullptr);
    if (rc == 0) {
        EXPECT_TRUE(type >= HAL_DRIVE_REMOVABLE && type <= HAL_DRIVE_RAMDISK) << type;
    } else {
        EXPECT_EQ(type, HAL_DRIVE_UNKNOWN);
    }
}

}  // namespace
