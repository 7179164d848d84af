// Comparing Vmc strings in both store modes: padded comparison, the string
// entry points with their empty-string rules, the classic weight and byte
// comparisons, ICU collation in UTF-T mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/res/debug_level.h"
#include "platform/vmc/uni_bridge.h"
#include "support/child.h"
#include "uni_fixture.h"
#include "vmc_error_capture.h"

namespace {

// Compares pairs of short texts through the padded, counted, case-ignoring and native entry points
// and checks the sign or exact result. Tests on this fixture run once in classic and once in UTF-T
// mode, and many repeat their checks with the native flag off and on, as the rules they test must
// hold either way. The weight tests further down use a fixture of their own that fixes classic
// mode and the ISO-8859-1 locale, since they expect exact weights, traces and error reports. The
// blank-padding test needs no fixture.
class UniCompare : public ut::StoreMode {};
UT_BOTH_MODES(UniCompare);

// m bounds s1 and n bounds s2, in bytes; -1 lets the text run to its NUL.
struct PadCase {
    const char* s1;
    int m;
    const char* s2;
    int n;
    int expected;
};

TEST_P(UniCompare, PadCmpTakesTheShorterTextAsPaddedWithBlanks) {
    // The shorter text is read as if blanks followed it: "ab" against "ab!" sets a blank against
    // the exclamation mark and gives -1. With a count of 2, "abX" ends before the X and equals
    // "ab".
    const PadCase cases[] = {
        {"ab", -1, "ab  ", -1, 0},  {"ab  ", -1, "ab", -1, 0}, {"ab", -1, "ab!", -1, -1},
        {"ab!", -1, "ab", -1, 1},   {"abX", 2, "ab", -1, 0},   {"ab", -1, "abX", 2, 0},
        {"abc", -1, "abd", -1, -1}, {"", -1, "  ", -1, 0},     {"", 0, "a", 1, -1},
        {"b", -1, "a", 1, 1},
    };
    for (const PadCase& c : cases)
        EXPECT_EQ(VmcMbsPadCmp(c.s1, c.m, c.s2, c.n), c.expected) << c.s1 << "/" << c.m << " vs " << c.s2 << "/" << c.n;
}

TEST_P(UniCompare, EmptyStringsSortFirstInEveryEntryPoint) {
    for (int native : {0, 1}) {
        EXPECT_EQ(VmcStrLenCmp("", 0, "a", 1, native), -1);
        EXPECT_EQ(VmcStrLenCmp("abc", 0, "x", 1, native), -1);  // a count of 0 is empty
        EXPECT_EQ(VmcStrLenCmp("", 0, "", 0, native), 0);
        EXPECT_EQ(VmcStrLenCmp("a", 1, "", 0, native), 1);
        EXPECT_EQ(VmcStrLenCaseCmp("", 0, "A", 1, native), -1);
        // The NUL ends the second text at once although its count is 5, so it is still empty and
        // sorts first.
        EXPECT_EQ(VmcStrLenCaseCmp("A", 1, "", 5, native), 1);
        // One count serves both texts here, so 0 leaves nothing to compare and the answer is 0,
        // unlike a zero count for one side of VmcStrLenCmp, which makes just that side empty.
        EXPECT_EQ(VmcStrNCmp("a", "b", 0, native), 0);
        EXPECT_EQ(VmcStrNCmp("", "b", 3, native), -1);
        EXPECT_EQ(VmcStrNCmp("", "", 3, native), 0);
        EXPECT_EQ(VmcStrNCmp("b", "", 3, native), 1);
    }
}

TEST_P(UniCompare, EqualTextsCompareEqualWithinTheirCounts) {
    for (int native : {0, 1}) {
        EXPECT_EQ(VmcStrCmp("hello", "hello", native), 0);
        EXPECT_EQ(VmcStrLenCmp("helloX", 5, "helloY", 5, native), 0);
        EXPECT_EQ(VmcStrNCmp("abcX", "abcY", 3, native), 0);
        // The fourth character, X against Y, now counts; with a count of 3 it was out of reach.
        EXPECT_LT(VmcStrNCmp("abcX", "abcY", 4, native), 0);
        EXPECT_LT(VmcStrCmp("abc", "abcd", native), 0);
        EXPECT_GT(VmcStrLenCmp("abcd", 4, "abc", 3, native), 0);
    }
}

// Bytes order upper case first; the root collation orders letters first
// and accents after their base letter.
TEST_P(UniCompare, ClassicComparesBytesAndUtftCollates) {
    if (utft()) {
        EXPECT_LT(VmcStrCmp("a", "B", 0), 0);
        EXPECT_LT(VmcStrCmp("\xE9", "f", 0), 0);  // e-acute before f
        EXPECT_LT(VmcStrCmp("e", "\xE9", 0), 0);
        EXPECT_LT(VmcStrCmp("abc", "ABC", 0), 0);  // tertiary: lower case first
        EXPECT_LT(VmcMbsPadCmp("a", -1, "B", -1), 0);
    } else {
        // By byte value 'a' (0x61) is above 'B' (0x42), and 0xE9 is above 'f' (0x66), so the signs
        // are the reverse of the collated ones.
        EXPECT_GT(VmcStrCmp("a", "B", 0), 0);
        EXPECT_GT(VmcStrCmp("\xE9", "f", 0), 0);
        EXPECT_GT(VmcMbsPadCmp("a", -1, "B", -1), 0);
    }
}

// Calls that ignore case alternate with calls that respect it, so a strength left over from the
// call before would turn a 0 into a difference or the other way round.
TEST_P(UniCompare, IgnoringCaseSwitchesTheStrengthBackAndForth) {
    EXPECT_EQ(VmcStrCaseCmp("abc", "ABC", 0), 0);
    EXPECT_NE(VmcStrCmp("abc", "ABC", 0), 0);
    EXPECT_EQ(VmcStrLenCaseCmp("ab", 2, "AB", 2, 1), 0);
    EXPECT_NE(VmcStrLenCmp("ab", 2, "AB", 2, 1), 0);
    EXPECT_EQ(VmcStrCaseCmp("Ab", "aB", 1), 0);
}

TEST(UniBlankPad, CommonPartEqualAndTheRestBlank) {
    EXPECT_TRUE(mem_eq_blankpad("abc ", 4, "abc", 3));
    EXPECT_TRUE(mem_eq_blankpad("abc", 3, "abc   ", 6));
    // The count of 3 hides "def"; without it the rest would not be blank.
    EXPECT_TRUE(mem_eq_blankpad("abc", 3, "abcdef", 3));
    EXPECT_TRUE(mem_eq_blankpad("", 0, "  ", 2));
    EXPECT_FALSE(mem_eq_blankpad("abc x", 5, "abc", 3));
    EXPECT_FALSE(mem_eq_blankpad("abd", 3, "abc ", 4));
    EXPECT_FALSE(mem_eq_blankpad("abc", 3, "abc\0", 4));  // a NUL is not a blank
}

// --- classic weights in the ISO-8859-1 locale --------------------------------------

class UniWeight : public vt::VmcTest {
protected:
    // The store mode is switched before the built-in locale is left and entered again, so that the
    // locale is chosen for classic mode. The last line stops the test if that is not ISO-8859-1.
    void SetUp() override {
        vt::VmcTest::SetUp();
        ut::case_pairs(true);
        old_mode_ = VMCset_store_mode(VMC_STORE_CLASSIC);
        VMCleave_builtin_locale();
        VMCuse_builtin_locale();
        ASSERT_TRUE(VMCiso88591_locale());
    }
    // Puts back the mode that SetUp saved and clears the case pairs, before the base fixture ends.
    void TearDown() override {
        VMCset_store_mode(old_mode_);
        ut::case_pairs(false);
        vt::VmcTest::TearDown();
    }
    int old_mode_ = 0;
};

const std::string BLANK_MB = "\x9B\x9C\x9D\x41";  // weighs as a blank

TEST_F(UniWeight, PaddingCharactersWeighAsBlanks) {
    // The third byte decides: 9B9C9D41 weighs 0x20, but 9B9C9E41 keeps its own value as weight.
    // The last byte may vary, as 9B9C9DFF below also equals a blank.
    EXPECT_EQ(VmcCollWeight(0x9B9C9D41), 0x20u);
    EXPECT_EQ(VmcCollWeight(0x9B9C9E41), 0x9B9C9E41u);
    EXPECT_EQ(VmcMbsPadCmp(("a" + BLANK_MB).c_str(), -1, "a", -1), 0);
    EXPECT_EQ(VmcMbsPadCmp(("a" + BLANK_MB + "b").c_str(), -1, "a b", -1), 0);
    EXPECT_EQ(VMCwc_charcmp(0x9B9C9DFF, ' '), 0);
    EXPECT_EQ(VMCwc_charcmp('a', 'b'), -1);
    EXPECT_EQ(VMCwc_charcmp(0x9B414141, 0xFF), 1);
}

TEST_F(UniWeight, CharcmpTracesItsWeights) {
    // The debug bit is set in a child, so it ends with that process and the trace can be read from
    // its error stream.
    zt::ChildResult r = zt::run_in_child([] {
        debug_level |= 0x100000;
        VMCwc_charcmp('A', 'B');
        VMCwc_charcmp(0x9B9C9D41, ' ');
    });
    EXPECT_EQ(r.err,
              "VMCwc_charcmp(00000041, 00000042) weights compare: 00000041 < 00000042\n"
              "VMCwc_charcmp(9B9C9D41, 00000020) weights compare: 00000020 = 00000020\n");
}

// The budget counts bytes: after "ab" a budget of 3 leaves one byte, too few for the four-byte
// character, while 6 takes it in and finds the difference.
TEST_F(UniWeight, MbsNCmpStopsAtTheBudgetOrTheCommonEnd) {
    EXPECT_EQ(VmcMbsNCmp(2, "abc", "abd"), 0);
    EXPECT_EQ(VmcMbsNCmp(3, "abc", "abd"), -1);
    EXPECT_EQ(VmcMbsNCmp(9, "abd", "abc"), 1);
    EXPECT_EQ(VmcMbsNCmp(9, "ab", "abc"), -1);
    EXPECT_EQ(VmcMbsNCmp(9, "ab", "ab"), 0);
    EXPECT_EQ(VmcMbsNCmp(0, "a", "b"), 0);
    // A multibyte character that passes the budget is not compared.
    EXPECT_EQ(VmcMbsNCmp(3, "ab\x9B\x41\x41\x41", "ab\x9B\x42\x42\x42"), 0);
    EXPECT_EQ(VmcMbsNCmp(6, "ab\x9B\x41\x41\x41", "ab\x9B\x42\x42\x42"), -1);
    // Stopping in front of a whole character that passes the budget is not an error, so nothing is
    // reported.
    EXPECT_TRUE(texts().empty());
}

TEST_F(UniWeight, MbsNCmpCountsACutCharacterAsTheEnd) {
    // 9B opens a four-byte character, but the NUL comes after one more byte. The text counts as
    // "a" alone, so the result is 0, with one error reported.
    EXPECT_EQ(VmcMbsNCmp(9, "a\x9B\x41", "a"), 0);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], vt::report_text("VmcMbsNCmp", "Incomplete multibyte character\n"));
    EXPECT_EQ(vt::reports()[0].severity, VMC_SEV_ERROR);
}

TEST_F(UniWeight, WeightLenCmpWithinCountsAndIgnoringCase) {
    EXPECT_EQ(VmcWeightLenCmp("abc", 3, "abcd", 4, 0), -1);
    EXPECT_EQ(VmcWeightLenCmp("abcd", 4, "abc", 3, 0), 1);
    // Both counts stop before the fourth character, so d and X are not compared.
    EXPECT_EQ(VmcWeightLenCmp("abcd", 3, "abcX", 3, 0), 0);
    EXPECT_EQ(VmcWeightLenCmp("ab", 5, "ab", 2, 0), 0);  // the NUL ends s1 too
    EXPECT_EQ(VmcWeightLenCmp("Abc", 3, "abc", 3, 0), -1);
    // Relies on the case pairs from SetUp; with case respected, A (0x41) sorts before a (0x61).
    EXPECT_EQ(VmcWeightLenCmp("Abc", 3, "abc", 3, 1), 0);
    EXPECT_EQ(VmcWeightLenCmp(("a" + BLANK_MB).c_str(), 5, "a ", 2, 0), 0);
}

TEST_F(UniWeight, NativeComparisonsOfTheIsoLocaleCompareBytes) {
    EXPECT_EQ(VmcNativeNCmp("abc", "abd", 2), 0);
    EXPECT_LT(VmcNativeNCmp("abc", "abd", 3), 0);
    // The expected value comes from mb_lencmp itself, so the whole result must agree and not just
    // its sign.
    EXPECT_EQ(VmcNativeLenCmp("abc", 3, "abd", 3, 0), mb_lencmp("abc", 3, "abd", 3));
    EXPECT_EQ(VmcNativeLenCmp("ABC", 3, "abc", 3, 1), 0);
}

// The answer is 1 for equal and 0 for different, the reverse of the comparisons above.
TEST_F(UniWeight, MbsEqualComparesValuesCharacterByCharacter) {
    EXPECT_EQ(VMCmbs_equal(2, "abX", "abY"), 1);
    EXPECT_EQ(VMCmbs_equal(3, "abX", "abY"), 0);
    EXPECT_EQ(VMCmbs_equal(5, "ab", "ab"), 1);
    EXPECT_EQ(VMCmbs_equal(5, "ab", "abc"), 0);
    // The count is in characters, not bytes: a and the four-byte character make 2, so z and y are
    // not reached.
    EXPECT_EQ(VMCmbs_equal(2, "a\x9B\x41\x42\x43z", "a\x9B\x41\x42\x43y"), 1);
    EXPECT_EQ(VMCmbs_equal(2, "a\x9B\x41\x42\x43", "a\x9B\x41\x42\x44"), 0);
}

}  // namespace
