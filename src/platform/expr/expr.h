// The expression language: a text is compiled once into a token program
// (yy_compile) and evaluated many times (yy_eval_*), each time with one
// optional parameter written $$ and with names resolved through the
// caller's reference callback. Integers (32-bit), doubles and texts;
// arithmetic, concatenation, comparisons, logic, a conditional operator,
// tests against regular expressions and numeric ranges, date and time and a
// set of numeric and text functions.
//
// All evaluation state is process-wide and serves one evaluation at a time.
// Errors are reported through yy_error; they set expr_err to -1.
#pragma once

#include <cstdint>

#include "platform/expr/regex.h"

// Token codes.
enum {
    YY_T_END = 0,
    YY_T_ERROR = 256,
    YY_T_TEXT = 258,     // value: the text in the constant area
    YY_T_NAME = 259,     // value: the lower-cased name in the constant area
    YY_T_LONG = 260,
    YY_T_DOUBLE = 261,
    YY_T_PATTERN = 262,  // value: the compiled pattern in the constant area
    YY_T_PARAM = 263,    // $$
    YY_T_TRUE = 264,
    YY_T_FALSE = 265,
    YY_T_ASSIGN = 266,   // :=
    YY_T_VAL = 268,
    YY_T_ABS, YY_T_ACOS, YY_T_AND, YY_T_ASC, YY_T_ASIN, YY_T_ATAN, YY_T_CHR, YY_T_COS,
    YY_T_COSH, YY_T_DATE, YY_T_UTC, YY_T_EDIT, YY_T_EXP, YY_T_IN, YY_T_INT, YY_T_LEN,
    YY_T_LOG, YY_T_LOG10, YY_T_MAX, YY_T_MIN, YY_T_NOT, YY_T_OR, YY_T_PI, YY_T_POS,
    YY_T_POW, YY_T_ROUND, YY_T_RPOS, YY_T_STR, YY_T_STRIP, YY_T_TAN, YY_T_TANH, YY_T_TIME,
    YY_T_SIN, YY_T_SINH, YY_T_SQRT,  // 301 to 303
    YY_T_COMMA = 304, YY_T_LPAREN, YY_T_RPAREN, YY_T_LBRACKET, YY_T_RBRACKET, YY_T_SEMICOLON,
    YY_T_FMIN = 310, YY_T_FMAX = 311,
    YY_T_COLON = 312, YY_T_QUESTION, YY_T_GT, YY_T_LT, YY_T_GE, YY_T_LE, YY_T_NE, YY_T_EQ,
    YY_T_MINUS = 320, YY_T_PLUS, YY_T_CONCAT, YY_T_BACKSLASH, YY_T_DIVIDE, YY_T_TIMES, YY_T_POWER,
};

// One token of a program: its code and its value.
struct YyToken {
    int32_t code;
    union {
        int32_t integer;     // YY_T_LONG
        double dbl;          // YY_T_DOUBLE
        const char* text;    // YY_T_TEXT, YY_T_NAME, YY_T_PATTERN
        intptr_t offset;     // while compiling: offset into the constant area
    } v;
};

// A compiled program: one allocator block holding the token array (ended by
// a token of code 0) and the constant area, or one of the two constant
// programs.
struct YyProgramBlock;
typedef const YyProgramBlock* YyProgram;
#define YY_PROGRAM_FALSE (reinterpret_cast<YyProgram>(1))  // the constant 0
#define YY_PROGRAM_TRUE (reinterpret_cast<YyProgram>(2))   // the constant 1

// Value types.
enum {
    YY_NONE = 0,
    YY_LONG = 1,
    YY_DOUBLE = 2,
    YY_TEXT = 3,
};

enum { YY_ARGS_MAX = 5 };  // argument slots of a name reference

// The value of one grammar symbol: a result, or a name reference with its
// arguments for the reference, assignment, fmin and fmax callbacks.
struct YyValue {
    int32_t type;             // YY_NONE, YY_LONG, YY_DOUBLE, YY_TEXT
    const char* text;         // YY_TEXT; for a name its lower-cased name
    int32_t integer;          // YY_LONG; also the result flag of the "in" tests
    double dbl;               // YY_DOUBLE
    int32_t args[YY_ARGS_MAX];// a reference's arguments as integers
    int16_t last_arg;         // index of the last used slot; -1 without arguments
};

// What $$ stands for in one evaluation; kind says which member is set.
union YyParam {
    int32_t integer;   // kind YY_LONG
    double dbl;        // kind YY_DOUBLE
    const char* text;  // kind YY_TEXT
};

enum {
    YY_WORK_SIZE = 131072,  // bytes of an evaluation's text work area
    YY_STACK_MAX = 200,     // entries of the parser stack
    YY_ERROR_SIZE = 2048,   // bytes of one formatted message
    YY_DEBUG_BIT = 010,     // debug_level bit of the traces
};

typedef void (*yy_reference_fn)(YyValue* result, YyValue* name);
typedef void (*yy_assign_fn)(YyValue* target, YyValue* value);
typedef void (*yy_error_fn)(const char* text);

// --- compiling ------------------------------------------------------------------

// The program of text; 0 (and expr_err -1) when the text overflows the
// compilation buffers. An empty text gives YY_PROGRAM_FALSE, a text that is
// the integer 0 or 1 alone the constant programs.
YyProgram yy_compile(const char* text);
// Releases the block (nothing for 0 and the constant programs) and clears
// the binary length.
void yy_free(YyProgram program);
// 0 when both programs have the same tokens with equal constants.
int yy_programs_differ(YyProgram a, YyProgram b);
// The tokens of a program (null for 0 and the constant programs).
const YyToken* yy_program_tokens(YyProgram program);

// --- evaluating -----------------------------------------------------------------

int yy_eval_bool(YyProgram program, int kind, YyParam value);
int32_t yy_eval_long(YyProgram program, int kind, YyParam value);
double yy_eval_double(YyProgram program, int kind, YyParam value);
// The result as text in buffer (size bytes, terminator included); the
// result type. A result that does not fit is reported, leaves buffer
// empty and gives YY_NONE.
int yy_eval_text(YyProgram program, char* buffer, int32_t size, int kind, YyParam value);

inline YyParam yy_param_long(int32_t v) { YyParam p; p.integer = v; return p; }
inline YyParam yy_param_double(double v) { YyParam p; p.dbl = v; return p; }
inline YyParam yy_param_text(const char* v) { YyParam p; p.text = v; return p; }

// The next text results are n bytes long; a negative n is reported and
// taken as 0.
void yy_set_binary_length(int32_t n);
void yy_clear_binary_length(void);
int32_t yy_binary_length(void);

// --- callbacks ------------------------------------------------------------------

void yy_set_reference_callback(yy_reference_fn fn);  // ignored when null
void yy_get_reference_callback(yy_reference_fn* out);
yy_reference_fn yy_clear_reference_callback(void);   // empties the slot; the previous
void yy_set_fmin_callback(yy_reference_fn fn);
void yy_set_fmax_callback(yy_reference_fn fn);
void yy_set_assign_callback(yy_assign_fn fn);
// Registers the error-text callback (null: the error stream); the previous.
yy_error_fn yy_set_error_callback(yy_error_fn fn);

// Formats a message (at most YY_ERROR_SIZE bytes) and hands it to the
// error-text callback, else writes it and a new line to the error stream.
void yy_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// --- range bounds and small helpers -----------------------------------------------

// When program is exactly $$ in [a, b] [c, d] ... with integer constants:
// the smallest start (lower set) or largest end of the groups cut to
// minimum..maximum; otherwise minimum or maximum. A digit count of 1 to 9
// limits the range to plus and minus that many nines.
int32_t yy_range_bound_long(YyProgram program, int digits, int lower, int32_t minimum, int32_t maximum);
// The same with double constants; the limit is int_digits nines with
// fraction_digits nines behind the point.
double yy_range_bound_double(YyProgram program, int int_digits, int lower, double minimum, double maximum,
                             int fraction_digits);

// The first group of a range test: result->integer 1 when subject lies in
// [lo, hi]. One further pattern of a pattern test: result->integer the
// match position and length when it matches and no earlier one did.
void yy_check_first_range(YyValue* result, const YyValue* subject, const YyValue* lo, const YyValue* hi);
void yy_match_next(YyValue* result, const YyValue* subject, const char* pattern);

int32_t yy_time(void);  // seconds since 1970
void yy_noop(void);
