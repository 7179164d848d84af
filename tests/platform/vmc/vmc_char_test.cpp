// Characters and strings of the character layer: decoding and encoding,
// lengths, conversions between strings and character arrays, searching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_init.h"
#include "support/child.h"
#include "vmc_error_capture.h"

namespace {

using vt::META;
using vt::report_text;
using vt::wide;
using W = std::vector<VmcChar>;

// VMCmblen_n reports a cut character with this text, while VMCmbs2wc uses the one below; the tests
// rely on the two being distinct.
const char* const PARTIAL = "Partial multibyte character at end of string\n";
const char* const INCOMPLETE = "Incomplete multibyte character\n";

class VmcChars : public vt::VmcTest {};

// One row drives both directions: s is decoded to wide, and wide is encoded back and compared with
// s.
struct Decoding {
    std::string s;
    int chars;               // VMCmblen_n
    W wide;                  // VMCmbstowcs, with the 0
    bool partial;            // error 39 from VMCmblen_n
};

// A lead byte 0x9B takes the next three bytes whatever they are, even another 0x9B, so
// "\x9B\x9B\x41\x42" is the single character 0x9B9B4142. Other high bytes such as 0xFF or 0x9A
// stand alone. A NUL among the three ends the string, and the cut character is dropped from the
// result.
const Decoding decodings[] = {
    {"", 0, {0}, false},
    {"A" + META, 2, {0x41, 0x9BBFFFF8, 0}, false},
    {"\x9B\x01\x02\x03" "b", 2, {0x9B010203, 'b', 0}, false},
    {"\xFF\x9A\x9C", 3, {0xFF, 0x9A, 0x9C, 0}, false},
    {"ab\x9B" "A", 2, {'a', 'b', 0}, true},        // cut by the NUL
    {"a\x9B", 1, {'a', 0}, true},
    {"\x9B\x9B\x41\x42" "c", 2, {0x9B9B4142, 'c', 0}, false},
};

// The decoding table holds in either store mode.
void check_decodings() {
    for (const Decoding& d : decodings) {
        SCOPED_TRACE(::testing::PrintToString(d.s));
        vt::reports().clear();
        EXPECT_EQ(VMCmblen_n(d.s.c_str()), d.chars);
        std::vector<vt::Report> expected;
        if (d.partial) expected.push_back({VMC_SEV_ERROR, report_text("VMCmblen_n", PARTIAL)});
        EXPECT_EQ(vt::reports(), expected);
        EXPECT_EQ(wide(d.s), d.wide);
        // The buffer is filled with 'x' and has one byte more than the source, so the NUL found
        // below must have been written by the conversion.
        std::string back(d.s.size() + 1, 'x');
        EXPECT_EQ(VMCwcstombs_all(d.wide.data(), back.data()), VMCwcs_mblen(d.wide.data()));
        back.resize(back.find('\0'));
        // A cut character never reached the wide array, so the round trip gives the text before
        // its lead byte: "ab\x9B" "A" comes back as "ab".
        EXPECT_EQ(back, d.partial ? d.s.substr(0, d.s.rfind('\x9B')) : d.s);
    }
}

TEST_F(VmcChars, DecodesAndEncodesStringsInBothStoreModes) {
    check_decodings();
    for (int mode : {VMC_STORE_CLASSIC, VMC_STORE_UTFT}) {
        // The store mode belongs to the process, so each mode is set in a child and later tests
        // keep the mode they had.
        zt::ChildResult r = zt::run_in_child([mode] {
            VMCset_store_mode(mode);
            VMCset_error_callback(vt::collect);
            check_decodings();
            // A failed expectation in the child is not counted in the parent; the exit code
            // carries it over.
            if (::testing::Test::HasFailure()) exit(3);
        });
        EXPECT_EQ(r.exit_code, 0) << "store mode " << mode << "\n" << r.out << r.err;
    }
}

TEST_F(VmcChars, SingleCharacterFunctionsReportACutCharacter) {
    // The literals are split because a hex escape takes as many hex digits as follow, and 'A' and
    // 'B' would be read as part of it.
    EXPECT_EQ(VMCmbs2wc("\x9B" "A"), 0u);
    EXPECT_EQ(VMCmbs2wc("\x9B" "AB"), 0u);
    const char cut[] = "\x9B" "A";
    EXPECT_EQ(VMCmbs_next(cut), nullptr);
    // The third report comes from VMCmbs_next but carries the name VMCmbs2wc, so the step to the
    // next character decodes through that function and returns null when it fails.
    EXPECT_EQ(texts(), std::vector<std::string>(3, report_text("VMCmbs2wc", INCOMPLETE)));
    for (const vt::Report& r : vt::reports()) EXPECT_EQ(r.severity, VMC_SEV_ERROR);

    vt::reports().clear();
    // The offsets below follow from the layout: 'a' at 0, the four bytes of META at 1 to 4, 'b' at
    // 5 and the NUL at 6.
    std::string s = "a" + META + "b";
    EXPECT_EQ(VMCmbs2wc(s.c_str() + 1), VMC_METAMAX);
    EXPECT_EQ(VMCmbs2wc(""), 0u);
    EXPECT_EQ(VMCmbs_next(s.c_str()), s.c_str() + 1);
    EXPECT_EQ(VMCmbs_next(s.c_str() + 1), s.c_str() + 5);
    EXPECT_EQ(VMCmbs_next(s.c_str() + 6), nullptr);  // at the NUL
    EXPECT_TRUE(vt::reports().empty());
}

TEST_F(VmcChars, BoundedFunctionsExamineAtMost32767Bytes) {
    std::string fill(40000, 'a');
    EXPECT_EQ(VMCmblen_n(fill.c_str()), 32767);
    // 32763 single bytes and the four of META end exactly at byte 32767, so the last character
    // still counts: 32763 + 1 = 32764.
    EXPECT_EQ(VMCmblen_n((std::string(32763, 'a') + META).c_str()), 32764);
    EXPECT_TRUE(vt::reports().empty());
    // The last character would end at byte 32768.
    EXPECT_EQ(VMCmblen_n((std::string(32764, 'a') + META).c_str()), 32764);
    // Bytes past the limit are treated like a missing end of string, so the character that crosses
    // it is reported as partial although the text itself is complete.
    EXPECT_EQ(texts(), std::vector<std::string>{report_text("VMCmblen_n", PARTIAL)});

    std::vector<VmcChar> a(40000);
    EXPECT_EQ(VMCmbstowcs_max(40000, a.data(), fill.c_str()), 32767);
    // Room for 40000 characters does not lift the byte limit. META would need bytes 32766 to
    // 32769, so it is left out and the closing 0 takes its place.
    EXPECT_EQ(VMCmbstowcs_max(40000, a.data(), (std::string(32765, 'a') + META).c_str()), 32765);
    EXPECT_EQ(a[32765], 0u);
}

TEST_F(VmcChars, CountedConversionsToCharacters) {
    std::vector<VmcChar> a(4, 0xDEAD);
    // The count excludes the closing 0, so the array needs one element more than the count. Zero
    // and negative counts both give 0.
    EXPECT_EQ(VMCmbstowcs_n(1, a.data(), "ab"), 1);
    EXPECT_EQ(W(a.begin(), a.begin() + 2), (W{'a', 0}));
    EXPECT_EQ(VMCmbstowcs_n(0, a.data(), "ab"), 0);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(VMCmbstowcs_n(-3, a.data(), "ab"), 0);

    a.assign(4, 0xDEAD);
    // Here the limit includes the closing 0: with 3, two characters and the 0 are stored, 'c' is
    // dropped and the fourth element stays as it was.
    EXPECT_EQ(VMCmbstowcs_max(3, a.data(), ("a" + META + "c").c_str()), 2);
    EXPECT_EQ(a, (W{'a', VMC_METAMAX, 0, 0xDEAD}));
    a.assign(4, 0xDEAD);
    EXPECT_EQ(VMCmbstowcs_max(3, a.data(), nullptr), 0);
    EXPECT_EQ(VMCmbstowcs_max(0, a.data(), "ab"), 0);
    EXPECT_EQ(a[0], 0xDEADu);  // nothing written
}

// len limits the bytes and n the characters, whichever ends first. A character is written whole or
// left out, and the NUL is added only when a byte of len remains.
TEST_F(VmcChars, CharactersToBytesWithinLimits) {
    struct Case {
        int len, n;
        std::string out;  // bytes written, then a NUL when one was written
        int result;
    };
    const W a = {'A', VMC_METAMAX, 'B', 0};
    const Case cases[] = {
        {5, 99, "A" + META, 5},                      // no room for B nor the NUL
        {6, 99, "A" + META + "B", 6},                // no room for the NUL
        {7, 99, "A" + META + "B" + '\0', 6},
        {4, 99, std::string("A") + '\0', 1},         // META would pass len
        {0, 99, "", 0},
        {99, 1, std::string("A") + '\0', 1},         // one character
        {99, 0, std::string(1, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "len " << c.len << " n " << c.n);
        std::string out(12, 'x');
        EXPECT_EQ(VMCwcstombs(a.data(), c.len, out.data(), c.n), c.result);
        EXPECT_EQ(out.substr(0, c.out.size()), c.out);
        // The rest must still hold the filler, so a stray NUL or half a character written past the
        // expected bytes would show here.
        EXPECT_EQ(out.substr(c.out.size()), std::string(12 - c.out.size(), 'x'));
    }
    std::string out(12, 'x');
    // The two characters take 1 + 4 = 5 bytes, and the NUL after them is not part of the result.
    EXPECT_EQ(VMCwcstombs_n(2, out.data(), a.data()), 5);
    EXPECT_EQ(out.substr(0, 6), "A" + META + '\0');
    EXPECT_EQ(VMCwcstombs_b(out.data(), a.data(), 5), 5);

    // The array has no room for a NUL, as VMCwctomb writes the bytes of the character and nothing
    // after them.
    char c[4];
    EXPECT_EQ(VMCwctomb(VMC_METAMAX, c), 4);
    EXPECT_EQ(std::string(c, 4), META);
    EXPECT_EQ(VMCwctomb(0xE4, c), 1);
    EXPECT_EQ(c[0], '\xE4');
}

// The result is the byte length of the first n characters, or -1 when it would exceed len. With n
// 2 and len 4, "A" and META need 1 + 4 = 5 bytes, hence -1.
TEST_F(VmcChars, BytesOfTheFirstCharacters) {
    struct Case {
        int n;
        std::string s;
        int len, bytes;
    };
    const Case cases[] = {
        {2, "A" + META + "B", 10, 5},
        {2, "A" + META, 4, -1},      // the second character passes len
        {3, "A" + META + "B", 6, 6},
        {4, "ab", 4, 4},             // two missing characters count one each
        {5, "ab", 4, -1},
        {1, "\x9B" "A", 9, 2},       // a cut character takes what it has
        {0, "abc", 0, 0},
        {-1, "abc", 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " of " << ::testing::PrintToString(c.s));
        EXPECT_EQ(VMCmbs_nbytes(c.n, c.s.c_str(), c.len), c.bytes);
    }
}

// A valid character is a nonzero single byte other than 0x9B, or 0x9B in the top byte with three
// nonzero bytes below it. A zero byte inside would end the string when the character is encoded.
TEST_F(VmcChars, ValidCharacters) {
    const std::pair<VmcChar, int> cases[] = {
        {0, 0},          {1, 1},          {0x41, 1},       {0x9B, 0},
        {0xFF, 1},       {0x100, 0},      {0x9B010101, 1}, {0x9B000101, 0},
        {0x9B010001, 0}, {0x9B010100, 0}, {0x9C010101, 0}, {VMC_METAMAX, 1},
    };
    for (auto [c, valid] : cases) EXPECT_EQ(VMCwc_valid(c), valid) << std::hex << c;
}

TEST_F(VmcChars, SearchesWholeCharacters) {
    std::string s = "a" + META + "b";
    EXPECT_EQ(VMCmbschr(s.c_str(), VMC_METAMAX), s.c_str() + 1);
    EXPECT_EQ(VMCmbschr(s.c_str(), 'b'), s.c_str() + 5);
    EXPECT_EQ(VMCmbschr(s.c_str(), 0xBF), nullptr);  // a byte inside a character
    EXPECT_EQ(VMCmbschr(s.c_str(), 'z'), nullptr);
    EXPECT_EQ(VMCmbschr_mb(s.c_str(), META.c_str()), s.c_str() + 1);
    EXPECT_EQ(VMCmbschr("\x9B" "A", 'A'), nullptr);  // a cut character ends the search

    W a = {'a', VMC_METAMAX, 'b', 0};
    EXPECT_EQ(VMCwcslen(a.data()), 3);
    EXPECT_EQ(VMCwcschr(a.data(), 'b'), a.data() + 2);
    EXPECT_EQ(VMCwcschr(a.data(), 'z'), nullptr);
    // As with the standard wcschr, a search for 0 finds the terminator and does not fail.
    EXPECT_EQ(VMCwcschr(a.data(), 0), a.data() + 3);
    W copy(5, 0xDEAD);
    EXPECT_EQ(VMCwcscpy(copy.data(), a.data()), copy.data());
    EXPECT_EQ(copy, (W{'a', VMC_METAMAX, 'b', 0, 0xDEAD}));
}

}  // namespace
