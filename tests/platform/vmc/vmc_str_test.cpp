// Single-byte case and classes, byte comparisons, filling fields, the
// meta-maximum, and right-to-left reversal and mirroring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "vmc_error_capture.h"

namespace {

using vt::META;

// Sets the case pairs a/A and e-umlaut/E-umlaut for a test, then clears them.
class VmcCase : public vt::VmcTest {
protected:
    // The base set-up runs first, and the pairs then go on top of the state it leaves.
    void SetUp() override {
        vt::VmcTest::SetUp();
        pair('a', 'A');
        pair(0xE4, 0xC4);
    }
    // The case tables outlive a single test, so the four bytes used here go back to 0, the value
    // of an unset entry, in both tables before the base class tears down.
    void TearDown() override {
        for (int b : {int('a'), int('A'), 0xE4, 0xC4}) VMCset_lower(b, 0), VMCset_upper(b, 0);
        vt::VmcTest::TearDown();
    }
    // Fills one direction in each table: the upper entry of l and the lower entry of u. The other
    // two entries stay 0 and so read as the byte itself, which is why 'a' still lowers to 'a'.
    static void pair(int l, int u) {
        VMCset_upper(l, u);
        VMCset_lower(u, l);
    }
};

TEST_F(VmcCase, TablesMapBytesAndUnsetEntriesMapToThemselves) {
    EXPECT_EQ(VMCtoupper_byte('a'), 'A');
    EXPECT_EQ(VMCtolower_byte('A'), 'a');
    EXPECT_EQ(VMCtoupper_byte('b'), 'b');
    EXPECT_EQ(VMCtolower_byte(0xC4), 0xE4);
    EXPECT_EQ(VMCtolower_int(0x100 | 'A'), 'a');  // only the low byte counts
    EXPECT_EQ(VMCtoupper_int(0xE4), 0xC4);
    // The raw entry shows the 0 that VMCtoupper_byte hides by returning 'b' itself.
    EXPECT_EQ(VMCupper_entry('b'), 0);

    EXPECT_TRUE(VMCislower_byte('a'));
    EXPECT_FALSE(VMCislower_byte('A'));
    EXPECT_FALSE(VMCislower_byte('b'));  // no entry
    EXPECT_TRUE(VMCisupper_byte(0xC4));
    EXPECT_FALSE(VMCisupper_byte('a'));

    char s[] = "aAbAa\xE4";
    EXPECT_EQ(VMCtoupper_str(s), s);
    EXPECT_STREQ(s, "AAbAA\xC4");
    // A count of 2 lowers the leading "AA" only; the capitals at offsets 3 and 4 must survive.
    VMCtolower_strn(s, 2);
    EXPECT_STREQ(s, "aabAA\xC4");
    VMCtolower_str(s);
    EXPECT_STREQ(s, "aabaa\xE4");
    VMCtoupper_strn(s, 0);
    EXPECT_STREQ(s, "aabaa\xE4");
}

TEST(VmcClasses, DefaultSetsUntilTablesAreRead) {
    // Clearing and setting the classes changes process-wide sets, and the defaults can be seen
    // only before that, so everything runs in a child.
    zt::ChildResult r = zt::run_in_child([] {
        for (int b = 0; b < 256; ++b) {
            bool space = b && std::string(" \t\r\n\v\f").find(static_cast<char>(b)) != std::string::npos;
            bool digit = b >= '0' && b <= '9';
            // Exit codes 10 to 109 name the failing byte modulo 100, for example 42 for a blank
            // (32) and also for byte 132. Codes 2 and 3 stay free for the checks below.
            if ((VMCisspace_byte(b) != 0) != space || (VMCisdigit_byte(b) != 0) != digit) exit(10 + b % 100);
        }
        VMCclear_spaces();
        VMCset_space(0xA0);
        VMCclear_digits();
        // 0x178 has the low byte 0x78, so the digit set must gain 'x'.
        VMCset_digit(0x100 | 'x');
        if (VMCisspace_byte(' ') || !VMCisspace_byte(0xA0)) exit(2);
        if (VMCisdigit_byte('0') || !VMCisdigit_byte('x')) exit(3);
    });
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(VmcCase, ByteComparisons) {
    struct Case {
        const char* what;
        int got, expected;
    };
    // The calls run while this array is being built, with the fixture's pairs in place. Results
    // are byte differences, mostly unsigned: 0xE4 - 'a' is 228 - 97 = 131. VMCstricmp_pad differs
    // twice: a missing byte counts as a blank (32), and bytes are signed, so 0xE4 is -28 and gives
    // -28 - 32 = -60. 'B' has no pair here, so mb_lencmp_lower keeps it apart from 'b', yet
    // VMCstrcmp_lower matches it when it stands in the second string.
    const Case cases[] = {
        {"strncmp equal within n", mb_strncmp(2, "abc", "abd"), 0},
        {"strncmp difference", mb_strncmp(3, "abc", "abd"), 'c' - 'd'},
        {"strncmp unsigned bytes", mb_strncmp(1, "\xE4", "a"), 0xE4 - 'a'},
        {"strncmp end of s1", mb_strncmp(5, "ab", "abc"), -'c'},
        {"strncmp equal ends", mb_strncmp(5, "ab", "ab"), 0},
        {"strncmp n 0", mb_strncmp(0, "a", "b"), 0},
        {"strncmp n negative", mb_strncmp(-1, "a", "b"), 0},
        {"lencmp equal", mb_lencmp("abc", 3, "abc", 3), 0},
        {"lencmp longer s1", mb_lencmp("abcd", 4, "abc", 3), 'd'},
        {"lencmp longer s2", mb_lencmp("ab", 2, "abc", 3), -'c'},
        {"lencmp s1 to its NUL", mb_lencmp("ab", 9, "abc", 3), -'c'},
        {"lencmp counts cut s1", mb_lencmp("abcd", 2, "ab", 2), 0},
        {"lencmp difference", mb_lencmp("b", 1, "a", 1), 1},
        {"lencmp s2 NUL inside n", mb_lencmp("ab", 2, "a", 5), 'b'},
        {"lencmp_lower table", mb_lencmp_lower("A\xC4", 2, "a\xE4", 2), 0},
        {"lencmp_lower longer", mb_lencmp_lower("Ab", 2, "a", 1), 'b'},
        {"lencmp_lower unmapped", mb_lencmp_lower("B", 1, "b", 1), 'B' - 'b'},
        {"bytecmp equal", VMCbytecmp("abc", "abc"), 0},
        {"bytecmp unsigned", VMCbytecmp("\xFF", "a"), 0xFF - 'a'},
        {"bytecmp shorter", VMCbytecmp("ab", "abc"), -'c'},
        {"strcmp_lower s1 table", VMCstrcmp_lower("Ab", "ab"), 0},
        {"strcmp_lower s2 runtime", VMCstrcmp_lower("ab", "AB"), 0},
        {"strcmp_lower difference", VMCstrcmp_lower("b", "A"), 1},
        {"strcmp_lower end of s1", VMCstrcmp_lower("a", "ab"), -'b'},
        {"stricmp_pad case", VMCstricmp_pad("abc", "ABC"), 0},
        {"stricmp_pad blanks", VMCstricmp_pad("abc  ", "abc"), 0},
        {"stricmp_pad longer s1", VMCstricmp_pad("abc x", "abc"), 'x' - 32},
        {"stricmp_pad longer s2", VMCstricmp_pad("abc", "abc x"), -('x' - 32)},
        {"stricmp_pad signed byte", VMCstricmp_pad("a\xE4", "a"), -28 - 32},
        {"stricmp_pad common part", VMCstricmp_pad("abd", "abc  ") > 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(VmcFill, FillsWholeCharactersAndBlanks) {
    struct Case {
        std::string c;
        int len;
        std::string field;
    };
    // The meta-maximum takes four bytes, so a length of 10 holds two of them and leaves two
    // blanks, while a length of 3 holds none and becomes all blanks.
    const Case cases[] = {
        {META, 10, META + META + "  "},
        {META, 3, "   "},
        {META, 4, META},
        {"x", 5, "xxxxx"},
        {"\x9B" "A", 5, "     "},  // no whole character
        {META, 0, ""},
    };
    for (const Case& c : cases) {
        // Twelve bytes exceed the longest fill of 10, so the '#' tail exposes a write past len or
        // an added terminator.
        std::string buf(12, '#');
        VmcStringFill(buf.data(), c.len, c.c.c_str());
        EXPECT_EQ(buf, c.field + std::string(12 - c.field.size(), '#')) << c.len;  // no NUL
    }
}

TEST(VmcFill, UnknownKindLogsAndFillsWithNul) {
    zt::LogCapture log;
    std::string buf(4, '#');
    VmcStringSetUltim(8, buf.data(), 3);
    // The fourth byte keeps its '#': even for an unknown kind the length is respected.
    EXPECT_EQ(buf, std::string(3, '\0') + "#");
    VmcStringSetUltim(-1, buf.data(), 1);
    EXPECT_EQ(log.count("Unknown flag"), 2) << log.all();
}

// The extremes of the built-in locale in each store mode.
TEST(VmcFill, ExtremesOfTheBuiltInLocale) {
    struct Case {
        int mode, kind;
        std::string field;  // 5 bytes
    };
    const Case cases[] = {
        {VMC_STORE_CLASSIC, VMC_ULTIM_MB_DB_MAX, "\xFF\xFF\xFF\xFF\xFF"},  // 255: one byte
        {VMC_STORE_CLASSIC, VMC_ULTIM_MB_FORMS_MIN, "     "},
        {VMC_STORE_CLASSIC, VMC_ULTIM_SB_DB_MIN, "\x01\x01\x01\x01\x01"},
        {VMC_STORE_CLASSIC, VMC_ULTIM_SB_FORMS_MAX, "zzzzz"},
        {VMC_STORE_UTFT, VMC_ULTIM_MB_DB_MAX, META + " "},
        {VMC_STORE_UTFT, VMC_ULTIM_MB_FORMS_MAX, META + " "},
        {VMC_STORE_UTFT, VMC_ULTIM_MB_DB_MIN, "     "},
        {VMC_STORE_UTFT, VMC_ULTIM_SB_DB_MAX, "ZZZZZ"},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = zt::run_in_child([&c] {
            // The mode comes before the locale because the extremes depend on it: the multibyte
            // database maximum is 255 in classic mode and the four-byte META in UTF-T mode.
            // Setting it first also keeps a store file from being read.
            VMCset_store_mode(c.mode);
            VMCbuiltin_locale();
            char buf[6] = "#####";
            VmcStringSetUltim(c.kind, buf, 5);
            fwrite(buf, 1, 5, stdout);
        });
        EXPECT_EQ(r.out, c.field) << "mode " << c.mode << " kind " << c.kind << r.err;
    }
}

TEST(VmcFill, ReplacesTheMetaMaximum) {
    std::string s = "a" + META + "b" + META;
    // The code is written high byte first, as 9B 41 42 43, in the same four bytes, so the string
    // keeps its length.
    VMCreplace_metamax(s.data(), 0x9B414243);
    EXPECT_EQ(s, "a\x9B" "ABCb\x9B" "ABC");
    s = "a" + META;
    VMCreplace_metamax(s.data(), 'x');  // a single byte cannot take its place
    EXPECT_EQ(s, "a" + META);
    s = "\x9B\x9B\xBF\xFF\xF8";  // the bytes after a multibyte character's start
    // Replacing anything from offset 1 on would split the character that begins at offset 0, so
    // the string must come back unchanged.
    VMCreplace_metamax(s.data(), 0x9B414243);
    EXPECT_EQ(s, "\x9B\x9B\xBF\xFF\xF8");
}

class VmcReverse : public vt::VmcTest {};

TEST_F(VmcReverse, KeepsSequencesCharactersAndCodeFeatures) {
    struct Case {
        std::string s;
        int n;
        std::string out;
    };
    const std::string esc = "\x1B";
    // Units move as a whole and keep their inner order. After ESC, \x13 takes one more byte and
    // \x14 two, so "uvw" splits into "uv", which travels with the sequence, and a free "w". In the
    // \x16 form the length byte less 32 gives the extra bytes: 35 - 32 = 3 for "XYZ". Bytes 0x8B
    // and 0x8C refill the feature places from left to right. A count of 99 stops at the
    // terminator.
    const Case cases[] = {
        {"ab" + esc + "\x13xc", 6, "c" + esc + "\x13xba"},
        {"abcdef", 3, "cba"},
        {"abc", 99, "cba"},
        {"abc", 0, ""},
        {"a" + META + "b", 99, "b" + META + "a"},
        {"a\x8B" "b\x8C" "c", 99, "c\x8B" "b\x8C" "a"},               // features keep their order
        {"a" + esc + "\x16pq\x23XYZb", 99, "b" + esc + "\x16pq\x23XYZa"},  // length byte 35: 3 more
        {"a" + esc + "\x16pq bc", 99, "cb" + esc + "\x16pq a"},      // length 32: none more
        {"a" + esc + "\x14" "uvw", 99, "w" + esc + "\x14" "uva"},
        {"a" + esc + "5bc", 99, "cb" + esc + "5a"},
        {esc + "Ab", 99, "bA" + esc},                                  // the ESC alone
        {esc + esc + "\x03z", 99, "z" + esc + "\x03" + esc},
        {"\x9B" + esc + "AB" + "c", 99, "c\x9B" + esc + "AB"},         // ESC inside a character
        {"a\x9B", 99, "\x9B" "a"},                                   // a cut character
        {"ab" + esc + "\x13", 99, esc + "\x13" "ba"},                 // a sequence cut at the end
    };
    for (const Case& c : cases) {
        // One byte more than the input leaves room for the terminator, since reversal never
        // lengthens the text in these cases.
        std::string out(c.s.size() + 1, '#');
        VMCreverse_vmcmbs(out.data(), c.s.c_str(), c.n);
        EXPECT_EQ(out.substr(0, out.find('\0')), c.out) << ::testing::PrintToString(c.s);
    }
    EXPECT_TRUE(vt::reports().empty());
}

TEST_F(VmcReverse, DropsCodeFeaturesBeyond256) {
    std::string s;
    // The values run from 139 to 154 (0x8B to 0x9A), just below 0x9B, which would start a
    // multibyte character.
    for (int i = 0; i < 300; ++i) s += static_cast<char>(139 + i % 16);
    s = "<" + s + ">";
    std::string out(s.size() + 1, '#');
    VMCreverse_vmcmbs(out.data(), s.c_str(), static_cast<int>(s.size()));
    // The features keep their order; the last 44 places give nothing.
    EXPECT_EQ(out.substr(0, out.find('\0')), ">" + s.substr(1, 256) + "<");
    // One report covers all 44 dropped features, not one for each.
    EXPECT_EQ(texts(), std::vector<std::string>{vt::report_text("VMCreverse_vmcmbs", "Too many code features (>256)\n")});
}

TEST(VmcMirror, MirrorsBracketsOutsideMultibyteCharacters) {
    struct Case {
        std::string s;
        int n;
        std::string out;
        int result;
    };
    // The result is the number of bytes walked, the smaller of the count and the text length. In
    // the 0x9B case the first four bytes are one character, so its brackets stay and only the
    // fifth byte is mirrored.
    const Case cases[] = {
        {"(a)", 3, ")a(", 3},
        {"[<{}>]", 99, "]>}{<[", 6},
        {"((", 1, ")(", 1},
        {"a:b", 3, "a:b", 3},
        {"\x9B()[" "(", 5, "\x9B()[" ")", 5},
        {"", 5, "", 0},
    };
    for (const Case& c : cases) {
        std::string s = c.s;
        EXPECT_EQ(VMCmirror(s.data(), c.n), c.result) << c.s;
        EXPECT_EQ(s, c.out);
    }

    // Mirroring works in place and s is carried through the steps below, so each expected text
    // starts from the one before it.
    std::string s = "(ab)";
    VMCset_mirror_pairs("empty");
    // With this setting the result is 0 instead of the length 4, and the text is left alone.
    EXPECT_EQ(VMCmirror(s.data(), 4), 0);
    EXPECT_EQ(s, "(ab)");
    // Pairs given here replace the brackets: 'a' and 'b' change places while the parentheses stay.
    VMCset_mirror_pairs("ab:x");
    EXPECT_EQ(VMCmirror(s.data(), 4), 4);
    EXPECT_EQ(s, "(ba)");
    VMCset_mirror_pairs("");
    VMCmirror(s.data(), 4);
    EXPECT_EQ(s, ")ba(");
    // The pairs persist between calls, so the test does not leave its own setting behind.
    VMCset_mirror_pairs(nullptr);
}

}  // namespace
