// Streams over descriptors: files read and written through sfdopen, sreopen,
// sfileno and the descriptor's inheritance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/stream/stream.h"
#include "support/tempdir.h"

namespace {

// Hands raw descriptors to streams and compares what the streams report with what the files hold.
// open_file makes the descriptors close-on-exec and gives new files mode 0600. File contents are
// checked only after sclose or sreopen, because written bytes may still sit in the stream's buffer
// until then. The inheritance test works on a bare pipe without any stream.
int open_file(const std::string& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC, 0600); }

TEST(StreamFd, SmallFileReadInOneLargeRead) {
    zt::TempDir dir;
    dir.write("ten", "0123456789");
    al_stream* s = sfdopen(open_file(dir.file("ten"), O_RDONLY), "r");
    ASSERT_NE(s, nullptr);
    char buf[4096];
    EXPECT_EQ(sread(s, buf, sizeof buf), 10);
    EXPECT_TRUE(s->flags & AL_S_EOF);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(sclose(s), 0);
}

TEST(StreamFd, StartsWhereTheDescriptorStands) {
    zt::TempDir dir;
    dir.write("f", "abcdefghij");
    int fd = open_file(dir.file("f"), O_RDWR);
    // The descriptor is moved before the stream exists, so the stream must take 4 as its start:
    // the first character is 'e' and stell then gives 5, not 1.
    ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
    int crt = -1;
    al_stream* s = sfdopen_flags(3, fd, "r+", &crt);
    EXPECT_EQ(crt, O_RDWR);
    EXPECT_EQ(sgetc(s), 'e');
    EXPECT_EQ(stell(s), 5);
    // Writing directly after reading, with no seek between, must land at the logical position 5
    // and replace "fg", however far the buffer has read ahead.
    EXPECT_EQ(swrite(s, "XY", 2), 2);
    EXPECT_EQ(sclose(s), 0);
    EXPECT_EQ(zt::TempDir::read(dir.file("f")), "abcdeXYhij");
}

TEST(StreamFd, WriteThenReadBackLargeFile) {
    zt::TempDir dir;
    int fd = open_file(dir.file("big"), O_RDWR | O_CREAT);
    al_stream* s = sfdopen(fd, "w+");
    std::string text;
    // The pattern repeats every 23 bytes, which divides no power of two. A block misplaced by 4096
    // bytes would shift the letters by 2 and fail the comparison.
    for (int i = 0; i < 20000; ++i) text += static_cast<char>('A' + i % 23);
    EXPECT_EQ(swrite(s, text.data(), 12345), 12345);
    for (size_t i = 12345; i < text.size(); ++i) sputc(s, text[i]);
    EXPECT_EQ(sseek(s, 0, 0), 0);
    std::string back(text.size(), '\0');
    EXPECT_EQ(sread(s, back.data(), 10000), 10000);
    for (size_t i = 10000; i < text.size(); ++i) back[i] = static_cast<char>(sgetc(s));
    EXPECT_EQ(sgetc(s), -1);
    EXPECT_EQ(back, text);
    EXPECT_EQ(sfileno(s), fd);
    EXPECT_EQ(sclose(s), 0);
}

TEST(StreamFd, ReopenMovesToAnotherFile) {
    zt::TempDir dir;
    dir.write("b", "second file");
    setenv("ZT_STREAM_DIR", dir.path().c_str(), 1);
    al_stream* s = sfdopen(open_file(dir.file("a"), O_WRONLY | O_CREAT), "w");
    EXPECT_EQ(swrite(s, "pending", 7), 7);
    EXPECT_EQ(sreopen(s, "${ZT_STREAM_DIR}/b", "r"), s);
    EXPECT_EQ(zt::TempDir::read(dir.file("a")), "pending");  // flushed to the old file
    char line[32];
    EXPECT_STREQ(sgets(s, line, sizeof line, 0), "second file");
    // These two reopens fail, yet the same stream is reopened once more below, so a failed sreopen
    // must leave the stream object usable.
    EXPECT_EQ(sreopen(s, "${ZT_NO_SUCH_VARIABLE}/b", "r"), nullptr);
    EXPECT_EQ(sreopen(s, dir.file("b").c_str(), "r+b"), nullptr);
    EXPECT_EQ(sreopen(s, dir.file("c").c_str(), "w"), s);
    EXPECT_EQ(sputs("made", s), 4);
    EXPECT_EQ(sclose(s), 0);
    EXPECT_EQ(zt::TempDir::read(dir.file("c")), "made");

    char mem[4];
    al_stream* m = smemopen(mem, sizeof mem, "r");
    EXPECT_EQ(sreopen(m, dir.file("b").c_str(), "r"), nullptr);
    EXPECT_EQ(sfileno(m), -1);
    sclose(m);
    unsetenv("ZT_STREAM_DIR");
}

TEST(StreamFd, Inheritance) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(fd_to_handle(fds[0]), fds[0]);
    EXPECT_EQ(sfd_noinherit(fds[0]), 0);
    EXPECT_TRUE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(sfd_inherit(fds[0]), 0);
    EXPECT_FALSE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
    ::close(fds[0]);
    ::close(fds[1]);
    // The descriptor has to be closed by now, as the failure comes from its number no longer being
    // open.
    EXPECT_EQ(sfd_inherit(fds[0]), -1);
}

}  // namespace
