// The regular-expression compiler: a line-editor style syntax with
// unescaped groups '(' ')', back-references \1 to \9, '*' and counted
// repeats {m,n}, sets [...], '.', a leading '^' and a trailing '$', read one
// Vmc character at a time into a pattern program.
#include <cstring>

#include "platform/sysinfo/sysinfo.h"
#include "platform/expr/regex_internal.h"

namespace {

using yyre::Out;

// What the last written thing was, for '*' and '{'.
enum Last {
    LAST_NONE,     // nothing a repeat can follow: start, anchor, '('
    LAST_ELEMENT,  // a character, '.', a set, possibly starred
    LAST_KET,      // ')'
    LAST_BACKREF,  // a back-reference, possibly starred
    LAST_COUNTED,  // an element with a counted repeat
};

struct Compiler {
    Out out;
    const char* pattern;  // the whole pattern, for messages
    const char* p;        // the next character
    unsigned char* last_op;
    Last last;
    int opened, closed;
};

char* fail(Compiler* c, int code) {
    yyre::report(code, c->pattern, false);
    return nullptr;
}

// Reads {m}, {m,} or {m,n} after the '{'; 0 or an error code.
int read_counts(Compiler* c, int* minimum, int* maximum) {
    int n[2] = {0, 0};
    int digits[2] = {0, 0};
    int part = 0;
    for (;;) {
        VmcChar ch = yyre::next_char(&c->p);
        if (ch >= '0' && ch <= '9') {
            n[part] = n[part] * 10 + int(ch - '0');
            digits[part]++;
            if (n[part] >= 256) return YY_RE_OVERFLOW_COUNT;
        } else if (ch == ',') {
            if (part == 1) return YY_RE_COMMAS;
            if (digits[0] == 0) return YY_RE_NON_DIGIT;
            part = 1;
        } else if (ch == '}') {
            if (digits[0] == 0) return YY_RE_NON_DIGIT;
            *minimum = n[0];
            *maximum = part == 0 ? n[0] : digits[1] ? n[1] : YY_COUNT_UNLIMITED;
            return *maximum < *minimum ? YY_RE_RANGE : 0;
        } else {
            return YY_RE_NON_DIGIT;
        }
    }
}

// One member character of a set, escapes resolved; 0 for a zero byte or a
// newline (error 49).
VmcChar set_char(Compiler* c) {
    VmcChar ch = yyre::next_char(&c->p);
    if (ch == '\\') {
        ch = yyre::next_char(&c->p);
        if (ch == 'n') return '\n';
    }
    return ch == '\n' ? 0 : ch;
}

// The set after '['; null on error.
char* compile_set(Compiler* c) {
    unsigned char* op = c->out.pos;
    bool negated = false;
    if (yyre::peek_char(c->p) == '^') {
        negated = true;
        c->p++;
    }
    unsigned char bitmap[YY_BITMAP_SIZE] = {};
    bool single = true;
    // The list form is written as we go; the bitmap replaces it when it
    // qualifies, so a list that does not fit only matters when it is kept.
    Out list = c->out;
    yyre::put(&list, negated ? YY_OP_NLIST : YY_OP_LIST);
    for (int i = 0; i < 8; i++) yyre::put(&list, 0);
    unsigned char* pairs = list.pos;
    uint32_t count = 0;
    for (bool first = true;; first = false) {
        if (!first && yyre::peek_char(c->p) == ']') {
            c->p++;
            break;
        }
        VmcChar lo = set_char(c);
        if (lo == 0) return fail(c, YY_RE_BRACKET);
        VmcChar hi = lo;
        const char* after = c->p;
        if (yyre::next_char(&after) == '-') {
            VmcChar following = yyre::peek_char(after);
            if (following != ']' && following != 0) {
                c->p = after;
                hi = set_char(c);
                if (hi == 0) return fail(c, YY_RE_BRACKET);
            }
        }
        if (lo > hi) {
            if (DT_has_7_6()) return fail(c, YY_RE_SET_RANGE);
            yyre::report(YY_RE_SET_RANGE, c->pattern, true);
            continue;  // a reversed range adds nothing
        }
        if (hi >= 256) {
            single = false;
        } else {
            for (VmcChar ch = lo; ch <= hi; ch++) bitmap[ch >> 3] |= uint8_t(1u << (ch & 7));
        }
        yyre::put_char(&list, lo);
        yyre::put_char(&list, hi);
        count++;
    }
    if (single && c->out.last - op >= 1 + YY_BITMAP_SIZE) {
        if (negated) {
            for (unsigned char& b : bitmap) b = static_cast<unsigned char>(~b);
            bitmap[0] |= 1;  // multibyte characters are outside the listed ones
        }
        c->out.pos = op;
        yyre::put(&c->out, YY_OP_SET);
        for (unsigned char b : bitmap) yyre::put(&c->out, b);
        return reinterpret_cast<char*>(c->out.pos);
    }
    if (list.full) return fail(c, YY_RE_BUFFER);
    uint32_t length = uint32_t(list.pos - pairs);
    for (int i = 0; i < 4; i++) {
        op[1 + i] = static_cast<unsigned char>(count >> (24 - 8 * i));
        op[5 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    }
    c->out = list;
    return reinterpret_cast<char*>(c->out.pos);
}

// The position after the program already in buf, or null when there is
// none to reuse.
char* reuse(char* buf, char* end) {
    if (buf[0] == 0) return nullptr;
    int n = yy_pattern_size_within(buf, end);
    if (n < 0) return nullptr;
    return buf + n;
}

}  // namespace

char* yy_expr_compile_low_level(char* buf, const char* pattern, char* end) {
    assert(buf && pattern && end && end >= buf);
    Compiler c = {{reinterpret_cast<unsigned char*>(buf), reinterpret_cast<unsigned char*>(end), false},
                  pattern, pattern, nullptr, LAST_NONE, 0, 0};
    VmcChar first = yyre::peek_char(pattern);
    if (first == 0 || first == '\n') {
        char* after = reuse(buf, end);
        if (!after) return fail(&c, YY_RE_NUL);
        return after;
    }
    if (first == '^') {
        c.p++;
        yyre::put(&c.out, YY_OP_ANCHOR);
    }
    for (;;) {
        if (c.out.full) return fail(&c, YY_RE_BUFFER);
        unsigned char* here = c.out.pos;
        const char* at = c.p;
        VmcChar ch = yyre::next_char(&c.p);
        if (ch == 0 && *at != 0) return fail(&c, YY_RE_NUL);  // a cut multibyte character
        switch (ch) {
            case 0:
            case '\n':
                if (!yyre::put(&c.out, YY_OP_END)) return fail(&c, YY_RE_BUFFER);
                return reinterpret_cast<char*>(c.out.pos);
            case '.':
                yyre::put(&c.out, YY_OP_ANY);
                c.last = LAST_ELEMENT;
                c.last_op = here;
                break;
            case '$': {
                VmcChar next = yyre::peek_char(c.p);
                if (next == 0 || next == '\n') {
                    yyre::put(&c.out, YY_OP_EOL);
                    c.last = LAST_NONE;
                    break;
                }
                goto ordinary;
            }
            case '(':
                if (c.opened == YY_GROUPS_MAX) return fail(&c, YY_RE_GROUPS);
                yyre::put(&c.out, YY_OP_BRA);
                yyre::put(&c.out, static_cast<unsigned char>(c.opened++));
                c.last = LAST_NONE;
                break;
            case ')':
                if (c.closed + 1 != c.opened) return fail(&c, YY_RE_PAREN);
                yyre::put(&c.out, YY_OP_KET);
                yyre::put(&c.out, static_cast<unsigned char>(c.closed++));
                c.last = LAST_KET;
                break;
            case '*':
                if (c.last == LAST_NONE || c.last == LAST_KET) goto ordinary;
                *c.last_op |= YY_REPEAT_STAR;  // a second '*' changes nothing
                break;
            case '{': {
                if (c.last == LAST_NONE) goto ordinary;
                if (c.last != LAST_ELEMENT) return fail(&c, YY_RE_REPEAT);
                int minimum = 0, maximum = 0;
                int err = read_counts(&c, &minimum, &maximum);
                if (err) return fail(&c, err);
                *c.last_op |= YY_REPEAT_COUNT;
                yyre::put(&c.out, static_cast<unsigned char>(minimum));
                yyre::put(&c.out, static_cast<unsigned char>(maximum));
                c.last = LAST_COUNTED;
                break;
            }
            case '\\': {
                VmcChar e = yyre::next_char(&c.p);
                if (e == 0) return fail(&c, YY_RE_NUL);
                if (e == '\n') return fail(&c, YY_RE_NEWLINE);
                if (e >= '1' && e <= '9') {
                    int group = int(e - '1');
                    if (group >= c.closed) return fail(&c, YY_RE_NO_GROUP);
                    c.last_op = here;
                    yyre::put(&c.out, YY_OP_BACKREF);
                    yyre::put(&c.out, static_cast<unsigned char>(group));
                    c.last = LAST_BACKREF;
                    continue;
                }
                ch = e == 'n' ? '\n' : e;
                goto ordinary;
            }
            case '[':
                if (!compile_set(&c)) return nullptr;
                c.last = LAST_ELEMENT;
                c.last_op = here;
                break;
            default:
            ordinary:
                yyre::put(&c.out, YY_OP_CHAR);
                yyre::put_char(&c.out, ch);
                c.last = LAST_ELEMENT;
                c.last_op = here;
                break;
        }
    }
}
