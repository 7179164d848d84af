// The converter queries: the table, the current converter, its kind and
// code page facts, the native cleaning, Vmc characters of native codes, and
// display widths.
#include <cctype>
#include <cstring>

#include <unicode/uchar.h>

#include "standins/vmcconvert/native.h"
#include "standins/vmcconvert/vmc_form.h"
#include "standins/vmcconvert/vmcconvert.h"

namespace {

// Whether a character is left out when names are compared.
bool ignored(char c) { return c == '-' || c == '_' || c == '.' || c == ' '; }

// Skips ignored characters on both sides before each comparison, so "iso-8859-1" equals
// "ISO88591". Both names must end together: "CP125" does not match "CP1252".
bool same_name(const char* a, const char* b) {
    for (;;) {
        while (ignored(*a)) ++a;
        while (ignored(*b)) ++b;
        if (!*a || !*b) return !*a && !*b;
        // The casts matter because toupper is undefined for negative values, which a plain char
        // above 0x7F may have.
        if (toupper(static_cast<unsigned char>(*a)) != toupper(static_cast<unsigned char>(*b))) return false;
        ++a, ++b;
    }
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

bool is_zero_width(uint32_t cp) {
    // Its general category is format character, so without this early exit the test below would
    // give it width 0.
    if (cp == 0x00AD) return false;  // soft hyphen: shown
    // These are letters by category, so the test below would miss them; they combine with a
    // preceding initial consonant.
    if (cp >= 0x1160 && cp <= 0x11FF) return true;  // Hangul medial vowels and final consonants
    int gc = u_charType(static_cast<UChar32>(cp));
    return gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK || gc == U_FORMAT_CHAR;
}

}  // namespace

int VmcGetConverterCount(void) { return vmcnative::count(); }

// Returns the count, one past the last index, when the name is NULL or unknown. Passing that on to
// VmcSetCurrentConverterIndex changes nothing.
int VmcFindConverter(const char* name) {
    int n = vmcnative::count();
    if (!name) return n;
    for (int i = 0; i < n; ++i)
        if (same_name(vmcnative::info(i)->name, name)) return i;
    return n;
}

// Returns the index in force before the call, even when the new one is rejected, so a caller can
// restore it later.
int VmcSetCurrentConverterIndex(int index) {
    int previous = vmcnative::current_index();
    vmcnative::set_current_index(index);
    return previous;
}

int VmcGetCurrentConverterIndex(void) { return vmcnative::current_index(); }

// An index out of range gives an empty string, never NULL.
const char* VmcGetConverterName(int index) {
    const vmcnative::Info* in = vmcnative::info(index);
    return in ? in->name : "";
}

const char* VmcGetConverterDescription(int index) {
    const vmcnative::Info* in = vmcnative::info(index);
    return in ? text_or_empty(in->description) : "";
}

const char* VmcGetCurrentConverterName(void) { return VmcGetConverterName(vmcnative::current_index()); }

const char* VmcGetCurrentConverterDescription(void) {
    return VmcGetConverterDescription(vmcnative::current_index());
}

// Not the plain opposite of current_is_single_byte: both are false when the converter cannot be
// opened.
bool VmcIsMultibyte(void) {
    vmcnative::Converter* c = vmcnative::current();
    return c && c->kind != vmcnative::SINGLE_BYTE;
}

// True only for a single-byte page whose bytes 0x01 to 0x7F are their own code points. CP037
// fails, since its byte 0x40 is a space; UTF-8 fails by its kind alone.
bool VmcIsHighAsciiCompatible(int index) {
    vmcnative::Converter* c = vmcnative::get(index);
    if (!c || c->kind != vmcnative::SINGLE_BYTE) return false;
    for (int b = 1; b < 0x80; ++b)
        if (c->to_unicode[b] != b) return false;
    return true;
}

int VmcGetWidthOfAmbiguousEastAsianWidth(void) {
    // Reads the table row only, so it works even if ICU cannot open the converter.
    return vmcnative::info(vmcnative::current_index())->flags & vmcnative::EAST_ASIAN ? 2 : 1;
}

int VmcGetEbcdicCCSID(void) {
    const vmcnative::Info* in = vmcnative::info(vmcnative::current_index());
    return in->flags & vmcnative::EBCDIC ? in->ccsid : 0;
}

// Works in place and keeps the length: each bad sequence becomes as many blanks as it had bytes.
// The result counts sequences, not bytes, or is -1 without a converter or text. Under UTF-8, 'a'
// FF 'b' becomes "a b" and gives 1.
int VmcCleanNative(char* text, int length) {
    vmcnative::Converter* c = vmcnative::current();
    if (!c || !text) return -1;
    // A negative length means up to the terminator; otherwise the text ends at the length or an
    // earlier 0, whichever comes first, as decode expects no 0 bytes.
    int32_t n = static_cast<int32_t>(length < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(length)));
    unsigned char* s = reinterpret_cast<unsigned char*>(text);
    int replaced = 0;
    for (int32_t i = 0; i < n;) {
        int32_t cp;
        int r = vmcnative::decode(c, s + i, n - i, &cp);
        if (r > 0) {
            i += r;
            continue;
        }
        memset(s + i, ' ', static_cast<size_t>(-r));
        i += -r;
        ++replaced;
    }
    return replaced;
}

int VmcWcLegacyWidth(VmcChar c) {
    if (c == 0) return 0;
    // Must come before the decoding, which gives -1 for the meta-maximum and would make it look
    // unprintable.
    if (c == vmcform::METAMAX) return 1;
    int32_t cp = vmcform::code_point_of_char(c);
    if (cp < 0 || is_control(static_cast<uint32_t>(cp))) return -1;
    if (is_zero_width(static_cast<uint32_t>(cp))) return 0;
    switch (u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH)) {
        case U_EA_WIDE:
        case U_EA_FULLWIDTH:
            return 2;
        case U_EA_AMBIGUOUS:
            return VmcGetWidthOfAmbiguousEastAsianWidth();
        default:
            return 1;
    }
}

// Takes the code as a number with the lead byte high: 0x82A0 under CP932 is the bytes 82 A0, which
// is U+3042. A multibyte result has 0x9B as its top byte and so is negative as an int.
int VmcFindVmc(int code, int converter) {
    vmcnative::Converter* c = vmcnative::get(converter);
    if (!c || code <= 0 || code > 0xFFFF) return 0;
    unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    const unsigned char* s = code < 256 ? bytes + 1 : bytes;
    int n = code < 256 ? 1 : 2;
    int32_t cp;
    // The character must use up all the bytes; a two-byte code whose first byte is already a
    // character gives 0.
    if (vmcnative::decode(c, s, n, &cp) != n) return 0;
    return static_cast<int>(vmcform::char_of(static_cast<uint32_t>(cp)));
}
