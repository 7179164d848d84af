// al_snprintf and int_to_text.
#include "platform/text/snprintf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

struct FormatCase {
    size_t size;
    const char* text;
    const char* stored;
    int result;
};

// The rule: a text fits only together with its NUL, and any text that was
// cut answers -1, never a length. So a text of exactly size characters
// loses its last one to the NUL and answers -1, while a buffer of exactly
// the size the text needs (its length and one) answers the length.
TEST(AlSnprintf, CutsTerminatesAndReports) {
    const FormatCase cases[] = {
        {8, "abcdefghijklmnopqrst", "abcdefg", -1},  // 20 characters into 8 bytes
        {8, "abcdefgh", "abcdefg", -1},              // exactly size: no room for the NUL
        {8, "abcdefg", "abcdefg", 7},                // exactly the size needed
        {8, "", "", 0},
        {1, "x", "", -1},
    };
    for (const FormatCase& c : cases) {
        char buf[32];
        memset(buf, '#', sizeof buf);
        int r = al_snprintf(buf, c.size, "%s", c.text);
        EXPECT_EQ(r, c.result) << c.text;
        EXPECT_STREQ(buf, c.stored) << c.text;
        EXPECT_EQ(buf[c.size - 1], 0) << c.text;
        EXPECT_EQ(buf[c.size], '#') << "wrote past size for " << c.text;
    }
}

TEST(AlSnprintf, SizeZeroWritesNothing) {
    char buf[4] = {'#', '#', '#', 0};
    EXPECT_EQ(al_snprintf(buf, 0, "%d", 123), -1);
    EXPECT_EQ(al_snprintf(buf, 0, "%s", ""), 0);
    EXPECT_STREQ(buf, "###");
}

TEST(AlSnprintf, FormatsArguments) {
    char buf[64];
    EXPECT_EQ(al_snprintf(buf, sizeof buf, "%s=%d %05.1f", "n", -42, 3.14159), 11);
    EXPECT_STREQ(buf, "n=-42 003.1");
}

TEST(IntToText, WritesDecimal) {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},           {7, "7"},
        {-1, "-1"},         {1000000000, "1000000000"},
        {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const auto& c : cases) {
        char buf[INT_TO_TEXT_SIZE + 1];
        memset(buf, '#', sizeof buf);
        int_to_text(c.value, buf);
        EXPECT_STREQ(buf, c.text);
    }
}

}  // namespace
