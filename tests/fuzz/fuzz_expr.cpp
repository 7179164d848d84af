// The expression language: the input is a program text, compiled and
// evaluated as a truth value, an integer, a double and a text, with $$ an
// integer and a text and names resolved to a number or a text by their first
// letter. A bounded pattern-match budget keeps one evaluation short.
#include <string>

#include "fuzz_support.h"
#include "platform/expr/expr.h"
#include "platform/expr/regex.h"

namespace {

void reference(YyValue* result, YyValue* name) {
    if (name->text && name->text[0] == 't') {
        result->type = YY_TEXT;
        result->text = "row";
    } else {
        result->type = YY_LONG;
        result->integer = name->last_arg >= 0 ? name->args[0] : 10;
    }
}
void bound(YyValue* result, YyValue*) {
    result->type = YY_DOUBLE;
    result->dbl = 1.5;
}
void assign(YyValue*, YyValue*) {}
void quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool ready = [] {
        yy_set_reference_callback(reference);
        yy_set_fmin_callback(bound);
        yy_set_fmax_callback(bound);
        yy_set_assign_callback(assign);
        yy_set_error_callback(quiet);
        yy_set_match_budget(20000);
        return true;
    }();
    (void)ready;
    zf::Input in{data, size};
    std::string text = in.text();
    expr_err = 0;
    YyProgram p = yy_compile(text.c_str());
    if (p) {
        char buffer[512];
        yy_eval_bool(p, YY_LONG, yy_param_long(7));
        yy_eval_long(p, YY_TEXT, yy_param_text("abc"));
        yy_eval_double(p, YY_DOUBLE, yy_param_double(2.5));
        yy_eval_text(p, buffer, sizeof buffer, YY_TEXT, yy_param_text("12"));
        yy_eval_text(p, buffer, 4, YY_LONG, yy_param_long(-1));
        yy_range_bound_long(p, 3, 1, -1000, 1000);
        yy_range_bound_double(p, 3, 0, -1000, 1000, 2);
        YyProgram q = yy_compile(text.c_str());
        if (q && yy_programs_differ(p, q)) __builtin_trap();  // one text, two programs
        yy_free(q);
        yy_free(p);
    }
    yy_clear_binary_length();
    expr_err = 0;
    return 0;
}
