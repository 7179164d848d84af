// The matcher of pattern programs: a backtracking match that tries the
// longest take of each repeat first, over Vmc text. Candidate positions of
// repeats over multibyte text are kept in the process-wide backtracking
// array; a repeat that takes only single-byte characters steps back one
// byte at a time. Start positions are filtered by the first element.
#include <cstring>

#include "platform/expr/expr.h"
#include "platform/expr/regex_internal.h"
#include "platform/mem/mem.h"

namespace {

typedef const unsigned char* Pos;

YyMatch match;
long budget = YY_MATCH_BUDGET;

// The backtracking array: positions of the repeats being tried, stacked.
Pos* bt = nullptr;
long bt_size = 0;

void bt_reserve(long n) {
    if (n <= bt_size) return;
    long size = bt_size ? bt_size : 32;
    while (size < n) size *= 2;
    void* grown = bt ? mal_realloc(bt, int32_t(size * long(sizeof(Pos))))
                     : mal_alloc(int32_t(size * long(sizeof(Pos))), 0x12);
    assert(grown);
    bt = static_cast<Pos*>(grown);
    bt_size = size;
}

struct Run {
    Pos text;
    Pos text_end;   // the zero byte
    bool multibyte; // the text holds a multibyte character
    long steps;
    bool over;      // the budget is spent
    long top;       // used entries of bt
    int depth;      // repeats being backtracked, one stack frame each
};

bool in_bitmap(const unsigned char* map, unsigned c) { return map[c >> 3] >> (c & 7) & 1; }

// Bytes of the character at lp when the element at ep (repeat bits
// ignored) matches it, else 0. Never reads past the text's zero byte.
inline __attribute__((always_inline)) int element_match(const unsigned char* ep, Pos lp) {
    switch (*ep & ~YY_REPEAT_MASK) {
        case YY_OP_CHAR:
            if (ep[1] != VMC_ESCAPE) return *lp == ep[1] ? 1 : 0;
            // The pattern's bytes are non-zero, so a mismatch stops at the text's end.
            return lp[0] == ep[1] && lp[1] == ep[2] && lp[2] == ep[3] && lp[3] == ep[4] ? 4 : 0;
        case YY_OP_ANY: return yyre::char_len(lp);
        case YY_OP_SET: {
            if (*lp != VMC_ESCAPE) return *lp && in_bitmap(ep + 1, *lp) ? 1 : 0;
            int n = yyre::char_len(lp);
            return n && (ep[1] & 1) ? n : 0;
        }
        case YY_OP_LIST:
        case YY_OP_NLIST: {
            int n = yyre::char_len(lp);
            if (n == 0) return 0;
            bool in = yy_class_list_test(ep + 9, int32_t(yyre::get_be32(ep + 5)), yyre::char_value(lp, n));
            return in != ((*ep & ~YY_REPEAT_MASK) == YY_OP_NLIST) ? n : 0;
        }
        default: return 0;
    }
}

bool advance(Run* r, Pos lp, const unsigned char* ep);

// Tries the program at ep from the stacked positions bt[base ..], the last
// first, and pops them.
bool try_stacked(Run* r, long base, const unsigned char* ep) {
    for (long i = r->top - 1; i >= base; --i) {
        if (advance(r, bt[i], ep)) {
            r->top = base;
            return true;
        }
        if (r->over) break;
    }
    r->top = base;
    return false;
}

// Stacks the character boundaries from lp to the end of the text whose
// byte is c, in text order: candidates come from memchr, and a candidate
// counts when walking the multibyte characters from the last boundary
// lands on it.
void push_boundaries_with(Run* r, Pos lp, unsigned char c) {
    Pos boundary = lp;
    for (Pos p = lp; p < r->text_end; p++) {
        p = static_cast<Pos>(memchr(p, c, size_t(r->text_end - p)));
        if (!p) return;
        while (boundary < p) {
            Pos m = static_cast<Pos>(memchr(boundary, VMC_ESCAPE, size_t(p - boundary)));
            if (!m) {
                boundary = p;
                break;
            }
            if (yyre::char_len(m) == 0) return;  // a cut character ends the text
            boundary = m + 4;
        }
        if (boundary == p) {
            bt_reserve(r->top + 1);
            bt[r->top++] = p;
        }
    }
}

// Takes up to `more` further characters that the element at ep matches
// from lp, then tries the rest of the program at next from the longest
// take down to the shortest. Only takes after which the rest can start are
// tried: when it begins with a plain character, the positions that hold it;
// when it requires the end of the text, the longest take alone. Over
// single-byte text every position is a character boundary and the takes
// are walked back byte by byte; otherwise the candidate positions are
// stacked in bt.
bool repeat_take(Run* r, const unsigned char* ep, Pos lp, long more, const unsigned char* next) {
    const bool any = (*ep & ~YY_REPEAT_MASK) == YY_OP_ANY;
    const bool literal = next[0] == YY_OP_CHAR;
    const Pos from = lp;
    // An element that takes no multibyte character takes one byte per
    // character, also in multibyte text.
    const int base_op = *ep & ~YY_REPEAT_MASK;
    const bool single_bytes = (base_op == YY_OP_CHAR && ep[1] != VMC_ESCAPE) || (base_op == YY_OP_SET && !(ep[1] & 1));
    if (!r->multibyte || single_bytes) {
        if (any) {
            long left = r->text_end - lp;
            lp += left < more ? left : more;
        } else if ((*ep & ~YY_REPEAT_MASK) == YY_OP_SET) {
            for (; more > 0 && *lp && *lp != VMC_ESCAPE && in_bitmap(ep + 1, *lp); --more) lp++;
        } else {
            for (; more > 0 && element_match(ep, lp); --more) lp++;
        }
        r->steps += lp - from;
        if (next[0] == YY_OP_EOL) return *lp == 0 && advance(r, lp, next);
        if (literal && next[1] != VMC_ESCAPE) {
            const unsigned char c = next[1];
            for (Pos p = lp;; --p) {
                if (*p == c && advance(r, p, next)) return true;
                if (r->over || p == from) return false;
            }
        }
        for (Pos p = lp;; --p) {
            if (advance(r, p, next)) return true;
            if (r->over || p == from) return false;
        }
    }
    if (next[0] == YY_OP_EOL) {
        for (int n; more > 0 && (n = element_match(ep, lp)) != 0; --more) lp += n;
        r->steps += lp - from;
        return *lp == 0 && advance(r, lp, next);
    }
    const long base = r->top;
    if (any && literal && more >= r->text_end - lp) {
        push_boundaries_with(r, lp, next[1]);
        r->steps += r->text_end - from;
        return try_stacked(r, base, next);
    }
    for (int n = 0;; --more) {
        if (!literal || element_match(next, lp)) {
            bt_reserve(r->top + 1);
            bt[r->top++] = lp;
        }
        if (more <= 0 || (n = element_match(ep, lp)) == 0) break;
        lp += n;
    }
    r->steps += lp - from;
    return try_stacked(r, base, next);
}

// repeat_take with the nesting of repeats bounded, so that a program of
// many repeats cannot exhaust the stack: past YY_REPEAT_DEPTH the match
// stops as when its budget is spent.
enum { YY_REPEAT_DEPTH = 4000 };

bool repeat(Run* r, const unsigned char* ep, Pos lp, long more, const unsigned char* next) {
    if (r->depth >= YY_REPEAT_DEPTH) {
        r->over = true;
        return false;
    }
    r->depth++;
    bool matched = repeat_take(r, ep, lp, more, next);
    r->depth--;
    return matched;
}

// The group's recorded text, or false when it has none.
bool group_text(int group, Pos* start, long* length) {
    if (group >= YY_GROUPS_MAX) return false;
    Pos s = reinterpret_cast<Pos>(match.group_start[group]);
    Pos e = reinterpret_cast<Pos>(match.group_end[group]);
    if (!s || !e || e < s) return false;
    *start = s;
    *length = e - s;
    return true;
}

// The group's text at lp (its bytes are non-zero, so a mismatch stops at
// the text's end).
bool same_text(Pos lp, Pos s, long length) {
    for (long i = 0; i < length; i++)
        if (lp[i] != s[i]) return false;
    return true;
}

// Matches the program at ep from lp; the match end is recorded at the end
// opcode.
bool advance(Run* r, Pos lp, const unsigned char* ep) {
    for (;;) {
        if (++r->steps > budget) {
            r->over = true;
            return false;
        }
        const unsigned char op = *ep;
        switch (op) {
            case YY_OP_BRA:
            case YY_OP_KET:
                if (ep[1] < YY_GROUPS_MAX) {
                    const char** slot = op == YY_OP_BRA ? match.group_start : match.group_end;
                    slot[ep[1]] = reinterpret_cast<const char*>(lp);
                }
                ep += 2;
                continue;
            case YY_OP_EOL:
                if (*lp) return false;
                ep++;
                continue;
            case YY_OP_END:
                match.end = reinterpret_cast<const char*>(lp);
                return true;
            case YY_OP_BACKREF: {
                Pos s;
                long length;
                if (!group_text(ep[1], &s, &length) || !same_text(lp, s, length)) return false;
                lp += length;
                ep += 2;
                continue;
            }
            case YY_OP_BACKREF | YY_REPEAT_STAR: {
                Pos s;
                long length;
                if (!group_text(ep[1], &s, &length)) return false;
                ep += 2;
                if (length == 0) continue;  // an empty group repeats to nothing
                long k = 0;
                while (same_text(lp + k * length, s, length)) k++;
                r->steps += k;
                if (r->depth >= YY_REPEAT_DEPTH) {
                    r->over = true;
                    return false;
                }
                r->depth++;
                bool matched = false;
                for (; k >= 0 && !matched && !r->over; --k) matched = advance(r, lp + k * length, ep);
                r->depth--;
                return matched;
            }
            default: break;
        }
        const int size = yyre::element_size(ep);
        if (size == 0 || (op & ~YY_REPEAT_MASK) == YY_OP_BACKREF) {
            ep++;  // an opcode no compiler writes: passed over
            continue;
        }
        switch (op & YY_REPEAT_MASK) {
            case 0: {
                int n = element_match(ep, lp);
                if (n == 0) return false;
                lp += n;
                ep += size;
                continue;
            }
            case YY_REPEAT_STAR:
                // Nothing to take: the rest goes on from here, without backtracking.
                if (!element_match(ep, lp)) {
                    ep += size;
                    continue;
                }
                return repeat(r, ep, lp, r->text_end - lp, ep + size);
            case YY_REPEAT_COUNT: {
                int minimum, more;
                yy_repeat_bounds(ep + size, &minimum, &more);
                for (int i = 0; i < minimum; i++) {
                    int n = element_match(ep, lp);
                    if (n == 0) return false;
                    lp += n;
                }
                if (more == 0 || !element_match(ep, lp)) {
                    ep += size + 2;
                    continue;
                }
                return repeat(r, ep, lp, more, ep + size + 2);
            }
            default:
                ep++;
                continue;
        }
    }
}

// The bytes at which the scan for a set's first character stops: the
// set's single-byte members, the zero byte and 0x9B. Built for the last
// bitmap seen, so a pattern matched against many texts builds it once.
struct StopTable {
    unsigned char map[YY_BITMAP_SIZE];
    bool valid;
    unsigned char stop[256];
};
StopTable stops;

const unsigned char* stop_table(const unsigned char* map) {
    if (!stops.valid || memcmp(stops.map, map, YY_BITMAP_SIZE) != 0) {
        memcpy(stops.map, map, YY_BITMAP_SIZE);
        for (int c = 0; c < 256; c++) stops.stop[c] = in_bitmap(map, unsigned(c));
        stops.stop[0] = 1;
        stops.stop[VMC_ESCAPE] = 1;
        stops.valid = true;
    }
    return stops.stop;
}

// The first character boundary from p whose character is in the bitmap
// set, or null.
Pos next_in_set(const unsigned char* map, const unsigned char* stop, Pos p) {
    for (;;) {
        while (!stop[*p]) p++;
        if (*p == 0) return nullptr;
        if (*p != VMC_ESCAPE) return p;
        if (yyre::char_len(p) == 0) return nullptr;
        if (map[0] & 1) return p;
        p += 4;
    }
}

// Whether the element at ep takes at least one character (so a match
// can only start where it matches).
bool needs_char(const unsigned char* ep) {
    const int base = *ep & ~YY_REPEAT_MASK;
    if (base != YY_OP_CHAR && base != YY_OP_ANY && base != YY_OP_SET && base != YY_OP_LIST && base != YY_OP_NLIST)
        return false;
    switch (*ep & YY_REPEAT_MASK) {
        case 0: return true;
        case YY_REPEAT_COUNT: return ep[yyre::element_size(ep)] > 0;
        default: return false;
    }
}

bool try_at(Run* r, Pos lp, const unsigned char* ep) {
    r->top = 0;
    return advance(r, lp, ep);
}

int finish(Run* r, Pos start, bool matched) {
    if (r->over) {
        yy_error("Pattern match stopped after %ld steps: no match assumed", budget);
        return 0;
    }
    if (!matched) return 0;
    match.start = reinterpret_cast<const char*>(start);
    return 1;
}

}  // namespace

int yy_regexec(const char* program, const char* text) {
    assert(program && text);
    const size_t length = strlen(text);
    bt_reserve(long(length) + 1);
    memset(match.group_start, 0, sizeof match.group_start);
    memset(match.group_end, 0, sizeof match.group_end);
    const unsigned char* ep = reinterpret_cast<const unsigned char*>(program);
    Pos t = reinterpret_cast<Pos>(text);
    Run r = {t, t + length, memchr(text, VMC_ESCAPE, length) != nullptr, 0, false, 0, 0};

    if (*ep == YY_OP_ANCHOR) return finish(&r, t, try_at(&r, t, ep + 1));
    if (*ep == YY_OP_CHAR) {
        // Only the positions that hold the first character are tried.
        const int size = yyre::element_size(ep);
        if (!r.multibyte) {
            if (ep[1] == VMC_ESCAPE) return 0;
            for (Pos p = t; (p = static_cast<Pos>(memchr(p, ep[1], size_t(r.text_end - p)))) != nullptr; p++) {
                if (try_at(&r, p + 1, ep + size)) return finish(&r, p, true);
                if (r.over) break;
            }
            return finish(&r, t, false);
        }
        for (Pos p = t; *p;) {
            int n = element_match(ep, p);
            if (n && try_at(&r, p + n, ep + size)) return finish(&r, p, true);
            if (r.over) break;
            int step = yyre::char_len(p);
            if (step == 0) break;
            p += step;
        }
        return finish(&r, t, false);
    }
    // When the first element must take a character, only the positions
    // whose character it takes are tried.
    const bool filter = needs_char(ep);
    const bool bitmap = filter && (*ep & ~YY_REPEAT_MASK) == YY_OP_SET;
    const unsigned char* stop = bitmap ? stop_table(ep + 1) : nullptr;
    for (Pos p = t;;) {
        if (bitmap && !(p = next_in_set(ep + 1, stop, p))) break;
        if ((bitmap || !filter || element_match(ep, p)) && try_at(&r, p, ep)) return finish(&r, p, true);
        if (r.over) break;
        int step = yyre::char_len(p);
        if (step == 0) break;
        p += step;
    }
    return finish(&r, t, false);
}

const YyMatch* yy_match_state(void) { return &match; }

long yy_set_match_budget(long steps) {
    long old = budget;
    budget = steps > 0 ? steps : YY_MATCH_BUDGET;
    return old;
}

int yy_class_list_test(const unsigned char* list, int32_t length, uint32_t c) {
    assert(list && length >= 0);
    const unsigned char* end = list + length;
    while (list < end) {
        int n = *list == VMC_ESCAPE ? 4 : 1;
        uint32_t lo = yyre::char_value(list, n);
        list += n;
        n = *list == VMC_ESCAPE ? 4 : 1;
        uint32_t hi = yyre::char_value(list, n);
        list += n;
        if (lo <= c && c <= hi) return 1;
    }
    return 0;
}

void yy_repeat_bounds(const unsigned char* counts, int* minimum, int* more) {
    assert(counts && minimum && more);
    *minimum = counts[0];
    *more = counts[1] == YY_COUNT_UNLIMITED ? YY_COUNT_MORE_MAX : counts[1] - counts[0];
    if (*more < 0) *more = 0;
}
