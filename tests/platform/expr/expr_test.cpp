// The expression language: tables of expressions with their results, types,
// error numbers and messages; the callbacks, the entry points' conversions,
// the bounded work area and caller buffer, range bounds and program
// comparison.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "../vmc/uni_fixture.h"
#include "platform/expr/expr.h"
#include "platform/time/greg.h"

namespace {

// Shared by capture() and eval(). A test that calls the library directly has to clear it first, or
// it sees the messages of earlier calls.
std::string messages;
// Ends each message with a bar, so an expected text fixes the number and order of the messages,
// and an empty string means that none came.
void capture(const char* text) { messages += std::string(text) + "|"; }

// The outcome of one eval() call; messages holds what compiling and evaluating reported, in that
// order.
struct Result {
    int type;
    std::string text;
    int err;
    std::string messages;
};

// Compiles, evaluates and frees one expression. The messages are cleared before the compile step,
// because syntax and pattern errors have to land in the same string as those of the evaluation.
// Kind 0 means there is no parameter, so value is then not used for '$$'.
Result eval(const std::string& expr, int kind = 0, YyParam value = yy_param_long(0)) {
    messages.clear();
    YyProgram p = yy_compile(expr.c_str());
    char buf[512];
    int type = yy_eval_text(p, buf, sizeof buf, kind, value);
    // Everything is copied before the program is freed. buf starts uninitialised, so yy_eval_text
    // has to leave a terminated text after a failed evaluation too.
    Result r{type, buf, expr_err, messages};
    yy_free(p);
    return r;
}

// The callbacks are global to the library, so each test starts with capture() as error callback
// and ends with the old one restored and the other callbacks removed. Otherwise a reference
// callback left behind would change the rows that expect "No reference callback".
class Expr : public ::testing::Test {
protected:
    void SetUp() override { old_ = yy_set_error_callback(capture); }
    void TearDown() override {
        yy_set_error_callback(old_);
        // Needs its own function, since yy_set_reference_callback ignores a null pointer.
        yy_clear_reference_callback();
        yy_set_assign_callback(nullptr);
        yy_set_fmin_callback(nullptr);
        yy_set_fmax_callback(nullptr);
    }
    yy_error_fn old_ = nullptr;
};

// The bar at the end is the one capture() adds.
const char* SYNTAX = "Syntax error in expression: value 0 assumed|";

// Builds the message for an operator as the library spells it, which can differ from the source:
// '=' is reported as '==' and '<>' as '!='.
std::string type_error(const std::string& op) {
    return "Incompatible types in expression with operator '" + op + "'|";
}

// Without reference, assign, fmin or fmax callbacks a name counts as 0 and is reported, while an
// assignment simply yields its value.
TEST_F(Expr, ValuesOperatorsAndErrors) {
    struct Case {
        // The rows fix the precedence. '^' groups from the left, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64, and a
        // sign binds tighter, so -2 ^ 2 is 4. A sign before an "in" test applies to its result: -
        // 2 in [1, 3] is -(1). "not" covers a whole comparison but not an "and": not 1 = 2 is 1,
        // not 0 and 0 is 0.
        std::string expr;
        // 1 is an integer, 2 a double and 3 a text. '/' and '^' give a double even for two
        // integers, while '+', '*' and '\\' stay integer until one operand is a double. A failed
        // expression comes back as integer 0.
        int type;
        // For an "in" test with patterns the number packs the match: length in the upper 16 bits,
        // 1-based position in the lower. "abc" in "b" is 1 * 65536 + 2 = 65538, and "ab" in
        // "(a)(b)" is 2 * 65536 + 1 = 131073. Doubles print with up to six decimals and no
        // trailing zeros. Integer sums wrap at 32 bits, but a literal that is too large becomes a
        // double.
        std::string text;
        // A message does not imply -1: a number tested against a pattern, or a text against a
        // range, is reported but leaves 0. Division and remainder by zero give 0 with neither
        // error nor message.
        int err;
        // One expression can report twice. For the pattern "[" the pattern compiler speaks first,
        // with a newline at the end of its message, and the syntax error of the whole expression
        // follows.
        std::string messages;
    } cases[] = {
        // constant programs and syntax
        {"", 1, "0", 0, ""},
        {"1", 1, "1", 0, ""},
        {"   ", 1, "0", -1, SYNTAX},
        {"1e5", 1, "0", -1, SYNTAX},
        {"1\n+2", 1, "0", -1, SYNTAX},
        {"1 + 2 \"abc", 1, "3", 0, ""},
        {"1 & \"abc", 1, "0", -1, SYNTAX},
        {"1 = 1 = 1", 1, "0", -1, SYNTAX},
        {"1 +", 1, "0", -1, SYNTAX},
        {"$", 1, "0", -1, SYNTAX},
        {"(1", 1, "0", -1, SYNTAX},
        {"len(\"a\", \"b\")", 1, "0", -1, SYNTAX},
        {"date(1, 2)", 1, "0", -1, SYNTAX},
        {"1, 2, 3", 1, "3", 0, ""},
        // numbers
        {".5 + 1", 2, "1.5", 0, ""},
        {"3000000000", 2, "3000000000", 0, ""},
        {"2147483647", 1, "2147483647", 0, ""},
        {"1.5e2", 2, "150", 0, ""},
        {"1.5E-1", 2, "0.15", 0, ""},
        {"1.5e", 1, "0", -1, SYNTAX},
        // arithmetic
        {"7 \\ 2", 1, "1", 0, ""},
        {"-7 \\ 2", 1, "-1", 0, ""},
        {"7.5 \\ 2", 2, "1.5", 0, ""},
        {"7 \\ 0", 1, "0", 0, ""},
        {"(-2147483647 - 1) \\ -1", 1, "0", 0, ""},
        {"7 / 2", 2, "3.5", 0, ""},
        {"1 / 0", 2, "0", 0, ""},
        {"1 / 0.0", 2, "0", 0, ""},
        {"2 ^ 3 ^ 2", 2, "64", 0, ""},
        {"-2 ^ 2", 2, "4", 0, ""},
        {"2 * -3", 1, "-6", 0, ""},
        {"1 + 2 * 3", 1, "7", 0, ""},
        {"(1 + 2) * 3", 1, "9", 0, ""},
        {"10 - 2 - 3", 1, "5", 0, ""},
        {"2147483647 + 1", 1, "-2147483648", 0, ""},
        {"1 + 0.5", 2, "1.5", 0, ""},
        {"+3", 1, "3", 0, ""},
        {"-(2.5)", 2, "-2.5", 0, ""},
        {"\"a\" + 1", 1, "0", -1, type_error("+")},
        {"\"a\" / 1", 1, "0", -1, type_error("/")},
        {"1 \\ \"a\"", 1, "0", -1, type_error("\\")},
        {"\"a\" ^ 2", 1, "0", -1, type_error("^")},
        {"-\"a\"", 1, "0", -1, type_error("-")},
        {"+\"a\"", 1, "0", -1, type_error("+")},
        // a type error goes on with 0
        {"(\"a\" * 2) + 5", 1, "5", -1, type_error("*")},
        // texts
        {"\"ab\" & \"cd\"", 3, "abcd", 0, ""},
        {"\"a\"\"b\"", 3, "a\"b", 0, ""},
        {"\"abc\" & 1", 1, "0", -1, type_error("&")},
        // comparisons
        {"1 = 1.0000001", 1, "1", 0, ""},
        {"1 < 1.0000005", 1, "0", 0, ""},
        {"1 < 1.000001", 1, "1", 0, ""},
        {"1.0000005 > 1", 1, "0", 0, ""},
        {"1 >= 1.0000005", 1, "1", 0, ""},
        {"1 <> 1.0000005", 1, "0", 0, ""},
        {"2 >< 3", 1, "1", 0, ""},
        {"2 => 3", 1, "0", 0, ""},
        {"2 =< 3", 1, "1", 0, ""},
        {"\"abc\" < \"abd\"", 1, "1", 0, ""},
        {"\"b\" > \"abc\"", 1, "1", 0, ""},
        {"\"\xe9\" > \"z\"", 1, "1", 0, ""},  // unsigned bytes
        {"\"a\" = 1", 1, "0", -1, type_error("==")},
        {"\"a\" <> 1", 1, "0", -1, type_error("!=")},
        {"\"a\" <= 1", 1, "0", -1, type_error("<=")},
        // logic and the conditional operator
        {"1 AND 1", 1, "1", 0, ""},
        {"1 and 0 or 1", 1, "1", 0, ""},
        {"5 and 7", 1, "1", 0, ""},
        {"not 1 = 2", 1, "1", 0, ""},
        {"not 0 and 0", 1, "0", 0, ""},
        {"1.5 and 1", 1, "0", -1, type_error("and")},
        {"1 or \"a\"", 1, "0", -1, type_error("or")},
        {"not 1.5", 1, "0", -1, type_error("not")},
        {"2 ? 3 : 4", 1, "3", 0, ""},
        {"0 ? 1 : 0 ? 5 : 6", 1, "6", 0, ""},
        {"1 ? \"a\" : \"b\"", 3, "a", 0, ""},
        {"\"a\" ? 1 : 2", 1, "0", -1, type_error(" ? : ")},
        {"true + false", 1, "1", 0, ""},
        {"pi", 2, "3.141593", 0, ""},
        // "in" tests
        {"\"abc\" in \"b\"", 1, "65538", 0, ""},
        {"\"abc\" in \"x\" \"c\"", 1, "65539", 0, ""},
        {"\"ab\" in \"(a)(b)\"", 1, "131073", 0, ""},
        {"\"abc\" in \"x\" \"y\"", 1, "0", 0, ""},
        {"1 + \"abc\" in \"c\"", 1, "65540", 0, ""},
        {"3 in \"a\"", 1, "0", 0, "Only strings expexted as regular expression|"},
        {"\"x\" in \"[\"", 1, "0", -1,
         "Regular expression error nr 49 (\\0 or \\n in bracket RE) in '['\n|" + std::string(SYNTAX)},
        {"5 in [1, 3] [4, 6]", 1, "1", 0, ""},
        {"5 in [1, 3] [6, 7]", 1, "0", 0, ""},
        {"3.0000005 in [1, 3]", 1, "1", 0, ""},
        {"- 2 in [1, 3]", 1, "-1", 0, ""},
        {"\"5\" in [1, 6]", 1, "0", 0, "Only numerics expected in ranges|"},
        {"5 in [1, \"a\"] [4, 6]", 1, "1", 0, "Only numerics expected in ranges|"},
        {"5 in [1, ", 1, "0", -1, SYNTAX},
        {"5 in 3", 1, "0", -1, SYNTAX},
        // $$ without a parameter
        {"$$", 1, "0", -1, "Illegal use of '$$' in expression: value 0 assumed|"},
        // names without callbacks
        {"abc + 1", 1, "1", -1, "No reference callback for 'abc' in expression: value 0 assumed|"},
        {"fmin(x)", 1, "0", -1, "No fmin callback for 'x' in expression: value 0 assumed|"},
        {"x := 5", 1, "5", 0, ""},
        {"x(1) := 2 + 3, 7", 1, "7", 0, ""},
        {"f(1, 2, 3, 4, 5)", 1, "0", -1, SYNTAX},
        {"f()", 1, "0", -1, SYNTAX},
    };
    // Comparisons of numbers allow a small tolerance: 1 and 1.0000005 count as equal, so '<' and
    // '<>' are false and '>=' is true, while 1.000001 is already greater than 1.
    for (const Case& c : cases) {
        Result r = eval(c.expr);
        EXPECT_EQ(r.type, c.type) << c.expr;
        EXPECT_EQ(r.text, c.text) << c.expr;
        // eval() does not reset expr_err, so a row that expects 0 right after a failing row also
        // shows that the library clears the old error itself.
        EXPECT_EQ(r.err, c.err) << c.expr;
        EXPECT_EQ(r.messages, c.messages) << c.expr;
    }
}

// The first table holds calls that succeed without any message, the second calls with a wrong
// argument type, which yield 0 and name the function.
TEST_F(Expr, Functions) {
    struct Case {
        // asc() adds up the bytes: "AB" is 65 + 66 = 131. chr() cuts the fraction and keeps the
        // low byte, so 66.9 gives 'B' and 323 - 256 = 67 gives 'C'. The third argument of round()
        // selects the direction: 0 cuts 2.345 to 2.34, 1 rounds it to 2.35, and 2 lifts even 2.341
        // to 2.35.
        std::string expr;
        // min() and max() return the chosen argument with its own type, and on a tie the first
        // one: min(2, 2.0) is an integer, max(2.0, 2) a double. val() turns even an integer into a
        // double.
        int type;
        // int() cuts toward zero but first allows for a tiny error: 2.7 gives 2, 2.9999999 gives
        // 3. A value beyond the integer range stops at 2147483647. An impossible date gives -1
        // without an error, and pos() gives 0 for an empty or absent search text.
        std::string text;
    } cases[] = {
        {"len(\"abc\")", 1, "3"},
        {"len(\"\")", 1, "0"},
        {"strip(\"ab  \") & \"|\"", 3, "ab|"},
        {"strip(\"  \")", 3, ""},
        {"asc(\"AB\")", 1, "131"},
        {"asc(\"\")", 1, "0"},
        {"chr(65) & chr(66.9) & chr(323)", 3, "ABC"},
        {"pos(\"abcabc\", \"bc\")", 1, "2"},
        {"rpos(\"abcabc\", \"bc\")", 1, "5"},
        {"pos(\"abc\", \"\")", 1, "0"},
        {"pos(\"abc\", \"x\")", 1, "0"},
        {"pos(\"\x9b\x41\x42\x43" "ABC\", \"A\")", 1, "5"},  // not inside a multibyte character
        {"min(3, 2.5)", 2, "2.5"},
        {"max(3, 2.5)", 1, "3"},
        {"min(2, 2.0)", 1, "2"},
        {"max(2.0, 2)", 2, "2"},
        {"min(\"b\", \"a\")", 3, "a"},
        {"max(\"a\", \"b\")", 3, "b"},
        {"int(2.9999999)", 1, "3"},
        {"int(2.7)", 1, "2"},
        {"int(-2.5)", 1, "-2"},
        {"int(-2.9999999)", 1, "-3"},
        {"int(\"42x\")", 1, "42"},
        {"int(1.0e300 * 1.0e5)", 1, "2147483647"},
        {"val(\"1.5\") + 1", 2, "2.5"},
        {"val(3)", 2, "3"},
        {"str(12) & str(1.5)", 3, "121.5"},
        {"str(1 / 3)", 3, "0.333333"},
        {"str(\"x\")", 3, "x"},
        {"abs(-3)", 1, "3"},
        {"abs(-2.5)", 2, "2.5"},
        {"sqrt(16)", 2, "4"},
        {"exp(0) + log(1) + log10(100)", 2, "3"},
        {"sin(0) + cos(0) + tan(0) + asin(0) + acos(1) + atan(0)", 2, "1"},
        {"sinh(0) + cosh(0) + tanh(0)", 2, "1"},
        {"pow(2, 10)", 2, "1024"},
        {"round(2.345, 2, 1)", 2, "2.35"},
        {"round(2.345, 2, 0)", 2, "2.34"},
        {"round(2.341, 2, 2)", 2, "2.35"},
        {"date(2000, 1, 1)", 1, "730120"},
        {"date(2000, 13, 1)", 1, "-1"},
        {"edit(1234.5, \"ZZZZ9D99\")", 3, "   12.34"},  // no 'V': no fraction positions
        {"edit(\"-12\", \"---9\")", 3, " -12"},
    };
    for (const Case& c : cases) {
        Result r = eval(c.expr);
        EXPECT_EQ(r.type, c.type) << c.expr;
        EXPECT_EQ(r.text, c.text) << c.expr;
        EXPECT_EQ(r.err, 0) << c.expr;
        EXPECT_EQ(r.messages, "") << c.expr;
    }
    // op is the name as the message prints it, with parentheses for all functions here but pow. A
    // single wrong argument is enough, as in utc() with five integers and one text. round()
    // insists on a double first and an integer second.
    struct Bad {
        std::string expr, op;
    } bad[] = {
        {"sin(\"a\")", "sin()"},    {"len(1)", "len()"},         {"strip(2)", "strip()"},
        {"asc(2.5)", "asc()"},      {"chr(\"a\")", "chr()"},     {"pos(1, \"a\")", "pos()"},
        {"rpos(\"a\", 1)", "rpos()"}, {"min(1, \"a\")", "min()"}, {"max(\"a\", 2)", "max()"},
        {"round(2, 2, 1)", "round()"}, {"round(2.5, 1.5, 1)", "round()"}, {"pow(\"a\", 2)", "pow"},
        {"edit(1, 2)", "edit()"},   {"abs(\"a\")", "abs()"},    {"date(2000.5, 1, 1)", "date()"},
        {"utc(1, 2, 3, 4, 5, \"a\")", "utc()"},
    };
    for (const Bad& b : bad) {
        Result r = eval(b.expr);
        EXPECT_EQ(r.text, "0") << b.expr;
        EXPECT_EQ(r.err, -1) << b.expr;
        EXPECT_EQ(r.messages, type_error(b.op)) << b.expr;
    }
    // A number too wide for its format fills the field with '!' and sends a message, but the text
    // is still returned and is not replaced by 0.
    Result overflow = eval("edit(123456, \"999\")");
    EXPECT_EQ(overflow.text, "!!!");
    EXPECT_EQ(overflow.messages, "Overflow: format='999' value='123456'|");
}

TEST_F(Expr, ClockFunctions) {
    // The name without parentheses and the empty call mean the same function.
    EXPECT_EQ(eval("date").text, std::to_string(greg_today()));
    EXPECT_EQ(eval("date()").text, std::to_string(greg_today()));
    int t = std::stoi(eval("time()").text);
    // time() packs hour and minute into one integer, so 14:05 is 1405 and the last two digits stay
    // below 60.
    EXPECT_TRUE(t >= 0 && t <= 2359 && t % 100 < 60) << t;
    long now = long(std::time(nullptr));
    long utc = std::stol(eval("utc").text);
    // The two clocks are read one after the other, so a few seconds of difference are allowed.
    EXPECT_LE(std::labs(utc - now), 5);
    EXPECT_EQ(eval("utc()").type, 1);
    // Local time round trip: one day later is 86400 seconds later.
    long a = std::stol(eval("utc(2001, 3, 10, 12, 0, 0)").text);
    long b = std::stol(eval("utc(2001, 3, 11, 12, 0, 0)").text);
    // This holds only if no clock change falls between the two noons, because the arguments are
    // taken as local time.
    EXPECT_EQ(b - a, 86400);
}

// The kind tells which sort of value '$$' stands for, and so which rules of type apply to it.
TEST_F(Expr, Parameter) {
    EXPECT_EQ(eval("$$ + 1", YY_LONG, yy_param_long(41)).text, "42");
    EXPECT_EQ(eval("$$ * 2", YY_DOUBLE, yy_param_double(1.25)).text, "2.5");
    EXPECT_EQ(eval("$$ & \"x\"", YY_TEXT, yy_param_text("ab")).text, "abx");
    EXPECT_EQ(eval("$$ in [1, 5]", YY_LONG, yy_param_long(5)).text, "1");
    // Kind 7 is none of the three above: '$$' then counts as 0, the evaluation goes on to 0 + 1,
    // and the error number is -1.
    Result none = eval("$$ + 1", 7, yy_param_long(3));
    EXPECT_EQ(none.text, "1");
    EXPECT_EQ(none.err, -1);
}

// The reference callback sees lower-cased names and the argument slots.
std::string seen;
// Logs each call as "name/last_arg" plus the argument slots and always answers 10, so the result
// of a sum also counts the names in it. last_arg is an index: -1 means the name had no argument
// list.
void reference(YyValue* result, YyValue* name) {
    seen += name->text;
    seen += '/';
    seen += std::to_string(name->last_arg);
    // Runs up to and including last_arg; with -1 the body is skipped.
    for (int i = 0; i <= name->last_arg; i++) {
        seen += ' ';
        seen += std::to_string(name->args[i]);
    }
    seen += ';';
    result->type = YY_LONG;
    result->integer = 10;
}
// The answer points to a literal, so it stays valid after the callback has returned.
void text_reference(YyValue* result, YyValue*) {
    result->type = YY_TEXT;
    result->text = "row";
}
// Evaluates another program from inside the outer evaluation.
void nested_reference(YyValue* result, YyValue*) {
    // The inner compile and evaluation run while the outer expression still holds partial texts,
    // so the library has to keep the two apart.
    YyProgram inner = yy_compile("\"in\" & \"ner\"");
    char buf[16];
    yy_eval_text(inner, buf, sizeof buf, 0, yy_param_long(0));
    yy_free(inner);
    // buf ends with this call while the outer evaluation still reads the text, hence a static
    // copy.
    static std::string kept;
    kept = buf;
    result->type = YY_TEXT;
    result->text = kept.c_str();
}
// The text holds a zero byte, so its full length of 5 has to be announced through
// yy_set_binary_length().
void binary_reference(YyValue* result, YyValue*) {
    result->type = YY_TEXT;
    result->text = "ab\0cd";
}
std::string assigned;
// Logs the name and integer value of each assignment; an index on the target is not logged.
void assign(YyValue* target, YyValue* value) {
    assigned += std::string(target->text) + "=" + std::to_string(value->integer) + ";";
}
// Serves for fmin and fmax alike: 0.5 for a name that starts with 'a', otherwise 1.5.
void fmin_cb(YyValue* result, YyValue* name) {
    result->type = YY_DOUBLE;
    result->dbl = name->text[0] == 'a' ? 0.5 : 1.5;
}

TEST_F(Expr, Callbacks) {
    yy_set_reference_callback(reference);
    yy_set_reference_callback(nullptr);  // ignored
    yy_reference_fn fn = nullptr;
    yy_get_reference_callback(&fn);
    EXPECT_EQ(fn, &reference);
    seen.clear();
    EXPECT_EQ(eval("Col_A + f(1, 2 + 1; -4) + G.x$1(7)").text, "30");
    // The last slot is kept for the value after ';' and holds -1 when there is none. So f(1, 2 +
    // 1; -4) has the slots 1 3 -4, and g.x$1(7) has 7 -1 with last_arg 1. Arguments are evaluated
    // before the call.
    EXPECT_EQ(seen, "col_a/-1;f/2 1 3 -4;g.x$1/1 7 -1;");
    seen.clear();
    EXPECT_EQ(eval("h(1, 2, 3, 4; 5)").text, "10");
    EXPECT_EQ(seen, "h/4 1 2 3 4 5;");
    seen.clear();
    EXPECT_EQ(eval("h(1, 2, 3, 4)").text, "10");
    EXPECT_EQ(seen, "h/4 1 2 3 4 -1;");
    // Every operand is evaluated: no short-circuit.
    seen.clear();
    // Reads as (0 and (a = 1)) ? b : c, so the answer is that of c, although a and b are looked up
    // as well.
    EXPECT_EQ(eval("0 and a = 1 ? b : c").text, "10");
    EXPECT_EQ(seen, "a/-1;b/-1;c/-1;");

    yy_set_reference_callback(text_reference);
    EXPECT_EQ(eval("Name & \"!\"").text, "row!");
    // The callback's text "row" has its 'o' at position 2 with length 1: 65536 + 2.
    EXPECT_EQ(eval("name in \"o\"").text, "65538");

    yy_set_reference_callback(nested_reference);
    // "<" is already stored when the callback starts its own evaluation, and has to survive it.
    EXPECT_EQ(eval("\"<\" & x & \">\" & str(1 + 1)").text, "<inner>2");

    yy_set_reference_callback(binary_reference);
    YyProgram bin = yy_compile("blob");
    char buf[8] = {};
    yy_set_binary_length(5);
    EXPECT_EQ(yy_eval_text(bin, buf, sizeof buf, 0, yy_param_long(0)), YY_TEXT);
    // The length is given explicitly, since a plain conversion would stop at the zero byte.
    EXPECT_EQ(std::string(buf, 5), std::string("ab\0cd", 5));
    yy_free(bin);

    yy_set_assign_callback(assign);
    assigned.clear();
    // Parts separated by commas run from left to right and the last one gives the result, here 1.
    EXPECT_EQ(eval("A(2) := 4 * 2, b := 1").text, "1");
    EXPECT_EQ(assigned, "a=8;b=1;");

    yy_set_fmin_callback(fmin_cb);
    yy_set_fmax_callback(fmin_cb);
    // 0.5 for a plus 1.5 for B.
    EXPECT_EQ(eval("fmin(a) + fmax(B)").text, "2");
    // fmin takes a name; a constant is refused by the grammar.
    EXPECT_EQ(eval("fmin(1)").messages, SYNTAX);
}

TEST_F(Expr, EntryPointConversions) {
    YyProgram p = yy_compile("2147483647 + 1");
    // The entry point decides the arithmetic: evaluated as a double the sum does not wrap,
    // evaluated as a long the same program does.
    EXPECT_EQ(yy_eval_double(p, 0, yy_param_long(0)), 2147483648.0);  // integers as doubles
    EXPECT_EQ(yy_eval_long(p, 0, yy_param_long(0)), INT32_MIN);
    yy_free(p);
    struct Case {
        const char* expr;
        // Fractions are cut toward zero, and a text counts up to its first character that is not
        // part of an integer: "12abc" is 12, "1.5" is 1.
        int32_t as_long;
        // Follows the integer value, so 0.5 is false and -2.7 is true.
        int as_bool;
        // Stricter than the integer form: "12abc" is 0 here because of the letters after the
        // number.
        double as_double;
    } cases[] = {
        {"\"12abc\"", 12, 1, 0},  {"0.5", 0, 0, 0.5},  {"2", 2, 1, 2},
        {"-2.7", -2, 1, -2.7},     {"\"1.5\"", 1, 1, 1.5}, {"", 0, 0, 0}, {"1", 1, 1, 1},
    };
    for (const Case& c : cases) {
        YyProgram q = yy_compile(c.expr);
        EXPECT_EQ(yy_eval_long(q, 0, yy_param_long(0)), c.as_long) << c.expr;
        EXPECT_EQ(yy_eval_bool(q, 0, yy_param_long(0)), c.as_bool) << c.expr;
        EXPECT_EQ(yy_eval_double(q, 0, yy_param_long(0)), c.as_double) << c.expr;
        // Some of these are the shared constant programs checked below, so yy_free() has to accept
        // those too.
        yy_free(q);
    }
    // Programs that are just 0, 1 or empty are not built anew: the same fixed pointers come back,
    // also with blanks around the number.
    EXPECT_EQ(yy_compile(""), YY_PROGRAM_FALSE);
    EXPECT_EQ(yy_compile(" 1 "), YY_PROGRAM_TRUE);
    EXPECT_EQ(yy_compile("0"), YY_PROGRAM_FALSE);
}

TEST_F(Expr, ResultsAreBoundedByBufferAndWorkArea) {
    YyProgram p = yy_compile("\"abcdef\"");
    // Filled beforehand, so the empty text checked below proves that the failed call wrote the
    // terminator itself.
    char small[4] = "zz";
    messages.clear();
    // Six characters need seven bytes with the terminator. The result is refused as a whole, not
    // cut.
    EXPECT_EQ(yy_eval_text(p, small, sizeof small, 0, yy_param_long(0)), YY_NONE);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(messages, "Expression result of 6 bytes does not fit a buffer of 4 bytes|");
    char buf[16];
    yy_set_binary_length(3);
    EXPECT_EQ(yy_eval_text(p, buf, sizeof buf, 0, yy_param_long(0)), YY_TEXT);
    EXPECT_STREQ(buf, "abc");
    yy_set_binary_length(1000000);  // not read past the program's constants
    EXPECT_EQ(yy_eval_text(p, buf, sizeof buf, 0, yy_param_long(0)), YY_TEXT);
    EXPECT_STREQ(buf, "abcdef");
    yy_free(p);
    // The announced length does not outlast the evaluation; a later call has to set it again.
    EXPECT_EQ(yy_binary_length(), 0);
    messages.clear();
    yy_set_binary_length(-1);
    EXPECT_EQ(messages, "negative length in yy_set_binary_length()|");
    EXPECT_EQ(yy_binary_length(), 0);

    std::string big(100000, 'x');
    EXPECT_EQ(eval("len($$ & \"y\")", YY_TEXT, yy_param_text(big.c_str())).text, "100001");
    // 200000 bytes exceed the work area. Unlike a type error, which goes on with 0, an overflow
    // gives up the whole expression: the result is 0, not 0 + 1.
    Result over = eval("len($$ & $$) + 1", YY_TEXT, yy_param_text(big.c_str()));
    EXPECT_EQ(over.text, "0");
    EXPECT_EQ(over.err, -1);
    EXPECT_EQ(over.messages, "Overflow of expression text work area (131072 bytes): value 0 assumed|");
    // The overflow is also caught when the work area already holds an earlier large part of the
    // text.
    EXPECT_EQ(eval("len(str(1) & $$ & strip($$))", YY_TEXT, yy_param_text(big.c_str())).text, "0");
}

TEST_F(Expr, DeepNestingIsASyntaxError) {
    // 40 levels have to work and 300 have to fail as an ordinary syntax error. Chains of "not"
    // nest in the same way as parentheses.
    EXPECT_EQ(eval(std::string(40, '(') + "1" + std::string(40, ')')).text, "1");
    Result deep = eval(std::string(300, '(') + "1" + std::string(300, ')'));
    EXPECT_EQ(deep.text, "0");
    EXPECT_EQ(deep.messages, SYNTAX);
    std::string nots;
    for (int i = 0; i < 300; i++) nots += "not ";
    EXPECT_EQ(eval(nots + "1").messages, SYNTAX);
}

// The compiled form is compared, not the source: case, blanks and the spelling of a number do not
// count, but the pattern of an "in" test does. An empty expression equals "0" because both are the
// same constant program.
TEST_F(Expr, ProgramsDiffer) {
    struct Case {
        const char* a;
        const char* b;
        bool differ;
    } cases[] = {
        {"a + 1", "A+1", false},         {"1.5", "1.50", false},
        {"a", "b", true},                {"\"x\"", "\"y\"", true},
        {"1 + 2", "1 - 2", true},        {"$$ in \"(a)x\"", "$$ in \"(a)y\"", true},
        {"$$ in \"(a)x\"", "$$ in \"(a)x\"", false}, {"", "", false},
        {"", "0", false},                {"1", "2", true},
    };
    for (const Case& c : cases) {
        YyProgram a = yy_compile(c.a), b = yy_compile(c.b);
        EXPECT_EQ(yy_programs_differ(a, b) != 0, c.differ) << c.a << " / " << c.b;
        yy_free(a);
        yy_free(b);
    }
}

TEST_F(Expr, RangeBounds) {
    YyProgram p = yy_compile("$$ in [1, 5] [10, 20]");
    // The arguments after the program are the digit count (0 for no limit), 1 for the lower or 0
    // for the upper bound, and the minimum and maximum to stay within.
    EXPECT_EQ(yy_range_bound_long(p, 0, 1, 0, 100), 1);
    EXPECT_EQ(yy_range_bound_long(p, 0, 0, 0, 100), 20);
    EXPECT_EQ(yy_range_bound_long(p, 0, 1, 3, 15), 3);
    // The group [10, 20] reaches past the maximum, so its end is cut to 15.
    EXPECT_EQ(yy_range_bound_long(p, 0, 0, 3, 15), 15);
    EXPECT_EQ(yy_range_bound_long(p, 0, 1, 6, 9), 6);    // no group left: minimum and maximum
    // The upper bound 20 is capped to the largest one-digit number; the 5 that ends the first
    // group is not taken.
    EXPECT_EQ(yy_range_bound_long(p, 1, 0, 0, 100), 9);  // one digit
    EXPECT_EQ(yy_range_bound_long(p, 0, 1, 11, 100), 11);
    yy_free(p);
    YyProgram other = yy_compile("$$ in [1, x]");
    // x is no constant, so the ranges give no bounds and the minimum is used, capped here to two
    // digits: -99.
    EXPECT_EQ(yy_range_bound_long(other, 2, 1, -500, 500), -99);
    EXPECT_EQ(yy_range_bound_long(other, 0, 0, -500, 500), 500);
    yy_free(other);
    YyProgram d = yy_compile("$$ in [0.5, 2.5] [100.0, 2000.0]");
    EXPECT_EQ(yy_range_bound_double(d, 0, 1, -1e9, 1e9, 0), 0.5);
    EXPECT_EQ(yy_range_bound_double(d, 0, 0, -1e9, 1e9, 0), 2000.0);
    // Three digits before the point and two after it allow at most 999.99, which is below the
    // 2000.0 of the program.
    EXPECT_DOUBLE_EQ(yy_range_bound_double(d, 3, 0, -1e9, 1e9, 2), 999.99);
    EXPECT_EQ(yy_range_bound_long(d, 0, 0, 0, 7), 7);  // double constants: another form
    yy_free(d);
}

// Runs with the reference callback in place, so each name adds 10 and is logged in seen.
class ExprModes : public ut::StoreMode {
protected:
    void SetUp() override {
        ut::StoreMode::SetUp();
        old_ = yy_set_error_callback(capture);
        yy_set_reference_callback(reference);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, with the base class last.
        yy_clear_reference_callback();
        yy_set_error_callback(old_);
        ut::StoreMode::TearDown();
    }
    yy_error_fn old_ = nullptr;
};

TEST_P(ExprModes, NamesAreLowerCasedAndPatternsSeeCharacters) {
    seen.clear();
    EXPECT_EQ(eval("\xc9T\xc9 + ABC").text, "20");
    EXPECT_EQ(seen, "\xe9t\xe9/-1;abc/-1;");
    const std::string euro = ut::vmc("\u20ac");
    seen.clear();
    EXPECT_EQ(eval("x" + euro + "1").text, "10");  // a multibyte character continues a name
    // Six bytes: 'x', the four of the euro sign, and '1'.
    EXPECT_EQ(seen.substr(0, 6), "x" + euro + "1");
    // Position 1, length 6: the dot takes all four bytes of the euro sign, yet position and length
    // are counted in bytes.
    EXPECT_EQ(eval("\"a" + euro + "b\" in \"a.b\"").text, std::to_string(1 | 6 << 16));
    // The set cannot take the 'a', so the match starts at byte 2 and covers 4 + 1 bytes.
    EXPECT_EQ(eval("\"a" + euro + "b\" in \"[^a]b\"").text, std::to_string(2 | 5 << 16));
    EXPECT_EQ(eval("len(\"" + euro + "\")").text, "4");
}

UT_BOTH_MODES(ExprModes);

}  // namespace
