// Classic collation: the weight of a Vmc character under the current locale
// and converter, and the comparisons that walk two strings character by
// character by weight (VMCwc_charcmp, VmcMbsNCmp, VmcWeightLenCmp and the
// classic half of VmcMbsPadCmp).
#include <cassert>
#include <cstdio>

#include "platform/res/debug_level.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/uni_internal.h"
#include "platform/vmc/vmc_decode.h"
#include "platform/vmc/vmc_init.h"

uint32_t VmcCollWeight(VmcChar c) {
    if (VMCiso88591_locale()) return (c & 0xFFFFFF00u) == UNI_PAD_BLANK_PREFIX ? UNI_BLANK : c;
    if (uni_single_byte_converter()) return c < 256 ? c : static_cast<uint32_t>(VMCwc_to_native(c));
    uint32_t code = static_cast<uint32_t>(VMCwc_to_native(c));
    return code < 256 ? code << 24 : code << 16;
}

int VMCwc_charcmp(VmcChar a, VmcChar b) {
    uint32_t wa = VmcCollWeight(a), wb = VmcCollWeight(b);
    int r = wa > wb ? 1 : wa < wb ? -1 : 0;
    if (debug_level & UNI_TRACE_BIT)
        fprintf(stderr, "VMCwc_charcmp(%08X, %08X) weights compare: %08X %c %08X\n", a, b, wa,
                r > 0 ? '>' : r < 0 ? '<' : '=', wb);
    return r;
}

namespace {

// One step of VmcMbsNCmp over a string with its own budget: false when the
// budget runs out before the next character; a cut multibyte character
// reports error 40 and counts as the character 0.
bool ncmp_take(const VmcString*& p, int& budget, VmcChar* c) {
    int r = vmc::decode(p, budget, c);
    if (r > 0) {
        p += r;
        budget -= r;
        return true;
    }
    if (budget <= 0) return false;
    if (r == vmc::DECODE_CUT) {
        if (static_cast<int>(*c) >= budget) return false;  // cut by the budget, not by a NUL
        vmc_error("VmcMbsNCmp", VMC_SEV_ERROR, VMC_ERR_INCOMPLETE);
    }
    *c = 0;
    return true;
}

}  // namespace

int VmcMbsNCmp(int n, const VmcString* s1, const VmcString* s2) {
    assert(n <= 0 || (s1 && s2));
    int b1 = n, b2 = n;
    for (;;) {
        VmcChar c1, c2;
        if (!ncmp_take(s1, b1, &c1)) return 0;
        if (!ncmp_take(s2, b2, &c2)) return 0;
        uint32_t w1 = c1 ? VmcCollWeight(c1) : 0;
        uint32_t w2 = c2 ? VmcCollWeight(c2) : 0;
        if (w1 != w2) return w1 > w2 ? 1 : -1;
        // Characters the locale cannot weigh (weight 0, as the end has)
        // order by value, so that the order stays consistent.
        if (w1 == 0 && c1 != c2) return c1 > c2 ? 1 : -1;
        if (c1 == 0) return 0;
    }
}

int VmcWeightLenCmp(const VmcString* s1, int m, const VmcString* s2, int n, int ignore_case) {
    assert((m <= 0 || s1) && (n <= 0 || s2));
    // The weight of the next character within the count; 0 once it is spent.
    auto next = [ignore_case](const VmcString*& p, int& count) -> uint32_t {
        VmcChar c;
        if (!uni_next_char(p, count, &c, 0)) return 0;
        return VmcCollWeight(ignore_case ? VmcToLower(c) : c);
    };
    for (;;) {
        uint32_t w1 = next(s1, m);
        uint32_t w2 = next(s2, n);
        if (w1 == 0) return w2 > 0 ? -1 : 0;
        if (w1 != w2) return w1 > w2 ? 1 : -1;
    }
}

int uni_classic_padcmp(const VmcString* s1, int m, const VmcString* s2, int n) {
    if (m == -1) m = UNI_CLASSIC_PAD_MAX;
    if (n == -1) n = UNI_CLASSIC_PAD_MAX;
    assert((m <= 0 || s1) && (n <= 0 || s2));
    for (;;) {
        VmcChar c1, c2;
        bool more1 = uni_next_char(s1, m, &c1, UNI_BLANK);
        bool more2 = uni_next_char(s2, n, &c2, UNI_BLANK);
        if (!more1 && !more2) return 0;
        if (c1 == c2) continue;
        uint32_t w1 = VmcCollWeight(c1), w2 = VmcCollWeight(c2);
        if (w1 != w2) return w1 > w2 ? 1 : -1;
    }
}
