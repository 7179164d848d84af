// Memory streams over fixed and growable buffers, and membuf_ops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/stream/stream.h"

namespace {

// Exercises memory streams through the ordinary stream calls and then looks at the bytes behind
// them. Fixed streams work on the caller's array, so the tests inspect that array itself, while
// growable ones are read back with contents. contents takes a null start as empty, which lets a
// growable stream be checked before its first write. The last test calls the membuf_ops table
// directly on a hand-made membuf.
std::string contents(al_stream* s) {
    unsigned char* start = nullptr;
    int32_t length = -1;
    EXPECT_EQ(smem_get_buffer(s, &start, &length), 0);
    return start ? std::string(reinterpret_cast<char*>(start), static_cast<size_t>(length)) : std::string();
}

TEST(MemStream, FixedBufferIsAllData) {
    char text[] = "line one\nline two";
    // The terminating null is left out, so the stream holds 17 bytes: position 17 is the end and
    // 18 is refused.
    al_stream* s = smemopen(text, sizeof text - 1, "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buffer_size, 0);
    EXPECT_TRUE(s->flags & AL_S_MEM);
    EXPECT_EQ(smem_is_fixed(s), 1);
    char line[32];
    EXPECT_STREQ(sgets(s, line, sizeof line, 0), "line one");
    // With a buffer size of 0 there is no place to push a character back, and the failed call must
    // not disturb the next line.
    EXPECT_EQ(sungetc('x', s), -1);
    EXPECT_STREQ(sgets(s, line, sizeof line, 0), "line two");
    EXPECT_EQ(sgets(s, line, sizeof line, 0), nullptr);
    EXPECT_EQ(sseek(s, 0, 2), 17);  // the end of the buffer is a position
    EXPECT_EQ(sseek(s, 5, 0), 5);
    EXPECT_EQ(sgetc(s), 'o');
    EXPECT_EQ(sseek(s, 18, 0), -1);
    EXPECT_EQ(sseek(s, -1, 0), -1);
    EXPECT_EQ(swrite(s, "x", 1), -1);  // read only
    EXPECT_EQ(sclose(s), 0);
}

TEST(MemStream, FixedBufferWritesWhatFits) {
    char area[8];
    memset(area, '.', sizeof area);
    al_stream* s = smemopen(area, sizeof area, "w");
    EXPECT_EQ(swrite(s, "abc", 3), 3);
    EXPECT_EQ(stell(s), 3);
    // The call reports failure although five bytes were stored, so a caller has to use stell to
    // learn how much went in: 3 + 5 = 8.
    EXPECT_EQ(swrite(s, "defghijk", 8), -1);  // five fit, the rest does not
    EXPECT_EQ(std::string(area, 8), "abcdefgh");
    EXPECT_EQ(stell(s), 8);
    EXPECT_EQ(sputc(s, 'z'), -1);
    EXPECT_EQ(sseek(s, 1, 0), 1);
    EXPECT_EQ(sputc(s, 'B'), 'B');
    EXPECT_EQ(std::string(area, 8), "aBcdefgh");
    EXPECT_EQ(sread(s, area, 1), -1);  // write only
    EXPECT_EQ(sclose(s), 0);
}

TEST(MemStream, GrowableBufferGrowsAndKeepsData) {
    // The text comes to 13890 bytes, 10890 digits and 3000 commas, so each of these buffers must
    // grow more than once whatever its first size or step.
    struct { int32_t initial, step; } cases[] = {{0, 0}, {1, 0}, {10, 3}, {100, 0}, {0, 5000}};
    for (auto& c : cases) {
        al_stream* s = smemopen_grow(c.initial, c.step, "w+");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(smem_is_fixed(s), 0);
        EXPECT_EQ(contents(s), "");
        std::string expect;
        for (int i = 0; i < 3000; ++i) {
            std::string piece = std::to_string(i) + ",";
            EXPECT_EQ(sputs(piece.c_str(), s), static_cast<int32_t>(piece.size()));
            expect += piece;
        }
        EXPECT_EQ(contents(s), expect);
        EXPECT_EQ(sseek(s, 0, 0), 0);
        std::string back(expect.size(), '\0');
        // Asking for 5 bytes too many must give the exact length, not an error or bytes from the
        // spare room of the buffer.
        EXPECT_EQ(sread(s, back.data(), static_cast<int32_t>(back.size()) + 5), static_cast<int32_t>(back.size()));
        EXPECT_EQ(back, expect);
        EXPECT_EQ(sclose(s), 0);
    }
}

TEST(MemStream, GrowableSeeksAndChunks) {
    al_stream* s = smemopen_grow(16, 0, "w+");
    EXPECT_EQ(sseek(s, 0, 0), 0);  // nothing allocated yet
    // A writable growable stream may seek past its end; the 'x' then lands at index 100000 and
    // makes the length 100001.
    EXPECT_EQ(sseek(s, 100000, 0), 100000);
    EXPECT_EQ(sputc(s, 'x'), 'x');
    std::string data = contents(s);
    ASSERT_EQ(data.size(), 100001u);
    EXPECT_EQ(data.find_first_not_of('\0'), 100000u);  // the gap is zeroed
    EXPECT_EQ(smem_set_chunk(s, 64), 0);
    EXPECT_EQ(smem_set_chunk(s, -1), -1);
    sclose(s);

    al_stream* ro = smemopen_grow(16, 0, "r");
    // A read-only stream cannot grow, so the same kind of seek fails here.
    EXPECT_EQ(sseek(ro, 10, 0), -1);
    EXPECT_EQ(sgetc(ro), -1);
    sclose(ro);

    char fixed[4] = "abc";
    al_stream* f = smemopen(fixed, 3, "r+");
    EXPECT_EQ(smem_set_chunk(f, 64), -1);
    sclose(f);
    EXPECT_EQ(smemopen(nullptr, 5, "r"), nullptr);
    EXPECT_EQ(smemopen(fixed, 3, "rw"), nullptr);
    EXPECT_EQ(smemopen_grow(-1, 0, "w"), nullptr);
}

TEST(MemBuf, OperationsStayInsideTheBuffer) {
    char area[8] = {};
    membuf b{area, 8, area, 8};
    EXPECT_EQ(membuf_ops.write(&b, "hello world", 11), 8);
    EXPECT_EQ(membuf_ops.tell(&b), 8);
    EXPECT_EQ(membuf_ops.write(&b, "x", 1), 0);
    // Positions out of range are clamped to the nearest end instead of being refused: 100 becomes
    // 8 and -4 becomes 0.
    EXPECT_EQ(membuf_ops.seek(&b, 100), 8);
    EXPECT_EQ(membuf_ops.seek(&b, -4), 0);
    EXPECT_EQ(membuf_ops.seek(&b, 6), 6);
    char out[8] = {};
    // From position 6 of "hello wo" only two bytes are left, so the request for 5 is cut to 2.
    EXPECT_EQ(membuf_ops.read(&b, out, 5), 2);
    EXPECT_STREQ(out, "wo");
    EXPECT_EQ(b.remaining, 0);
    EXPECT_EQ(membuf_ops.is_binary(&b), 1);
}

}  // namespace
