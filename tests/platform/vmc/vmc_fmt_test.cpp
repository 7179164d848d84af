// printf-format protection, the debugging printer and the ASCII test.
#include <gtest/gtest.h>

#include <string>

#include "platform/vmc/vmc.h"
#include "support/child.h"
#include "vmc_error_capture.h"

namespace {

using vt::META;

// With protect set, a '%' among the three bytes after 0x9B becomes 0x01, so that printf does not
// take it for a conversion; with 0 the change is undone. The result counts the bytes replaced.
TEST(VmcFormat, ProtectsPercentInsideMultibyteCharacters) {
    struct Case {
        std::string in;
        int n, protect;
        std::string out;
        int changed;
    };
    // In "\x9B%%%%" the first three signs belong to the character and are replaced, while the
    // fourth is an ordinary one and stays. The size includes the NUL, so 3 leaves room for "ab".
    const Case cases[] = {
        {"%d\x9B\x25\x41\x42", 99, 1, "%d\x9B\x01\x41\x42", 1},
        {"%d\x9B\x01\x41\x42", 99, 0, "%d\x9B\x25\x41\x42", 1},
        {"\x9B%%%%", 99, 1, "\x9B\x01\x01\x01%", 3},
        {"%\x01%", 99, 0, "%\x01%", 0},                // outside a character
        {"\x9B\x9B%%x", 99, 1, "\x9B\x9B\x01\x01x", 2},  // 0x9B as an inner byte
        {"abcdef", 3, 1, "ab", 0},
        {"", 9, 1, "", 0},
    };
    for (const Case& c : cases) {
        char out[32];
        // The filler ensures that the end of the compared string is a NUL written by the call.
        memset(out, '#', sizeof out);
        EXPECT_EQ(VMCprotect_format(c.n, c.in.c_str(), out, c.protect), c.changed) << c.in;
        EXPECT_EQ(std::string(out), c.out);
    }
    char out[4] = "##";
    EXPECT_EQ(VMCprotect_format(4, nullptr, out, 1), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(VMCprotect_format(0, "abc", out, 1), 0);

    char same[] = "\x9B%AB%d";  // out may be the format itself
    EXPECT_EQ(VMCprotect_format(sizeof same, same, same, 1), 1);
    EXPECT_STREQ(same, "\x9B\x01" "AB%d");
}

TEST(VmcFormat, AsciiTest) {
    EXPECT_EQ(VMCis_ascii("abc", 3), 1);
    EXPECT_EQ(VMCis_ascii("ab\xE4", 3), 0);
    EXPECT_EQ(VMCis_ascii("ab\xE4", 2), 1);
    EXPECT_EQ(VMCis_ascii("ab\0\xE4", 4), 1);  // stops at the NUL
    EXPECT_EQ(VMCis_ascii("", 5), 1);
}

TEST(VmcFormat, DebugPrinterShowsTextUnchangedOrCharacterByCharacter) {
    struct Case {
        int mode;
        std::string text;
        std::string shown;
    };
    // In mode 2 the codes 0x8B to 0x9A show as CF(0) to CF(15) in these samples, and 0x80 and 0x8A
    // as LDC(0) and LDC(10). The bracket opened by an escape closes before the next escape or
    // letter.
    const Case cases[] = {
        {0, "x=\x9B%AB\n", "x=\x9B%AB\n"},  // printf never sees that '%'
        {3, "plain", "plain"},
        {2, "a\x01\n~\x1F\x7F", "a^A\n~<1f?><7f?>"},
        {2, "\xE4\x8B\x9A\x80\x8A\x9F", "<e4>CF(0)CF(15)LDC(0)LDC(10)<9f?>"},
        {2, "a" + META, "a[9bbffff8]"},
        {2, "a\x1B\x13xb", "a[ESC:^[^Sx]b"},
        {2, "\x1B" "1\x1B" "2", "[ESC:^[1][ESC:^[2]"},
        {2, "\x1B" "A", "[ESC:^[]A"},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_in_child([&c] { VMCdebug_print(c.mode, "%s", c.text.c_str()); });
        EXPECT_EQ(r.err, c.shown) << ::testing::PrintToString(c.text);
    }
    zt::ChildResult r = zt::run_in_child([] {
        const char* format = "\x9B%AB %d|%s";  // the compiler would read %A
        VMCdebug_print(0, format, 7, "x");
    });
    // The '%' inside the character is printed as it stands and consumes no argument, so 7 still
    // goes to %d and "x" to %s.
    EXPECT_EQ(r.err, "\x9B%AB 7|x");
}

TEST(VmcFormat, DebugPrinterCutsALongTextAtACharacter) {
    zt::ChildResult r = zt::run_in_child([] {
        std::string s = "a";
        for (int i = 0; i < 600; ++i) s += META;
        VMCdebug_print(0, "%s", s.c_str());
    });
    // One more character would make 2049 bytes, so the cut falls before it and not inside it.
    EXPECT_EQ(r.err.size(), 2045u);  // 1 + 511 characters of 4 bytes
    EXPECT_EQ(r.err.substr(r.err.size() - 4), META);
}

}  // namespace
