// Character classes and single-character case of Vmc characters: the
// single-byte tables below 256, ICU's properties in UTF-T mode, and the
// tables over the native code of a single-byte converter otherwise.
#include <cassert>
#include <cctype>
#include <cstring>

#include <unicode/utf16.h>

#include "platform/hook/hook.h"
#include "platform/unicode/icu_wrapper.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/convert.h"
#include "platform/vmc/uni_internal.h"
#include "platform/vmc/vmc_record.h"

namespace {

static_assert(UCHAR_LOWERCASE == 22 && UCHAR_UPPERCASE == 30);

// The character at p as a code point through the conversion library, or -1
// after logging under the caller's name.
UChar32 to_code_point(const VmcString* p, const char* caller) {
    assert(p);
    uint16_t units[2] = {};
    int32_t rec[VMC_REC_SIZE];
    vmc::set_record(rec, static_cast<int32_t>(strnlen(p, 4)), 1, 2, 0);
    if (VmcConvertVmcToUtf16(p, units, rec) < 0) {
        al_hook_log(UNI_SRC_ICUSTR, __LINE__, caller, 0, "Cannot convert to Utf16");
        return -1;
    }
    if (U16_IS_LEAD(units[0]) && U16_IS_TRAIL(units[1])) return U16_GET_SUPPLEMENTARY(units[0], units[1]);
    return units[0];
}

int has_property(const VmcString* p, UProperty which, const char* caller) {
    UChar32 c = to_code_point(p, caller);
    return c >= 0 && icu_bound().hasBinaryProperty(c, which) ? 1 : 0;
}

// The character whose native code's low byte goes through a case mapping.
VmcChar native_case(VmcChar c, unsigned char (*map)(unsigned char)) {
    int code = VMCwc_to_native(c);
    return VMCnative_to_wc(map(static_cast<unsigned char>(code)));
}

VmcChar to_case(VmcChar c, unsigned char (*map)(unsigned char)) {
    if (c < 256) return map(static_cast<unsigned char>(c));
    return uni_single_byte_converter() ? native_case(c, map) : c;
}

}  // namespace

int ICUIsLower(const VmcString* p) { return has_property(p, UCHAR_LOWERCASE, "ICUIsLower"); }

int ICUIsUpper(const VmcString* p) { return has_property(p, UCHAR_UPPERCASE, "ICUIsUpper"); }

int ICUIsSpace(const VmcString* p) {
    UChar32 c = to_code_point(p, "ICUIsSpace");
    return c >= 0 && icu_bound().isWhitespace(c) ? 1 : 0;
}

int VmcIsSpace(VmcChar c) {
    if (c < 256) return VMCisspace_byte(static_cast<int>(c)) ? 1 : 0;
    if (uni_utft()) {
        VmcString bytes[5] = {};
        VMCwctomb(c, bytes);
        return ICUIsSpace(bytes);
    }
    if (uni_single_byte_converter() && !VMCiso88591_locale() && (c & 0xFFFFFF00u) != UNI_PAD_BLANK_PREFIX)
        return VMCisspace_byte(VMCwc_to_native(c) & 0xFF) ? 1 : 0;
    return 0;
}

int VmcIsLower(const VmcString* p) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b <= 0x7F) return islower(b) ? 1 : 0;
    if (uni_utft()) return ICUIsLower(p);
    return VMCislower_byte(b);
}

int VmcIsUpper(const VmcString* p) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b <= 0x7F) return isupper(b) ? 1 : 0;
    if (uni_utft()) return ICUIsUpper(p);
    return VMCisupper_byte(b);
}

VmcChar VmcToLower(VmcChar c) { return to_case(c, VMCtolower_byte); }

VmcChar VmcToUpper(VmcChar c) { return to_case(c, VMCtoupper_byte); }

VmcChar* VmcWcsStripRight(VmcChar* a) {
    assert(a);
    int len = VMCwcslen(a);
    while (len > 0 && VmcIsSpace(a[len - 1])) --len;
    a[len] = 0;
    return a;
}
