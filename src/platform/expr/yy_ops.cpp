// The operators of the expression language: arithmetic (32-bit integers
// wrap), division, remainder, power, concatenation, logic, the tolerant
// comparisons of numbers, byte-wise comparison of texts and the
// conditional operator.
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/expr/yy_internal.h"
#include "platform/vmc/vmc.h"

namespace yy {
namespace {

// Below this difference two numbers count as equal when a double takes part.
const double EQUAL_TOLERANCE = 8.9991e-7;

// The operator's spelling for type_error. An unlisted code gives "?" and not null, because the
// result is printed through %s.
const char* op_text(int code) {
    switch (code) {
        case YY_T_PLUS: return "+";
        case YY_T_MINUS: return "-";
        case YY_T_TIMES: return "*";
        case YY_T_DIVIDE: return "/";
        case YY_T_BACKSLASH: return "\\";
        case YY_T_POWER: return "^";
        case YY_T_CONCAT: return "&";
        case YY_T_AND: return "and";
        case YY_T_OR: return "or";
        case YY_T_EQ: return "==";
        case YY_T_NE: return "!=";
        case YY_T_GT: return ">";
        case YY_T_GE: return ">=";
        case YY_T_LT: return "<";
        case YY_T_LE: return "<=";
        default: return "?";
    }
}

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. The sum, difference or product of
// two 32-bit integers fits in 64 bits, so nothing overflows before this cut.
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

YyValue arithmetic(int code, const YyValue& a, const YyValue& b) {
    // In an evaluation for yy_eval_double, integers skip this branch and are computed as doubles,
    // which do not wrap.
    if (a.type == YY_LONG && b.type == YY_LONG && !current->ints_as_doubles) {
        int64_t x = a.integer, y = b.integer;
        switch (code) {
            case YY_T_PLUS: return make_long(wrap(x + y));
            case YY_T_MINUS: return make_long(wrap(x - y));
            default: return make_long(wrap(x * y));
        }
    }
    double x = as_double(a), y = as_double(b);
    switch (code) {
        case YY_T_PLUS: return make_double(x + y);
        case YY_T_MINUS: return make_double(x - y);
        default: return make_double(x * y);
    }
}

YyValue remainder(const YyValue& a, const YyValue& b) {
    if (a.type == YY_LONG && b.type == YY_LONG) {
        // By 0, and of the most negative number by -1, the remainder is 0.
        if (b.integer == 0 || (a.integer == INT32_MIN && b.integer == -1)) return make_long(0);
        // The sign follows the left operand: -7 by 3 leaves -1.
        return make_long(a.integer % b.integer);
    }
    // One double is enough to get here: 7.5 by 2 leaves 1.5. A zero divisor gives a NaN, not the 0
    // of the integer branch.
    return make_double(std::fmod(as_double(a), as_double(b)));
}

// Two texts compare by bytes, two integers exactly, and numbers with a double among them within
// the tolerance. A text against a number is a type error, even for == and !=.
YyValue compare(int code, const YyValue& a, const YyValue& b) {
    bool r;
    if (a.type == YY_TEXT && b.type == YY_TEXT) {
        int d = VMCbytecmp(a.text, b.text);
        switch (code) {
            case YY_T_EQ: r = d == 0; break;
            case YY_T_NE: r = d != 0; break;
            case YY_T_GT: r = d > 0; break;
            case YY_T_GE: r = d >= 0; break;
            case YY_T_LT: r = d < 0; break;
            default: r = d <= 0; break;
        }
    } else if (!is_number(a) || !is_number(b)) {
        return type_error(op_text(code));
    } else if (a.type == YY_LONG && b.type == YY_LONG) {
        int32_t x = a.integer, y = b.integer;
        switch (code) {
            case YY_T_EQ: r = x == y; break;
            case YY_T_NE: r = x != y; break;
            case YY_T_GT: r = x > y; break;
            case YY_T_GE: r = x >= y; break;
            case YY_T_LT: r = x < y; break;
            default: r = x <= y; break;
        }
    } else {
        // All six operators use the same tolerance, so they agree: for 1.0000005 against 1, d is
        // about 5e-7, and ==, >= and <= hold while !=, > and < do not. Such equality does not
        // carry over: 0 equals 6e-7 and 6e-7 equals 1.2e-6, but 0 does not equal 1.2e-6.
        double d = as_double(a) - as_double(b);
        switch (code) {
            case YY_T_EQ: r = std::fabs(d) < EQUAL_TOLERANCE; break;
            // Written as a negation so that a NaN, which fails each comparison, is unequal to
            // everything.
            case YY_T_NE: r = !(std::fabs(d) < EQUAL_TOLERANCE); break;
            case YY_T_GT: r = d >= EQUAL_TOLERANCE; break;
            case YY_T_GE: r = -d < EQUAL_TOLERANCE; break;
            case YY_T_LT: r = -d >= EQUAL_TOLERANCE; break;
            default: r = d < EQUAL_TOLERANCE; break;
        }
    }
    return make_long(r ? 1 : 0);
}

}  // namespace

YyValue op_binary(int code, const YyValue& a, const YyValue& b) {
    // Tested before the operand types, so the zeros that a stopped evaluation passes on cause no
    // further messages.
    if (current->stop) return make_long(0);
    switch (code) {
        case YY_T_EQ: case YY_T_NE: case YY_T_GT: case YY_T_GE: case YY_T_LT: case YY_T_LE:
            return compare(code, a, b);
        case YY_T_CONCAT: {
            if (a.type != YY_TEXT || b.type != YY_TEXT) return type_error("&");
            size_t m = strlen(a.text), n = strlen(b.text);
            // Each & builds a new text and leaves its operands alone: "ab" & "cde" takes 6 bytes.
            // In a chain, the intermediate results keep their space until the evaluation ends.
            char* out = work_alloc(m + n + 1);
            if (!out) return make_long(0);
            memcpy(out, a.text, m);
            memcpy(out + m, b.text, n);
            out[m + n] = 0;
            return make_text(out);
        }
        case YY_T_AND:
        case YY_T_OR:
            if (a.type != YY_LONG || b.type != YY_LONG) return type_error(op_text(code));
            // Both operands were evaluated beforehand, so there is no short circuit. The result is
            // 1 or 0, not an operand: 5 and 2 gives 1.
            return make_long(code == YY_T_AND ? (a.integer && b.integer) : (a.integer || b.integer));
        default: break;
    }
    if (!is_number(a) || !is_number(b)) return type_error(op_text(code));
    switch (code) {
        case YY_T_DIVIDE: {
            double y = as_double(b);
            // Division gives a double even for two integers: 7 / 2 is 3.5. A zero divisor gives
            // 0.0 without a message.
            return make_double(y == 0 ? 0.0 : as_double(a) / y);
        }
        case YY_T_BACKSLASH: return remainder(a, b);
        case YY_T_POWER: return make_double(std::pow(as_double(a), as_double(b)));
        default: return arithmetic(code, a, b);
    }
}

YyValue op_not(const YyValue& a) {
    if (current->stop) return make_long(0);
    if (a.type != YY_LONG) return type_error("not");
    return make_long(a.integer ? 0 : 1);
}

YyValue op_sign(int code, const YyValue& a) {
    if (current->stop) return make_long(0);
    const bool minus = code == YY_T_MINUS;
    // Widened before the negation because -2147483648 has no positive 32-bit counterpart; wrap
    // turns it back into itself.
    if (a.type == YY_LONG) return make_long(minus ? wrap(-int64_t(a.integer)) : a.integer);
    if (a.type == YY_DOUBLE) return make_double(minus ? -a.dbl : a.dbl);
    return type_error(minus ? "-" : "+");
}

YyValue op_cond(const YyValue& c, const YyValue& a, const YyValue& b) {
    if (current->stop) return make_long(0);
    if (c.type != YY_LONG) return type_error(" ? : ");
    // Both branches are already evaluated, so an error in the one not chosen has been reported by
    // now. The chosen value keeps its own type.
    return c.integer ? a : b;
}

}  // namespace yy
