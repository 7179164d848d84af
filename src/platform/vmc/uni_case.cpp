// Case conversion of Vmc strings in place: the single-byte tables for the
// leading plain bytes, then the tables character by character in classic
// mode or ICU's full case mapping in UTF-T mode. A conversion that fails
// leaves the string as it was.
#include <cassert>
#include <climits>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/mem/mem.h"
#include "platform/unicode/icu_wrapper.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/convert.h"
#include "platform/vmc/uni_internal.h"
#include "platform/vmc/vmc_decode.h"
#include "platform/vmc/vmc_record.h"

namespace {

typedef unsigned char (*byte_map)(unsigned char);

enum { CASE_OPTIONS = 4 };

// Classic mode from the first byte that is not mapped as a plain byte: bytes
// through the table, multibyte characters through VmcToUpper/VmcToLower. A
// character whose case form is single-byte is kept (its 4 bytes cannot hold
// it), as is a cut one at the end.
void classic_rest(int n, VmcString* s, int upper, byte_map map) {
    for (int i = 0; i < n && s[i];) {
        VmcChar c;
        int r = vmc::decode(s + i, n - i, &c);
        if (r <= 0) return;
        if (r == 1) {
            s[i] = static_cast<char>(map(static_cast<unsigned char>(s[i])));
        } else {
            VmcChar mapped = upper ? VmcToUpper(c) : VmcToLower(c);
            if (mapped >= 256) VMCwctomb(mapped, s + i);
        }
        i += r;
    }
}

// With options 4 a character without a form becomes a substitute and the
// conversion goes on (-3): only the other negative results fail.
bool failed(int r) { return r < 0 && r != VMC_CONV_UNCONVERTIBLE; }

// Whether every unit of u from start to end is a blank (or the NUL).
bool blank_tail(const uint16_t* u, int start, int end) {
    for (int i = start; i < end; ++i)
        if (u[i] != ' ' && u[i] != 0) return false;
    return true;
}

}  // namespace

int VmcStringConvertCase(int n, VmcString* s, int upper) {
    if (n <= 0 || !s || !s[0]) return 0;
    byte_map map = upper ? VMCtoupper_byte : VMCtolower_byte;
    int high_ok = -1;  // VMChigh_ascii_ok, asked at the first byte above 0x7F
    int plain = 0;     // leading bytes mapped one by one
    for (; plain < n && s[plain]; ++plain) {
        unsigned char b = static_cast<unsigned char>(s[plain]);
        if (b < 0x80) continue;
        if (high_ok < 0) high_ok = VMChigh_ascii_ok() ? 1 : 0;
        if (!high_ok || b == VMC_ESCAPE) break;
    }
    bool rest = plain < n && s[plain];
    if (rest && uni_utft()) {
        int r = ICUVmcStringConvertCase(n - plain, s + plain, upper);
        if (r < 0) return r;
    }
    for (int i = 0; i < plain; ++i) s[i] = static_cast<char>(map(static_cast<unsigned char>(s[i])));
    if (rest && !uni_utft()) classic_rest(n - plain, s + plain, upper, map);
    return 0;
}

int ICUVmcStringConvertCase(int n, VmcString* s, int upper) {
    if (n <= 0 || !s || !s[0]) return 0;
    const char* which = upper ? "upper" : "lower";
    // One block: the UTF-16 text (2n + 1 units), then the converted result.
    int units = 2 * n + 1;
    uint16_t* u = n < INT_MAX / 8 ? static_cast<uint16_t*>(
        mal_alloc(units * 2 + n + 1, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO)) : nullptr;
    if (!u) {
        al_hook_log(UNI_SRC_ICUSTR, __LINE__, "ICUVmcStringConvertCase", 0, "Cannot alloc memory");
        return -1;
    }
    char* out = reinterpret_cast<char*>(u + units);
    // The text ends within the n bytes when its NUL is among them.
    int len = static_cast<int>(strnlen(s, static_cast<size_t>(n)));
    bool ended = len < n;
    int32_t rec[VMC_REC_SIZE];
    vmc::set_record(rec, len, len, units, CASE_OPTIONS);
    if (failed(VmcConvertVmcToUtf16(s, u, rec))) {
        al_hook_log(UNI_SRC_ICUSTR, __LINE__, "ICUVmcStringConvertCase", 0, "Cannot convert \"%s\" to Utf16", s);
        mal_free(u);
        return -1;
    }
    // The bytes that the result replaces: the whole field when the text ends
    // in it, else what the library took (a cut character stays as it is).
    int span = ended ? n : rec[VMC_REC_CONSUMED];
    assert(span >= 0 && span <= n);
    UErrorCode status = U_ZERO_ERROR;
    const icu_functions& icu = icu_bound();
    int mapped = (upper ? icu.strToUpper : icu.strToLower)(
        reinterpret_cast<UChar*>(u), units, reinterpret_cast<UChar*>(u), rec[VMC_REC_PRODUCED], "", &status);
    int result = -1;
    if (U_FAILURE(status)) {
        al_hook_log(UNI_SRC_ICUSTR, __LINE__, "ICUVmcStringCaseConvert", 0,
                    "ICU returned error code %d (%s). Cannot convert \"%s\" to %scase", status, icu.errorName(status),
                    s, which);
        mal_free(u);
        return -1;
    }
    vmc::set_record(rec, mapped, mapped, span, CASE_OPTIONS);
    int r = VmcConvertUtf16ToVmc(u, out, rec);
    int produced = rec[VMC_REC_PRODUCED];
    assert(produced >= 0 && produced <= span);
    if (failed(r) && r != VMC_CONV_NO_ROOM) {
        al_hook_log(UNI_SRC_ICUSTR, __LINE__, "ICUVmcStringCaseConvert", 0, "Cannot convert to Vmc");
    } else if ((r == VMC_CONV_NO_ROOM && !blank_tail(u, rec[VMC_REC_CONSUMED], mapped)) ||
               (ended && produced == n && out[n - 1] != 0 && out[n - 1] != ' ')) {
        al_hook_log(UNI_SRC_ICUSTR, __LINE__, "ICUVmcStringCaseConvert", 0, "String overflow");
    } else {
        memcpy(s, out, static_cast<size_t>(produced));
        if (ended) {
            if (produced < n) s[produced] = 0;
            s[n - 1] = 0;
        } else if (produced < span) {
            // The text goes on after the field: a shorter result closes up to
            // it instead of leaving pieces of the old characters behind.
            memmove(s + produced, s + span, strlen(s + span) + 1);
        }
        result = 0;
    }
    mal_free(u);
    return result;
}
