// The multibyte form of a code point and back (the bijection described in
// vmcconvert.h). A code point of U+0100 and above, or U+009B, has an
// ordinal n (its place among those code points, surrogates left out); the
// n-th usable three-byte value b1 b2 b3 is its form.
#pragma once

#include <cstdint>
#include <cstring>

namespace vmcform {

constexpr uint32_t ESCAPE = 0x9B;
constexpr uint32_t METAMAX = 0x9BBFFFF8;
constexpr uint32_t SUBSTITUTE = 0xFFFD;  // the code point that stands for a bad character

constexpr int B1_COUNT = 47;             // 0x80..0x8A, 0x9C..0xBF
constexpr int H_BLOCKS = 11;             // b1 = 0x80..0x8A: b2, b3 from H
constexpr int H_SIZE = 111;              // H = 0x80..0x8A, 0x9C..0xFF
constexpr int T_SIZE = 173;              // T = digits, letters, H
constexpr uint32_t H_SPAN = H_SIZE * H_SIZE;  // values under one b1 of H
constexpr uint32_t T_SPAN = T_SIZE * T_SIZE;
constexpr uint32_t H_VALUES = H_BLOCKS * H_SPAN;  // ordinals of the H blocks
// Under the first T block (b1 = 0x9C) the row b2 = 0x9D (T index 74) is
// skipped: 0x9B9C9Dxx collates as a blank.
constexpr uint32_t SKIPPED_ROW = 74 * T_SIZE;
constexpr uint32_t ORDINALS = 1 + (0xD800 - 0x100) + (0x110000 - 0xE000);

struct Tables {
    uint8_t b1[B1_COUNT];
    uint8_t h[H_SIZE];
    uint8_t t[T_SIZE];
    int16_t b1_index[256];  // -1: not a b1
    int16_t h_index[256];   // -1: not in H
    int16_t t_index[256];   // -1: not in T
    uint16_t h_pair[H_SPAN];  // b2 << 8 | b3 of a remainder under an H block
    uint16_t t_pair[T_SPAN];
};
extern const Tables tables;

// The four bytes of the form of each code point below U+10000, in memory
// order (0 for the single bytes and the surrogates).
struct BmpForms {
    uint32_t form[0x10000];
};
extern const BmpForms bmp_forms;

// The UTF-8 bytes of each multibyte character of the BMP by ordinal, in
// memory order, with their count in the fourth byte (they take 2 or 3).
constexpr uint32_t BMP_ORDINALS = 0xFFFF - 0x8FF + 1;
struct BmpUtf8 {
    uint32_t bytes[BMP_ORDINALS];
};
extern const BmpUtf8 bmp_utf8;

constexpr uint32_t ordinal_of(uint32_t cp) {
    return cp == ESCAPE ? 0 : cp < 0xD800 ? cp - 0xFF : cp - 0x8FF;
}

constexpr uint32_t code_point_of(uint32_t n) { return n == 0 ? ESCAPE : n <= 0xD700 ? n + 0xFF : n + 0x8FF; }

// Whether a code point is a scalar value (no surrogate, at most U+10FFFF).
inline bool is_scalar(uint32_t cp) { return cp < 0xD800 || (cp >= 0xE000 && cp <= 0x10FFFF); }

// Whether a code point (not 0) is written as one byte.
constexpr bool is_single(uint32_t cp) { return cp < 0x100 && cp != ESCAPE; }

// The form of a scalar value that is not single, 0x9B b1 b2 b3, as the
// number 0x9Bb1b2b3 (t: the digit tables).
constexpr uint32_t form_of(const Tables& t, uint32_t cp) {
    uint32_t n = ordinal_of(cp);
    unsigned b1;
    uint16_t pair;
    if (n < H_VALUES) {
        uint32_t block = n / H_SPAN;
        b1 = t.b1[block];
        pair = t.h_pair[n - block * H_SPAN];
    } else {
        uint32_t r = n - H_VALUES;
        if (r >= SKIPPED_ROW) r += T_SIZE;
        uint32_t block = r / T_SPAN;
        b1 = t.b1[H_BLOCKS + block];
        pair = t.t_pair[r - block * T_SPAN];
    }
    return ESCAPE << 24 | b1 << 16 | pair;
}

// Writes the four bytes of a scalar value that is not single.
inline void encode(uint32_t cp, unsigned char* out) {
    if (cp < 0x10000) {
        memcpy(out, &bmp_forms.form[cp], 4);
        return;
    }
    uint32_t f = form_of(tables, cp);
    out[0] = ESCAPE;
    out[1] = static_cast<unsigned char>(f >> 16);
    out[2] = static_cast<unsigned char>(f >> 8);
    out[3] = static_cast<unsigned char>(f);
}

// The ordinal of the three bytes after 0x9B, or -1 when they are the form
// of none (the meta-maximum included).
inline int32_t decode_ordinal(unsigned b1, unsigned b2, unsigned b3) {
    int block = tables.b1_index[b1];
    if (block < 0) return -1;
    if (block < H_BLOCKS) {
        int x = tables.h_index[b2], y = tables.h_index[b3];
        if ((x | y) < 0) return -1;
        return static_cast<int32_t>(block * H_SPAN + x * H_SIZE + y);
    }
    int x = tables.t_index[b2], y = tables.t_index[b3];
    if ((x | y) < 0) return -1;
    uint32_t t = (block - H_BLOCKS) * T_SPAN + x * T_SIZE + y;
    if (t >= SKIPPED_ROW) {
        if (t < SKIPPED_ROW + T_SIZE) return -1;
        t -= T_SIZE;
    }
    uint32_t n = H_VALUES + t;
    return n < ORDINALS ? static_cast<int32_t>(n) : -1;
}

// The code point of the three bytes after 0x9B, or -1.
inline int32_t decode(unsigned b1, unsigned b2, unsigned b3) {
    int32_t n = decode_ordinal(b1, b2, b3);
    return n < 0 ? -1 : static_cast<int32_t>(code_point_of(static_cast<uint32_t>(n)));
}

// The code point of a VmcChar, or -1 when it is none (0, 0x9B, the
// meta-maximum and values that are no form).
inline int32_t code_point_of_char(uint32_t c) {
    if (c < 0x100) return c && c != ESCAPE ? static_cast<int32_t>(c) : -1;
    if (c >> 24 != ESCAPE) return -1;
    return decode((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// The VmcChar of a scalar value other than 0.
inline uint32_t char_of(uint32_t cp) { return is_single(cp) ? cp : form_of(tables, cp); }

}  // namespace vmcform
