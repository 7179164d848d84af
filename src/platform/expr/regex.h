// Pattern programs: the compiled form shared by the regular expressions of
// the expression language and by SQL LIKE patterns, their two compilers and
// the one matcher, all over Vmc text (a multibyte character is one
// character).
//
// A program is a byte sequence in the caller's buffer: one opcode byte per
// element, its operands after it (see YY_OP_*). A repeat is the element's
// opcode with YY_REPEAT_STAR or YY_REPEAT_COUNT or-ed in; a counted element
// carries its minimum and maximum (255 = no limit) after its operands.
#pragma once

#include <cstdint>

// The error number of the expression language (-1) and of the pattern
// compilers (YY_RE_*); process-wide.
extern int expr_err;

// Opcodes.
enum {
    YY_OP_BRA = 2,        // group start; group number 0 to 8
    YY_OP_CHAR = 4,       // one character: 1 byte, or 4 for a multibyte one
    YY_OP_ANY = 8,        // any one character
    YY_OP_SET = 12,       // 32-byte bitmap of characters 0 to 255
    YY_OP_EOL = 20,       // end of text required
    YY_OP_END = 22,       // end of program
    YY_OP_KET = 24,       // group end; group number
    YY_OP_BACKREF = 36,   // back-reference; group number
    YY_OP_LIST = 40,      // list of (low, high) pairs: 4-byte count, 4-byte length
    YY_OP_NLIST = 44,     // negated list
    YY_OP_ANCHOR = 64,    // start anchor; only as the first byte
    YY_REPEAT_STAR = 1,   // any number, greedy
    YY_REPEAT_COUNT = 3,  // minimum and maximum bytes follow the operands
    YY_REPEAT_MASK = 3,
    YY_COUNT_UNLIMITED = 255,   // maximum of {m,}
    YY_COUNT_MORE_MAX = 20000,  // repetitions beyond the minimum for {m,}
    YY_GROUPS_MAX = 9,
    YY_BITMAP_SIZE = 32,
};

// Compile error codes, set in expr_err.
enum {
    YY_RE_OVERFLOW_COUNT = 11,  // "Overflow in {n,m}"
    YY_RE_NON_DIGIT = 16,       // "Non-digit in {n,m}"
    YY_RE_NO_GROUP = 25,        // "\<nr> not found"
    YY_RE_NEWLINE = 36,         // "Newline error"
    YY_RE_NUL = 41,             // "NUL (\0) character"
    YY_RE_PAREN = 42,           // "non-matching ')'"
    YY_RE_GROUPS = 43,          // "number of '(' larger than 9"
    YY_RE_COMMAS = 44,          // "{n,m} too much comma's"
    YY_RE_RANGE = 46,           // "{n,m} range error n > m"
    YY_RE_BRACKET = 49,         // "\0 or \n in bracket RE"
    YY_RE_BUFFER = 50,          // "Buffer overflow"
    YY_RE_SET_RANGE = 60,       // "Range error in bracket (start>end)"
    YY_RE_ESCAPE = 61,          // "Invalid escape sequence"
    YY_RE_REPEAT = 62,          // "{n,m} after ')' or a back-reference"
};

// Where the last match lies (pointers into the text given to yy_regexec):
// its start, the position after it, and the groups recorded on the way.
struct YyMatch {
    const char* start;
    const char* end;
    const char* group_start[YY_GROUPS_MAX];
    const char* group_end[YY_GROUPS_MAX];
};

// Compiles a regular expression into buf; end is the address of the
// buffer's last byte, which is never written. The position after the
// program, or null on error (reported through yy_error, expr_err set).
char* yy_expr_compile_low_level(char* buf, const char* pattern, char* end);
// Compiles an SQL LIKE pattern ('%' any text, '_' one character; escape is
// one byte, 0 for none). Null with expr_err 61 and no message for a bad
// escape; a full buffer reports code 50.
char* yy_expr_compile_low_level_ansi_like_pattern(char* buf, int escape, char* end, const char* pattern);

// 1 when text matches program, else 0; after a match yy_match_state()
// tells where. A match that takes more than the step budget is reported
// and counts as no match.
int yy_regexec(const char* program, const char* text);
const YyMatch* yy_match_state(void);
// Steps one yy_regexec may take (default YY_MATCH_BUDGET); the previous.
long yy_set_match_budget(long steps);
enum : long { YY_MATCH_BUDGET = 50000000L };

// The message of a compile error code, or "" for any other code.
const char* yy_regex_error_text(int code);

// 1 when the Vmc character c lies in the pair list of a list set (list:
// the bytes after the 8-byte header, length bytes long), else 0.
int yy_class_list_test(const unsigned char* list, int32_t length, uint32_t c);
// The number of repetitions a counted element must take and the most it
// may take beyond them, from its two count bytes.
void yy_repeat_bounds(const unsigned char* counts, int* minimum, int* more);

// Bytes of the program at p up to and including its end opcode, or -1 when
// it holds an opcode no compiler writes.
int yy_pattern_size(const char* p);
// The same for a program that must end before limit: -1 also when it does
// not (a buffer without a whole program).
int yy_pattern_size_within(const char* p, const char* limit);
