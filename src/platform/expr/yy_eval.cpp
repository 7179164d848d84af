// The evaluation entry points of the expression language with their result
// conversions, the work area of one evaluation, the binary length and the
// error outcomes shared by the parser, operators and functions.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/expr/yy_internal.h"
#include "platform/text/numtext.h"
#include "platform/text/numtext_env.h"
#include "platform/text/snprintf.h"

// Runs a compiled expression and converts its result to an integer, a truth value, a double or a
// text. The entry points answer constant programs at once; for others they build a Run over a work
// area on their own stack and pass the program's tokens to yy_interpret. yy::current points to the
// innermost evaluation, whose stop flag and work position the helpers change. Failures set
// expr_err to -1, and nothing here sets it back to 0.
int expr_err = 0;

namespace {
int32_t binary_length = 0;
}

namespace yy {

Eval* current = nullptr;

int32_t clamp_long(double d) {
    if (std::isnan(d)) return 0;
    // The limits are tested first because casting an out-of-range double is undefined: 3e9 gives
    // 2147483647, while -2.9 reaches the cast and gives -2.
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}

int32_t to_long(const YyValue& v) {
    switch (v.type) {
        case YY_LONG: return v.integer;
        case YY_DOUBLE: return clamp_long(v.dbl);
        // Leading digits count and the rest is ignored: "12abc" gives 12, "abc" gives 0.
        case YY_TEXT: return clamp_long(double(strtoll(v.text, nullptr, 10)));
        default: return 0;
    }
}

YyValue type_error(const char* op) {
    yy_error("Incompatible types in expression with operator '%s'", op);
    // Unlike a syntax error, this does not set stop, so the evaluation goes on with the 0.
    expr_err = -1;
    return make_long(0);
}

YyValue syntax_error(void) {
    if (!current->stop) {
        yy_error("Syntax error in expression: value 0 assumed");
        expr_err = -1;
        current->stop = true;
    }
    return make_long(0);
}

char* work_alloc(size_t n) {
    Eval* s = current;
    if (s->stop) return nullptr;
    // Compares n with the room left, not work_pos + n with the limit, so a huge n cannot overflow
    // the pointer.
    if (n > size_t(s->work_limit - s->work_pos)) {
        yy_error("Overflow of expression text work area (%d bytes): value 0 assumed", YY_WORK_SIZE);
        expr_err = -1;
        s->stop = true;
        return nullptr;
    }
    char* out = s->work_pos;
    s->work_pos += n;
    return out;
}

YyValue work_text(const char* bytes, size_t n) {
    char* out = work_alloc(n + 1);
    if (!out) return make_long(0);
    memcpy(out, bytes, n);
    out[n] = 0;
    return make_text(out);
}

}  // namespace yy

namespace {

bool constant(YyProgram p, int* value) {
    if (p == nullptr || p == YY_PROGRAM_FALSE) {
        *value = 0;
        return true;
    }
    if (p == YY_PROGRAM_TRUE) {
        *value = 1;
        return true;
    }
    return false;
}

// One evaluation with its own work area; the outer one, if any, is put back.
struct Run {
    yy::Eval state;
    yy::Eval* outer;
    char* outer_work_pos;
    Run(char* work, int kind, YyParam param, bool as_doubles) {
        state = yy::Eval{nullptr, 0, false, work, work, work + YY_WORK_SIZE - 1, kind, param, as_doubles};
        // The outer state is saved before current is replaced. Runs are locals, so nested ones are
        // undone in reverse order.
        outer = yy::current;
        outer_work_pos = yy_work_pos;
        yy::current = &state;
    }
    ~Run() {
        yy::current = outer;
        yy_work_pos = outer_work_pos;
    }
    YyValue go(YyProgram p) { return yy::yy_interpret(yy_program_tokens(p)); }
};

}  // namespace

int32_t yy_eval_long(YyProgram program, int kind, YyParam value) {
    int k;
    if (constant(program, &k)) return k;
    char work[YY_WORK_SIZE];
    Run run(work, kind, value, false);
    return yy::to_long(run.go(program));
}

int yy_eval_bool(YyProgram program, int kind, YyParam value) {
    // The result passes through the integer conversion, so 0.5 becomes 0 and counts as false.
    return yy_eval_long(program, kind, value) != 0 ? 1 : 0;
}

double yy_eval_double(YyProgram program, int kind, YyParam value) {
    int k;
    if (constant(program, &k)) return k;
    char work[YY_WORK_SIZE];
    // With as_doubles set, 2147483647 + 1 gives 2147483648.0 instead of wrapping.
    Run run(work, kind, value, true);
    YyValue r = run.go(program);
    switch (r.type) {
        case YY_LONG: return r.integer;
        case YY_DOUBLE: return r.dbl;
        case YY_TEXT: return text_to_double(r.text);
        default: return 0;
    }
}

int yy_eval_text(YyProgram program, char* buffer, int32_t size, int kind, YyParam value) {
    assert(buffer && size > 0);
    // Emptied first, so that the YY_NONE returns leave an empty string.
    buffer[0] = 0;
    int k;
    char number[NUMTEXT_SIZE];
    const char* text;
    size_t n;
    int type;
    // Declared outside the branch that runs the program: r.text may point into it, and the memcpy
    // at the end still reads it.
    char work[YY_WORK_SIZE];
    if (constant(program, &k)) {
        text = k ? "1" : "0";
        n = 1;
        type = YY_LONG;
    } else {
        Run run(work, kind, value, false);
        YyValue r = run.go(program);
        type = r.type;
        switch (r.type) {
            case YY_LONG:
                al_snprintf(number, sizeof number, "%d", r.integer);
                text = number;
                break;
            case YY_DOUBLE: text = double_to_text(6, number, r.dbl); break;
            case YY_TEXT: text = r.text; break;
            default: return YY_NONE;
        }
        n = strlen(text);
        // A set length replaces the one from strlen, so zero bytes inside a text are copied too.
        // It applies to later calls until it is cleared.
        if (r.type == YY_TEXT && binary_length > 0) {
            // A binary text; one in the work area or the program's constant
            // area is not read past the area's end.
            n = size_t(binary_length);
            if (text >= work && text < work + YY_WORK_SIZE && n > size_t(work + YY_WORK_SIZE - text))
                n = size_t(work + YY_WORK_SIZE - text);
            size_t in_program = yy::yy_program_bytes_after(program, text);
            if (n > in_program) n = in_program;
        }
    }
    // The terminator counts: a result of 5 bytes needs a size of 6. A longer result is refused,
    // not cut.
    if (n + 1 > size_t(size)) {
        yy_error("Expression result of %ld bytes does not fit a buffer of %d bytes", long(n), int(size));
        expr_err = -1;
        return YY_NONE;
    }
    memcpy(buffer, text, n);
    buffer[n] = 0;
    return type;
}

void yy_set_binary_length(int32_t n) {
    if (n < 0) {
        yy_error("negative length in yy_set_binary_length()");
        n = 0;
    }
    binary_length = n;
}

void yy_clear_binary_length(void) { binary_length = 0; }
int32_t yy_binary_length(void) { return binary_length; }
