// host_open_private: files written in shared places are never opened
// through a link or into another user's file, and are made 0600.
#include "platform/host/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/tempdir.h"

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

struct Planted {
    const char* name;
    int how;
};

// A link planted where the file goes is not followed, whatever the use;
// the file it names keeps its bytes.
TEST(PrivateFile, APlantedLinkIsNeverFollowed) {
    for (Planted p : {Planted{"new", HOST_PRIVATE_NEW}, Planted{"append", HOST_PRIVATE_APPEND},
                      Planted{"reply", HOST_PRIVATE_REPLY}}) {
        zt::TempDir dir;
        dir.write("victim", "keep me");
        ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("f").c_str()), 0);
        errno = 0;
        EXPECT_EQ(host_open_private(dir.file("f").c_str(), p.how), -1) << p.name;
        EXPECT_EQ(errno, ELOOP) << p.name;
        EXPECT_EQ(zt::TempDir::read(dir.file("victim")), "keep me") << p.name;
    }
}

// Another user's file, or one with a second link, is not written.
TEST(PrivateFile, AnotherUsersFileOrAHardLinkIsRefused) {
    for (Planted p : {Planted{"new", HOST_PRIVATE_NEW}, Planted{"append", HOST_PRIVATE_APPEND},
                      Planted{"reply", HOST_PRIVATE_REPLY}}) {
        zt::TempDir dir;
        dir.write("linked", "keep me");
        ASSERT_EQ(link(dir.file("linked").c_str(), dir.file("f").c_str()), 0);
        EXPECT_EQ(host_open_private(dir.file("f").c_str(), p.how), -1) << p.name;
        EXPECT_EQ(zt::TempDir::read(dir.file("linked")), "keep me") << p.name;
        if (geteuid() == 0) {
            dir.write("other", "keep me");
            ASSERT_EQ(chown(dir.file("other").c_str(), 12345, 12345), 0);
            EXPECT_EQ(host_open_private(dir.file("other").c_str(), p.how), -1) << p.name;
            EXPECT_EQ(errno, EPERM) << p.name;
            EXPECT_EQ(zt::TempDir::read(dir.file("other")), "keep me") << p.name;
        }
    }
}

TEST(PrivateFile, FilesAreMadePrivateWhateverTheUmask) {
    zt::TempDir dir;
    mode_t old = umask(0);
    int fd = host_open_private(dir.file("new").c_str(), HOST_PRIVATE_NEW);
    umask(old);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(mode_of(dir.file("new")), 0600u);
    // An own file from before: replaced (new), made private and kept
    // (append), emptied (reply).
    for (Planted p : {Planted{"new", HOST_PRIVATE_NEW}, Planted{"append", HOST_PRIVATE_APPEND},
                      Planted{"reply", HOST_PRIVATE_REPLY}}) {
        dir.write(p.name, "old text");
        ASSERT_EQ(chmod(dir.file(p.name).c_str(), 0666), 0);
        fd = host_open_private(dir.file(p.name).c_str(), p.how);
        ASSERT_GE(fd, 0) << p.name;
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
        EXPECT_EQ(mode_of(dir.file(p.name)), 0600u) << p.name;
        EXPECT_EQ(zt::TempDir::read(dir.file(p.name)), p.how == HOST_PRIVATE_APPEND ? "old textx" : "x") << p.name;
    }
    // A FIFO of the user's own is a reply file; its mode is the client's.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.file("fifo").c_str(), 0620), 0);
    fd = host_open_private(dir.file("fifo").c_str(), HOST_PRIVATE_NEW);
    EXPECT_EQ(fd, -1) << "a FIFO is no new file";
    EXPECT_EQ(mode_of(dir.file("fifo")), 0620u);
}

}  // namespace
