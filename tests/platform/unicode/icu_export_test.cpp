// The exported ICU 4.0 forwarders: each binds ICU on first use and answers
// as the ICU function of its name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/unicode/icu_export.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/convert_iter.h"
#include "support/child.h"

namespace {

// Two steps are needed because # does not expand its operand. ICU_NAME expands its argument first,
// so where ICU's headers rename ucol_open to a name with a version suffix, the string carries that
// suffix. With a single macro it would be the bare "ucol_open".
#define ICU_NAME2(x) #x
#define ICU_NAME(x) ICU_NAME2(x)  // the versioned name of the ICU in use

// A Vmc-text iterator of the bridge, which itself binds nothing.
struct VmcText {
    // The iterator is set up from the address of state, so both live in one object and state must
    // stay in place as long as iter is used. Do not copy or move a VmcText.
    VmcIterVmcToUtf16 state;
    UCharIterator iter;
    explicit VmcText(const char* text) {
        int32_t rec[VMC_REC_SIZE] = {-1, -1, -1, 12, 0, 0, 0};
        VmcIteratorVmcToUtf16_Initialize(&state, text, rec);
        VmcUCharIteratorInit(&iter, &state);
    }
};

// The body must reach ucol_strcollIter_4_0 with ICU still unbound, or "bound before" would not be
// 0. No other forwarder may therefore be called ahead of it in here, not even to open the
// collator.
TEST(IcuExport, CollatingFirstBindsIcuAndCollates) {
    zt::ChildResult r = zt::run_in_child([] {
        // ICU's own root collator, taken past the binding.
        auto open = reinterpret_cast<decltype(&ucol_open_4_0)>(dlsym(RTLD_DEFAULT, ICU_NAME(ucol_open)));
        UErrorCode status = U_ZERO_ERROR;
        UCollator* coll = open ? open("root", &status) : nullptr;
        printf("bound before: %d\n", icu_initialised);
        VmcText a("apple"), b("Banana");
        // 99 is no collation result, so a missing collator shows up in the compared text. The
        // expected -1 is a true collation order: by code value 'B' (0x42) would come before 'a'
        // (0x61).
        int order = coll ? ucol_strcollIter_4_0(coll, &a.iter, &b.iter, &status) : 99;
        printf("bound after: %d, order %d, status %d\n", icu_initialised, order, status);
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "bound before: 0\nbound after: 1, order -1, status 0\n");
}

TEST(IcuExport, ForwardersAnswerAsIcu) {
    UErrorCode status = U_ZERO_ERROR;
    char name[64];
    // ASSERT, because name is uninitialised and must not be read if the call wrote nothing.
    ASSERT_GT(u_charName_4_0(0x41, U_UNICODE_CHAR_NAME, name, sizeof name, &status), 0);
    EXPECT_STREQ(name, "LATIN CAPITAL LETTER A");
    EXPECT_EQ(u_charType_4_0(0x3A9), U_UPPERCASE_LETTER);
    EXPECT_STREQ(u_errorName_4_0(U_BUFFER_OVERFLOW_ERROR), "U_BUFFER_OVERFLOW_ERROR");
    EXPECT_EQ(u_getCombiningClass_4_0(0x301), 230);
    EXPECT_EQ(u_getIntPropertyValue_4_0(0x41, UCHAR_GENERAL_CATEGORY), U_UPPERCASE_LETTER);
    EXPECT_TRUE(u_hasBinaryProperty_4_0(0x3C9, UCHAR_LOWERCASE));
    EXPECT_TRUE(u_isWhitespace_4_0(0x2003));
    EXPECT_TRUE(u_isdigit_4_0('7'));
    EXPECT_FALSE(u_isdigit_4_0('x'));

    // Six UTF-16 units. Upper-casing turns U+00DF into SS, so the result has seven, and a length
    // of -1 tells ICU that the text ends at its null.
    const UChar word[] = u"Stra\u00DFe";
    UChar out[16];
    status = U_ZERO_ERROR;
    EXPECT_EQ(u_strToUpper_4_0(out, 16, word, -1, "", &status), 7);
    EXPECT_EQ(std::u16string(out, 7), u"STRASSE");
    EXPECT_EQ(u_strToLower_4_0(out, 16, u"\u03A3\u039F\u03A6", -1, "", &status), 3);
    EXPECT_EQ(std::u16string(out, 3), u"\u03C3\u03BF\u03C6");
    char utf8[16];
    int32_t len = 0;
    u_strToUTF8_4_0(utf8, sizeof utf8, &len, word, -1, &status);
    // The literal is split because e is a hex digit and would otherwise be read as part of the
    // \x9F escape.
    EXPECT_EQ(std::string(utf8, static_cast<size_t>(len)), "Stra\xC3\x9F" "e");

    const UChar decomposed[] = u"e\u0301";
    // U+0301 can combine with a character before it, so the quick check cannot decide and answers
    // MAYBE. Normalising then joins the pair into the single unit U+00E9.
    EXPECT_EQ(unorm_quickCheck_4_0(decomposed, 2, UNORM_NFC, &status), UNORM_MAYBE);
    EXPECT_EQ(unorm_normalize_4_0(decomposed, 2, UNORM_NFC, 0, out, 16, &status), 1);
    EXPECT_EQ(out[0], 0xE9);
    // ICU functions do nothing when status already holds a failure, so this one check covers the
    // calls since the reset above.
    EXPECT_EQ(status, U_ZERO_ERROR);
}

TEST(IcuExport, CollatorAndIteratorForwarders) {
    UErrorCode status = U_ZERO_ERROR;
    static UCollator* coll = ucol_open_4_0("root", &status);  // kept: no close is exported
    ASSERT_TRUE(U_SUCCESS(status) && coll);
    EXPECT_EQ(ucol_strcoll_4_0(coll, u"abc", 3, u"ABC", 3), UCOL_LESS);
    // At primary strength case is ignored and the two are equal. Setting UCOL_STRENGTH to tertiary
    // through the attribute call brings the case difference back, with lower case first.
    ucol_setStrength_4_0(coll, UCOL_PRIMARY);
    EXPECT_EQ(ucol_strcoll_4_0(coll, u"abc", 3, u"ABC", 3), UCOL_EQUAL);
    ucol_setAttribute_4_0(coll, UCOL_STRENGTH, UCOL_TERTIARY, &status);
    EXPECT_EQ(ucol_strcoll_4_0(coll, u"abc", 3, u"ABC", 3), UCOL_LESS);

    // U+1F600 takes two UTF-16 units, hence the length of 4 below. current32 reads the pair
    // without moving, next32 steps over both units and previous32 steps back over both.
    const UChar text[] = u"a\U0001F600b";
    UCharIterator it;
    uiter_setString_4_0(&it, text, 4);
    EXPECT_EQ(uiter_next32_4_0(&it), 'a');
    EXPECT_EQ(uiter_current32_4_0(&it), 0x1F600);
    EXPECT_EQ(uiter_next32_4_0(&it), 0x1F600);
    EXPECT_EQ(uiter_previous32_4_0(&it), 0x1F600);

    const char* dir = u_getDataDirectory_4_0();
    // A copy, because the pointer belongs to ICU and setting the directory may replace the string
    // behind it.
    std::string kept = dir ? dir : "";
    u_setDataDirectory_4_0(kept.c_str());
    EXPECT_EQ(std::string(u_getDataDirectory_4_0()), kept);
}

}  // namespace
