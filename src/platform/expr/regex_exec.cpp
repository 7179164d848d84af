// The matcher of pattern programs: a backtracking match that tries the
// longest take of each repeat first, over Vmc text. Positions of repeats
// over multibyte text are kept in the process-wide backtracking array;
// over single-byte text a repeat steps back one byte at a time.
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
};

bool in_bitmap(const unsigned char* map, unsigned c) { return map[c >> 3] >> (c & 7) & 1; }

// Bytes of the character at lp when the element at ep (repeat bits
// ignored) matches it, else 0. Never reads past the text's zero byte.
int element_match(const unsigned char* ep, Pos lp) {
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

// After a repeat took its characters from `from` to lp: tries the rest of
// the program at ep from the longest take down to the shortest. Over
// single-byte text every position between is a character boundary;
// otherwise the positions are bt[base .. r->top - 1].
bool backtrack(Run* r, Pos from, Pos lp, long base, const unsigned char* ep) {
    // A literal next character rules out every position that does not hold it.
    const int hint = ep[0] == YY_OP_CHAR && ep[1] != VMC_ESCAPE ? ep[1] : -1;
    if (!r->multibyte) {
        for (Pos p = lp;; --p) {
            if ((hint < 0 || *p == hint) && advance(r, p, ep)) return true;
            if (r->over || p == from) return false;
        }
    }
    long top = r->top;
    for (long i = top - 1; i >= base; --i) {
        Pos p = bt[i];
        if ((hint < 0 || *p == hint) && advance(r, p, ep)) {
            r->top = base;
            return true;
        }
        if (r->over) break;
    }
    r->top = base;
    return false;
}

// Takes up to `more` further characters that the element at ep matches
// from lp, then backtracks over them into the program at next.
bool repeat(Run* r, const unsigned char* ep, Pos lp, long more, const unsigned char* next) {
    Pos from = lp;
    if (!r->multibyte) {
        if ((*ep & ~YY_REPEAT_MASK) == YY_OP_ANY) {
            long left = r->text_end - lp;
            lp += left < more ? left : more;
        } else {
            for (; more > 0 && element_match(ep, lp); --more) lp++;
        }
        r->steps += lp - from;
        return backtrack(r, from, lp, 0, next);
    }
    long base = r->top;
    bt_reserve(base + 1);
    bt[r->top++] = lp;
    for (int n; more > 0 && (n = element_match(ep, lp)) != 0; --more) {
        lp += n;
        bt_reserve(r->top + 1);
        bt[r->top++] = lp;
    }
    r->steps += r->top - base;
    return backtrack(r, from, lp, base, next);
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
                for (; k >= 0; --k) {
                    if (advance(r, lp + k * length, ep)) return true;
                    if (r->over) return false;
                }
                return false;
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
            case YY_REPEAT_STAR: return repeat(r, ep, lp, r->text_end - lp, ep + size);
            case YY_REPEAT_COUNT: {
                int minimum, more;
                yy_repeat_bounds(ep + size, &minimum, &more);
                for (int i = 0; i < minimum; i++) {
                    int n = element_match(ep, lp);
                    if (n == 0) return false;
                    lp += n;
                }
                return repeat(r, ep, lp, more, ep + size + 2);
            }
            default:
                ep++;
                continue;
        }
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
    Run r = {t, t + length, memchr(text, VMC_ESCAPE, length) != nullptr, 0, false, 0};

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
    for (Pos p = t;;) {
        if (try_at(&r, p, ep)) return finish(&r, p, true);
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
