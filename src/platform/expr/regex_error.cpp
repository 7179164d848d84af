// Texts of the pattern compilers' error codes, their report through the
// expression language's error output, and the size of a compiled program.
#include "platform/expr/expr.h"
#include "platform/expr/regex_internal.h"

// Maps compile error codes to static texts, reports them, and measures compiled programs by
// walking their opcodes. report looks its text up here, and a code without a text gives an empty
// string. The size walk uses the same element sizes as the matcher, so both step through a program
// alike.
const char* yy_regex_error_text(int code) {
    switch (code) {
        case YY_RE_OVERFLOW_COUNT: return "Overflow in {n,m}";
        case YY_RE_NON_DIGIT: return "Non-digit in {n,m}";
        case YY_RE_NO_GROUP: return "\\<nr> not found";
        case YY_RE_NEWLINE: return "Newline error";
        case YY_RE_NUL: return "NUL (\\0) character";
        case YY_RE_PAREN: return "non-matching ')'";
        case YY_RE_GROUPS: return "number of '(' larger than 9";
        case YY_RE_COMMAS: return "{n,m} too much comma's";
        case YY_RE_RANGE: return "{n,m} range error n > m";
        case YY_RE_BRACKET: return "\\0 or \\n in bracket RE";
        case YY_RE_BUFFER: return "Buffer overflow";
        case YY_RE_SET_RANGE: return "Range error in bracket (start>end)";
        case YY_RE_ESCAPE: return "Invalid escape sequence";
        case YY_RE_REPEAT: return "{n,m} after ')' or a back-reference";
        default: return "";
    }
}

void yyre::report(int code, const char* pattern, bool warning) {
    // Set for a warning as well as for an error; only the printed word tells them apart.
    expr_err = code;
    yy_error("Regular expression %s nr %d (%s) in '%s'\n", warning ? "warning" : "error", code,
             yy_regex_error_text(code), pattern);
}

int yy_pattern_size(const char* program) { return yy_pattern_size_within(program, nullptr); }

// Returns the size including the end opcode, or -1 for an opcode without a size or a program that
// runs past limit; a null limit turns the bounds checks off. Anchor, CHAR 'a', EOL, END gives 1 +
// 2 + 1 + 1 = 5.
int yy_pattern_size_within(const char* program, const char* limit) {
    assert(program);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(program);
    const unsigned char* start = p;
    const unsigned char* end = reinterpret_cast<const unsigned char*>(limit);
    // Room for the opcode at p and the fixed bytes behind it.
    auto fits = [&](const unsigned char* at, size_t bytes) { return !end || (at < end && size_t(end - at) >= bytes); };
    if (!fits(p, 1)) return -1;
    if (*p == YY_OP_ANCHOR) p++;
    for (;;) {
        if (!fits(p, 1)) return -1;
        switch (*p) {
            case YY_OP_END: return int(p - start) + 1;
            case YY_OP_EOL: p++; continue;
            case YY_OP_BRA:
            case YY_OP_KET:
                if (!fits(p, 2)) return -1;
                p += 2;
                continue;
            default: break;
        }
        int base = *p & ~YY_REPEAT_MASK;
        // element_size reads the byte behind CHAR and a list's length at bytes 5 to 8, so these
        // must lie within limit first.
        if ((base == YY_OP_CHAR && !fits(p, 2)) || ((base == YY_OP_LIST || base == YY_OP_NLIST) && !fits(p, 9)))
            return -1;
        int n = yyre::element_size(p);
        if (n == 0) return -1;
        // A counted repeat carries its minimum and maximum in two bytes behind the element.
        size_t step = size_t(n) + ((*p & YY_REPEAT_MASK) == YY_REPEAT_COUNT ? 2 : 0);
        if (!fits(p, step)) return -1;
        p += step;
    }
}
