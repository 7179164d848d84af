// The converter table and native code pages: finding converters, their
// kinds, single-byte and multibyte conversions with their failures, the
// meta-maximum in native text, and the native helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "conv_helpers.h"

namespace {

using vt::Conv;
using vt::Rec;

// The VmcChar of one character given in UTF-8.
VmcChar vchar(const std::string& utf8) {
    // The argument has to be a single character, because the loop packs its bytes into one value,
    // first byte highest: é is the one byte E9 in Vmc and gives 0xE9, while 日 takes four bytes and
    // fills four byte positions.
    std::string v = vt::to_vmc(utf8);
    VmcChar c = 0;
    for (unsigned char b : v) c = c << 8 | b;
    return c;
}

// The target is the code page selected last, so tests call use() first or rely on converter 0. The
// result receives the number of characters converted, or a negative code.
std::string native_of(const std::string& vmc, int* result, int32_t options = 0) {
    return vt::run(VmcConvertVmcToNative, vmc, result, options);
}

TEST_F(Conv, ConvertersByName) {
    const int count = VmcGetConverterCount();
    EXPECT_EQ(VmcFindConverter("ISO88591"), 0);
    EXPECT_EQ(VmcFindConverter("iso-8859-1"), 0);
    EXPECT_STREQ(VmcGetConverterName(VmcFindConverter("ISO-8859-15")), "ISO885915");
    EXPECT_STREQ(VmcGetConverterName(VmcFindConverter("cp1252")), "CP1252");
    EXPECT_STREQ(VmcGetConverterName(VmcFindConverter("utf-8")), "UTF8");
    // The converter count doubles as the answer for a name that is not found, since it is one past
    // the last valid index. The name and description of an index out of range are empty strings.
    EXPECT_EQ(VmcFindConverter("no such set"), count);
    EXPECT_EQ(VmcFindConverter(nullptr), count);
    EXPECT_STREQ(VmcGetConverterName(count), "");
    EXPECT_STREQ(VmcGetConverterDescription(-1), "");

    // The setter returns the index that was current before the call: 0 here, as the test starts on
    // converter 0, and CP932's own index below, where the call is refused.
    EXPECT_EQ(VmcSetCurrentConverterIndex(VmcFindConverter("CP932")), 0);
    EXPECT_STREQ(VmcGetCurrentConverterName(), "CP932");
    EXPECT_NE(std::string(VmcGetCurrentConverterDescription()), "");
    EXPECT_EQ(VmcSetCurrentConverterIndex(count), VmcFindConverter("CP932")) << "out of range: unchanged";
    EXPECT_STREQ(VmcGetCurrentConverterName(), "CP932");
}

TEST_F(Conv, KindsOfCodePages) {
    struct Row {
        const char* name;
        bool multibyte, high_ascii;
        // The ccsid is 0 for the code pages that are not EBCDIC.
        int ambiguous_width, ccsid;
    } rows[] = {
        {"ISO88591", false, true, 1, 0}, {"CP1251", false, true, 1, 0}, {"CP932", true, false, 2, 0},
        {"UTF8", true, false, 1, 0},     {"CP037", false, false, 1, 37},
    };
    for (const Row& r : rows) {
        use(r.name);
        EXPECT_EQ(VmcIsMultibyte(), r.multibyte) << r.name;
        // This query takes a converter index, while the others in the loop ask about the current
        // converter.
        EXPECT_EQ(VmcIsHighAsciiCompatible(VmcGetCurrentConverterIndex()), r.high_ascii) << r.name;
        EXPECT_EQ(VmcGetWidthOfAmbiguousEastAsianWidth(), r.ambiguous_width) << r.name;
        EXPECT_EQ(VmcGetEbcdicCCSID(), r.ccsid) << r.name;
    }
    EXPECT_FALSE(VmcIsHighAsciiCompatible(-1));
}

TEST_F(Conv, SingleByteCodePage) {
    use("CP1252");
    int r = 0;
    const std::string vmc = vt::to_vmc("caf\u00e9 \u20ac5");
    // The literal is split because a hex escape takes in every hex digit that follows, so the 5
    // would become part of \x80.
    EXPECT_EQ(native_of(vmc, &r), "caf\xE9 \x80" "5");
    // The result counts characters, not bytes: the euro sign takes four bytes in Vmc but counts
    // once.
    EXPECT_EQ(r, 7);
    EXPECT_EQ(vt::to_utf8(vt::run(VmcConvertNativeToVmc, "caf\xE9 \x80" "5", &r)), "caf\u00e9 \u20ac5");

    // ISO 8859-1 has no euro sign: -3 before it, or its substitute and -3.
    use("ISO88591");
    EXPECT_EQ(native_of(vmc, &r), "caf\xE9 ");
    EXPECT_EQ(r, VMC_CONV_UNCONVERTIBLE);
    EXPECT_EQ(native_of(vmc, &r, VMC_OPT_SUBSTITUTE), "caf\xE9 \x1A" "5");
    EXPECT_EQ(r, VMC_CONV_UNCONVERTIBLE);

    // Code pages whose lower half is no ASCII.
    use("CP037");
    EXPECT_EQ(native_of("A1", &r), "\xC1\xF1");
}

TEST_F(Conv, MultibyteCodePage) {
    use("CP932");
    int r = 0;
    const std::string text = "\u65e5\u672c A\uff71";  // 日本, a blank, A, half-width katakana
    const std::string sjis = "\x93\xFA\x96\x7B A\xB1";
    const std::string vmc = vt::to_vmc(text);
    EXPECT_EQ(native_of(vmc, &r), sjis);
    // Five characters come from seven native bytes, as the two kanji take two bytes each.
    EXPECT_EQ(r, 5);
    EXPECT_EQ(vt::to_utf8(vt::run(VmcConvertNativeToVmc, sjis, &r)), text);
    EXPECT_EQ(vt::run(VmcConvertNativeToUtf8, sjis, &r), text);

    // A lead byte cut by the end is illegal; an unassigned pair has no form.
    EXPECT_EQ(vt::run(VmcConvertNativeToVmc, "a\x93", &r), "a");
    EXPECT_EQ(r, VMC_CONV_ERROR);
    EXPECT_EQ(vt::run(VmcConvertNativeToVmc, "a\x85\x40" "b", &r), "a");
    EXPECT_EQ(r, VMC_CONV_UNCONVERTIBLE);
    // The unassigned pair becomes one U+FFFD, not one for each byte, and the b after it is still
    // converted.
    EXPECT_EQ(vt::to_utf8(vt::run(VmcConvertNativeToVmc, "a\x85\x40" "b", &r, VMC_OPT_SUBSTITUTE)), "a\uFFFDb");

    // A short destination keeps a two-byte character whole.
    char out[8];
    // 日 fills two of the three bytes and 本 would need two more, so the conversion stops after 日:
    // four Vmc bytes consumed, two native bytes produced.
    Rec rec(-1, -1, 3);
    EXPECT_EQ(VmcConvertVmcToNative(vmc.c_str(), out, &rec), VMC_CONV_NO_ROOM);
    EXPECT_EQ(rec.consumed(), 4);
    EXPECT_EQ(rec.produced(), 2);

    // UTF-16 to native and back.
    const uint16_t units[] = {0x65E5, 'x', 0};
    Rec r16(-1);
    EXPECT_EQ(VmcConvertUtf16ToNative(units, out, &r16), 2);
    EXPECT_EQ(std::string(out, 3), "\x93\xFA" "x");
    uint16_t back[4];
    // The source length is in native bytes, 2 for 日 and 1 for x, while the result counts two
    // units.
    Rec rn(3);
    EXPECT_EQ(VmcConvertNativeToUtf16(out, back, &rn), 2);
    EXPECT_EQ(back[0], 0x65E5);
    EXPECT_EQ(back[1], 'x');
}

unsigned native_single(void) { return 0xFE; }
unsigned native_double(void) { return 0x889F; }

TEST_F(Conv, MetaMaximumInNativeText) {
    const std::string in = "a\x9B\xBF\xFF\xF8";
    int r = 0;
    EXPECT_EQ(native_of(in, &r), "a");
    EXPECT_EQ(r, VMC_CONV_UNCONVERTIBLE) << "without a handler";
    // Both handlers are installed and the kind of the current converter picks one. Converter 0 is
    // single-byte and writes FE; CP932 is multibyte and writes 0x889F, high byte first.
    VmcSetSingleByteMetaMaxToNativeHandler(native_single);
    VmcSetMetaMaxToNativeHandler(native_double);
    EXPECT_EQ(native_of(in, &r), "a\xFE");  // single-byte converter
    use("CP932");
    EXPECT_EQ(native_of(in, &r), "a\x88\x9F");
    EXPECT_EQ(r, 2);
}

TEST_F(Conv, NativeHelpers) {
    const int cp1252 = VmcFindConverter("CP1252"), cp932 = VmcFindConverter("CP932");
    EXPECT_EQ(VmcFindVmc(0xE9, cp1252), 0xE9);
    EXPECT_EQ(static_cast<VmcChar>(VmcFindVmc(0x80, cp1252)), vchar("\u20ac"));
    // A double-byte code is passed with its lead byte in the high half. The converter index is an
    // argument, so no code page needs to be selected here.
    EXPECT_EQ(static_cast<VmcChar>(VmcFindVmc(0x93FA, cp932)), vchar("\u65e5"));
    EXPECT_EQ(VmcFindVmc(0x85, cp932), 0) << "a lead byte alone";
    EXPECT_EQ(VmcFindVmc(0x41, VmcGetConverterCount()), 0);

    use("CP932");
    char text[] = "a\x85\x40" "b\x93";
    // The text is changed in place and keeps its length: the unassigned pair turns into two blanks
    // and the cut lead byte into one. The result 2 counts the bad characters, not the three bytes
    // overwritten.
    EXPECT_EQ(VmcCleanNative(text, -1), 2);
    EXPECT_STREQ(text, "a  b ");

    // The maximally collating single-byte point: found, then set.
    use("ISO88591");
    EXPECT_EQ(VmcGetMaximallyCollatingSingleByteVmcPoint(), 0xFF);
    VmcSetMaximallyCollatingSingleByteVmcPoint(0xDF);
    EXPECT_EQ(VmcGetMaximallyCollatingSingleByteVmcPoint(), 0xDF);
    use("ISO88595");  // Cyrillic: the highest byte with a single-byte point is 0xFD, §
    // The bytes 0xFE and 0xFF are Cyrillic letters above U+00FF, which take four bytes in Vmc, so
    // the search passes over them. The 0xDF set for ISO88591 does not show up here.
    EXPECT_EQ(VmcGetMaximallyCollatingSingleByteVmcPoint(), 0xA7);
    use("ISO88591");
    // Puts back the value found at the start, so that 0xDF does not remain the setting.
    VmcSetMaximallyCollatingSingleByteVmcPoint(0xFF);

    EXPECT_EQ(VmcWcLegacyWidth('a'), 1);
    EXPECT_EQ(VmcWcLegacyWidth(vchar("\u65e5")), 2);
    EXPECT_EQ(VmcWcLegacyWidth(vchar("\u0301")), 0);
    EXPECT_EQ(VmcWcLegacyWidth(vchar("\u00a7")), 1);
    use("CP932");
    EXPECT_EQ(VmcWcLegacyWidth(vchar("\u00a7")), 2) << "ambiguous in an East Asian code page";
    // A control character and a value without a code point both have the width -1, which keeps
    // them apart from the combining accent's 0.
    EXPECT_EQ(VmcWcLegacyWidth(0x0A), -1);
    EXPECT_EQ(VmcWcLegacyWidth(0x9B414141u), -1);
}

}  // namespace
