// Classes and case of Vmc characters in both store modes: the single-byte
// tables, ICU's properties and full case mapping in UTF-T mode, and case
// conversion of strings in place (unchanged when it fails).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vmc/uni_bridge.h"
#include "support/log_capture.h"
#include "uni_fixture.h"

namespace {

class UniCase : public ut::StoreMode {
protected:
    // Converts a copy of text in a buffer of size bytes (n of them given).
    static std::string convert(const std::string& text, int upper, int n = -1, int size = 32, int* result = nullptr) {
        std::string buf(static_cast<size_t>(size), '\0');
        memcpy(buf.data(), text.c_str(), text.size() + 1 <= buf.size() ? text.size() + 1 : buf.size());
        int r = VmcStringConvertCase(n < 0 ? size : n, buf.data(), upper);
        if (result) *result = r;
        return buf.c_str();
    }
};
UT_BOTH_MODES(UniCase);

TEST_P(UniCase, SingleCharactersThroughTheTables) {
    EXPECT_EQ(VmcToUpper('a'), VmcChar{'A'});
    EXPECT_EQ(VmcToLower(0xC9), VmcChar{0xE9});
    EXPECT_EQ(VmcToUpper('1'), VmcChar{'1'});  // no entry: unchanged
    EXPECT_EQ(VmcToUpper(0x9B414243), VmcChar{0x9B414243});
}

TEST_P(UniCase, ConvertsBytesWithinTheCount) {
    EXPECT_EQ(convert("ab", 1), "AB");
    EXPECT_EQ(convert("abab", 1, 2), "ABab");
    EXPECT_EQ(convert("AB", 0), "ab");
    EXPECT_EQ(convert("", 1), "");
    EXPECT_EQ(convert("ab", 1, 0), "ab");
}

TEST_P(UniCase, ConvertsCharactersAboveAscii) {
    EXPECT_EQ(convert("a\xE9", 1), "A\xC9");
    EXPECT_EQ(convert("\xC9" "B", 0), "\xE9" "b");
}

TEST_P(UniCase, AsciiClassesComeFromTheRunTimeLibrary) {
    EXPECT_EQ(VmcIsLower("a"), 1);
    EXPECT_EQ(VmcIsUpper("a"), 0);
    EXPECT_EQ(VmcIsUpper("Q"), 1);
    EXPECT_EQ(VmcIsLower("1"), 0);
    EXPECT_EQ(VmcIsLower("\xE9"), 1);  // the table in classic mode, ICU in UTF-T mode
    EXPECT_EQ(VmcIsUpper("\xC9"), 1);
}

TEST_P(UniCase, StripRightCutsTrailingSpaces) {
    VmcChar a[] = {'x', ' ', 'y', ' ', '\t', ' ', 0};
    VmcWcsStripRight(a);
    EXPECT_EQ(VMCwcslen(a), 3);
    VmcChar blanks[] = {' ', ' ', 0};
    EXPECT_EQ(VmcWcsStripRight(blanks), blanks);
    EXPECT_EQ(blanks[0], 0u);
}

// --- UTF-T only: ICU's full case mapping and properties ------------------------------

class UniUtft : public UniCase {};
INSTANTIATE_TEST_SUITE_P(Utft, UniUtft, ::testing::Values(VMC_STORE_UTFT), ut::mode_name);

TEST_P(UniUtft, FullCaseMappingOfMultibyteText) {
    EXPECT_EQ(ut::utf8(convert(ut::vmc("Ωμέγα"), 1)), "ΩΜΈΓΑ");
    EXPECT_EQ(ut::utf8(convert(ut::vmc("ΣΟΦΊΑ straße"), 0)), "σοφία straße");
    EXPECT_EQ(ut::utf8(convert(ut::vmc("straße"), 1)), "STRASSE");  // grows by one byte
    // Characters whose case forms take a different number of bytes.
    EXPECT_EQ(ut::utf8(convert(ut::vmc("\u212A"), 0)), "k");         // Kelvin sign
    EXPECT_EQ(ut::utf8(convert(ut::vmc("x\u212Ay"), 0, 5)), "xky");  // the text after the count closes up
    EXPECT_EQ(ut::utf8(convert(ut::vmc("\u00FF"), 1)), "\u0178");
}

TEST_P(UniUtft, AResultThatDoesNotFitLeavesTheTextUnchanged) {
    zt::LogCapture log;
    int r = 0;
    std::string s = ut::vmc("straße");
    EXPECT_EQ(convert(s, 1, static_cast<int>(s.size()), static_cast<int>(s.size()) + 1, &r), s);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(log.count("String overflow"), 1) << log.all();
    // Within a field of 7 bytes the text ends: STRASSE needs the byte of the NUL.
    EXPECT_EQ(convert(s, 1, 7, 8, &r), s);
    EXPECT_EQ(r, -1);
    // A trailing blank makes room; the blanks that do not fit are dropped.
    EXPECT_EQ(convert(s + "  ", 1, 8, 9, &r), "STRASSE ");
    EXPECT_EQ(r, 0);
}

TEST_P(UniUtft, ClassesOfMultibyteCharacters) {
    EXPECT_EQ(VmcIsLower(ut::vmc("ω").c_str()), 1);
    EXPECT_EQ(VmcIsUpper(ut::vmc("Ω").c_str()), 1);
    EXPECT_EQ(VmcIsUpper(ut::vmc("ω").c_str()), 0);
    EXPECT_EQ(VmcIsUpper(ut::vmc("\U0001D400").c_str()), 1);  // outside the basic plane
    EXPECT_EQ(VmcIsSpace(VMCmbs2wc(ut::vmc("\u2003").c_str())), 1);
    EXPECT_EQ(VmcIsSpace(VMCmbs2wc(ut::vmc("\u2460").c_str())), 0);
    EXPECT_EQ(ICUIsSpace(" "), 1);
    EXPECT_EQ(ICUIsLower("a"), 1);
}

TEST_P(UniUtft, AClassTestThatCannotConvertAnswersNo) {
    zt::LogCapture log;
    const char cut[] = "\x9B\xC1\xC1\xC1";  // above the meta-maximum: no character
    EXPECT_EQ(VmcIsLower(cut), 0);
    EXPECT_EQ(VmcIsUpper(cut), 0);
    EXPECT_EQ(VmcIsSpace(0x9BC1C1C1), 0);
    EXPECT_EQ(log.count("Cannot convert to Utf16"), 3) << log.all();
}

}  // namespace
