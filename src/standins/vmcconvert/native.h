// The converter table and the native code pages behind it. Each converter
// names an ICU converter; it is opened on first use. Single-byte code pages
// are read into two tables so that their conversions need no ICU call;
// UTF-8 is converted here; other multibyte code pages go through ICU one
// character at a time.
#pragma once

#include <cstdint>

#include <unicode/ucnv.h>

namespace vmcnative {

enum Kind : uint8_t { SINGLE_BYTE, UTF8, MULTIBYTE };

enum : uint8_t {
    EAST_ASIAN = 0x1,  // East Asian code page (ambiguous widths take two columns)
    EBCDIC = 0x2,
};

// One row of the table.
struct Info {
    const char* name;         // the converter's name in this system
    const char* description;
    const char* icu_name;     // the ICU converter
    uint8_t flags;            // EAST_ASIAN, EBCDIC
    uint16_t ccsid;           // the EBCDIC CCSID, else 0
};

// A pair of a code point and its byte in a single-byte code page.
struct Pair {
    uint32_t cp;
    uint8_t byte;
};

// An opened converter.
struct Converter {
    const Info* info;
    Kind kind;
    UConverter* icu;          // MULTIBYTE only (callbacks stop at every failure)
    int32_t to_unicode[256];  // SINGLE_BYTE: the code point of a byte, -1 none
    int16_t from_low[256];    // SINGLE_BYTE: the byte of U+0000..U+00FF, -1 none
    Pair high[256];           // SINGLE_BYTE: the bytes of higher code points, by code point
    int high_count;
    char substitute[4];       // the code page's substitution character
    int substitute_length;
    int collating_point;      // the maximally collating single-byte Vmc point, -1 not yet known
};

int count(void);
const Info* info(int index);  // NULL out of range
int current_index(void);
void set_current_index(int index);
// The opened converter, or NULL when the index is out of range or ICU
// cannot open it.
Converter* get(int index);
inline Converter* current(void) { return get(current_index()); }
// Whether the current converter's characters take one byte each.
bool current_is_single_byte(void);

// Decodes the native character at s (n bytes left, none of them 0): its
// length, with *cp set, or the negated length of a sequence that is
// illegal (*cp = -1) or has no Unicode form (*cp = -2).
int decode(Converter* c, const unsigned char* s, int32_t n, int32_t* cp);
// Writes the native bytes of a code point into out (4 bytes of room): the
// bytes, or 0 when the code page has no form of it.
int encode(Converter* c, uint32_t cp, unsigned char* out);

}  // namespace vmcnative
