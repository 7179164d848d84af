// Big-endian integers and NUL-ended texts of the wire protocols.
#include <gtest/gtest.h>

#include <string>

#include "fake_file.h"
#include "platform/stream/stream.h"

namespace {

// Writes integers through a stream into an in-memory fake file, compares the raw bytes, then reads
// them back. Further cases read past the end, write to a failing file and read NUL-ended strings
// into limited buffers. The fake file holds its bytes in data and its position in pos, so a test
// resets pos before it reads the same data again.
TEST(StreamWire, IntegersHighByteFirst) {
    // Buffers of 0, 3 and 4096 bytes: straight in, across a flush, unbuffered.
    for (int32_t size : {0, 3, 4096}) {
        st::FakeFile f;
        al_stream* s = st::open_fake(f, size, "w");
        // 258 is 0x00000102 and gives the bytes 00 00 01 02.
        EXPECT_EQ(sput_long(258, s), 0);
        EXPECT_EQ(sput_short(0x1234, s), 0);
        EXPECT_EQ(sput_short(-2, s), 0);
        EXPECT_EQ(sput_long(INT32_MIN + 1, s), 0);
        EXPECT_EQ(sput_short(0x10005, s), 0);  // only the low 16 bits
        EXPECT_EQ(sclose(s), 0);
        // The explicit length 14 (4+2+2+4+2) is needed because the text contains NUL bytes.
        EXPECT_EQ(f.data, std::string("\x00\x00\x01\x02\x12\x34\xff\xfe\x80\x00\x00\x01\x00\x05", 14)) << size;

        f.pos = 0;
        s = st::open_fake(f, size, "r");
        EXPECT_EQ(sget_long(s), 258);
        EXPECT_EQ(sget_short(s), 0x1234);
        // The -2 written as ff fe comes back as 65534: shorts are read without a sign, longs with
        // one.
        EXPECT_EQ(sget_short(s), 65534);
        EXPECT_EQ(sget_long(s), INT32_MIN + 1);
        EXPECT_EQ(sget_short(s), 5);
        // Reading exactly the last byte does not set the end flag; a read beyond it does.
        EXPECT_FALSE(s->flags & AL_S_EOF);
        sclose(s);
    }
}

TEST(StreamWire, BytesPastTheEndCountAsFF) {
    st::FakeFile f;
    f.data = "\x01";
    al_stream* s = st::open_fake(f, 16, "r");
    EXPECT_EQ(sget_short(s), 0x01FF);
    EXPECT_TRUE(s->flags & AL_S_EOF);
    // Four missing bytes make -1, which a stored -1 would give too, so only the end flag tells
    // them apart.
    EXPECT_EQ(sget_long(s), -1);
    sclose(s);
}

TEST(StreamWire, FailedPutsAreReported) {
    st::FakeFile f;
    f.writer = st::Writer::fail;
    // Size 0 leaves the stream unbuffered, so the failure shows in the put itself and not at a
    // later flush.
    al_stream* s = st::open_fake(f, 0, "w");
    EXPECT_EQ(sput_short(1, s), -1);
    EXPECT_EQ(sput_long(1, s), -1);
    sclose(s);
}

TEST(StreamWire, Strings) {
    // The length 16 keeps both inner NULs and leaves "tail" without one.
    std::string wire("hello\0world\0tail", 16);
    st::FakeFile f;
    f.data = wire;
    al_stream* s = st::open_fake(f, 16, "r");
    char buf[8];
    // The limit 4 counts the terminator, so three characters are kept.
    EXPECT_EQ(sget_nstring(4, buf, s), 0);
    EXPECT_STREQ(buf, "hel");  // the rest of the string is dropped
    EXPECT_EQ(sget_nstring(sizeof buf, buf, s), 0);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(sget_nstring(sizeof buf, buf, s), -1);  // the end of input stops it
    EXPECT_STREQ(buf, "tail");
    sclose(s);

    std::string longer(3000, 'L');
    f.data = longer + '\0' + "next" + '\0';
    f.pos = 0;
    // A 64-byte buffer makes the 3000-character string span many refills.
    s = st::open_fake(f, 64, "r");
    char big[SGET_STRING_MAX + 16];
    memset(big, '#', sizeof big);
    EXPECT_EQ(sget_string(big, s), 0);
    EXPECT_EQ(std::string(big), std::string(SGET_STRING_MAX - 1, 'L'));
    EXPECT_EQ(big[SGET_STRING_MAX], '#');  // nothing past the limit is touched
    EXPECT_EQ(sget_string(big, s), 0);
    EXPECT_STREQ(big, "next");
    sclose(s);
}

}  // namespace
