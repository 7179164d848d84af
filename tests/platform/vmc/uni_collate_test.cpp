// UTF-T collation must answer as ICU's root collator does on the same text in
// UTF-16 (padded with blanks where the comparison pads), for texts that the
// direct path weighs and for those that go through the iterators: accents,
// case, expansions, ignorables, contractions, combining marks, prefix rules,
// Hangul, ideographs and characters outside the basic plane.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/unicode/icu_export.h"
#include "platform/vmc/uni_bridge.h"
#include "uni_fixture.h"

namespace {

const char* const ALPHABET[] = {
    "a", "A", "b", "e", "\u00E9", "\u00C9", "\u00DF", "\u00E6", " ", "\t", "-", "l", "L", "\u00B7",
    "\u00FF", "1", "\x01", "\u00AD", "\u00BD", "z", "\u03A9", "\u03C9", "\u03B5", "\u03AD", "\u0301", "\u0387",
    "\u4E2D", "\u65E5", "\U0001F600", "\U0001D400", "\uAC01", "\u1100", "\u1161", "\u0E40", "\u0E01",
    "\u30FC", "\u30AB", "\u212B", "\uFFFD", "\u0323", "\u0E02", "\u0E44", "\u11A8",
};

int sign(int r) { return r < 0 ? -1 : r > 0; }

// The root collator's order of two Vmc texts, from their UTF-16 forms.
int icu_order(const std::string& s1, const std::string& s2, int pad, int ignore) {
    UErrorCode status = U_ZERO_ERROR;
    static UCollator* tertiary = ucol_open_4_0("root", &status);  // kept: no close is exported
    static UCollator* primary = [] {
        UErrorCode st = U_ZERO_ERROR;
        UCollator* c = ucol_open_4_0("root", &st);
        ucol_setStrength_4_0(c, UCOL_PRIMARY);
        return c;
    }();
    std::u16string u1 = ut::utf16(s1), u2 = ut::utf16(s2);
    if (pad) {
        size_t width = std::max(s1.size(), s2.size());  // bytes: the padded width in units
        u1.resize(width, u' ');
        u2.resize(width, u' ');
    }
    return ucol_strcoll_4_0(ignore ? primary : tertiary, u1.data(), static_cast<int32_t>(u1.size()), u2.data(),
                            static_cast<int32_t>(u2.size()));
}

class UniCollate : public ut::StoreMode {};
INSTANTIATE_TEST_SUITE_P(Utft, UniCollate, ::testing::Values(VMC_STORE_UTFT), ut::mode_name);

// Pairs where a shortcut would go wrong: contractions that reorder (Thai
// prevowels), marks in either canonical order, accents against case,
// expansions, ignorables, padding against a tab.
TEST_P(UniCollate, TrickyPairsAnswerAsIcu) {
    const char* const pairs[][2] = {
        {"เข", "ไก"},           {"xเข", "xไก"},
        {"ạ́", "ạ́"},         {"ạ́", "ạ́"},
        {"éa", "eA"},                           {"résumé", "resume"},
        {"Éa", "éA"},                      {"straße", "strasse"},
        {"æ", "ae"},                            {"l·a", "lb"},
        {"L·", "L."},                           {"a­", "a"},
        {"a" "b", "ab"},                         {"a	", "a"},
        {"Ω	", "Ω"},                      {"Ω­", "Ω "},
        {"カー", "カア"},            {"가", "가"},
        {"각", "각"},                  {"中日", "中中"},
        {"😀a", "😀b"},              {"𝐀", "A"},
        {"Å", "Å"},                        {"½", "1/2"},
    };
    for (auto& p : pairs) {
        std::string s1 = ut::vmc(p[0]), s2 = ut::vmc(p[1]);
        for (int pad : {0, 1})
            for (int ignore : {0, 1}) {
                EXPECT_EQ(sign(ICUStringNNCmp(pad, -1, -1, s1.c_str(), s2.c_str(), ignore)),
                          icu_order(s1, s2, pad, ignore))
                    << p[0] << " vs " << p[1] << " pad " << pad << " ignore " << ignore;
                EXPECT_EQ(sign(ICUStringNNCmp(pad, -1, -1, s2.c_str(), s1.c_str(), ignore)),
                          icu_order(s2, s1, pad, ignore))
                    << p[1] << " vs " << p[0] << " pad " << pad << " ignore " << ignore;
            }
    }
}

TEST_P(UniCollate, AnswersAsTheRootCollatorOnUtf16) {
    std::vector<std::string> letters;
    for (const char* a : ALPHABET) letters.push_back(ut::vmc(a));
    std::mt19937 rng(7);
    auto text = [&](const std::string& stem) {
        std::string t = stem;
        for (int k = static_cast<int>(rng() % 5); k > 0; --k) t += letters[rng() % letters.size()];
        return t;
    };
    int checked = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string stem = rng() % 2 ? text("") : "";
        std::string s1 = text(stem), s2 = rng() % 4 ? text(stem) : s1 + (rng() % 2 ? " " : "");
        int pad = static_cast<int>(rng() % 2), ignore = static_cast<int>(rng() % 2);
        int expected = icu_order(s1, s2, pad, ignore);
        int got = ICUStringNNCmp(pad, -1, -1, s1.c_str(), s2.c_str(), ignore);
        ASSERT_EQ(sign(got), expected) << "pad " << pad << " ignore " << ignore << ": \"" << ut::utf8(s1)
                                       << "\" vs \"" << ut::utf8(s2) << "\"";
        ++checked;
    }
    EXPECT_EQ(checked, 3000);
}

TEST_P(UniCollate, CountsBoundTheTexts) {
    std::string omega = ut::vmc("\u03A9");
    std::string s1 = "ab" + omega + "x", s2 = "ab" + omega + "y";
    EXPECT_EQ(ICUStringNNCmp(0, 6, 6, s1.c_str(), s2.c_str(), 0), 0);
    EXPECT_EQ(ICUStringNNCmp(0, 7, 7, s1.c_str(), s2.c_str(), 0), -1);
    EXPECT_EQ(ICUStringNNCmp(1, 6, -1, s1.c_str(), s2.c_str(), 0), -1);  // the blank after s1's 6 bytes < y
    EXPECT_EQ(ICUStringNNCmp(1, 2, 2, "abc", "abd", 0), 0);
}

}  // namespace
