// Helpers shared by the two pattern compilers and the matcher: the bounded
// output of a compiler, the reading of one Vmc character, the size of an
// element and the report of a compile error.
#pragma once

#include <cassert>
#include <cstdint>

#include "platform/expr/regex.h"
#include "platform/vmc/vmc_decode.h"

namespace yyre {

// The compiler's output: bytes go to pos, which never reaches last (the
// buffer's last byte); full is set once a write did not fit.
struct Out {
    unsigned char* pos;
    unsigned char* last;
    bool full;
};

inline bool put(Out* o, unsigned char b) {
    if (o->pos >= o->last) {
        o->full = true;
        return false;
    }
    *o->pos++ = b;
    return true;
}

// A character as 1 byte, or 4 bytes with 0x9B first.
inline bool put_char(Out* o, VmcChar c) {
    if (c < 256) return put(o, static_cast<unsigned char>(c));
    return put(o, static_cast<unsigned char>(c >> 24)) && put(o, static_cast<unsigned char>(c >> 16)) &&
           put(o, static_cast<unsigned char>(c >> 8)) && put(o, static_cast<unsigned char>(c));
}

// The character at *p, moving *p past it; 0 at the end of the text or at a
// multibyte character cut by the end.
inline VmcChar next_char(const char** p) {
    VmcChar c;
    int n = vmc::decode(*p, 1L << 30, &c);
    if (n <= 0) return 0;
    *p += n;
    return c;
}

// The character at p without moving.
inline VmcChar peek_char(const char* p) { return next_char(&p); }

// Bytes of the character at p: 1, 4, or 0 at the end or at a cut character.
// Never reads past the text's zero byte.
inline int char_len(const unsigned char* p) {
    if (*p != VMC_ESCAPE) return *p ? 1 : 0;
    return p[1] && p[2] && p[3] ? 4 : 0;
}

inline uint32_t char_value(const unsigned char* p, int n) {
    if (n == 1) return *p;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint32_t get_be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Bytes of the element at p without its count bytes (base opcode, repeat
// bits cleared), or 0 for an opcode that has no element size.
inline int element_size(const unsigned char* p) {
    switch (*p & ~YY_REPEAT_MASK) {
        case YY_OP_CHAR: return p[1] == VMC_ESCAPE ? 5 : 2;
        case YY_OP_ANY: return 1;
        case YY_OP_SET: return 1 + YY_BITMAP_SIZE;
        case YY_OP_LIST:
        case YY_OP_NLIST: return 9 + int(get_be32(p + 5));
        case YY_OP_BACKREF: return 2;
        default: return 0;
    }
}

// Reports a compile error or warning through yy_error and sets expr_err.
void report(int code, const char* pattern, bool warning);

}  // namespace yyre
