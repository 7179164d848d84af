// The iterators over the UTF-16 units and code points of a Vmc text:
// surrogate pairs, padding, copies, input units, limits and bad characters.
#include <gtest/gtest.h>

#include "conv_helpers.h"

namespace {

using vt::Conv;
using vt::Rec;

std::vector<uint32_t> units16(VmcIterVmcToUtf16* st) {
    std::vector<uint32_t> out;
    while (VmcIteratorVmcToUtf16_HasNext(st)) {
        uint16_t current = VmcIteratorVmcToUtf16_GetCurrent(st);
        uint16_t next = VmcIteratorVmcToUtf16_GetNext(st);
        EXPECT_EQ(current, next);
        out.push_back(next);
    }
    EXPECT_EQ(VmcIteratorVmcToUtf16_GetNext(st), 0);
    return out;
}

TEST_F(Conv, Utf16IteratorWithPairsAndPadding) {
    const std::string vmc = vt::to_vmc("a\U0001F600\u00e9");
    VmcIterVmcToUtf16 st;
    Rec rec(-1);
    VmcIteratorVmcToUtf16_Initialize(&st, vmc.c_str(), &rec);
    VmcIterVmcToUtf16 copy = st;
    EXPECT_EQ(units16(&st), (std::vector<uint32_t>{'a', 0xD83D, 0xDE00, 0xE9}));
    VmcIteratorVmcToUtf16_Finalize(&st, &rec);
    EXPECT_EQ(rec.consumed(), 7);  // 6 bytes and the NUL
    EXPECT_EQ(rec.produced(), 4);
    EXPECT_EQ(units16(&copy).size(), 4u) << "a copy iterates by itself";
    VmcIteratorVmcToUtf16_Reset(&st);
    EXPECT_EQ(VmcIteratorVmcToUtf16_GetNext(&st), 'a');

    // Padded with blanks to the capacity, as a padded comparison needs.
    Rec pad(2, -1, 5, 60);
    VmcIteratorVmcToUtf16_Initialize(&st, "ab", &pad);
    EXPECT_EQ(units16(&st), (std::vector<uint32_t>{'a', 'b', ' ', ' ', ' '}));
    // Without padding the capacity only bounds the units.
    Rec bounded(-1, -1, 2, 12);
    VmcIteratorVmcToUtf16_Initialize(&st, vmc.c_str(), &bounded);
    EXPECT_EQ(units16(&st), (std::vector<uint32_t>{'a', 0xD83D}));
    // A character limit and a source length.
    Rec limited(-1, 2);
    VmcIteratorVmcToUtf16_Initialize(&st, vmc.c_str(), &limited);
    EXPECT_EQ(units16(&st).size(), 3u);
    Rec shorter(1);
    VmcIteratorVmcToUtf16_Initialize(&st, vmc.c_str(), &shorter);
    EXPECT_EQ(units16(&st), (std::vector<uint32_t>{'a'}));
}

TEST_F(Conv, InputUnitsAreVmcCharacters) {
    const std::string vmc = vt::to_vmc("\U0001F600b");
    VmcIterVmcToUtf16 st;
    Rec rec(-1);
    VmcIteratorVmcToUtf16_Initialize(&st, vmc.c_str(), &rec);
    EXPECT_EQ(VmcIteratorVmcToUtf16_GetNext(&st), 0xD83D);
    EXPECT_TRUE(VmcIteratorVmcToUtf16_HasNextInputUnit(&st));
    EXPECT_EQ(VmcIteratorVmcToUtf16_GetCurrentInputUnit(&st), static_cast<VmcChar>('b'));
    VmcIteratorVmcToUtf16_SkipCurrentInputUnit(&st);  // drops the pending low surrogate too
    EXPECT_FALSE(VmcIteratorVmcToUtf16_HasNext(&st));
    EXPECT_FALSE(VmcIteratorVmcToUtf16_HasNextInputUnit(&st));

    VmcIterVmcToUtf32 st32;
    VmcIteratorVmcToUtf32_Initialize(&st32, vmc.c_str(), &rec);
    VmcChar first = VmcIteratorVmcToUtf32_GetCurrentInputUnit(&st32);
    EXPECT_EQ(first >> 24, 0x9Bu);
    EXPECT_EQ(VmcIteratorVmcToUtf32_GetNext(&st32), 0x1F600u);
    VmcIteratorVmcToUtf32_SkipCurrent(&st32);
    EXPECT_FALSE(VmcIteratorVmcToUtf32_HasNext(&st32));
    VmcIteratorVmcToUtf32_Reset(&st32);
    EXPECT_EQ(VmcIteratorVmcToUtf32_GetNextInputUnit(&st32), first);
    EXPECT_EQ(VmcIteratorVmcToUtf32_GetCurrent(&st32), static_cast<uint32_t>('b'));
    VmcIteratorVmcToUtf32_Finalize(&st32, &rec);
    EXPECT_EQ(rec.consumed(), 4);
    EXPECT_EQ(rec.produced(), 0);
}

TEST_F(Conv, IteratorOverBadCharacters) {
    // A character that has no code point ends the iteration, or becomes
    // U+FFFD with substitution; a cut one at the NUL is never read past.
    const char text[] = "a\x9B\x41\x41\x41" "b\x9B\x80";
    VmcIterVmcToUtf16 st;
    Rec plain(-1, -1, -1, VMC_OPT_QUIET);
    VmcIteratorVmcToUtf16_Initialize(&st, text, &plain);
    EXPECT_EQ(units16(&st), (std::vector<uint32_t>{'a'}));
    EXPECT_EQ(st.result, VMC_CONV_UNCONVERTIBLE);
    Rec substituted(-1, -1, -1, 12);
    VmcIteratorVmcToUtf16_Initialize(&st, text, &substituted);
    EXPECT_EQ(units16(&st), (std::vector<uint32_t>{'a', 0xFFFD, 'b', 0xFFFD}));
    VmcIteratorVmcToUtf16_Finalize(&st, &substituted);
    EXPECT_EQ(substituted.consumed(), static_cast<int32_t>(sizeof text));
    // The meta-maximum collates above all with option 0x10.
    Rec high(-1, -1, -1, VMC_OPT_METAMAX_HIGH);
    VmcIteratorVmcToUtf16_Initialize(&st, "\x9B\xBF\xFF\xF8", &high);
    EXPECT_EQ(units16(&st), (std::vector<uint32_t>{0xFFFF}));
}

}  // namespace
