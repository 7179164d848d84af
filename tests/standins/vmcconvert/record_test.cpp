// The conversion record: limits, counts written back, the terminator, the
// results -1, -2 and -3, substitution, the error handler, the meta-maximum
// and normalisation into Vmc.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "conv_helpers.h"

namespace {

using vt::Conv;
using vt::Rec;
using vt::utf8;

// What the error handler received.
std::vector<std::string> reports;

void record_report(const char* name, const char* format, va_list args) {
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    reports.push_back(std::string(name) + ": " + text);
}

TEST_F(Conv, ShortDestinationEndsWithTheLastWholeCharacter) {
    const std::string in = "a\u00e9\u65e5b";  // a, é (2 bytes, Vmc 1), 日 (3 bytes, Vmc 4), b
    struct Row {
        int32_t capacity;
        int result;
        int32_t consumed, produced;
    } rows[] = {
        {0, -2, 0, 0}, {1, -2, 1, 1}, {2, -2, 3, 2}, {5, -2, 3, 2}, {6, -2, 6, 6}, {7, 4, 7, 7}, {8, 4, 7, 7},
    };
    for (const Row& w : rows) {
        char out[16];
        memset(out, 'Z', sizeof out);
        Rec rec(static_cast<int32_t>(in.size()), -1, w.capacity);
        int r = VmcConvertUtf8ToVmc(in.data(), out, &rec);
        EXPECT_EQ(r, w.result) << w.capacity;
        EXPECT_EQ(rec.consumed(), w.consumed) << w.capacity;
        EXPECT_EQ(rec.produced(), w.produced) << w.capacity;
        EXPECT_EQ(rec.unread(), static_cast<int32_t>(in.size()) - w.consumed);
        EXPECT_EQ(out[w.produced], w.produced < w.capacity ? '\0' : 'Z') << "terminator only with room";
    }
    // Back from Vmc: é becomes two bytes and does not fit in one.
    std::string vmc = vt::to_vmc(in);
    char out[16];
    Rec rec(-1, -1, 2);
    EXPECT_EQ(VmcConvertVmcToUtf8(vmc.c_str(), out, &rec), -2);
    EXPECT_EQ(rec.consumed(), 1);
    EXPECT_EQ(rec.produced(), 1);
}

// Every capacity and character limit over a longer mixed text: the output
// ends with the last whole character that fits, in both directions.
TEST_F(Conv, EveryCapacityAndLimit) {
    std::vector<uint32_t> cps;
    const uint32_t kinds[] = {'a', 'Z', ' ', 0xE9, 0x9B, 0x3A9, 0x65E5, 0x1F600, 0x10FFFF, 0xFF};
    for (int k = 0; k < 60; ++k) cps.push_back(kinds[(k * 7 + k / 3) % 10]);
    for (int k = 0; k < 20; ++k) cps.push_back('a' + k);  // a run of ASCII
    const std::string text = utf8(cps);
    std::vector<int32_t> in_at{0}, out_at{0};  // offsets after each character
    for (uint32_t cp : cps) {
        in_at.push_back(in_at.back() + static_cast<int32_t>(utf8({cp}).size()));
        out_at.push_back(out_at.back() + (cp < 0x100 && cp != 0x9B ? 1 : 4));
    }
    const std::string vmc = vt::to_vmc(text);
    ASSERT_EQ(static_cast<int32_t>(vmc.size()), out_at.back());
    std::string out(vmc.size() + text.size() + 8, '\0');
    for (int32_t cap = 0; cap <= out_at.back(); ++cap) {
        size_t whole = 0;
        while (whole + 1 < out_at.size() && out_at[whole + 1] <= cap) ++whole;
        Rec rec(static_cast<int32_t>(text.size()), -1, cap);
        int r = VmcConvertUtf8ToVmc(text.data(), out.data(), &rec);
        EXPECT_EQ(r, whole == cps.size() ? static_cast<int>(whole) : VMC_CONV_NO_ROOM) << cap;
        EXPECT_EQ(rec.consumed(), in_at[whole]) << cap;
        ASSERT_EQ(rec.produced(), out_at[whole]) << cap;
        EXPECT_EQ(out.substr(0, static_cast<size_t>(rec.produced())), vmc.substr(0, static_cast<size_t>(out_at[whole])));
    }
    for (int32_t cap = 0; cap <= in_at.back(); ++cap) {
        size_t whole = 0;
        while (whole + 1 < in_at.size() && in_at[whole + 1] <= cap) ++whole;
        Rec rec(static_cast<int32_t>(vmc.size()), -1, cap);
        int r = VmcConvertVmcToUtf8(vmc.data(), out.data(), &rec);
        EXPECT_EQ(r, whole == cps.size() ? static_cast<int>(whole) : VMC_CONV_NO_ROOM) << cap;
        EXPECT_EQ(rec.consumed(), out_at[whole]) << cap;
        ASSERT_EQ(rec.produced(), in_at[whole]) << cap;
    }
    for (int32_t limit = 0; limit <= static_cast<int32_t>(cps.size()); ++limit) {
        Rec to(static_cast<int32_t>(text.size()), limit), back(static_cast<int32_t>(vmc.size()), limit);
        EXPECT_EQ(VmcConvertUtf8ToVmc(text.data(), out.data(), &to), limit);
        EXPECT_EQ(to.consumed(), in_at[static_cast<size_t>(limit)]);
        EXPECT_EQ(VmcConvertVmcToUtf8(vmc.data(), out.data(), &back), limit);
        EXPECT_EQ(back.produced(), in_at[static_cast<size_t>(limit)]);
    }
}

TEST_F(Conv, CharacterLimitAndTheNul) {
    char out[32];
    Rec limited(-1, 2);
    EXPECT_EQ(VmcConvertUtf8ToVmc("\u00e9\u00e9\u00e9", out, &limited), 2);
    EXPECT_EQ(limited.consumed(), 4);
    EXPECT_EQ(limited.produced(), 2);

    // A NUL inside the length ends the text and counts as consumed; the
    // bytes after it are not text.
    Rec inside(6);
    EXPECT_EQ(VmcConvertUtf8ToVmc("ab\0cde", out, &inside), 2);
    EXPECT_EQ(inside.consumed(), 3);
    EXPECT_EQ(inside.unread(), 0);
    EXPECT_EQ(inside.produced(), 2);
    Rec whole(-1);
    EXPECT_EQ(VmcConvertUtf8ToVmc("ab", out, &whole), 2);
    EXPECT_EQ(whole.consumed(), 3);

    // An empty record converts nothing.
    int32_t empty[VMC_REC_SIZE] = {};
    const uint16_t nothing[1] = {0};
    EXPECT_EQ(VmcConvertUtf16ToVmc(nothing, out, empty), 0);
    EXPECT_EQ(empty[VMC_REC_CONSUMED], 0);
}

TEST_F(Conv, DecodersStopAtTheTerminator) {
    // The text ends at the buffer's last byte; the length claims more. A
    // read past the NUL shows under AddressSanitizer.
    const char vmc_cut[] = "a\x9B\x80";  // a multibyte character cut by the NUL
    std::unique_ptr<char[]> s(new char[sizeof vmc_cut]);
    memcpy(s.get(), vmc_cut, sizeof vmc_cut);
    char out[16];
    Rec rec(100);
    EXPECT_EQ(VmcConvertVmcToUtf8(s.get(), out, &rec), -1);
    EXPECT_EQ(rec.consumed(), 1);
    EXPECT_EQ(rec.produced(), 1);

    const char utf8_cut[] = "a\xE6\x97";
    memcpy(s.get(), utf8_cut, sizeof utf8_cut);
    Rec rec8(100);
    EXPECT_EQ(VmcConvertUtf8ToVmc(s.get(), out, &rec8), -1);
    EXPECT_EQ(rec8.consumed(), 1);

    std::unique_ptr<uint16_t[]> u(new uint16_t[2]{0xD83D, 0});  // a high surrogate cut
    Rec rec16(100);
    EXPECT_EQ(VmcConvertUtf16ToVmc(u.get(), out, &rec16), -1);
    EXPECT_EQ(rec16.consumed(), 0);
}

TEST_F(Conv, InvalidUtf8IsAnError) {
    VmcSetConversionErrorHandler(record_report);
    const char* rows[] = {
        "x\x80y",              // a lone continuation byte
        "x\xC0\x80y",          // overlong NUL
        "x\xE0\x80\x80y",      // overlong
        "x\xED\xA0\x80y",      // the surrogate U+D800
        "x\xF4\x90\x80\x80y",  // above U+10FFFF
        "x\xF5\x80\x80\x80y",
        "x\xE6\x97y",          // cut by the next character
        "x\xFFy",
    };
    for (const char* in : rows) {
        reports.clear();
        int r = 0;
        std::string out = vt::run(VmcConvertUtf8ToVmc, in, &r);
        EXPECT_EQ(r, VMC_CONV_ERROR) << in;
        EXPECT_EQ(out, "x") << in;
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], "VmcConvertUtf8ToVmc: Illegal input sequence at source position 1\n");
    }
    // A lone surrogate in UTF-16 too; quietly with option 8.
    reports.clear();
    const uint16_t lone[] = {'x', 0xDC00, 'y', 0};
    char out[16];
    Rec quiet(-1, -1, -1, VMC_OPT_QUIET);
    EXPECT_EQ(VmcConvertUtf16ToUtf8(lone, out, &quiet), VMC_CONV_ERROR);
    EXPECT_EQ(quiet.consumed(), 1);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Conv, VmcWithoutACodePoint) {
    VmcSetConversionErrorHandler(record_report);
    const std::string bad[] = {
        "x\x9B\x41\x42\x43y",  // ASCII after the escape
        "x\x9B\x9C\x9D\x80y",  // the blank family
        "x\x9B\xBF\xFF\xF7y",  // above the last code point
        "x\x9B\x80\x9B\x80y",  // 0x9B after the escape
    };
    for (const std::string& in : bad) {
        reports.clear();
        int r = 0;
        EXPECT_EQ(vt::to_utf8(in, &r), "x");
        EXPECT_EQ(r, VMC_CONV_UNCONVERTIBLE);
        ASSERT_EQ(reports.size(), 1u);
        // Substituted, the rest is converted and the result still tells.
        std::string out = vt::run(VmcConvertVmcToUtf8, in, &r, VMC_OPT_SUBSTITUTE);
        EXPECT_EQ(out, "x\uFFFDy");
        EXPECT_EQ(r, VMC_CONV_UNCONVERTIBLE);
        EXPECT_EQ(reports.size(), 2u) << "one report per call";
    }
    // Option 64 substitutes and answers the length produced.
    int r = 0;
    std::string out = vt::run(VmcConvertVmcToUtf8, "\xE9t\xE9", &r, VMC_OPT_TEXT);
    EXPECT_EQ(out, "\u00e9t\u00e9");
    EXPECT_EQ(r, 5);
}

// A handler that converts again while it reports, as one that logs does.
void reentrant_report(const char* name, const char* format, va_list args) {
    record_report(name, format, args);
    char out[16];
    Rec rec(-1);
    VmcConvertVmcToUtf8("\x9B\x41\x41\x41", out, &rec);
}

TEST_F(Conv, ReportsDoNotRecurse) {
    reports.clear();
    VmcSetConversionErrorHandler(reentrant_report);
    int r = 0;
    vt::to_utf8("\x9B\x41\x41\x41", &r);
    EXPECT_EQ(r, VMC_CONV_UNCONVERTIBLE);
    EXPECT_EQ(reports.size(), 1u);
}

unsigned vmc_max(void) { return 0x00FF; }  // ÿ
unsigned vmc_max_none(void) { return 0x9BBFFFF8; }

TEST_F(Conv, MetaMaximumLeavesAsItsReplacement) {
    const std::string in = "a\x9B\xBF\xFF\xF8";
    EXPECT_EQ(vt::to_utf8(in), "a\uFFFF");  // no handler: the highest code point of the BMP
    VmcSetSingleByteMetaMaxToVmcHandler(vmc_max);  // converter 0 is single-byte
    EXPECT_EQ(vt::to_utf8(in), "a\u00ff");
    int r = 0;
    EXPECT_EQ(vt::run(VmcConvertVmcToUtf8, in, &r, VMC_OPT_METAMAX_HIGH), "a\uFFFF");
    VmcSetSingleByteMetaMaxToVmcHandler(vmc_max_none);  // names no code point
    EXPECT_EQ(vt::to_utf8(in), "a\uFFFF");
    EXPECT_EQ(VmcGetSingleByteMetaMaxToVmcHandler(), vmc_max_none);
}

int utft_calls = 0;
int utft_on(void) {
    ++utft_calls;
    return 1;
}

TEST_F(Conv, IntoVmcInUtftModeWithNormalisation) {
    const std::string decomposed = "e\u0301 A\u030a \u212b x\u0323\u0307";
    // Classic: unchanged, but the handler is asked by every conversion into Vmc.
    EXPECT_EQ(vt::to_utf8(vt::to_vmc(decomposed)), decomposed);
    utft_calls = 0;
    VmcSetUtftModeHandler(utft_on);
    char out[8];
    int32_t empty[VMC_REC_SIZE] = {};
    const uint16_t nothing[1] = {0};
    VmcConvertUtf16ToVmc(nothing, out, empty);
    EXPECT_EQ(utft_calls, 1);
    EXPECT_EQ(vt::to_utf8(vt::to_vmc(decomposed)), decomposed) << "normalisation is off";

    VmcSetNormalizationIsEnabled(true);
    EXPECT_TRUE(VmcGetNormalizationIsEnabled());
    int r = 0;
    std::string vmc = vt::to_vmc(decomposed, &r);
    EXPECT_EQ(vt::to_utf8(vmc), "\u00e9 \u00c5 \u00c5 \u1e8b\u0323");
    EXPECT_EQ(r, 8);
    EXPECT_EQ(vmc.substr(0, 2), "\xE9 ");
    // A short destination ends before the segment that does not fit.
    Rec rec(static_cast<int32_t>(decomposed.size()), -1, 2);
    EXPECT_EQ(VmcConvertUtf8ToVmc(decomposed.data(), out, &rec), -2);
    EXPECT_EQ(rec.consumed(), 4);  // "e\u0301 " read, "A\u030a" not
    EXPECT_EQ(rec.produced(), 2);
}

}  // namespace
