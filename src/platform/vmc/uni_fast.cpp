// The direct path of ICU collation: two Vmc texts weighed from the
// collation elements of their characters, read straight from the Vmc bytes,
// the way the collator compares element sequences (primary, then secondary,
// then tertiary weights, each sequence without its zero weights, the
// shorter sequence first). It gives the collator's own answer whenever it
// applies, and it applies only where that is certain:
//   - a byte-identical prefix collates the same in both texts, so only the
//     rest from the first differing character is weighed;
//   - a character is "plain" when it maps to at most three collation
//     elements of its own, starts with combining class 0 (so no reordering
//     or discontiguous contraction reaches across it) and continues no
//     contraction or prefix rule; the elements of a run of plain characters
//     are then those of each character in turn, and what comes before the
//     run does not change them;
//   - the collator's settings are those that this comparison follows
//     (forward secondaries, non-ignorable variables, no case level, case
//     ordering, numeric ordering or normalisation); otherwise the path is off.
// Anything else (combining marks, contraction characters, Hangul jamo, the
// meta-maximum, malformed text) goes to ICU through the iterators.
//
// Elements of single-byte characters (U+0001..U+00FF) are taken when the
// collator opens; those of multibyte characters on first sight, into a
// cache that is emptied when it fills.
#include <cassert>
#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include "platform/vmc/convert.h"
#include "platform/vmc/uni_internal.h"
#include "platform/vmc/vmc_record.h"

namespace {

enum { MAX_ELEMENTS = 3, CACHE_SIZE = 4096, CACHE_FULL = CACHE_SIZE * 3 / 4 };
static_assert((CACHE_SIZE & (CACHE_SIZE - 1)) == 0);

// One collation element: its three weights, the tertiary one without the
// case bits.
struct element {
    uint32_t primary;
    uint16_t secondary;
    uint16_t tertiary;
};

// The elements of one character.
struct plain_char {
    VmcChar key;     // the character (cache entries; 0: a free entry)
    bool plain;      // weighed here (see above)
    bool simple;     // one element with three non-zero weights
    uint8_t units;   // UTF-16 units of the character
    uint8_t count;   // elements in e
    uint64_t packed; // simple: the three weights in one value, in level order
    element e[MAX_ELEMENTS];
};

plain_char single[256];
plain_char cache[CACHE_SIZE];
int cache_used;
const UCollator* collator;    // the collator of the tables; NULL: the path is off
USet* continuations;          // characters that continue a contraction or a prefix rule
VmcChar first_supplementary;  // the Vmc form of U+10000: characters from it take two units

enum { PRIMARY, SECONDARY, TERTIARY };

inline uint32_t weight(const element& e, int level) {
    return level == PRIMARY ? e.primary : level == SECONDARY ? e.secondary : e.tertiary;
}

bool default_settings(const UCollator* coll) {
    UErrorCode status = U_ZERO_ERROR;
    bool ok = ucol_getAttribute(coll, UCOL_FRENCH_COLLATION, &status) == UCOL_OFF &&
              ucol_getAttribute(coll, UCOL_ALTERNATE_HANDLING, &status) == UCOL_NON_IGNORABLE &&
              ucol_getAttribute(coll, UCOL_CASE_FIRST, &status) == UCOL_OFF &&
              ucol_getAttribute(coll, UCOL_CASE_LEVEL, &status) == UCOL_OFF &&
              ucol_getAttribute(coll, UCOL_NUMERIC_COLLATION, &status) == UCOL_OFF &&
              ucol_getAttribute(coll, UCOL_NORMALIZATION_MODE, &status) == UCOL_OFF;
    return ok && U_SUCCESS(status);
}

// The set of characters after the first of every contraction and prefix rule.
USet* continuation_set(const UCollator* coll) {
    UErrorCode status = U_ZERO_ERROR;
    USet* rules = uset_openEmpty();
    ucol_getContractionsAndExpansions(coll, rules, nullptr, true, &status);
    USet* set = uset_openEmpty();
    UChar text[64];
    for (int32_t i = 0, n = uset_getItemCount(rules); U_SUCCESS(status) && i < n; ++i) {
        UChar32 start, end;
        int32_t len = uset_getItem(rules, i, &start, &end, text, 64, &status);
        for (int32_t k = U16_LENGTH(text[0]); U_SUCCESS(status) && k < len;) {
            UChar32 c;
            U16_NEXT(text, k, len, c);
            uset_add(set, c);
        }
    }
    uset_close(rules);
    if (U_FAILURE(status)) {  // a rule too long to read: nothing is known
        uset_close(set);
        return nullptr;
    }
    uset_freeze(set);
    return set;
}

bool conjoining_jamo(UChar32 c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}

// The elements of the UTF-16 text u (one character); false when they are
// more than MAX_ELEMENTS.
bool elements_of(const UChar* u, int32_t units, plain_char* pc) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationElements* it = ucol_openElements(collator, u, units, &status);
    if (U_FAILURE(status)) return false;
    bool ok = true;
    for (int32_t ce; ok && (ce = ucol_next(it, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
        // ICU gives each element as one or two 32-bit halves: primary 16 bits,
        // secondary 8, tertiary 8 (case bits on top); a continuation half
        // (0xC0 in its low byte) holds the lower halves of the weights.
        uint32_t half = static_cast<uint32_t>(ce);
        if (pc->count > 0 && (half & 0xC0) == 0xC0) {
            element& e = pc->e[pc->count - 1];
            e.primary |= half >> 16;
            e.secondary = static_cast<uint16_t>(e.secondary | ((half >> 8) & 0xFF));
            e.tertiary = static_cast<uint16_t>(e.tertiary | (half & 0x3F));
        } else if (pc->count == MAX_ELEMENTS) {
            ok = false;
        } else {
            pc->e[pc->count++] = element{half & 0xFFFF0000u, static_cast<uint16_t>(half & 0xFF00),
                                         static_cast<uint16_t>((half & 0x3F) << 8)};
        }
    }
    ucol_closeElements(it);
    return ok && U_SUCCESS(status);
}

// Fills the entry of the character c (code point cp, UTF-16 text u).
void describe(VmcChar c, UChar32 cp, const UChar* u, int32_t units, plain_char* pc) {
    *pc = plain_char{};
    pc->key = c;
    pc->units = static_cast<uint8_t>(units);
    pc->plain = u_getIntPropertyValue(cp, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) == 0 &&
                !uset_contains(continuations, cp) && !conjoining_jamo(cp) && elements_of(u, units, pc);
    const element& e = pc->e[0];
    pc->simple = pc->plain && pc->count == 1 && e.primary && e.secondary && e.tertiary;
    pc->packed = uint64_t{e.primary} << 32 | uint32_t{e.secondary} << 16 | e.tertiary;
}

const plain_char unknown = {};  // a character not described: not plain

// The entry of a multibyte character, described on first sight. Entries
// stay put during a comparison: a full cache describes nothing more until
// the next comparison empties it.
const plain_char& lookup(VmcChar c) {
    uint32_t h = (c * 2654435761u) >> 20;
    for (;; ++h) {
        plain_char& pc = cache[h & (CACHE_SIZE - 1)];
        if (pc.key == c) return pc;
        if (pc.key) continue;
        if (cache_used >= CACHE_FULL) return unknown;
        ++cache_used;
        VmcString bytes[5] = {};
        VMCwctomb(c, bytes);
        uint16_t u[3] = {};
        int32_t rec[VMC_REC_SIZE];
        vmc::set_record(rec, 4, 1, 2, VMC_OPT_QUIET);
        int r = c == VMC_METAMAX ? -1 : VmcConvertVmcToUtf16(bytes, u, rec);
        const UChar* text = reinterpret_cast<const UChar*>(u);
        int32_t units = rec[VMC_REC_PRODUCED];
        UChar32 cp = units == 2 ? U16_GET_SUPPLEMENTARY(u[0], u[1]) : u[0];
        if (r == 1 && units >= 1) {
            describe(c, cp, text, units, &pc);
        } else {
            pc = plain_char{};
            pc.key = c;
        }
        return pc;
    }
}

// A text read character by character from a byte position: len bytes of
// text, then (width above 0) blanks until width UTF-16 units are reached,
// as the library's iterator pads.
struct reader {
    const unsigned char* s;
    int pos, len;
    int units, width;

    // The next character's entry, NULL at the end; bad for a character cut
    // short by the end of the text.
    const plain_char* next(bool* bad) {
        if (pos < len) {
            unsigned b = s[pos];
            if (b != VMC_ESCAPE) {
                ++pos;
                ++units;
                return &single[b];
            }
            if (pos + 4 > len) {
                *bad = true;
                return nullptr;
            }
            VmcChar c = VmcChar{b} << 24 | VmcChar{s[pos + 1]} << 16 | VmcChar{s[pos + 2]} << 8 | s[pos + 3];
            pos += 4;
            const plain_char& pc = lookup(c);
            units += pc.units ? pc.units : 1;
            return &pc;
        }
        if (units < width) {
            ++units;
            return &single[UNI_BLANK];
        }
        return nullptr;
    }
    // Past the text: only padding blanks are left.
    bool padding() const { return pos >= len; }
    int blanks_left() const { return width > units ? width - units : 0; }
};

// Two readers past their texts: the one with more blanks left sorts after.
inline int compare_blanks(const reader& x, const reader& y) {
    int d = x.blanks_left() - y.blanks_left();
    return d < 0 ? -1 : d > 0;
}

// The next non-zero weight of a level, 0 at the end; a character that is
// not plain sets bad.
struct level_reader {
    reader r;
    const plain_char* cur = nullptr;
    int element = 0;

    bool pending() const { return cur && element < cur->count; }
    uint32_t next(int level, bool* bad) {
        for (;;) {
            while (pending())
                if (uint32_t w = weight(cur->e[element++], level)) return w;
            element = 0;
            if (!(cur = r.next(bad))) return 0;
            if (!cur->plain) {
                *bad = true;
                return 0;
            }
        }
    }
};

// Whether the character at the reader's position is plain or the end.
bool plain_or_end(reader r) {
    bool bad = false;
    const plain_char* pc = r.next(&bad);
    return !bad && (!pc || pc->plain);
}

// One level from the two positions: -1, 0 or 1, or NOT_PLAIN when a
// character on the way is not plain. A difference decides when the
// characters after it are plain too (nothing later changes the elements
// before them).
enum { NOT_PLAIN = 2 };

int compare_level(const reader& x, const reader& y, int level) {
    level_reader a{x}, b{y};
    bool bad = false;
    for (;;) {
        if (!a.pending() && !b.pending() && a.r.padding() && b.r.padding()) return compare_blanks(a.r, b.r);
        uint32_t wa = a.next(level, &bad), wb = b.next(level, &bad);
        if (bad) return NOT_PLAIN;
        if (wa != wb) return plain_or_end(a.r) && plain_or_end(b.r) ? (wa < wb ? -1 : 1) : NOT_PLAIN;
        if (!wa) return 0;
    }
}

// UTF-16 units of the first n bytes of s (whole characters).
int units_of(const unsigned char* s, int n) {
    int units = 0;
    for (int i = 0; i < n; ++units) {
        if (s[i] != VMC_ESCAPE) {
            ++i;
            continue;
        }
        VmcChar c = VmcChar{s[i]} << 24 | VmcChar{s[i + 1]} << 16 | VmcChar{s[i + 2]} << 8 | s[i + 3];
        units += c >= first_supplementary && c != VMC_METAMAX;
        i += 4;
    }
    return units;
}

}  // namespace

void uni_fast_init(const UCollator* coll) {
    collator = nullptr;
    if (!coll || !default_settings(coll)) return;
    // The Vmc form of U+10000: the forms follow code-point order.
    const uint16_t first[] = {0xD800, 0xDC00};
    VmcString form[8] = {};
    int32_t rec[VMC_REC_SIZE];
    vmc::set_record(rec, 2, 1, 4, VMC_OPT_QUIET);
    if (VmcConvertUtf16ToVmc(first, form, rec) != 1) return;
    first_supplementary = VMCmbs2wc(form);
    if (!continuations && !(continuations = continuation_set(coll))) return;
    collator = coll;
    memset(cache, 0, sizeof cache);
    cache_used = 0;
    for (unsigned b = 0; b < 256; ++b) {
        UChar u = static_cast<UChar>(b);
        if (b == 0 || b == VMC_ESCAPE) single[b] = plain_char{};
        else describe(b, static_cast<UChar32>(b), &u, 1, &single[b]);
    }
}

bool uni_fast_compare(const VmcString* s1, int len1, const VmcString* s2, int len2, int width, bool primary_only,
                      int* result) {
    if (!collator) return false;
    assert(len1 >= 0 && len2 >= 0);
    if (cache_used >= CACHE_FULL / 2) {
        memset(cache, 0, sizeof cache);
        cache_used = 0;
    }
    const unsigned char* a = reinterpret_cast<const unsigned char*>(s1);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s2);
    int i = 0;
    for (int n = len1 < len2 ? len1 : len2; i < n && a[i] == b[i];) ++i;
    if (i == len1 && i == len2) {
        *result = 0;  // the same text, padded alike
        return true;
    }
    // Back to the start of a multibyte character that the difference cuts
    // (no later byte of a character is an escape byte).
    for (int k = 1; k <= 3 && k <= i; ++k)
        if (a[i - k] == VMC_ESCAPE) {
            i -= k;
            break;
        }
    int units = !width ? 0 : memchr(a, VMC_ESCAPE, static_cast<size_t>(i)) ? units_of(a, i) : i;
    reader x{a, i, len1, units, width}, y{b, i, len2, units, width};
    // Characters with one element each: primary differences decide as they
    // come, the first secondary and tertiary ones are kept.
    int second = 0, third = 0;
    for (reader px = x, py = y;;) {
        if (px.padding() && py.padding()) {
            // The rest is blanks: more of them sort after, else the first
            // secondary and tertiary differences decide.
            int r = compare_blanks(px, py);
            *result = r ? r : primary_only ? 0 : second ? second : third;
            return true;
        }
        bool bad = false;
        const plain_char* cx = px.next(&bad);
        const plain_char* cy = py.next(&bad);
        if (bad || !cx || !cy || !cx->simple || !cy->simple) break;
        if (cx->packed == cy->packed) continue;
        const element &ex = cx->e[0], &ey = cy->e[0];
        if (ex.primary != ey.primary) {
            if (!plain_or_end(px) || !plain_or_end(py)) return false;
            *result = ex.primary < ey.primary ? -1 : 1;
            return true;
        }
        if (!second && ex.secondary != ey.secondary) second = ex.secondary < ey.secondary ? -1 : 1;
        if (!third && ex.tertiary != ey.tertiary) third = ex.tertiary < ey.tertiary ? -1 : 1;
    }
    // The general walk, level by level. Once the primary weights are all
    // equal every character has been seen to be plain; the first secondary
    // and tertiary differences of the one-element run come first in their
    // levels' sequences.
    int r = compare_level(x, y, PRIMARY);
    if (!r && !primary_only) {
        r = second ? second : compare_level(x, y, SECONDARY);
        if (!r) r = third ? third : compare_level(x, y, TERTIARY);
    }
    if (r == NOT_PLAIN) return false;
    *result = r;
    return true;
}
