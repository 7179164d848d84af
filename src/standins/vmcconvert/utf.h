// UTF-8 and UTF-16 for one character at a time: strict decoding (no
// overlong forms, no surrogates, nothing above U+10FFFF) and encoding.
#pragma once

#include <cstdint>

namespace vmcutf {

// Decodes the UTF-8 character at s with n bytes left (n > 0): its length
// with *cp set, or 0 when the bytes there are no character (illegal,
// overlong, a surrogate, or cut by the end).
inline int decode_utf8(const unsigned char* s, int32_t n, uint32_t* cp) {
    unsigned b0 = s[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    if (b0 < 0xC2) return 0;
    if (b0 < 0xE0) {
        if (n < 2 || (s[1] & 0xC0) != 0x80) return 0;
        *cp = (b0 & 0x1F) << 6 | (s[1] & 0x3F);
        return 2;
    }
    if (b0 < 0xF0) {
        if (n < 3) return 0;
        unsigned b1 = s[1], lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        if (b1 < lo || b1 > hi || (s[2] & 0xC0) != 0x80) return 0;
        *cp = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (s[2] & 0x3F);
        return 3;
    }
    if (b0 < 0xF5) {
        if (n < 4) return 0;
        unsigned b1 = s[1], lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (b1 < lo || b1 > hi || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80) return 0;
        *cp = (b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F);
        return 4;
    }
    return 0;
}

inline int utf8_length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes a scalar value as UTF-8; its length.
inline int encode_utf8(uint32_t cp, unsigned char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

inline bool is_high_surrogate(uint32_t u) { return (u & 0xFC00) == 0xD800; }
inline bool is_low_surrogate(uint32_t u) { return (u & 0xFC00) == 0xDC00; }
inline uint32_t combine(uint32_t high, uint32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }
inline uint16_t high_of(uint32_t cp) { return static_cast<uint16_t>(0xD7C0 + (cp >> 10)); }
inline uint16_t low_of(uint32_t cp) { return static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)); }

}  // namespace vmcutf
