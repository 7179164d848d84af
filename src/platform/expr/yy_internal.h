// The evaluation state of the expression language and the helpers that the
// parser, the operators and the functions share: values, the text work
// area with its enforced limit, and the error outcomes.
#pragma once

#include <cassert>
#include <cstddef>

#include "platform/expr/expr.h"

namespace yy {

// One running evaluation. Process-wide through `current`; an evaluation
// started from inside a callback saves and restores the outer one.
struct Eval {
    const YyToken* tok;     // the next token
    int stack;              // parser stack entries in use
    bool stop;              // a syntax error or a full work area ended the evaluation
    char* work;             // the text work area, YY_WORK_SIZE bytes
    char* work_pos;         // where the next text result goes
    char* work_limit;       // work + YY_WORK_SIZE - 1: never passed
    int kind;               // what $$ stands for
    YyParam param;
    bool ints_as_doubles;   // yy_eval_double: + - * of two integers give a double
};

extern Eval* current;

struct Callbacks {
    yy_reference_fn reference;
    yy_reference_fn fmin;
    yy_reference_fn fmax;
    yy_assign_fn assign;
    yy_error_fn error;
};
extern Callbacks callbacks;

inline YyValue make_long(int32_t v) {
    YyValue r = {};
    r.type = YY_LONG;
    r.integer = v;
    r.last_arg = -1;
    return r;
}
inline YyValue make_double(double v) {
    YyValue r = make_long(0);
    r.type = YY_DOUBLE;
    r.dbl = v;
    return r;
}
inline YyValue make_text(const char* v) {
    YyValue r = make_long(0);
    r.type = YY_TEXT;
    r.text = v;
    return r;
}
inline bool is_number(const YyValue& v) { return v.type == YY_LONG || v.type == YY_DOUBLE; }
inline double as_double(const YyValue& v) { return v.type == YY_DOUBLE ? v.dbl : double(v.integer); }

// A double toward zero as a 32-bit integer, saturated (NaN gives 0).
int32_t clamp_long(double d);
// A value as the integer that yy_eval_long gives.
int32_t to_long(const YyValue& v);

// The type error of an operator: reported, expr_err -1, the integer 0.
YyValue type_error(const char* op);
// A syntax error: reported once, expr_err -1; the evaluation stops.
YyValue syntax_error(void);

// n bytes of the work area, or null after reporting that it is full (the
// evaluation stops).
char* work_alloc(size_t n);
// A copy of n bytes and a terminator in the work area, as a text value
// (the integer 0 when the area is full).
YyValue work_text(const char* bytes, size_t n);

// The operators; a and b are evaluated operands.
YyValue op_binary(int code, const YyValue& a, const YyValue& b);
YyValue op_not(const YyValue& a);
YyValue op_sign(int code, const YyValue& a);
YyValue op_cond(const YyValue& c, const YyValue& a, const YyValue& b);

// A function of the keyword code with its evaluated arguments; the parser
// has checked their number.
YyValue call_function(int code, const YyValue* args, int n);
// Arguments a function takes (-1 for none of the table).
int function_arity(int code);

// Bytes from p to the end of the program's constant area, or SIZE_MAX when
// p lies outside it.
size_t yy_program_bytes_after(YyProgram program, const char* p);

// Runs the program's parser over the current evaluation: the result.
YyValue yy_interpret(const YyToken* tokens);

}  // namespace yy
