// String: capacities of every construction and growth, self-assignment,
// byte comparison, bounded copy; SQLCrc32's check value.
#include <gtest/gtest.h>

#include <cstring>

#include "sql/common/sqlcrc32.h"
#include "sql/common/sqlstring.h"

namespace {

TEST(String, ConstructionCapacities) {
    struct Case {
        String s;
        int32_t length, capacity;
        const char* text;
    };
    Case cases[] = {
        {String(), 0, 10, ""},
        {String(""), 0, 10, ""},
        {String(25), 0, 35, ""},
        {String("abc"), 3, 13, "abc"},
        {String('x'), 1, 11, "x"},
        {String(static_cast<const char*>(nullptr)), 0, 10, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.s.Length(), c.length) << c.text;
        EXPECT_EQ(c.s.Capacity(), c.capacity) << c.text;
        EXPECT_STREQ(c.s.c_str(), c.text);
    }
    String big(100);
    big += String("hello");
    String copy(big);  // the copy takes the text length + 10, not the source's capacity
    EXPECT_EQ(copy.Capacity(), 15);
    EXPECT_STREQ(copy.c_str(), "hello");
}

TEST(String, AssignmentGrowsOnlyWhenTheTextDoesNotFit) {
    String s("abc");  // capacity 13
    String& same = s;  // a self-assignment, through a reference
    s = same;
    EXPECT_EQ(s.Capacity(), 13);
    EXPECT_STREQ(s.c_str(), "abc");
    s = String("123456789012");  // 12 < 13: fits with its NUL
    EXPECT_EQ(s.Capacity(), 13);
    EXPECT_EQ(s.Length(), 12);
    s = String("1234567890123");  // 13 >= 13: new buffer of 23
    EXPECT_EQ(s.Capacity(), 23);
    EXPECT_STREQ(s.c_str(), "1234567890123");
    s = String("x");  // shrinking keeps the buffer
    EXPECT_EQ(s.Capacity(), 23);
    EXPECT_STREQ(s.c_str(), "x");
}

TEST(String, AppendAtFullCapacity) {
    String full("123");        // capacity 13
    full += String("456789012");  // 12 bytes: capacity - 1, still fits
    EXPECT_EQ(full.Capacity(), 13);
    full += String("");  // an empty tail never reallocates
    EXPECT_EQ(full.Capacity(), 13);
    full += String("3");  // any other tail: new length + 10
    EXPECT_EQ(full.Capacity(), 23);
    EXPECT_STREQ(full.c_str(), "1234567890123");
    full += full;  // appending to itself
    EXPECT_STREQ(full.c_str(), "12345678901231234567890123");
    EXPECT_EQ(full.Capacity(), 36);
}

TEST(String, JoinAndCompare) {
    String joined = String("Unexpected message ") + String("SQLRSSort::PushFilter");
    EXPECT_STREQ(joined.c_str(), "Unexpected message SQLRSSort::PushFilter");
    EXPECT_EQ(joined.Capacity(), joined.Length() + 10);
    EXPECT_TRUE(String(40) + String("ab") == String("ab"));  // capacities differ
    EXPECT_FALSE(String("ab") == String("abc"));               // a prefix is not equal
    EXPECT_FALSE(String("abc") == String("abd"));
    EXPECT_FALSE(String("abc") == String("ABC"));  // no case folding
    const char mb[] = {'a', char(0x9B), 1, 2, 3, 0};
    EXPECT_TRUE(String(mb) == String(mb));
}

TEST(String, CopyToIsBounded) {
    String s("abcdef");
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    s.CopyTo(buf, 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'Z');  // nothing written past size
    s.CopyTo(buf, 1);
    EXPECT_STREQ(buf, "");
    s.CopyTo(buf, sizeof buf);
    EXPECT_STREQ(buf, "abcdef");
    s.CopyTo(buf, 0);  // nothing to write into
    EXPECT_STREQ(buf, "abcdef");
}

TEST(Crc32, CheckValueAndHash) {
    EXPECT_EQ(SQLCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(SQLCrc32("", 0), 0u);
    EXPECT_EQ(String("123456789").Hash(), 0xCBF43926u);
    // Every length around the 8-byte steps agrees with the bytewise form.
    unsigned char data[40];
    for (int i = 0; i < 40; i++) data[i] = static_cast<unsigned char>(i * 37 + 11);
    for (size_t n = 0; n <= sizeof data; n++) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; i++) {
            c ^= data[i];
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        EXPECT_EQ(SQLCrc32(data, n), ~c) << n;
    }
}

}  // namespace
