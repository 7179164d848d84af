// The "in" tests one step at a time (a range group, a further pattern) and
// the bounds that a program of the form $$ in [a, b] ... allows.
#include <cmath>

#include "platform/expr/yy_internal.h"
#include "platform/text/rounding.h"

namespace {

// Reads the bounds of a range program from its tokens without running it, and does the single
// steps of the parser's "in" tests. For the bounds, range_groups checks the form and hands the
// groups to cut_groups, which joins them into one span; the digit counts then narrow it. The test
// steps keep their state in result alone, where integer 0 means no hit so far.
const double RANGE_TOLERANCE = 9e-7;

// The constant groups of a program $$ in [a, b] [c, d] ... whose constants
// have token code `constant`: calls fn(lo, hi) per group; false when the
// program has another form.
template <typename Fn>
bool range_groups(YyProgram program, int constant, Fn fn) {
    const YyToken* t = yy_program_tokens(program);
    if (!t || t[0].code != YY_T_PARAM || t[1].code != YY_T_IN || t[2].code != YY_T_LBRACKET) return false;
    // The first pass checks the whole program, so fn is not called for one that turns out to have
    // another form. A group is 5 tokens: in $$ in [1, 5] [8, 9] the brackets open at tokens 2 and
    // 7 and the end is token 12.
    for (t += 2; t->code == YY_T_LBRACKET; t += 5)
        if (t[1].code != constant || t[2].code != YY_T_COMMA || t[3].code != constant || t[4].code != YY_T_RBRACKET)
            return false;
    if (t->code != YY_T_END) return false;
    for (t = yy_program_tokens(program) + 2; t->code == YY_T_LBRACKET; t += 5) fn(t[1], t[3]);
    return true;
}

// Widens low..high to cover the group's part within minimum..maximum. With 0 and 10, [-5, 3] gives
// 0..3, [8, 20] then makes it 0..10, and [12, 15] is dropped as empty. Gaps between groups are not
// kept.
template <typename T>
void cut_groups(T lo, T hi, T minimum, T maximum, bool* any, T* low, T* high) {
    if (lo < minimum) lo = minimum;
    if (hi > maximum) hi = maximum;
    if (lo > hi) return;
    if (!*any || lo < *low) *low = lo;
    if (!*any || hi > *high) *high = hi;
    *any = true;
}

}  // namespace

int32_t yy_range_bound_long(YyProgram program, int digits, int lower, int32_t minimum, int32_t maximum) {
    int32_t low = minimum, high = maximum;
    bool any = false;
    int32_t l = 0, h = 0;
    // When no group reaches into minimum..maximum, any stays false and the caller's own limits
    // stand.
    if (range_groups(program, YY_T_LONG, [&](const YyToken& a, const YyToken& b) {
            cut_groups(a.v.integer, b.v.integer, minimum, maximum, &any, &l, &h);
        }) && any) {
        low = l;
        high = h;
    }
    // 3 digits give the limit 999. Nine is the most whose limit fits 32 bits; other counts set no
    // limit.
    if (digits >= 1 && digits <= 9) {
        int32_t limit = 9;
        for (int i = 1; i < digits; i++) limit = limit * 10 + 9;
        if (low < -limit) low = -limit;
        if (high > limit) high = limit;
    }
    return lower ? low : high;
}

double yy_range_bound_double(YyProgram program, int int_digits, int lower, double minimum, double maximum,
                             int fraction_digits) {
    double low = minimum, high = maximum;
    bool any = false;
    double l = 0, h = 0;
    if (range_groups(program, YY_T_DOUBLE, [&](const YyToken& a, const YyToken& b) {
            cut_groups(a.v.dbl, b.v.dbl, minimum, maximum, &any, &l, &h);
        }) && any) {
        low = l;
        high = h;
    }
    if (int_digits >= 0 && fraction_digits >= 0 && int_digits + fraction_digits > 0 && int_digits <= 308 &&
        fraction_digits <= 308) {
        // 3 integer and 2 fraction digits give 1000 - 0.01 = 999.99. Beyond 308 the power would no
        // longer fit a double.
        double limit = std::pow(10.0, int_digits) - std::pow(10.0, -fraction_digits);
        if (low < -limit) low = -limit;
        if (high > limit) high = limit;
    }
    return lower ? low : high;
}

void yy_check_first_range(YyValue* result, const YyValue* subject, const YyValue* lo, const YyValue* hi) {
    assert(result && subject && lo && hi);
    result->type = YY_LONG;
    result->integer = 0;
    if (!yy::is_number(*subject) || !yy::is_number(*lo) || !yy::is_number(*hi)) {
        // For a text subject in_test has already given the message.
        if (subject->type != YY_TEXT) yy_error("Only numerics expected in ranges");
        return;
    }
    double s = yy::as_double(*subject);
    // Both ends belong to the range, widened by the tolerance.
    if (compare_doubles(s, yy::as_double(*lo), RANGE_TOLERANCE) >= 0 &&
        compare_doubles(s, yy::as_double(*hi), RANGE_TOLERANCE) <= 0)
        result->integer = 1;
}

void yy_match_next(YyValue* result, const YyValue* subject, const char* pattern) {
    assert(result && subject && pattern);
    result->type = YY_LONG;
    // The first match wins; result->integer must be 0 before the first pattern.
    if (result->integer != 0 || subject->type != YY_TEXT) return;
    if (!yy_regexec(pattern, subject->text)) return;
    const YyMatch* m = yy_match_state();
    // The position counts from 1, so an empty match at the start still differs from no match. "cd"
    // found in "abcd" has position 3 and length 2: 2 * 65536 + 3 = 131075.
    uint32_t position = uint32_t(m->start - subject->text + 1);
    uint32_t length = uint32_t(m->end - m->start);
    result->integer = int32_t((position & 0xFFFF) | length << 16);
}
