// Unicode normal form C of short segments through ICU's normaliser.
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include "standins/vmcconvert/convert_nfc.h"

namespace vmcconv {

namespace {

constexpr uint32_t FIRST_CHANGED = 0x300;  // below it every character is stable and starts a segment

const UNormalizer2* nfc(void) {
    static const UNormalizer2* instance = [] {
        UErrorCode err = U_ZERO_ERROR;
        const UNormalizer2* n = unorm2_getNFCInstance(&err);
        return U_SUCCESS(err) ? n : nullptr;
    }();
    return instance;
}

}  // namespace

bool nfc_boundary_before(uint32_t cp) {
    if (cp < FIRST_CHANGED || !nfc()) return true;
    return unorm2_hasBoundaryBefore(nfc(), static_cast<UChar32>(cp));
}

int nfc_segment(const uint32_t* in, int n, uint32_t* out) {
    static_assert(2 * NFC_SEGMENT <= NFC_OUTPUT);
    bool stable = true;
    for (int k = 0; k < n; ++k) stable = stable && in[k] < FIRST_CHANGED;
    if (stable || !nfc()) {
        for (int k = 0; k < n; ++k) out[k] = in[k];
        return n;
    }
    UChar units[2 * NFC_SEGMENT], normal[NFC_OUTPUT];
    int32_t m = 0;
    for (int k = 0; k < n; ++k) U16_APPEND_UNSAFE(units, m, in[k]);
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = unorm2_normalize(nfc(), units, m, normal, NFC_OUTPUT, &err);
    if (U_FAILURE(err)) {  // cannot happen for a segment this short: keep it as it is
        for (int k = 0; k < n; ++k) out[k] = in[k];
        return n;
    }
    int count = 0;
    for (int32_t k = 0; k < length && count < NFC_OUTPUT;) {
        UChar32 cp;
        U16_NEXT_UNSAFE(normal, k, cp);
        out[count++] = static_cast<uint32_t>(cp);
    }
    return count;
}

}  // namespace vmcconv
