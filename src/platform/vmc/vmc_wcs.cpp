// Arrays of VmcChar ended by 0: converting strings to arrays and back,
// their lengths, copying and searching. A multibyte character cut at the end
// of a string ends a conversion; nothing past the NUL is read.
#include <cassert>
#include <climits>

#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_decode.h"

namespace {

// At most max characters of s, within budget bytes, into a with a 0 after
// them; the number of characters.
int to_wide(VmcChar* a, const VmcString* s, int max, long budget) {
    int k = 0;
    for (int r; k < max && (r = vmc::decode(s, budget, &a[k])) > 0; s += r, budget -= r) ++k;
    a[k] = 0;
    return k;
}

}  // namespace

int VMCmbstowcs(VmcChar* a, const VmcString* s) {
    assert(a && s);
    return to_wide(a, s, INT_MAX, LONG_MAX);
}

int VMCmbstowcs_n(int n, VmcChar* a, const VmcString* s) {
    assert(a && s);
    return to_wide(a, s, n < 1 ? 0 : n, LONG_MAX);
}

int VMCmbstowcs_max(int n, VmcChar* a, const VmcString* s) {
    if (!s || n < 1) return 0;
    assert(a);
    return to_wide(a, s, n - 1, VMC_SCAN_MAX);
}

int VMCwcstombs(const VmcChar* a, int len, VmcString* out, int n) {
    assert(a && out);
    int written = 0;
    for (int k = 0; k < n && a[k]; ++k) {
        if (vmc::char_size(a[k]) > len - written) break;
        written += VMCwctomb(a[k], out + written);
    }
    if (written < len) out[written] = 0;
    return written;
}

int VMCwcstombs_all(const VmcChar* a, VmcString* out) {
    assert(a && out);
    int written = 0;
    for (; *a; ++a) written += VMCwctomb(*a, out + written);
    out[written] = 0;
    return written;
}

int VMCwcstombs_n(int n, VmcString* out, const VmcChar* a) { return VMCwcstombs(a, VMC_SCAN_MAX, out, n); }

int VMCwcstombs_b(VmcString* out, const VmcChar* a, int len) { return VMCwcstombs(a, len, out, VMC_SCAN_MAX); }

int VMCwcs_mblen(const VmcChar* a) {
    assert(a);
    int bytes = 0;
    for (; *a; ++a) bytes += vmc::char_size(*a);
    return bytes;
}

int VMCwcslen(const VmcChar* a) {
    assert(a);
    int n = 0;
    while (a[n]) ++n;
    return n;
}

const VmcChar* VMCwcschr(const VmcChar* a, VmcChar c) {
    assert(a);
    for (;; ++a) {
        if (*a == c) return a;
        if (*a == 0) return nullptr;
    }
}

VmcChar* VMCwcscpy(VmcChar* dst, const VmcChar* a) {
    assert(dst && a);
    VmcChar* d = dst;
    while ((*d++ = *a++) != 0) {
    }
    return dst;
}
