// Single characters of a Vmc string: decoding, stepping, validity and
// encoding, lengths in characters and bytes, and searching a string for a
// character.
#include <cassert>
#include <climits>

#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_decode.h"

using vmc::decode;

// Walks Vmc strings through vmc::decode, which gives the length of the character read, DECODE_END
// or DECODE_CUT. Callers advance by a positive length and treat a cut character in their own way:
// a report, a silent stop, or a count of its bytes. VMCwctomb goes back from value to bytes.
VmcChar VMCmbs2wc(const VmcString* p) {
    assert(p);
    VmcChar c = 0;
    int r = decode(p, LONG_MAX, &c);
    if (r == vmc::DECODE_CUT) {
        vmc_error("VMCmbs2wc", VMC_SEV_ERROR, VMC_ERR_INCOMPLETE);
        return 0;
    }
    return r == vmc::DECODE_END ? 0 : c;
}

const VmcString* VMCmbs_next(const VmcString* p) {
    assert(p);
    VmcChar c;
    int r = decode(p, LONG_MAX, &c);
    if (r == vmc::DECODE_CUT) vmc_error("VMCmbs2wc", VMC_SEV_ERROR, VMC_ERR_INCOMPLETE);
    return r > 0 ? p + r : nullptr;
}

int VMCmblen_n(const VmcString* s) {
    assert(s);
    long left = VMC_SCAN_MAX;
    int count = 0;
    VmcChar c;
    // The budget shrinks as s advances, so a multibyte character that straddles the limit is cut
    // as well.
    for (int r; (r = decode(s, left, &c)) != vmc::DECODE_END; s += r, left -= r) {
        if (r == vmc::DECODE_CUT) {
            vmc_error("VMCmblen_n", VMC_SEV_ERROR, VMC_ERR_PARTIAL_AT_END);
            break;
        }
        ++count;
    }
    return count;
}

int VMCmbs_nbytes(int n, const VmcString* s, int len) {
    assert(s);
    int bytes = 0;
    int k = 0;
    for (; k < n; ++k) {
        VmcChar c;
        int r = decode(s + bytes, LONG_MAX, &c);
        if (r == vmc::DECODE_END) break;
        // A cut character takes the bytes it has and ends the string.
        int size = r == vmc::DECODE_CUT ? static_cast<int>(c) : r;
        if (size > len - bytes) return -1;
        bytes += size;
        if (r == vmc::DECODE_CUT) {
            ++k;
            break;
        }
    }
    if (k < n) {  // each missing character counts one byte
        // With n 5 and "ab", 2 bytes are counted and 3 characters are missing: len 10 gives 5, len
        // 4 gives -1.
        if (n - k > len - bytes) return -1;
        bytes += n - k;
    }
    return bytes;
}

const VmcString* VMCmbschr(const VmcString* s, VmcChar c) {
    assert(s);
    VmcChar d;
    // The NUL stops the loop before the comparison, so a search for 0 finds nothing.
    for (int r; (r = decode(s, LONG_MAX, &d)) > 0; s += r)
        if (d == c) return s;
    return nullptr;
}

const VmcString* VMCmbschr_mb(const VmcString* s, const VmcString* p) {
    VmcChar c = VMCmbs2wc(p);
    return c ? VMCmbschr(s, c) : nullptr;
}

int VMCwc_valid(VmcChar c) {
    if (c <= 255) return c != 0 && c != VMC_ESCAPE;
    // A zero byte inside would end the string, so 0x9B410042 fails on its third byte.
    return (c >> 24) == VMC_ESCAPE && (c & 0xFF0000) && (c & 0xFF00) && (c & 0xFF);
}

int VMCwctomb(VmcChar c, VmcString* out) {
    assert(out);
    // No NUL is added, and c is not checked for validity.
    if (c < 256) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    out[0] = static_cast<char>(c >> 24);
    out[1] = static_cast<char>(c >> 16);
    out[2] = static_cast<char>(c >> 8);
    out[3] = static_cast<char>(c);
    return 4;
}
