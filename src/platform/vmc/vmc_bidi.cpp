// Right-to-left layout: reversing the character order of a text while
// control sequences and multibyte characters keep their inner order and the
// code features (bytes 139 to 154) keep their sequence.
//
// The text is read as units: a control sequence, a multibyte character, a
// code feature or a single byte. Each unit is written at its mirrored place
// in out, so no table of sequences is needed; the code features are taken
// from a list of at most 256, and those beyond it are left out.
#include <cassert>
#include <cstring>

#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_decode.h"
#include "platform/vmc/vmc_escape.h"
#include "platform/vmc/vmc_init.h"

namespace {

enum UnitKind { UNIT_BYTE, UNIT_CHAR, UNIT_SEQUENCE, UNIT_FEATURE };

struct Unit {
    UnitKind kind;
    int len;  // bytes
};

inline bool is_code_feature(unsigned b) { return b >= 139 && b <= 154; }

// The unit that starts at s[i], i < m.
Unit unit_at(const VmcString* s, int i, int m) {
    unsigned b = vmc::byte_at(s + i);
    vmc::EscapeScanner sc;
    if (vmc::escape_feed(&sc, b) == vmc::ESC_START) {
        int j = i + 1;
        for (; j < m; ++j) {
            vmc::EscapeScanner next = sc;
            if (vmc::escape_feed(&next, vmc::byte_at(s + j)) != vmc::ESC_CONTINUE) break;
            sc = next;
        }
        return {UNIT_SEQUENCE, j - i};
    }
    VmcChar c;
    if (b == VMC_ESCAPE && vmc::decode(s + i, m - i, &c) == 4) return {UNIT_CHAR, 4};
    return {is_code_feature(b) ? UNIT_FEATURE : UNIT_BYTE, 1};
}

}  // namespace

int VMCis_bidi(void) { return (VMCcurrent_locale()->flags & VMC_LOCALE_BIDI) != 0; }

void VMCreverse_vmcmbs(VmcString* out, const VmcString* s, int n) {
    assert(out && s && out != s);
    int m = n > 0 ? static_cast<int>(strnlen(s, static_cast<size_t>(n))) : 0;

    // The code features in their order; those beyond the list are dropped.
    char features[VMC_CODE_FEATURE_MAX];
    int count = 0;
    for (int a = 0; a < m;) {
        Unit u = unit_at(s, a, m);
        if (u.kind == UNIT_FEATURE) {
            if (count < VMC_CODE_FEATURE_MAX) features[count] = s[a];
            else if (count == VMC_CODE_FEATURE_MAX)
                vmc_error("VMCreverse_vmcmbs", VMC_SEV_ERROR, VMC_ERR_CODE_FEATURES, VMC_CODE_FEATURE_MAX);
            ++count;
        }
        a += u.len;
    }

    // Walking back, the k-th feature met takes features[k]; the features met
    // after the list is used up, the first `dropped` in text order, give
    // nothing. A unit's place is the output that the units after it give.
    int dropped = count > VMC_CODE_FEATURE_MAX ? count - VMC_CODE_FEATURE_MAX : 0;
    int seen = 0;  // features before the current unit
    for (int a = 0; a < m;) {
        Unit u = unit_at(s, a, m);
        if (u.kind == UNIT_FEATURE) {
            int ordinal = seen++;
            if (ordinal >= dropped) out[m - a - 1] = features[count - 1 - ordinal];
        } else {
            int dropped_after = dropped - (seen < dropped ? seen : dropped);
            memcpy(out + (m - a - u.len - dropped_after), s + a, static_cast<size_t>(u.len));
        }
        a += u.len;
    }
    out[m - dropped] = 0;
}
