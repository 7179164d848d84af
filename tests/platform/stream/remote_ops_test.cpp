// Operations by name and on open streams through the test file server:
// stat, directories, removal, mode change, command 119, copy and move,
// listings, locks and the binary-mode query, and installation files on the
// remote installation host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "platform/env/env.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/sopen.h"
#include "support/child.h"
#include "support/file_server.h"
#include "support/tempdir.h"

namespace {

// Runs the named and open-stream operations against servers supplied by an in-process hub and
// checks the results from two sides. A test reaches a file as host!path through on(), while
// exists() and the TempDir reader look at the same path directly on the local disk. The counters
// of hub.server(0) also show which numbered commands an operation cost. Each test of the fixture
// gets a fresh directory and hub, and the hub is uninstalled before either is destroyed. The last
// test needs its own environment, so it runs in a child process with its own hub.
class RemoteOps : public ::testing::Test {
protected:
    void TearDown() override { hub.uninstall(); }
    // With "pc1" and "f" this gives "pc1!" followed by the full local path of f. Both pc1 and pc2
    // therefore name the same local tree, and only the host part decides which server is asked.
    std::string on(const char* host, const std::string& rel) const { return std::string(host) + "!" + dir.file(rel); }
    bool exists(const std::string& rel) const { return access(dir.file(rel).c_str(), F_OK) == 0; }

    zt::TempDir dir;
    zt::FileServerHub hub;
};

TEST_F(RemoteOps, NamedOperations) {
    dir.write("f", "12345");
    EXPECT_EQ(stream_access(on("pc1", "f").c_str(), 6), 0);
    // The parent d does not exist yet, so the call must create it as well. Directory calls report
    // success as 1, unlike stream_access and stream_stat, which report 0.
    EXPECT_EQ(stream_mkdir(on("pc1", "d/e").c_str()), 1);
    EXPECT_TRUE(exists("d/e"));
    EXPECT_EQ(stream_rmdir(on("pc1", "d/e").c_str()), 1);
    EXPECT_FALSE(exists("d/e"));
    EXPECT_EQ(stream_rmdir(on("pc1", "d/e").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);

    struct stat remote, local;
    ASSERT_EQ(stream_stat(on("pc1", "f").c_str(), &remote), 0);
    ASSERT_EQ(stat(dir.file("f").c_str(), &local), 0);
    EXPECT_EQ(remote.st_size, 5);
    EXPECT_EQ(remote.st_mode, local.st_mode);
    // Inode and owner are expected in their low 16 bits only: an inode of 0x12345 would arrive as
    // 0x2345.
    EXPECT_EQ(remote.st_ino, local.st_ino & 0xFFFF);
    EXPECT_EQ(remote.st_uid, local.st_uid & 0xFFFF);
    EXPECT_EQ(remote.st_mtime, local.st_mtime);
    EXPECT_EQ(remote.st_rdev, 0u);

    // The mode is narrowed first, so the 0664 seen afterwards can only come from stream_chmod,
    // which takes no mode argument.
    chmod(dir.file("f").c_str(), 0600);
    EXPECT_EQ(stream_chmod(on("pc1", "f").c_str()), 0);
    ASSERT_EQ(stat(dir.file("f").c_str(), &local), 0);
    EXPECT_EQ(local.st_mode & 07777, 0664u);

    EXPECT_EQ(stream_op119(on("pc1", "f").c_str(), "one", nullptr), 0);
    // The server sees the path without its host part, and the null last argument arrives as an
    // empty text.
    EXPECT_EQ(hub.server(0).last_op119(), (std::vector<std::string>{dir.file("f"), "one", ""}));

    EXPECT_EQ(stream_remove(on("pc1", "f").c_str()), 1);
    EXPECT_FALSE(exists("f"));
    EXPECT_EQ(stream_unlink(on("pc1", "f").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(stream_access(on("pc1", "f").c_str(), 0), -1);
    EXPECT_EQ(hub.servers(), 1u);
}

TEST_F(RemoteOps, CopyAndMove) {
    // The different tail makes a copy that loses its last bytes compare unequal.
    dir.write("src", std::string(10000, 'a') + "end");
    const std::string content = zt::TempDir::read(dir.file("src"));
    // Two names on one server: one command of the server's own.
    EXPECT_EQ(stream_copy(on("pc1", "src").c_str(), on("pc1", "copy").c_str()), 0);
    EXPECT_EQ(hub.server(0).count(126), 1);
    EXPECT_EQ(hub.server(0).count(100), 0);
    EXPECT_EQ(zt::TempDir::read(dir.file("copy")), content);
    EXPECT_EQ(stream_move(on("pc1", "copy").c_str(), on("pc1", "moved").c_str()), 0);
    EXPECT_EQ(hub.server(0).count(116), 1);
    EXPECT_FALSE(exists("copy"));
    // A missing source gives -3 when one server does the whole copy, but -1 below, where the copy
    // runs through streams.
    EXPECT_EQ(stream_copy(on("pc1", "none").c_str(), on("pc1", "x").c_str()), -3);
    EXPECT_EQ(errno, ENOENT);

    // Local to remote, and between two servers: through streams.
    EXPECT_EQ(stream_copy(dir.file("src").c_str(), on("pc1", "up").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(dir.file("up")), content);
    // Both hosts share one directory, so the target needs another name, or the move would read and
    // write the same file.
    EXPECT_EQ(stream_move(on("pc1", "up").c_str(), on("pc2", "across").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(dir.file("across")), content);
    EXPECT_FALSE(exists("up"));
    EXPECT_EQ(stream_move(on("pc2", "across").c_str(), dir.file("down").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(dir.file("down")), content);
    EXPECT_FALSE(exists("across"));

    // A source that cannot be opened, a target that cannot be created.
    EXPECT_EQ(stream_copy(on("pc1", "none").c_str(), dir.file("t").c_str()), -1);
    EXPECT_EQ(stream_copy(dir.file("src").c_str(), on("pc1", "no/such/t").c_str()), -1);
    // The failed copy from the missing source must not leave an empty target behind.
    EXPECT_FALSE(exists("t"));
}

TEST_F(RemoteOps, Listings) {
    dir.write("a.txt", "aa");
    dir.write("sub/b.txt", "bbb");
    stream_listing* l = stream_opendir(on("pc1", "").c_str());
    ASSERT_NE(l, nullptr);
    EXPECT_NE(l->node, nullptr);
    std::vector<std::string> seen;
    int32_t kind = 0, mode = 0;
    uint32_t size = 0;
    // A filter of 0 returns every kind: a.txt is kind 4 with 2 bytes, sub is kind 1 with size 0.
    // The file inside sub is not listed.
    while (const char* name = stream_readdir(l, 0, &kind, &mode, &size))
        seen.push_back(std::string(name) + ":" + std::to_string(kind) + ":" + std::to_string(size));
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt:4:2", "sub:1:0"}));
    EXPECT_EQ(stream_rewinddir(l), 0);
    // The filter 1 passes over a.txt, although the rewound listing starts there again.
    EXPECT_STREQ(stream_readdir(l, 1, &kind, &mode, &size), "sub");
    EXPECT_EQ(mode & 3, 3);
    EXPECT_EQ(stream_readdir(l, 1, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(stream_closedir(l), 0);

    // Unlike stream_opendir, this listing descends and gives names relative to its start. The
    // filter 4 leaves out sub itself.
    l = stream_find(2, on("pc1", "").c_str());
    ASSERT_NE(l, nullptr);
    seen.clear();
    while (const char* name = stream_readdir(l, 4, nullptr, nullptr, nullptr)) seen.push_back(name);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    EXPECT_EQ(stream_closedir(l), 0);
    EXPECT_EQ(stream_opendir(on("pc1", "none").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(RemoteOps, OpenStreams) {
    dir.write("f", "0123456789");
    al_stream* s = sopen(on("pc1", "f").c_str(), "r+", -1);
    // A second open of the same file, so that locks taken through s stand in the way of t.
    al_stream* t = sopen(on("pc1", "f").c_str(), "rt+", -1);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(stream_is_binary(s), 1);
    EXPECT_EQ(stream_is_binary(t), 0);
    struct stat st;
    ASSERT_EQ(stream_fstat(s, &st), 0);
    EXPECT_EQ(st.st_size, 10);

    EXPECT_EQ(stream_lock(s, 4), 0);
    EXPECT_EQ(stream_lock_test(t, 4, 0, 1), 1);  // held by another open of the file
    // Releases bytes 0 to 4 only. A test of those five then gives 0, byte 5 still gives 1, and the
    // whole-file lock through t fails on what remains held.
    EXPECT_EQ(stream_lock_region(s, 1, 0, 5), 0);
    EXPECT_EQ(stream_lock_test(t, 4, 0, 5), 0);
    EXPECT_EQ(stream_lock_test(t, 4, 5, 1), 1);
    EXPECT_EQ(stream_lock(t, 4), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(stream_lock(s, 9), -1);
    EXPECT_EQ(errno, EINVAL);
    zt::FileServer& server = hub.server(0);
    // Three stream_lock calls, the one refused for mode 9 included, so that mode is sent to the
    // server too.
    EXPECT_EQ(server.count(111), 3);
    EXPECT_EQ(server.count(112), 1);
    EXPECT_EQ(server.count(113), 3);
    EXPECT_EQ(sclose(s), 0);
    EXPECT_EQ(sclose(t), 0);
}

TEST(RemoteInstallationFiles, OpenOnTheRemoteHostThroughSopen) {
    zt::TempDir far;
    far.write("lib/data", "far away\n");
    zt::TempDir home;
    // QHV points to an empty home, so the text can only come from the far directory. The child
    // prints the line read, the remote flag and the first attach text.
    zt::ChildResult r = zt::run_in_child(
        [&] {
            zt::FileServerHub hub(far.path());
            set_remote_only(true);
            al_stream* s = open_qhv_file("lib/%s", "data");
            char line[64] = "";
            if (s) sgets(s, line, sizeof line, 0);
            printf("%s|%d|%s", s ? line : "none", s ? (s->flags & AL_S_REMOTE) != 0 : 0,
                   hub.attach_texts().empty() ? "" : hub.attach_texts()[0].c_str());
            if (s) sclose(s);
        },
        {"QHV=" + home.path(), "QHV_REM=farhost"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "far away|1|farhost!fs6.2");
}

}  // namespace
