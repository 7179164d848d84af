// Operations by name on local files: results of each operation, ${NAME}
// expansion of the names, copy and move, listings, locks, stat of open
// streams and the binary-mode query.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mem/mem.h"
#include "platform/stream/sopen.h"
#include "support/tempdir.h"

namespace {

// Drives the stream_ operations on real files in temporary directories and checks the outcome with
// the system's own calls. Return values differ by operation: mkdir, rmdir and remove give 1 when
// they did something, while access, stat, chmod, copy and move give 0 for success. The lock test
// opens one file twice in the same process, so that one stream can be refused because of the
// other. exists asks the system directly and so does not depend on the layer under test.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(LocalOps, ResultsOfTheNamedOperations) {
    zt::TempDir d;
    d.write("f", "abc");
    setenv("ZT_OPS_DIR", d.path().c_str(), 1);
    // Neither a nor b exists, so one call has to create both levels. The repeat gives 0, which
    // sets "already there" apart from "created" and from the failure -1.
    EXPECT_EQ(stream_mkdir("${ZT_OPS_DIR}/a/b"), 1);
    EXPECT_EQ(stream_mkdir("${ZT_OPS_DIR}/a/b"), 0);
    // f is a regular file, so no directory can be made below it.
    EXPECT_EQ(stream_mkdir(d.file("f/x").c_str()), -1);
    EXPECT_EQ(stream_access("${ZT_OPS_DIR}/f", 6), 0);
    EXPECT_EQ(stream_access(d.file("g").c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);

    struct stat st;
    EXPECT_EQ(stream_stat((d.path() + "/a/").c_str(), &st), 0);  // one trailing separator is dropped
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Here the trailing separator is the whole name; dropping it would leave an empty path.
    EXPECT_EQ(stream_stat("/", &st), 0);
    EXPECT_EQ(stream_stat("${ZT_OPS_DIR}/f", &st), 0);
    EXPECT_EQ(st.st_size, 3);

    // Starting from 0600 shows that the 0664 below was set by stream_chmod, which takes no mode
    // from its caller.
    chmod(d.file("f").c_str(), 0600);
    EXPECT_EQ(stream_chmod(d.file("f").c_str()), 0);
    ASSERT_EQ(stat(d.file("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(stream_op119(d.file("f").c_str(), "x", "y"), 0);

    EXPECT_EQ(stream_rmdir(d.file("a/b").c_str()), 1);
    EXPECT_EQ(stream_rmdir(d.file("a/b").c_str()), -1);
    EXPECT_EQ(stream_remove(d.file("f").c_str()), 1);
    EXPECT_FALSE(exists(d.file("f")));
    EXPECT_EQ(stream_unlink(d.file("f").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    unsetenv("ZT_OPS_DIR");

    // A name that cannot be expanded.
    for (int r : {stream_access("${ZT_OPS_UNSET}/f", 0), stream_unlink("${ZT_OPS_UNSET}/f"),
                  stream_op119("${ZT_OPS_UNSET}/f", "", ""), stream_copy("${ZT_OPS_UNSET}", "/tmp/x")}) {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(LocalOps, CopyAndMove) {
    zt::TempDir d;
    d.write("src", "payload");
    EXPECT_EQ(stream_copy(d.file("src").c_str(), d.file("copy").c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(d.file("copy")), "payload");
    EXPECT_EQ(stream_move(d.file("copy").c_str(), d.file("moved").c_str()), 0);
    EXPECT_FALSE(exists(d.file("copy")));
    EXPECT_EQ(zt::TempDir::read(d.file("moved")), "payload");
    EXPECT_EQ(stream_copy(d.file("none").c_str(), d.file("t").c_str()), -1);
    // A copy that fails for want of its source must not leave an empty target behind.
    EXPECT_FALSE(exists(d.file("t")));
}

TEST(LocalOps, Listings) {
    zt::TempDir d;
    d.write("a", "1");
    d.write("sub/b", "22");
    stream_listing* l = stream_opendir(d.path().c_str());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->node, nullptr);
    std::vector<std::string> files;
    int32_t kind = 0;
    uint32_t size = 0;
    // Kind 4 going in restricts the listing to plain files, so sub is passed over. The entry for a
    // becomes "a:4:1": name, kind and size in bytes.
    while (const char* name = stream_readdir(l, 4, &kind, nullptr, &size))
        files.push_back(std::string(name) + ":" + std::to_string(kind) + ":" + std::to_string(size));
    EXPECT_EQ(files, std::vector<std::string>{"a:4:1"});
    EXPECT_EQ(stream_rewinddir(l), 0);
    EXPECT_NE(stream_readdir(l, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(stream_closedir(l), 0);

    l = stream_find(0, d.path().c_str());
    ASSERT_NE(l, nullptr);
    int entries = 0;
    while (stream_readdir(l, 0, nullptr, nullptr, nullptr)) ++entries;
    EXPECT_EQ(entries, 3);
    EXPECT_EQ(stream_closedir(l), 0);
    EXPECT_EQ(stream_opendir(d.file("none").c_str()), nullptr);

    // A listing record whose slot lies outside the 64 slots.
    stream_listing* bad =
        static_cast<stream_listing*>(mal_alloc(sizeof(stream_listing), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    // Valid slots run from 0 to 63, so 64 is the first number out of range. Rewinding and closing
    // report it with different codes, -3 and -1.
    bad->number = 64;
    EXPECT_EQ(stream_rewinddir(bad), -3);
    EXPECT_EQ(stream_closedir(bad), -1);
}

TEST(LocalOps, LocksOfOpenStreams) {
    zt::TempDir d;
    d.write("f", "0123456789");
    al_stream* s = sopen(d.file("f").c_str(), "r+", -1);
    // A second sopen gives t an open file of its own. Classic fcntl record locks belong to the
    // process and would not collide here, so the refusals below rely on locks tied to the open
    // file.
    al_stream* t = sopen(d.file("f").c_str(), "r+", -1);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    struct Case {
        int kind;
        int want;
        int err;  // 0: errno not checked
    } whole[] = {{1, -1, 0}, {2, -1, 0}, {3, 0, 0}, {4, 0, 0}, {5, -1, EINVAL}};
    // The cases run in order on one stream, and the lock they leave on s is what the checks on t
    // depend on. The failing kind 5 at the end must not release it.
    for (const Case& c : whole) {
        errno = 0;
        EXPECT_EQ(stream_lock(s, c.kind), c.want) << c.kind;
        if (c.err) {
            EXPECT_EQ(errno, c.err);
        }
    }
    // s holds a write lock of the whole file: t is refused.
    EXPECT_EQ(stream_lock(t, 3), -1);
    EXPECT_EQ(errno, EACCES);
    // The region record unlocks: first a part, then the whole file.
    EXPECT_EQ(stream_lock_region(s, 1, 0, 5), 0);
    // Only the first part was released, and t asks for the whole file, so the rest still stands in
    // its way.
    EXPECT_EQ(stream_lock(t, 3), -1);
    // Kind 3 gives the lock up here, whereas kind 3 of stream_lock takes one. The two functions
    // number their kinds differently.
    EXPECT_EQ(stream_lock_region(s, 3, 0, 0), 0);
    EXPECT_EQ(stream_lock(t, 3), 0);
    EXPECT_EQ(stream_lock_region(s, 1, -1, 5), -1);
    EXPECT_EQ(stream_lock_region(s, 2, 0, 0), -1);
    EXPECT_EQ(stream_lock_region(s, 6, 0, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    // errno is cleared because both tests below return -1 and only errno tells them apart: kind 1
    // leaves it alone, and the unsupported kind 3 sets EINVAL.
    errno = 0;
    EXPECT_EQ(stream_lock_test(s, 1, 0, 0), -1);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(stream_lock_test(s, 3, 0, 1), -1);
    EXPECT_EQ(errno, EINVAL);

    al_stream* m = smemopen_grow(0, 0, "w+");
    // A memory stream has no file that could be locked, so the request fails.
    EXPECT_EQ(stream_lock(m, 3), -1);
    EXPECT_EQ(sclose(m), 0);
    EXPECT_EQ(sclose(s), 0);
    EXPECT_EQ(sclose(t), 0);
}

TEST(LocalOps, StatAndBinaryModeOfOpenStreams) {
    zt::TempDir d;
    d.write("f", "12345");
    al_stream* b = sopen(d.file("f").c_str(), "r", -1);
    al_stream* t = sopen(d.file("f").c_str(), "rt", -1);
    al_stream* m = smemopen_grow(0, 0, "w+");
    ASSERT_TRUE(b && t && m);
    // Only the 't' in the mode makes a stream non-binary; a plain "r" and a memory stream both
    // count as binary.
    EXPECT_EQ(stream_is_binary(b), 1);
    EXPECT_EQ(stream_is_binary(t), 0);
    EXPECT_EQ(stream_is_binary(m), 1);
    struct stat st;
    EXPECT_EQ(stream_fstat(b, &st), 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(stream_fstat(m, &st), -1);
    for (al_stream* s : {b, t, m}) EXPECT_EQ(sclose(s), 0);
}

}  // namespace
