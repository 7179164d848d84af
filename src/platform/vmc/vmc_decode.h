// Decoding one character of a Vmc string within a byte budget, shared by the
// string functions of the character layer. Never reads past the NUL.
#pragma once

#include "platform/vmc/vmc.h"

namespace vmc {

enum {
    DECODE_END = 0,   // at the NUL, or the budget is spent
    DECODE_CUT = -1,  // a multibyte character cut by a NUL or by the budget
};

inline unsigned char byte_at(const VmcString* p) { return static_cast<unsigned char>(*p); }

// Decodes the character at p with avail bytes left: its length (1 or 4) and
// the character in *c, or DECODE_END / DECODE_CUT. On DECODE_CUT *c holds
// the count of bytes present before the cut.
inline int decode(const VmcString* p, long avail, VmcChar* c) {
    if (avail <= 0 || p[0] == 0) return DECODE_END;
    unsigned char b0 = byte_at(p);
    if (b0 != VMC_ESCAPE) {
        *c = b0;
        return 1;
    }
    VmcChar v = b0;
    for (int i = 1; i < 4; ++i) {
        if (i >= avail || p[i] == 0) {
            *c = static_cast<VmcChar>(i);
            return DECODE_CUT;
        }
        v = v << 8 | byte_at(p + i);
    }
    *c = v;
    return 4;
}

// Bytes that c takes in a string.
inline int char_size(VmcChar c) { return c < 256 ? 1 : 4; }

}  // namespace vmc

namespace vmc {

// The length of the longest start of s, at most max bytes, that ends on a
// character boundary (a cut multibyte character is left out).
inline int whole_chars(const VmcString* s, int max) {
    int len = 0;
    VmcChar c;
    for (int r; (r = decode(s + len, max - len, &c)) > 0;) len += r;
    return len;
}

}  // namespace vmc
