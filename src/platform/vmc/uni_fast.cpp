// The single-byte path of ICU collation. Single-byte Vmc characters are the
// code points U+0001 to U+00FF, so where two texts differ only in such
// characters their order follows from the collation elements of those
// characters alone: the table below holds them, taken from the collator
// itself when it is opened, and the texts are compared level by level as
// the collator compares them (primary, then secondary, then tertiary
// weights, each sequence without its zero weights, the shorter first).
//
// The answer is the collator's whenever the table applies:
//   - a byte-identical prefix collates the same in both texts, so only the
//     rest from the first difference is weighed;
//   - a character is "fast" when it maps to at most three collation
//     elements of its own and is not a later character of a contraction or
//     a prefix rule, so the elements of a run of fast characters are those
//     of each character in turn, and nothing before the run changes them;
//   - the collator's settings are the ones this comparison follows
//     (forward secondaries, non-ignorable variables, no case level or case
//     ordering, no numeric ordering); otherwise the path stays off.
// Texts whose rest holds any other character go to ICU's iterators.
#include <cassert>
#include <cstdint>

#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include "platform/vmc/uni_internal.h"

namespace {

enum { MAX_ELEMENTS = 3 };

// The collation elements of one single-byte character (ICU's 32-bit form:
// primary 16 bits, secondary 8, tertiary 8 with the case bits on top).
struct fast_char {
    bool fast;                       // usable here (see above)
    uint8_t count;                   // elements in ce
    uint32_t ce[MAX_ELEMENTS];
};

fast_char table[256];
bool usable;  // the table belongs to the collator now open

enum { PRIMARY, SECONDARY, TERTIARY };

inline uint32_t weight(uint32_t ce, int level) {
    switch (level) {
        case PRIMARY: return ce >> 16;
        case SECONDARY: return (ce >> 8) & 0xFF;
        default: return ce & 0x3F;  // without the case bits
    }
}

bool default_settings(const UCollator* coll) {
    UErrorCode status = U_ZERO_ERROR;
    bool ok = ucol_getAttribute(coll, UCOL_FRENCH_COLLATION, &status) == UCOL_OFF &&
              ucol_getAttribute(coll, UCOL_ALTERNATE_HANDLING, &status) == UCOL_NON_IGNORABLE &&
              ucol_getAttribute(coll, UCOL_CASE_FIRST, &status) == UCOL_OFF &&
              ucol_getAttribute(coll, UCOL_CASE_LEVEL, &status) == UCOL_OFF &&
              ucol_getAttribute(coll, UCOL_NUMERIC_COLLATION, &status) == UCOL_OFF;
    return ok && U_SUCCESS(status);
}

// The elements of the character b; false when it has more, or one of them
// continues another (a weight too long for one element).
bool elements_of(const UCollator* coll, unsigned b, fast_char* fc) {
    UErrorCode status = U_ZERO_ERROR;
    UChar u = static_cast<UChar>(b);
    UCollationElements* it = ucol_openElements(coll, &u, 1, &status);
    if (U_FAILURE(status)) return false;
    bool ok = true;
    for (int32_t ce; ok && (ce = ucol_next(it, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
        uint32_t e = static_cast<uint32_t>(ce);
        if (fc->count == MAX_ELEMENTS || (fc->count > 0 && (e & 0xC0) == 0xC0)) ok = false;
        else fc->ce[fc->count++] = e;
    }
    ucol_closeElements(it);
    return ok && U_SUCCESS(status);
}

// Marks every single-byte character that continues a contraction or a
// prefix rule as not fast.
bool mark_contractions(const UCollator* coll) {
    UErrorCode status = U_ZERO_ERROR;
    USet* set = uset_openEmpty();
    ucol_getContractionsAndExpansions(coll, set, nullptr, true, &status);
    UChar text[64];
    for (int32_t i = 0, n = uset_getItemCount(set); U_SUCCESS(status) && i < n; ++i) {
        UChar32 start, end;
        int32_t len = uset_getItem(set, i, &start, &end, text, 64, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            status = U_ZERO_ERROR;  // a long contraction: nothing is known of its characters
            uset_close(set);
            return false;
        }
        for (int32_t k = 1; k < len; ++k)
            if (text[k] < 256) table[text[k]].fast = false;
    }
    uset_close(set);
    return U_SUCCESS(status);
}

inline unsigned char byte_at(const unsigned char* s, int len, int i) { return i < len ? s[i] : static_cast<unsigned char>(UNI_BLANK); }

// The next non-zero weight of a level over the characters from pos to
// width (blanks after len), or 0 at the end.
struct level_walk {
    const unsigned char* s;
    int pos, len, width;
    int element;  // next element of the character at pos

    uint32_t next(int level) {
        for (; pos < width; ++pos, element = 0) {
            const fast_char& fc = table[byte_at(s, len, pos)];
            while (element < fc.count) {
                uint32_t w = weight(fc.ce[element++], level);
                if (w) return w;
            }
        }
        return 0;
    }
};

bool all_fast(const unsigned char* s, int len, int from, int width) {
    for (int i = from; i < width; ++i)
        if (!table[byte_at(s, len, i)].fast) return false;
    return true;
}

}  // namespace

void uni_fast_init(const UCollator* coll) {
    usable = false;
    if (!coll || !default_settings(coll)) return;
    for (unsigned b = 0; b < 256; ++b) {
        table[b] = fast_char{};
        if (b != 0 && b != VMC_ESCAPE) table[b].fast = elements_of(coll, b, &table[b]);
    }
    usable = mark_contractions(coll);
}

bool uni_fast_compare(const VmcString* s1, int len1, const VmcString* s2, int len2, int width, bool primary_only,
                      int* result) {
    if (!usable) return false;
    assert(len1 >= 0 && len2 >= 0 && (width == 0 || (width >= len1 && width >= len2)));
    const unsigned char* a = reinterpret_cast<const unsigned char*>(s1);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s2);
    int w1 = width ? width : len1, w2 = width ? width : len2;
    int i = 0;
    for (int n = w1 < w2 ? w1 : w2; i < n && byte_at(a, len1, i) == byte_at(b, len2, i);) ++i;
    if (i == w1 && i == w2) {
        *result = 0;
        return true;
    }
    // A difference inside a multibyte character (its escape byte shortly
    // before; no later byte of a character is one) is not for this path.
    for (int k = 1; k <= 3 && k <= i; ++k)
        if (byte_at(a, len1, i - k) == VMC_ESCAPE) return false;
    if (!all_fast(a, len1, i, w1) || !all_fast(b, len2, i, w2)) return false;
    for (int level = PRIMARY; level <= (primary_only ? PRIMARY : TERTIARY); ++level) {
        level_walk x{a, i, len1, w1, 0}, y{b, i, len2, w2, 0};
        for (;;) {
            uint32_t wx = x.next(level), wy = y.next(level);
            if (wx != wy) {
                *result = wx < wy ? -1 : 1;
                return true;
            }
            if (!wx) break;
        }
    }
    *result = 0;
    return true;
}
