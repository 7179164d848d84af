// The multibyte form: every scalar value has one form, in code-point order,
// with bytes kept out of the ranges the system gives other meanings; texts
// round-trip through Vmc byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "conv_helpers.h"

namespace {

using vt::Conv;
using vt::utf8;

// Takes ints because values above 0x7F do not fit a signed char in a braced list. It also avoids
// hex escapes in a literal, which would swallow following characters that are hex digits.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// A byte that may stand after 0x9B: digits, letters, 0x80..0x8A, 0x9C..0xFF.
bool allowed_after_escape(unsigned char b) {
    // The set has 173 bytes: 62 digits and letters, 11 from 0x80 to 0x8A and 100 from 0x9C up. The
    // last two groups make 111 high bytes.
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= 0x80 && b <= 0x8A) ||
           b >= 0x9C;
}

// Forms are numbered upwards from 0x9B, then 0x100. With a second byte of 0x80 to 0x8A the last
// two are high bytes, giving 11 * 111 * 111 = 135531 forms, the last for 0x21A69. From 0x9C on
// they may be any of the 173 allowed. For 0xD7FF the number is 55040 = 4 * 12321 + 51 * 111 + 95,
// hence 84 C4 F0.
TEST_F(Conv, EdgesOfTheForm) {
    struct Row {
        uint32_t cp;
        std::string vmc;
    } rows[] = {
        {0x01, "\x01"},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\x80"},
        {0x9A, "\x9A"},
        {0x9B, bytes({0x9B, 0x80, 0x80, 0x80})},  // the escape byte's own code point
        {0x9C, "\x9C"},
        {0xFF, "\xFF"},
        {0x100, bytes({0x9B, 0x80, 0x80, 0x81})},
        {0xD7FF, bytes({0x9B, 0x84, 0xC4, 0xF0})},
        {0xE000, bytes({0x9B, 0x84, 0xC4, 0xF1})},  // surrogates take no values
        {0xFFFF, bytes({0x9B, 0x85, 0x9F, 0xDA})},
        {0x10000, bytes({0x9B, 0x85, 0x9F, 0xDB})},
        {0x21A69, bytes({0x9B, 0x8A, 0xFF, 0xFF})},  // the last form of high bytes only
        {0x21A6A, bytes({0x9B, 0x9C, 0x30, 0x30})},
        {0x24C6B, bytes({0x9B, 0x9C, 0x9C, 0xFF})},
        {0x24C6C, bytes({0x9B, 0x9C, 0x9E, 0x30})},  // 9B 9C 9D xx skipped
        {0x10FFFF, bytes({0x9B, 0xBC, 0xBF, 0x63})},
    };
    for (const Row& r : rows) {
        int result = 0;
        std::string vmc = vt::to_vmc(utf8({r.cp}), &result);
        EXPECT_EQ(result, 1) << std::hex << r.cp;
        EXPECT_EQ(vmc, r.vmc) << std::hex << r.cp;
        EXPECT_EQ(vt::to_utf8(r.vmc, &result), utf8({r.cp})) << std::hex << r.cp;
        EXPECT_EQ(result, 1);
    }
}

TEST_F(Conv, EveryScalarValueInOrder) {
    std::vector<uint32_t> all;
    // Starts at 1, leaving out NUL, and skips the 2048 surrogates, which makes 1112063 values. The
    // conversion's result must equal this count, as it counts characters and not bytes.
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF) all.push_back(cp);
    std::string text = utf8(all);
    int result = 0;
    std::string vmc = vt::to_vmc(text, &result);
    ASSERT_EQ(result, static_cast<int>(all.size()));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(vmc.data());
    const unsigned char* end = p + vmc.size();
    uint32_t previous = 0;
    for (uint32_t cp : all) {
        ASSERT_LT(p, end);
        // Single bytes stand for themselves and skip the order check, so previous compares
        // four-byte forms with each other. 0x9B is excepted because it introduces those forms.
        if (cp < 0x100 && cp != 0x9B) {
            ASSERT_EQ(*p, cp);
            ++p;
            continue;
        }
        ASSERT_LE(p + 4, end);
        ASSERT_EQ(p[0], 0x9B) << std::hex << cp;
        for (int k = 1; k < 4; ++k) ASSERT_TRUE(allowed_after_escape(p[k])) << std::hex << cp << " byte " << k;
        // The first byte becomes the most significant, so comparing these numbers is the same as
        // comparing the forms byte by byte as unsigned values.
        uint32_t c = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        ASSERT_GT(c, previous) << std::hex << cp;
        // The greatest form, that of 0x10FFFF, is 0x9BBCBF63 and stays below this bound.
        ASSERT_LT(c, 0x9BBFFFF8u);
        ASSERT_NE(c >> 8, 0x9B9C9Du) << "collates as a blank";
        ASSERT_TRUE(p[1] >= 0x80 && p[1] < 0xC0) << std::hex << cp;
        if (cp <= 0x1FFFF) {
            ASSERT_TRUE(p[2] >= 0x80 && p[3] >= 0x80) << std::hex << cp;
        }
        previous = c;
        p += 4;
    }
    EXPECT_EQ(p, end);
    EXPECT_EQ(vt::to_utf8(vmc, &result), text);
    EXPECT_EQ(result, static_cast<int>(all.size()));
}

TEST_F(Conv, MultilingualTextRoundTripsByteForByte) {
    // Includes U+009B, which needs the escape, and combining marks, which must come back
    // uncomposed; the fixture switches normalisation off for that.
    const std::string text =
        "Grüße, naïve façade — Καλημέρα κόσμε — 日本語のテキスト, 中文, 한국어 — "
        "emoji 😀🎉👩‍👩‍👧 — combining e\u0301 a\u0308\u0323 — \u009b\u00a0\u00ff\u0100 \U0010FFFF end";
    int result = 0;
    std::string vmc = vt::to_vmc(text, &result);
    EXPECT_GT(result, 0);
    EXPECT_EQ(vt::to_utf8(vmc), text);
    // Latin-1 letters take one byte, everything above four.
    EXPECT_EQ(vt::to_vmc("ü"), "\xFC");
    EXPECT_EQ(vt::to_vmc("日").size(), 4u);

    // The same text through UTF-16 and UTF-16 bytes.
    std::vector<uint16_t> units(text.size() + 1);
    vt::Rec r16(-1);
    int n = VmcConvertVmcToUtf16(vmc.c_str(), units.data(), &r16);
    EXPECT_EQ(n, result);
    std::string back(vmc.size() + 8, '\0');
    vt::Rec rb(r16.produced());
    EXPECT_EQ(VmcConvertUtf16ToVmc(units.data(), back.data(), &rb), result);
    EXPECT_EQ(back.substr(0, static_cast<size_t>(rb.produced())), vmc);

    std::string le(2 * text.size() + 2, '\0');
    vt::Rec rl(-1);
    EXPECT_EQ(VmcConvertVmcToUtf16Bytes(vmc.c_str(), le.data(), &rl), result);
    // The byte variant also counts its output in 16-bit units, so the comparison below doubles the
    // number to get bytes, and the way back takes it as the source length unchanged.
    EXPECT_EQ(rl.produced(), r16.produced());
    EXPECT_EQ(memcmp(le.data(), units.data(), 2 * static_cast<size_t>(rl.produced())), 0);  // little-endian host
    vt::Rec rbl(rl.produced());
    EXPECT_EQ(VmcConvertUtf16BytesToVmc(le.data(), back.data(), &rbl), result);
    EXPECT_EQ(back.substr(0, static_cast<size_t>(rbl.produced())), vmc);

    // And UTF-8 to UTF-16 and back without Vmc.
    vt::Rec ru(static_cast<int32_t>(text.size()));
    std::vector<uint16_t> direct(text.size() + 1);
    // The result is the number of characters again, the same on each route, even where a character
    // takes two units.
    EXPECT_EQ(VmcConvertUtf8ToUtf16(text.data(), direct.data(), &ru), result);
    EXPECT_EQ(memcmp(direct.data(), units.data(), 2 * static_cast<size_t>(ru.produced())), 0);
    std::string u8(text.size() + 8, '\0');
    vt::Rec rv(ru.produced());
    EXPECT_EQ(VmcConvertUtf16ToUtf8(direct.data(), u8.data(), &rv), result);
    EXPECT_EQ(u8.substr(0, static_cast<size_t>(rv.produced())), text);
}

}  // namespace
