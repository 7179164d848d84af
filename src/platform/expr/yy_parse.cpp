// The parser of the expression language, run over a program's tokens at
// every evaluation; each construct's value is computed when it is complete,
// so every operand is evaluated (no short-circuit). Operator levels, from
// the loosest: ?: (left), or, and, prefix not, comparisons (not
// associative), + - &, * \ /, ^ (left), prefix - +, "in" tests. The parser
// stack of the grammar is counted and bounded by YY_STACK_MAX entries.
#include <cmath>

#include "platform/expr/yy_internal.h"

namespace yy {
namespace {

// Runs the program by precedence climbing over one shared Eval, current: tok is the cursor, stack
// the entry count and stop the flag that ends the work. yy_interpret sets the cursor and the count
// and runs statements separated by commas; the last value is the result. parse takes an operand
// from operand or primary, then folds in operators while their level is at least min. Names go out
// through the callbacks. Once stop is set, parse gives long 0 and no further callback is called.
Eval* S() { return current; }
int code() { return S()->tok->code; }
void next() {
    // The cursor stays on the end token, so code() can be asked again after the end without
    // leaving the array.
    if (S()->tok->code != YY_T_END) S()->tok++;
}
// On a mismatch the token is not consumed.
bool expect(int c) {
    if (code() != c) {
        syntax_error();
        return false;
    }
    next();
    return true;
}

// Entries that a construct keeps on the parser stack while its parts are
// parsed.
struct Push {
    int n;
    explicit Push(int entries) : n(entries) {
        S()->stack += n;
        // The entries stay counted even past the limit, because the destructor takes the same
        // number off again on whichever return path ends the construct.
        if (S()->stack >= YY_STACK_MAX) syntax_error();
    }
    ~Push() { S()->stack -= n; }
};

// Levels 4 and 9 are absent because operand reads prefix not and the signs itself, with operands
// of level 5 and 10. Level 0 means that the token is no operator and ends the expression.
int level(int c) {
    switch (c) {
        case YY_T_QUESTION: return 1;
        case YY_T_OR: return 2;
        case YY_T_AND: return 3;
        case YY_T_EQ: case YY_T_NE: case YY_T_GT: case YY_T_GE: case YY_T_LT: case YY_T_LE: return 5;
        case YY_T_PLUS: case YY_T_MINUS: case YY_T_CONCAT: return 6;
        case YY_T_TIMES: case YY_T_BACKSLASH: case YY_T_DIVIDE: return 7;
        case YY_T_POWER: return 8;
        case YY_T_IN: return 10;
        default: return 0;
    }
}

// first hands over an operand that is already read and evaluated; parsing then goes on at the
// operator after it.
YyValue parse(int min, const YyValue* first = nullptr);

// name or name(a, b, c, d; e): the name's value with its arguments.
YyValue reference(void) {
    YyValue ref = make_text(S()->tok->v.text);
    ref.type = YY_TEXT;
    next();
    if (code() != YY_T_LPAREN) return ref;
    Push p(2);
    next();
    int n = 0;
    for (;;) {
        YyValue arg = parse(1);
        if (S()->stop) return ref;
        if (n >= YY_ARGS_MAX - 1) {  // the last slot is the ';' argument's
            syntax_error();
            return ref;
        }
        ref.args[n++] = to_long(arg);
        if (code() != YY_T_COMMA) break;
        next();
    }
    ref.args[n] = -1;
    if (code() == YY_T_SEMICOLON) {
        next();
        ref.args[n] = to_long(parse(1));
    }
    ref.last_arg = int16_t(n);
    expect(YY_T_RPAREN);
    return ref;
}

YyValue resolve(YyValue* ref, yy_reference_fn fn, const char* what) {
    // reference can come back with a half-read argument list after an error; this keeps such a
    // name from the callback.
    if (S()->stop) return make_long(0);
    if (!fn) {
        yy_error("No %s callback for '%s' in expression: value 0 assumed", what, ref->text);
        expr_err = -1;
        return make_long(0);
    }
    YyValue result = make_long(0);
    // A callback that leaves the result untouched yields type YY_NONE, not the number 0.
    result.type = YY_NONE;
    fn(&result, ref);
    return result;
}

// Up to max arguments in parentheses; the count, or -1 after a syntax error.
int arguments(YyValue* args, int max) {
    Push p(2);
    if (!expect(YY_T_LPAREN)) return -1;
    int n = 0;
    if (code() == YY_T_RPAREN) {
        next();
        return 0;
    }
    for (;;) {
        // Tested before the store, so args needs room for max values only. Fewer than max is no
        // error here; the callers compare the count themselves.
        if (n == max) {
            syntax_error();
            return -1;
        }
        args[n++] = parse(1);
        if (S()->stop) return -1;
        if (code() != YY_T_COMMA) break;
        next();
    }
    return expect(YY_T_RPAREN) ? n : -1;
}

// date, time and utc, with or without their arguments.
YyValue clock_function(int c) {
    next();
    YyValue args[6];
    int n = 0;
    if (code() == YY_T_LPAREN) {
        // time takes empty parentheses at most, date 3 values and utc 6. date and date() both
        // arrive with n = 0, while date(1, 2) gives n = 2 and is a syntax error.
        n = arguments(args, c == YY_T_TIME ? 0 : c == YY_T_DATE ? 3 : 6);
        if (n < 0) return make_long(0);
        int wanted = c == YY_T_DATE ? 3 : 6;
        if (n != 0 && n != wanted) return syntax_error();
    }
    return call_function(c, args, n);
}

YyValue primary(void) {
    const YyToken* t = S()->tok;
    const int c = t->code;
    switch (c) {
        case YY_T_LONG: next(); return make_long(t->v.integer);
        case YY_T_DOUBLE: next(); return make_double(t->v.dbl);
        case YY_T_TEXT: next(); return make_text(t->v.text);
        case YY_T_TRUE: next(); return make_long(1);
        case YY_T_FALSE: next(); return make_long(0);
        case YY_T_PI: next(); return make_double(3.141592653589793);
        case YY_T_PARAM:
            next();
            switch (S()->kind) {
                case YY_LONG: return make_long(S()->param.integer);
                case YY_DOUBLE: return make_double(S()->param.dbl);
                // A null text parameter counts as the empty string.
                case YY_TEXT: return make_text(S()->param.text ? S()->param.text : "");
                default:
                    yy_error("Illegal use of '$$' in expression: value 0 assumed");
                    expr_err = -1;
                    return make_long(0);
            }
        case YY_T_TIME:
        case YY_T_DATE:
        case YY_T_UTC: return clock_function(c);
        case YY_T_FMIN:
        // The argument must be a bare name: it is passed on unresolved, and an expression or a
        // name with arguments is refused.
        case YY_T_FMAX: {
            next();
            Push p(2);
            if (!expect(YY_T_LPAREN)) return make_long(0);
            if (code() != YY_T_NAME) return syntax_error();
            YyValue ref = make_text(S()->tok->v.text);
            next();
            if (!expect(YY_T_RPAREN)) return make_long(0);
            return c == YY_T_FMIN ? resolve(&ref, callbacks.fmin, "fmin") : resolve(&ref, callbacks.fmax, "fmax");
        }
        case YY_T_LPAREN: {
            next();
            Push p(1);
            YyValue v = parse(1);
            expect(YY_T_RPAREN);
            return v;
        }
        case YY_T_NAME: {
            YyValue ref = reference();
            return resolve(&ref, callbacks.reference, "reference");
        }
        default: break;
    }
    // What is left must be a function; a negative arity marks any other token, such as one found
    // where an operand is missing.
    const int arity = function_arity(c);
    if (arity < 0) return syntax_error();
    next();
    // function_arity must not give more than 3, the room in args.
    YyValue args[3];
    int n = arguments(args, arity);
    if (n < 0) return make_long(0);
    if (n != arity) return syntax_error();
    return call_function(c, args, n);
}

// The patterns or ranges after "in".
YyValue in_test(const YyValue& subject) {
    YyValue result = make_long(0);
    if (code() == YY_T_PATTERN) {
        if (subject.type != YY_TEXT) yy_error("Only strings expexted as regular expression");
        // The remaining patterns are stepped over even after a match, so that the cursor ends
        // behind them; yy_match_next keeps the first match.
        for (; code() == YY_T_PATTERN; next())
            if (subject.type == YY_TEXT) yy_match_next(&result, &subject, S()->tok->v.text);
        return result;
    }
    if (code() != YY_T_LBRACKET) return syntax_error();
    if (subject.type == YY_TEXT) yy_error("Only numerics expected in ranges");
    for (bool first = true; code() == YY_T_LBRACKET; first = false) {
        Push p(4);
        next();
        YyValue lo = parse(1);
        if (!expect(YY_T_COMMA)) break;
        YyValue hi = parse(1);
        if (!expect(YY_T_RBRACKET)) break;
        // yy_check_first_range clears the result, so it must not run after a hit. In 5 in [1, 9]
        // [20, 30] the first group gives 1 and the second is parsed but not tested.
        if (subject.type == YY_TEXT || (!first && result.integer)) continue;
        yy_check_first_range(&result, &subject, &lo, &hi);
    }
    return result;
}

YyValue operand(const YyValue* first) {
    if (first) return *first;
    const int c = code();
    if (c == YY_T_NOT) {
        next();
        Push p(1);
        // Comparisons belong to the operand: not a = b is not (a = b).
        return op_not(parse(5));
    }
    if (c == YY_T_MINUS || c == YY_T_PLUS) {
        next();
        Push p(1);
        // Only "in" tests bind closer than a sign, so -2 ^ 2 is (-2) ^ 2.
        return op_sign(c, parse(10));
    }
    return primary();
}

YyValue parse(int min, const YyValue* first) {
    if (S()->stop) return make_long(0);
    YyValue lhs = operand(first);
    while (!S()->stop) {
        const int c = code();
        const int lev = level(c);
        // The token is left for the caller, which decides whether a comma, a bracket or the end
        // may stand here.
        if (lev == 0 || lev < min) break;
        next();
        if (c == YY_T_QUESTION) {
            Push p(2);
            YyValue mid = parse(1);
            if (!expect(YY_T_COLON)) break;
            Push q(2);
            // Level 2 leaves a further ? to this loop, which makes a ? b : c ? d : e into (a ? b :
            // c) ? d : e. Both pushes are held here, 4 entries in all.
            YyValue rhs = parse(2);
            lhs = op_cond(lhs, mid, rhs);
        } else if (c == YY_T_IN) {
            Push p(2);
            lhs = in_test(lhs);
        } else {
            Push p(2);
            // One level higher makes the operator group to the left: in 9 - 3 - 2 the right side
            // stops at the second minus, giving 6 and then 4.
            YyValue rhs = parse(lev + 1);
            if (lev == 5 && level(code()) == 5) return syntax_error();  // a = b = c
            lhs = op_binary(c, lhs, rhs);
        }
    }
    return S()->stop ? make_long(0) : lhs;
}

// statement: expression, or target := expression.
YyValue statement(void) {
    if (code() != YY_T_NAME) return parse(1);
    YyValue ref = reference();
    if (S()->stop) return make_long(0);
    if (code() == YY_T_ASSIGN) {
        next();
        YyValue v = parse(1);
        // Keeps a failed expression from being assigned.
        if (S()->stop) return make_long(0);
        if (callbacks.assign) callbacks.assign(&ref, &v);
        return v;
    }
    YyValue value = resolve(&ref, callbacks.reference, "reference");
    return parse(1, &value);
}

}  // namespace

// current must be set, with its stop, kind and param already prepared, since only tok and stack
// are set here. Statements take effect as they are read: an assignment made before a later syntax
// error stands, although the result is then 0.
YyValue yy_interpret(const YyToken* tokens) {
    Eval* s = current;
    assert(s);
    s->tok = tokens;
    s->stack = 1;
    YyValue result = statement();
    while (!s->stop && code() == YY_T_COMMA) {
        next();
        result = statement();
    }
    if (!s->stop && code() != YY_T_END) syntax_error();
    return s->stop ? make_long(0) : result;
}

}  // namespace yy
