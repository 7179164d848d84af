// Short byte strings of rows: a copy and a bounded length that stay inline
// for the few bytes of a column value, where a call to the C library costs
// more than the work.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// n bytes from from to to; the two may overlap.
inline void al_move_bytes(void* to, const void* from, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (n > 16) {
        memmove(d, s, n);
    } else if (n >= 8) {
        uint64_t x, u;  // both words are read before either is written
        memcpy(&x, s, 8), memcpy(&u, s + n - 8, 8);
        memcpy(d, &x, 8), memcpy(d + n - 8, &u, 8);
    } else if (n >= 4) {
        uint32_t x, u;
        memcpy(&x, s, 4), memcpy(&u, s + n - 4, 4);
        memcpy(d, &x, 4), memcpy(d + n - 4, &u, 4);
    } else if (n > 0) {
        const unsigned char a = s[0], b = s[n / 2], c = s[n - 1];
        d[0] = a, d[n / 2] = b, d[n - 1] = c;
    }
}

// strnlen(p, n), a word at a time over a short field.
inline size_t al_strnlen(const char* p, size_t n) {
    if (n > 64 || std::endian::native != std::endian::little) return strnlen(p, n);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        memcpy(&x, p + i, 8);
        // the lowest marked byte is the first zero one
        const uint64_t zero = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
        if (zero) return i + static_cast<size_t>(std::countr_zero(zero) >> 3);
    }
    for (; i < n; i++)
        if (!p[i]) return i;
    return n;
}

// n bytes of c, by words over a short field.
inline void al_fill_bytes(void* to, unsigned char c, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    if (n > 32) {
        memset(d, c, n);
    } else if (n >= 8) {
        const uint64_t w = 0x0101010101010101ULL * c;
        for (size_t i = 0; i + 8 < n; i += 8) memcpy(d + i, &w, 8);
        memcpy(d + n - 8, &w, 8);
    } else {
        for (size_t i = 0; i < n; i++) d[i] = c;
    }
}
