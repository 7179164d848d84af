// The conversion into Vmc in Unicode normal form C (UTF-T mode with
// normalisation on). The text is cut before every character that starts a
// normalisation segment; each segment is normalised on its own and written
// whole, so the counts of a short destination end at a segment boundary.
#pragma once

#include "standins/vmcconvert/convert_core.h"

namespace vmcconv {

enum { NFC_SEGMENT = 32, NFC_OUTPUT = 128 };

// Whether a normalisation segment starts at cp.
bool nfc_boundary_before(uint32_t cp);
// The normal form C of n code points into out (NFC_OUTPUT of room): the
// count. Below U+0300 nothing changes, so such segments are passed as they are.
int nfc_segment(const uint32_t* in, int n, uint32_t* out);

template <class Src>
int convert_nfc(const Src& src, const typename Src::unit* s, char* d, int32_t* rec, const char* name) {
    if (!rec) return VMC_CONV_ERROR;
    const VmcTarget dst;
    const Limits l = limits_of<Src>(rec, s, d);
    const bool substitute = l.substitute, quiet = l.quiet, nul = l.nul;
    const int32_t n = l.n, limit = l.limit, cap = l.cap;
    int32_t i = 0, o = 0, read = 0, chars = 0, seg_start = 0;
    int result = 0, seg_n = 0;
    bool replaced = false;
    uint32_t seg[NFC_SEGMENT];

    // Writes the segment whole; false when it does not fit.
    auto flush = [&]() -> bool {
        uint32_t out[NFC_OUTPUT];
        int m = nfc_segment(seg, seg_n, out);
        int32_t need = 0;
        for (int k = 0; k < m; ++k) need += vmcform::is_single(out[k]) ? 1 : 4;
        if (cap - o < need) return false;
        for (int k = 0; k < m; ++k) o += dst.put(out[k], d + o, cap - o);
        chars += m;
        seg_n = 0;
        return true;
    };

    while (i < n && read < limit) {
        const Decoded c = src.decode(s, i, n);
        uint32_t cp = c.cp;
        if (c.kind == ILLEGAL) {
            if (!quiet) report(name, "Illegal input sequence at source position %d\n", i);
            result = VMC_CONV_ERROR;
            break;
        }
        if (c.kind != DECODED) {
            if (!quiet && !replaced) report(name, "Character 0x%x at source position %d has no Unicode form\n", c.cp, i);
            if (!substitute) {
                result = VMC_CONV_UNCONVERTIBLE;
                break;
            }
            cp = vmcform::SUBSTITUTE;
            replaced = true;
        }
        if (seg_n > 0 && (seg_n == NFC_SEGMENT || nfc_boundary_before(cp)) && !flush()) {
            result = VMC_CONV_NO_ROOM;
            break;
        }
        if (seg_n == 0) seg_start = i;
        seg[seg_n++] = cp;
        i += c.length;
        ++read;
    }
    if (seg_n > 0 && !flush()) result = VMC_CONV_NO_ROOM;
    if (seg_n > 0) i = seg_start;  // the segment that did not fit is not consumed
    if (i == n && nul && result == 0) ++i;
    if (o < cap) d[o] = 0;
    return finish(rec, result, replaced, i, n + nul, o, chars);
}

}  // namespace vmcconv
