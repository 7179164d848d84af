// The functions of the expression language: the mathematical ones, the
// conversions int, val, str, chr and asc, the text functions len, strip,
// pos and rpos, min and max, edit through a picture mask, round, and the
// date and time functions.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/expr/yy_internal.h"
#include "platform/os/fatal.h"
#include "platform/time/getdate.h"
#include "platform/text/numtext.h"
#include "platform/text/numtext_env.h"
#include "platform/text/numtext_mask.h"
#include "platform/text/rounding.h"
#include "platform/text/snprintf.h"
#include "platform/time/greg.h"
#include "platform/time/tz.h"
#include "platform/vmc/vmc.h"

namespace yy {
namespace {

// Carries out the function calls of the expression language on arguments that are already
// evaluated. The table gives each keyword its error text and argument count; call_function looks
// the code up, checks the argument types and either answers directly or passes the work to a
// helper. A wrong type ends in type_error and the integer 0. New texts are placed in the work area
// of the current evaluation, so one must be running when call_function is entered.
struct Function {
    int code;
    const char* error;  // the operator text of its type error
    int arity;
};

const Function functions[] = {
    {YY_T_SIN, "sin()", 1},     {YY_T_COS, "cos()", 1},     {YY_T_TAN, "tan()", 1},
    {YY_T_SINH, "sinh()", 1},   {YY_T_COSH, "cosh()", 1},   {YY_T_TANH, "tanh()", 1},
    {YY_T_ASIN, "asin()", 1},   {YY_T_ACOS, "acos()", 1},   {YY_T_ATAN, "atan()", 1},
    {YY_T_EXP, "exp()", 1},     {YY_T_LOG, "log()", 1},     {YY_T_LOG10, "log10()", 1},
    {YY_T_SQRT, "sqrt()", 1},   {YY_T_ABS, "abs()", 1},     {YY_T_INT, "int()", 1},
    {YY_T_VAL, "val()", 1},     {YY_T_STR, "str()", 1},     {YY_T_LEN, "len()", 1},
    {YY_T_STRIP, "strip()", 1}, {YY_T_ASC, "asc()", 1},     {YY_T_CHR, "chr()", 1},
    {YY_T_POS, "pos()", 2},     {YY_T_RPOS, "rpos()", 2},   {YY_T_MIN, "min()", 2},
    {YY_T_MAX, "max()", 2},     {YY_T_EDIT, "edit()", 2},   {YY_T_POW, "pow", 2},
    {YY_T_ROUND, "round()", 3}, {YY_T_DATE, "date()", 3},   {YY_T_UTC, "utc()", 6},
    {YY_T_TIME, "time()", 0},
};

const Function* find(int code) {
    for (const Function& f : functions)
        if (f.code == code) return &f;
    return nullptr;
}

// Arguments outside a function's domain are not reported: sqrt(-1) gives a NaN and expr_err stays
// unchanged.
double math(int code, double x) {
    switch (code) {
        case YY_T_SIN: return std::sin(x);
        case YY_T_COS: return std::cos(x);
        case YY_T_TAN: return std::tan(x);
        case YY_T_SINH: return std::sinh(x);
        case YY_T_COSH: return std::cosh(x);
        case YY_T_TANH: return std::tanh(x);
        case YY_T_ASIN: return std::asin(x);
        case YY_T_ACOS: return std::acos(x);
        case YY_T_ATAN: return std::atan(x);
        case YY_T_EXP: return std::exp(x);
        case YY_T_LOG: return std::log(x);
        case YY_T_LOG10: return std::log10(x);
        // Codes without a case end here, so a new one-argument function that reaches this switch
        // needs its own case or it yields a square root.
        default: return std::sqrt(x);
    }
}

// The 1-based byte position of the first (last when last is set)
// occurrence of t in s that starts on a character boundary; 0 when t is
// empty or does not occur.
int32_t position(const char* s, const char* t, bool last) {
    const int n = int(strlen(t));
    if (n == 0) return 0;
    int32_t found = 0;
    // Steps by character but counts in bytes, so a match cannot begin inside a multibyte
    // character, and the result is still a byte offset plus 1.
    for (const char* p = s; p && *p; p = VMCmbs_next(p)) {
        if (mb_strncmp(n, p, t) == 0) {
            found = int32_t(p - s + 1);
            // pos stops at the first match, while rpos goes on and keeps the last: "bc" in
            // "abcabc" is at 2 and at 5.
            if (!last) break;
        }
    }
    return found;
}

// A number as text: an integer in decimal, a double with at most
// `decimals` decimals; buffer holds NUMTEXT_SIZE bytes.
const char* number_text(const YyValue& v, int decimals, char* buffer) {
    if (v.type == YY_LONG) {
        al_snprintf(buffer, NUMTEXT_SIZE, "%d", v.integer);
        return buffer;
    }
    return double_to_text(decimals, buffer, v.dbl);
}

YyValue edit(const YyValue& value, const YyValue& mask, const char* name) {
    if (mask.type != YY_TEXT || !(is_number(value) || value.type == YY_TEXT)) return type_error(name);
    char buffer[NUMTEXT_SIZE];
    // Up to 16 decimals are kept here, against 6 in str(), so the mask formatter sees digits that
    // str() would drop.
    const char* text = value.type == YY_TEXT ? value.text : number_text(value, 16, buffer);
    // The formatter writes the mask's width (one overflow character for a
    // malformed number) and a terminator at the work position.
    const size_t width = size_t(mask_width(mask.text));
    // Reserves the width, the overflow character and the terminator: a mask of width 5 takes 7
    // bytes. This must come before the formatter runs, which is not told how much room there is.
    char* out = work_alloc(width + 2);
    if (!out) return make_long(0);
    char* saved = yy_work_pos;
    // The formatter takes its destination from the global yy_work_pos, so that is pointed at the
    // reserved bytes for this one call and then put back.
    yy_work_pos = out;
    char* r = format_number_mask(text, mask.text);
    yy_work_pos = saved;
    // An overflow is reported, but this branch sets neither expr_err nor stop; the evaluation goes
    // on with the text at out.
    if (!r) yy_error("Overflow: format='%s' value='%s'", mask.text, text);
    return make_text(out);
}

YyValue min_max(int code, const YyValue& a, const YyValue& b, const char* name) {
    bool second;
    if (a.type == YY_TEXT && b.type == YY_TEXT) {
        // The order is b against a, so d < 0 means that b is smaller. Equal values leave second
        // false and return a.
        int d = VMCbytecmp(b.text, a.text);
        second = code == YY_T_MIN ? d < 0 : d > 0;
    } else if (is_number(a) && is_number(b)) {
        // Integers are compared exactly, a mixed pair as doubles. The winner keeps its own type:
        // max(2, 1.5) gives the integer 2, min(2, 1.5) the double 1.5.
        if (a.type == YY_LONG && b.type == YY_LONG)
            second = code == YY_T_MIN ? b.integer < a.integer : b.integer > a.integer;
        else
            second = code == YY_T_MIN ? as_double(b) < as_double(a) : as_double(b) > as_double(a);
    } else {
        return type_error(name);
    }
    return second ? b : a;
}

// utc(Y, M, D, h, m, s) as a broken-down local time of either record.
template <typename Tm>
Tm broken_down(const YyValue* args) {
    Tm t = {};
    // The record counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
    t.tm_year = args[0].integer - 1900;
    t.tm_mon = args[1].integer - 1;
    t.tm_mday = args[2].integer;
    t.tm_hour = args[3].integer;
    t.tm_min = args[4].integer;
    t.tm_sec = args[5].integer;
    // A negative value leaves it to the conversion to find out whether daylight saving time
    // applies.
    t.tm_isdst = -1;
    return t;
}

YyValue clock_value(int code, const YyValue* args, int n, const char* name) {
    // After this loop the branches below can read the integer member of each argument without
    // looking at its type.
    for (int i = 0; i < n; i++)
        if (args[i].type != YY_LONG) return type_error(name);
    if (code == YY_T_TIME) {
        tz_tm* now = al_getdate();
        // Hours and minutes are packed into one decimal number: 14:35 gives 1435, and 00:05 gives
        // 5.
        return make_long(now ? now->tm_hour * 100 + now->tm_min : 0);
    }
    if (code == YY_T_DATE) {
        if (n == 0) return make_long(greg_today());
        return make_long(greg_date_to_day(args[0].integer, args[1].integer, args[2].integer));
    }
    if (n == 0) return make_long(yy_time());
    if (al_startup_mode_a()) {  // the C run time's time mode
        struct tm c = broken_down<struct tm>(args);
        return make_long(int32_t(mktime(&c)));
    }
    tz_tm t = broken_down<tz_tm>(args);
    return make_long(tz_mktime(&t));
}

}  // namespace

int function_arity(int code) {
    const Function* f = find(code);
    // The three clock functions answer -1 just like unknown codes, so their argument count has to
    // be checked elsewhere. clock_value reads three arguments for date and six for utc whenever n
    // is not 0.
    return f && code != YY_T_TIME && code != YY_T_DATE && code != YY_T_UTC ? f->arity : -1;
}

YyValue call_function(int code, const YyValue* args, int n) {
    // Once the evaluation has stopped, arguments may be mere placeholder zeros; leaving here
    // avoids follow-up type errors.
    if (current->stop) return make_long(0);
    const Function* f = find(code);
    assert(f);
    const char* name = f->error;
    const YyValue& a = args[0];
    switch (code) {
        case YY_T_TIME:
        case YY_T_DATE:
        case YY_T_UTC: return clock_value(code, args, n, name);
        case YY_T_ABS:
            // Negating as unsigned avoids signed overflow: -5 gives 5, and -2147483648 comes back
            // unchanged.
            if (a.type == YY_LONG) return make_long(a.integer < 0 ? int32_t(0u - uint32_t(a.integer)) : a.integer);
            if (a.type == YY_DOUBLE) return make_double(std::fabs(a.dbl));
            return type_error(name);
        case YY_T_INT:
            if (a.type == YY_LONG) return a;
            if (a.type == YY_TEXT) return make_long(to_long(a));  // atoi, saturated
            // The nudge away from zero makes up for small rounding errors before the cut:
            // 2.99999995 gives 3, while 2.9999 still gives 2.
            if (a.type == YY_DOUBLE) return make_long(clamp_long(a.dbl >= 0 ? a.dbl + 1e-7 : a.dbl - 1e-7));
            return type_error(name);
        case YY_T_VAL:
            if (a.type == YY_TEXT) return make_double(text_to_double(a.text));
            if (is_number(a)) return make_double(as_double(a));
            return type_error(name);
        case YY_T_STR: {
            // Returned without a copy, so the result shares the argument's bytes.
            if (a.type == YY_TEXT) return a;
            if (!is_number(a)) return type_error(name);
            char buffer[NUMTEXT_SIZE];
            const char* text = number_text(a, 6, buffer);
            return work_text(text, strlen(text));
        }
        case YY_T_CHR: {
            if (!is_number(a)) return type_error(name);
            int32_t v = a.type == YY_LONG ? a.integer : clamp_long(a.dbl);
            // Only the low 8 bits count: chr(321) gives byte 65, "A". A zero byte would be the
            // terminator, so chr(0) and chr(256) give an empty text.
            char byte = char(v & 0xFF);
            return work_text(&byte, byte ? 1 : 0);
        }
        case YY_T_EDIT: return edit(a, args[1], name);
        case YY_T_ROUND: {
            // The value must already be a double; an integer there is a type error, even though it
            // would need no rounding.
            if (a.type != YY_DOUBLE || args[1].type != YY_LONG || args[2].type != YY_LONG) return type_error(name);
            double out = a.dbl;
            // If the rounding reports failure, whatever it left in out is discarded and the value
            // is returned unrounded.
            if (round_decimals(args[1].integer, args[2].integer, &out, a.dbl) != 0) out = a.dbl;
            return make_double(out);
        }
        case YY_T_POW:
            if (!is_number(a) || !is_number(args[1])) return type_error(name);
            return make_double(std::pow(as_double(a), as_double(args[1])));
        case YY_T_MIN:
        case YY_T_MAX: return min_max(code, a, args[1], name);
        default: break;
    }
    // Only pos and rpos get this far, since the other two-argument functions have returned above.
    if (f->arity == 2) {
        if (a.type != YY_TEXT || args[1].type != YY_TEXT) return type_error(name);
        return make_long(position(a.text, args[1].text, code == YY_T_RPOS));
    }
    if (code == YY_T_LEN || code == YY_T_STRIP || code == YY_T_ASC) {
        if (a.type != YY_TEXT) return type_error(name);
        if (code == YY_T_LEN) return make_long(int32_t(strlen(a.text)));
        if (code == YY_T_ASC) {
            int32_t sum = 0;
            // asc adds up all bytes, not just the first: "AB" gives 65 + 66 = 131. Reading them as
            // unsigned keeps bytes above 127 from being subtracted.
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(a.text); *p; p++) sum += *p;
            return make_long(sum);
        }
        // A copy, so that a constant of the program or a caller's text stays as it is.
        size_t n = strlen(a.text);
        while (n > 0 && a.text[n - 1] == ' ') n--;
        // Only trailing spaces are dropped: "  ab  " becomes "  ab", and a text of spaces becomes
        // empty.
        return work_text(a.text, n);
    }
    // What remains is the one-argument mathematics; integers are widened, so sqrt(4) gives the
    // double 2.0.
    if (!is_number(a)) return type_error(name);
    return make_double(math(code, as_double(a)));
}

}  // namespace yy

int32_t yy_time(void) { return greg_time(nullptr); }
void yy_noop(void) {}
