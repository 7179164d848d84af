// The converter table: the code pages this library offers, opened on first
// use, and the conversion of one native character to and from a code point.
#include "standins/vmcconvert/native.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <unicode/ucnv_err.h>

#include "standins/vmcconvert/utf.h"

namespace vmcnative {

namespace {

// Index 0 is the converter of the built-in locale. Code pages keep the
// "CP<number>" names that the host reads the number from.
const Info table[] = {
    {"ISO88591", "ISO 8859-1, Latin-1 Western European", "ISO-8859-1", 0, 0},
    {"ISO88592", "ISO 8859-2, Latin-2 Central European", "ISO-8859-2", 0, 0},
    {"ISO88593", "ISO 8859-3, Latin-3 South European", "ISO-8859-3", 0, 0},
    {"ISO88594", "ISO 8859-4, Latin-4 North European", "ISO-8859-4", 0, 0},
    {"ISO88595", "ISO 8859-5, Cyrillic", "ISO-8859-5", 0, 0},
    {"ISO88596", "ISO 8859-6, Arabic", "ISO-8859-6", 0, 0},
    {"ISO88597", "ISO 8859-7, Greek", "ISO-8859-7", 0, 0},
    {"ISO88598", "ISO 8859-8, Hebrew", "ISO-8859-8", 0, 0},
    {"ISO88599", "ISO 8859-9, Latin-5 Turkish", "ISO-8859-9", 0, 0},
    {"ISO885910", "ISO 8859-10, Latin-6 Nordic", "ISO-8859-10", 0, 0},
    {"ISO885911", "ISO 8859-11, Thai", "ISO-8859-11", 0, 0},
    {"ISO885913", "ISO 8859-13, Latin-7 Baltic Rim", "ISO-8859-13", 0, 0},
    {"ISO885914", "ISO 8859-14, Latin-8 Celtic", "ISO-8859-14", 0, 0},
    {"ISO885915", "ISO 8859-15, Latin-9 Western European with euro", "ISO-8859-15", 0, 0},
    {"CP437", "DOS United States", "ibm-437", 0, 0},
    {"CP850", "DOS Latin-1", "ibm-850", 0, 0},
    {"CP852", "DOS Latin-2", "ibm-852", 0, 0},
    {"CP866", "DOS Cyrillic", "ibm-866", 0, 0},
    {"CP874", "Windows Thai", "windows-874", 0, 0},
    {"CP932", "Windows Japanese (Shift-JIS)", "windows-932", EAST_ASIAN, 0},
    {"CP936", "Windows Simplified Chinese (GBK)", "windows-936", EAST_ASIAN, 0},
    {"CP949", "Windows Korean", "windows-949", EAST_ASIAN, 0},
    {"CP950", "Windows Traditional Chinese (Big5)", "windows-950", EAST_ASIAN, 0},
    {"CP1250", "Windows Central European", "windows-1250", 0, 0},
    {"CP1251", "Windows Cyrillic", "windows-1251", 0, 0},
    {"CP1252", "Windows Western European", "windows-1252", 0, 0},
    {"CP1253", "Windows Greek", "windows-1253", 0, 0},
    {"CP1254", "Windows Turkish", "windows-1254", 0, 0},
    {"CP1255", "Windows Hebrew", "windows-1255", 0, 0},
    {"CP1256", "Windows Arabic", "windows-1256", 0, 0},
    {"CP1257", "Windows Baltic", "windows-1257", 0, 0},
    {"CP1258", "Windows Vietnamese", "windows-1258", 0, 0},
    {"KOI8R", "KOI8-R Russian", "KOI8-R", 0, 0},
    {"KOI8U", "KOI8-U Ukrainian", "KOI8-U", 0, 0},
    {"EUCJP", "EUC Japanese", "EUC-JP", EAST_ASIAN, 0},
    {"EUCKR", "EUC Korean", "EUC-KR", EAST_ASIAN, 0},
    {"GB18030", "GB 18030 Chinese", "gb18030", EAST_ASIAN, 0},
    {"UTF8", "Unicode UTF-8", "UTF-8", 0, 0},
    {"CP037", "EBCDIC United States and Canada", "ibm-37", EBCDIC, 37},
    {"CP500", "EBCDIC International", "ibm-500", EBCDIC, 500},
    {"CP1047", "EBCDIC Latin-1 open systems", "ibm-1047", EBCDIC, 1047},
};
// The count follows the table, so a new row also widens the slot array and every range check made
// with it.
constexpr int COUNT = sizeof table / sizeof table[0];

// Per converter: whether opening was tried, and the result.
struct Slot {
    // Set before the outcome is known and never cleared, so a converter that ICU failed to open is
    // not tried again.
    bool tried;
    Converter* converter;  // NULL when ICU could not open it
};
// Runs parallel to the table: slot i belongs to row i. Static storage starts zeroed, which reads
// as not tried.
Slot slots[COUNT];
int current_converter = 0;

// The code point of one byte of a single-byte code page, or -1.
int32_t byte_to_unicode(UConverter* icu, unsigned char byte) {
    UErrorCode err = U_ZERO_ERROR;
    const char* src = reinterpret_cast<const char*>(&byte);
    // The limit src + 1 lets ICU see exactly one byte, so a byte that needs a successor fails here
    // instead of reading on.
    UChar32 cp = ucnv_getNextUChar(icu, &src, src + 1, &err);
    if (U_FAILURE(err)) {
        // A failed byte can leave state in the converter; the reset keeps it from affecting the
        // next byte of the fill loop.
        ucnv_resetToUnicode(icu);
        return -1;
    }
    return cp;
}

// Reads the whole code page through ICU once, in both directions, so that decode and encode need
// only the tables. In windows-1252, byte 0xE9 is U+00E9 and goes to from_low[0xE9], while byte
// 0x80 is U+20AC and becomes the pair {0x20AC, 0x80} in high.
void fill_single_byte(Converter* c, UConverter* icu) {
    c->kind = SINGLE_BYTE;
    // 0 cannot mark a missing entry, as it is the byte of U+0000; hence -1.
    std::fill(std::begin(c->from_low), std::end(c->from_low), -1);
    c->high_count = 0;
    c->to_unicode[0] = 0;
    c->from_low[0] = 0;
    // The ascending order matters: where two bytes share a code point, the lower byte is met first
    // and wins.
    for (int b = 1; b < 256; ++b) {
        int32_t cp = byte_to_unicode(icu, static_cast<unsigned char>(b));
        c->to_unicode[b] = cp;
        if (cp < 0) continue;
        if (cp < 256) {
            if (c->from_low[cp] < 0) c->from_low[cp] = static_cast<int16_t>(b);
        } else {
            // At most 255 bytes get here, so the 256 pairs of high cannot overflow. The pairs are
            // in byte order at this point, which the stable sort below keeps among equal code
            // points.
            c->high[c->high_count++] = {static_cast<uint32_t>(cp), static_cast<uint8_t>(b)};
        }
    }
    // Keep the first byte of a code point that two bytes map to.
    std::stable_sort(c->high, c->high + c->high_count, [](const Pair& a, const Pair& b) { return a.cp < b.cp; });
}

// Builds the converter of a table row, or returns NULL when ICU does not know it. The caller has
// checked the index. The result is stored in its slot and shared by everyone who calls get, so
// users must not delete it.
Converter* open(int index) {
    const Info* in = &table[index];
    // The braces zero every field, so icu stays NULL for the kinds that do not use it.
    Converter* c = new Converter{};
    c->info = in;
    c->collating_point = -1;
    // UTF-8 leaves before ICU is asked, so this row can be opened even if ICU has no converter to
    // give.
    if (strcmp(in->icu_name, "UTF-8") == 0) {
        c->kind = UTF8;
        c->substitute[0] = '?';
        c->substitute_length = 1;
        return c;
    }
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open(in->icu_name, &err);
    if (U_FAILURE(err)) {
        delete c;
        return nullptr;
    }
    // By default ICU replaces bad input with a substitute and reports success. Stopping makes it
    // return an error instead, on which the -1, -2 and 0 results of the helpers depend.
    ucnv_setToUCallBack(icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(icu, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    // Goes in as the room available (4) and comes back as the number of bytes written.
    int8_t length = sizeof c->substitute;
    ucnv_getSubstChars(icu, c->substitute, &length, &err);
    // ICU calls do nothing once err holds a failure, so a failed callback setting above also ends
    // here with length 0 and takes the question mark below.
    c->substitute_length = U_SUCCESS(err) ? length : 0;
    if (c->substitute_length == 0) c->substitute[0] = '?', c->substitute_length = 1;
    // A table lookup has no memory of earlier bytes, so a code page with shift states must not
    // take this path even if its characters are one byte long.
    if (ucnv_getMaxCharSize(icu) == 1 && ucnv_getType(icu) != UCNV_EBCDIC_STATEFUL) {
        fill_single_byte(c, icu);
        // The tables now hold everything, so the ICU converter can go; only a MULTIBYTE converter
        // keeps its handle open.
        ucnv_close(icu);
    } else {
        c->kind = MULTIBYTE;
        c->icu = icu;
    }
    return c;
}

// ICU moves src past what it consumed, and that distance is the length of the character or of the
// bad sequence. A valid two-byte character gives 2; a lead byte cut off by the end of the text
// gives -1 with *cp = -1.
int decode_icu(UConverter* icu, const unsigned char* s, int32_t n, int32_t* cp) {
    UErrorCode err = U_ZERO_ERROR;
    const char* src = reinterpret_cast<const char*>(s);
    UChar32 u = ucnv_getNextUChar(icu, &src, src + n, &err);
    int length = static_cast<int>(src - reinterpret_cast<const char*>(s));
    // A length of 0 would leave callers that step by the result, such as VmcCleanNative, on the
    // same byte forever.
    if (length < 1) length = 1;
    if (U_SUCCESS(err)) {
        *cp = u;
        return length;
    }
    // The handle is shared by all later calls, so the remains of a bad sequence must be dropped
    // before the next character.
    ucnv_resetToUnicode(icu);
    *cp = err == U_INVALID_CHAR_FOUND ? -2 : -1;
    return -length;
}

// ICU takes UTF-16, so a code point above U+FFFF is split first: U+1F600 becomes 0xD83D 0xDE00.
// Returns the byte count, or 0 on any failure, including a form that needs more than the four
// bytes of room.
int encode_icu(UConverter* icu, uint32_t cp, unsigned char* out) {
    UChar u[2];
    int n = 0;
    if (cp > 0xFFFF) {
        u[n++] = vmcutf::high_of(cp);
        u[n++] = vmcutf::low_of(cp);
    } else {
        u[n++] = static_cast<UChar>(cp);
    }
    char* target = reinterpret_cast<char*>(out);
    const UChar* src = u;
    UErrorCode err = U_ZERO_ERROR;
    // The true argument flushes: each call is a complete text, and nothing is held back for a
    // following one.
    ucnv_fromUnicode(icu, &target, target + 4, &src, u + n, nullptr, true, &err);
    if (U_FAILURE(err)) {
        ucnv_resetFromUnicode(icu);
        return 0;
    }
    return static_cast<int>(target - reinterpret_cast<char*>(out));
}

}  // namespace

int count(void) { return COUNT; }

const Info* info(int index) { return index >= 0 && index < COUNT ? &table[index] : nullptr; }

int current_index(void) { return current_converter; }

// An index out of range leaves the current one as it was. current_converter is therefore always a
// valid row, and the queries rely on this when they use info(current_index()) without a NULL
// check.
void set_current_index(int index) {
    if (index >= 0 && index < COUNT) current_converter = index;
}

Converter* get(int index) {
    if (index < 0 || index >= COUNT) return nullptr;
    Slot& s = slots[index];
    if (!s.tried) {
        s.tried = true;
        s.converter = open(index);
    }
    return s.converter;
}

// Opens the current converter if need be, and is also false when that fails.
bool current_is_single_byte(void) {
    Converter* c = current();
    return c && c->kind == SINGLE_BYTE;
}

int decode(Converter* c, const unsigned char* s, int32_t n, int32_t* cp) {
    assert(c && n > 0);
    switch (c->kind) {
        case SINGLE_BYTE:
            *cp = c->to_unicode[s[0]];
            // The table does not record why a byte has no code point, so every such byte is
            // reported as having no Unicode form (-2), not as illegal.
            if (*cp >= 0) return 1;
            *cp = -2;
            return -1;
        case UTF8: {
            uint32_t u;
            // A result of 0 is turned into one bad byte, so decoding resumes at the very next one:
            // in E2 82 41, E2 and 82 are rejected separately and 41 is still read as a letter.
            int length = vmcutf::decode_utf8(s, n, &u);
            if (length > 0) {
                *cp = static_cast<int32_t>(u);
                return length;
            }
            *cp = -1;
            return -1;
        }
        case MULTIBYTE:
            break;
    }
    return decode_icu(c->icu, s, n, cp);
}

// A code point without a native form gives 0 and no substitute; using the converter's substitute
// field is left to the caller.
int encode(Converter* c, uint32_t cp, unsigned char* out) {
    assert(c);
    switch (c->kind) {
        case SINGLE_BYTE: {
            if (cp < 256) {
                int b = c->from_low[cp];
                if (b < 0) return 0;
                out[0] = static_cast<unsigned char>(b);
                return 1;
            }
            const Pair* begin = c->high;
            const Pair* end = begin + c->high_count;
            // Needs high sorted by code point. It finds the first of equal pairs, which is the
            // lowest byte, matching the rule in from_low.
            const Pair* p = std::lower_bound(begin, end, cp, [](const Pair& a, uint32_t v) { return a.cp < v; });
            if (p == end || p->cp != cp) return 0;
            out[0] = p->byte;
            return 1;
        }
        case UTF8:
            return vmcutf::encode_utf8(cp, out);
        case MULTIBYTE:
            break;
    }
    return encode_icu(c->icu, cp, out);
}

}  // namespace vmcnative
