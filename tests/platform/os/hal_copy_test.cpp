// Copying and moving files by name: whole replacement, copies onto the same
// file, failures that leave the target alone, moves across devices.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/last_error.h"
#include "platform/os/hal_copy.h"
#include "support/tempdir.h"

namespace {

// Counts the names that do not start with a dot, which leaves out "." and "..".
int entries(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

std::string data_of(size_t n) {
    std::string s(n, 0);
    // The added i / 4096 shifts the pattern by one in each block, so a block copied twice or out
    // of order is noticed: byte 0 is 0, while byte 4096 is 28672 + 1, which is 1 in a char.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 4096);
    return s;
}

class HalCopy : public ::testing::Test {
protected:
    std::string f(const std::string& rel) const { return tmp.file(rel); }
    zt::TempDir tmp;
};

TEST_F(HalCopy, CopiesAndReplacesKeepingTheTargetsMode) {
    // Three blocks of 4096 and 17 bytes more, 12305 in all, so a copy must also handle a part
    // block at the end.
    std::string data = data_of(3 * 4096 + 17);
    tmp.write("src", data);
    EXPECT_EQ(hal_copy_file(f("src").c_str(), f("new").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(f("new")), data);

    tmp.write("old", "previous text that is longer than nothing");
    // The target's own mode has to outlast the replacement of its contents.
    chmod(f("old").c_str(), 0640);
    EXPECT_EQ(hal_copy_file(f("src").c_str(), f("old").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(f("old")), data);
    struct stat st;
    ASSERT_EQ(stat(f("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The three are src, new and old.
    EXPECT_EQ(entries(tmp.path()), 3);  // no temporary file left

    tmp.write("empty", "");
    // An empty source is a valid copy and must leave none of the old bytes behind.
    EXPECT_EQ(hal_copy_file(f("empty").c_str(), f("old").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(f("old")), "");
}

TEST_F(HalCopy, CopyOntoTheSameFileFails) {
    tmp.write("src", "keep me");
    ASSERT_EQ(link(f("src").c_str(), f("hard").c_str()), 0);
    ASSERT_EQ(symlink(f("src").c_str(), f("soft").c_str()), 0);
    // The four targets name one file in different ways: the same path, a hard link, a symbolic
    // link and a path with "/./". Comparing path texts would catch just the first.
    std::string dotted = tmp.path() + "/./src";
    for (const std::string& to : {f("src"), f("hard"), f("soft"), dotted}) {
        // Cleared so that EPERM must come from this call; the source is read back afterwards to
        // show that it was not emptied.
        errno = 0;
        EXPECT_EQ(hal_copy_file(f("src").c_str(), to.c_str()), -1) << to;
        EXPECT_EQ(errno, EPERM) << to;
        EXPECT_EQ(al_last_error, EPERM) << to;
        EXPECT_EQ(zt::TempDir::read(f("src")), "keep me");
    }
}

TEST_F(HalCopy, FailedCopyLeavesTheTargetAlone) {
    tmp.write("target", "original");
    mkdir(f("dir").c_str(), 0700);
    struct Case {
        std::string from;
        int err;
    } cases[] = {{f("missing"), ENOENT}, {f("dir"), EISDIR}};
    // A directory can be opened for reading, but reading it as a file fails with EISDIR; in both
    // cases the target must keep its text.
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(hal_copy_file(c.from.c_str(), f("target").c_str()), -1) << c.from;
        EXPECT_EQ(errno, c.err) << c.from;
        EXPECT_EQ(zt::TempDir::read(f("target")), "original");
    }
    tmp.write("src", "x");
    EXPECT_EQ(hal_copy_file(f("src").c_str(), f("dir").c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
    // target, dir and src: the failed copies added nothing to the directory.
    EXPECT_EQ(entries(tmp.path()), 3);
}

TEST_F(HalCopy, CopyThroughALinkWritesTheFileItNames) {
    tmp.write("src", "new");
    tmp.write("real", "old");
    ASSERT_EQ(symlink(f("real").c_str(), f("link").c_str()), 0);
    EXPECT_EQ(hal_copy_file(f("src").c_str(), f("link").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(f("real")), "new");
    struct stat st;
    // lstat looks at the link itself, where stat would follow it; a copy that replaced the link by
    // a plain file would fail here.
    ASSERT_EQ(lstat(f("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(HalCopy, RenameMovesAndReplaces) {
    tmp.write("a", "alpha");
    tmp.write("b", "beta");
    EXPECT_EQ(hal_rename(f("a").c_str(), f("b").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(f("b")), "alpha");
    EXPECT_NE(access(f("a").c_str(), F_OK), 0);

    // The system's own rename does nothing and reports success when both names are links to one
    // file. hal_rename has to report EPERM instead, and the file stays.
    ASSERT_EQ(link(f("b").c_str(), f("c").c_str()), 0);
    for (const std::string& to : {f("b"), f("c")}) {
        errno = 0;
        EXPECT_EQ(hal_rename(f("b").c_str(), to.c_str()), -1) << to;
        EXPECT_EQ(errno, EPERM);
    }
    EXPECT_EQ(zt::TempDir::read(f("b")), "alpha");
    errno = 0;
    EXPECT_EQ(hal_rename(f("missing").c_str(), f("b").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(al_last_error, ENOENT);
}

TEST_F(HalCopy, RenameAcrossDevicesCopiesAndRemovesTheSource) {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char other[] = "/dev/shm/zelk-hal-XXXXXX";
    if (!mkdtemp(other)) GTEST_SKIP() << "no /dev/shm";
    struct stat a, b;
    stat(tmp.path().c_str(), &a);
    stat(other, &b);
    std::string to = std::string(other) + "/moved";
    // Between two devices a plain rename cannot work, so the move has to copy the data and then
    // remove the source. On one device that path would not be tested.
    if (a.st_dev != b.st_dev) {
        tmp.write("src", data_of(10000));
        EXPECT_EQ(hal_rename(f("src").c_str(), to.c_str()), 0);
        EXPECT_EQ(zt::TempDir::read(to), data_of(10000));
        EXPECT_NE(access(f("src").c_str(), F_OK), 0);
        unlink(to.c_str());
    }
    // rmdir removes only an empty directory, hence the unlink of the moved file before it.
    rmdir(other);
    // The skip returns from the test, so it comes after the clean-up.
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same device";
}

}  // namespace
