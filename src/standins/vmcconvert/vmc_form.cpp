// The digit tables of the multibyte form, built at compile time.
#include "standins/vmcconvert/vmc_form.h"

#include <bit>

namespace vmcform {

namespace {

constexpr bool in_h(int b) { return (b >= 0x80 && b <= 0x8A) || (b >= 0x9C && b <= 0xFF); }
// Ten digits, 52 letters and the 111 bytes of H make the 173 of T_SIZE.
constexpr bool in_t(int b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || in_h(b);
}
constexpr bool in_b1(int b) { return in_h(b) && b <= 0xBF; }

// Fills each digit list and its reverse index together. Bytes are visited in ascending order, so a
// higher digit is a higher byte, and forms compared byte by byte follow the order of their
// ordinals.
constexpr Tables build() {
    Tables t{};
    int nb1 = 0, nh = 0, nt = 0;
    for (int b = 0; b < 256; ++b) {
        t.b1_index[b] = t.h_index[b] = t.t_index[b] = -1;
        if (in_b1(b)) t.b1_index[b] = static_cast<int16_t>(nb1), t.b1[nb1++] = static_cast<uint8_t>(b);
        if (in_h(b)) t.h_index[b] = static_cast<int16_t>(nh), t.h[nh++] = static_cast<uint8_t>(b);
        if (in_t(b)) t.t_index[b] = static_cast<int16_t>(nt), t.t[nt++] = static_cast<uint8_t>(b);
    }
    // Splits a remainder into two base-111 digits ahead of time: r = 112 is digits 1 and 1, stored
    // as 0x8181.
    for (uint32_t r = 0; r < H_SPAN; ++r) t.h_pair[r] = static_cast<uint16_t>(t.h[r / H_SIZE] << 8 | t.h[r % H_SIZE]);
    for (uint32_t r = 0; r < T_SPAN; ++r) t.t_pair[r] = static_cast<uint16_t>(t.t[r / T_SIZE] << 8 | t.t[r % T_SIZE]);
    return t;
}

constexpr Tables built = build();

// Each form as its bytes in memory order.
constexpr BmpForms build_bmp() {
    // Zeroed first, so the code points skipped below keep 0 as the mark for no form.
    BmpForms b{};
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
        if (is_single(cp) || cp == 0 || (cp >= 0xD800 && cp < 0xE000)) continue;
        uint32_t f = form_of(built, cp);
        unsigned char bytes[4] = {static_cast<unsigned char>(f >> 24), static_cast<unsigned char>(f >> 16),
                                  static_cast<unsigned char>(f >> 8), static_cast<unsigned char>(f)};
        // Packed with the first byte lowest, so that encode can copy the word as it stands: U+0100
        // has the form 0x9B808081 and is stored as 0x8180809B.
        b.form[cp] = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    }
    return b;
}

constexpr BmpForms bmp = build_bmp();

constexpr BmpUtf8 build_bmp_utf8() {
    BmpUtf8 u{};
    for (uint32_t n = 0; n < BMP_ORDINALS; ++n) {
        uint32_t cp = code_point_of(n);
        // No one-byte case is needed, since the lowest code point with an ordinal is U+009B.
        // U+0100 gives C4 80 with count 2, stored as 0x020080C4.
        if (cp < 0x800)
            u.bytes[n] = (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24;
        else
            u.bytes[n] = (0xE0 | cp >> 12) | (0x80 | ((cp >> 6) & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16 | 3u << 24;
    }
    return u;
}

constexpr BmpUtf8 bmp8 = build_bmp_utf8();
static_assert(code_point_of(BMP_ORDINALS - 1) == 0xFFFF);
static_assert(std::endian::native == std::endian::little, "the forms are kept in memory order of a little-endian host");

// If the ranges and the declared sizes disagreed, the last entry would not be the highest byte of
// its set.
static_assert(built.b1[B1_COUNT - 1] == 0xBF && built.h[H_SIZE - 1] == 0xFF && built.t[T_SIZE - 1] == 0xFF);
// The index counts 62 digits and letters, 11 bytes from 0x80 to 0x8A, then 0x9C. SKIPPED_ROW is
// built on this 74, so a change to T must update both.
static_assert(built.t_index[0x9D] == 74, "the skipped row is 9B 9C 9D");
static_assert(built.b1[H_BLOCKS] == 0x9C);
// The last code point stays well below the meta-maximum's b1 of 0xBF.
static_assert(H_VALUES + (ORDINALS - H_VALUES) + T_SIZE < H_VALUES + (B1_COUNT - H_BLOCKS - 1) * T_SPAN);

}  // namespace

// The constexpr originals serve the checks above; these copies are what the header's extern
// declarations name. Their initialisers are constants, so they are ready before any start-up code
// runs.
const Tables tables = built;
const BmpForms bmp_forms = bmp;
const BmpUtf8 bmp_utf8 = bmp8;

}  // namespace vmcform
