// Regular expressions and LIKE patterns: compiled programs, matches with
// their position and length, compile errors with their codes and messages,
// multibyte characters, in both store modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../vmc/uni_fixture.h"
#include "platform/expr/expr.h"
#include "platform/expr/regex.h"

// The development-tools level in place of the layer's own answer: 7.6 or
// later unless a test says otherwise.
static int dt_7_6 = 1;
// Defined outside the unnamed namespace, since the library's own calls have to link to it.
int DT_has_7_6(void) { return dt_7_6; }

namespace {

// Two multibyte characters (Omega before the euro sign), as the conversion
// library writes them.
std::string EURO, OMEGA;

std::string messages;
// Ends each message with a bar, so a comparison also fixes how many came.
void capture(const char* text) { messages += std::string(text) + "|"; }

// bytes runs up to and including the end mark 22 and stays empty if the compile failed.
struct Compiled {
    bool ok;
    std::vector<unsigned char> bytes;
};

// Compiles into a buffer of the given size. The buffer is zeroed because an empty pattern refers
// to the program already in it; with zeros there is none, which gives error 41.
Compiled regex(const std::string& pattern, size_t size = 1024) {
    std::vector<char> buf(size, 0);
    // The limit is the last byte of the buffer, so a program can use size - 1 bytes. The return
    // value points just past the program, or is null on an error.
    char* end = yy_expr_compile_low_level(buf.data(), pattern.c_str(), buf.data() + size - 1);
    Compiled c{end != nullptr, {}};
    if (end) c.bytes.assign(buf.data(), end);
    return c;
}

// The LIKE counterpart of regex(); note that the pattern is the last argument of the library call
// here. An escape of 0 switches escaping off.
Compiled like(const std::string& pattern, int escape = '\\', size_t size = 1024) {
    std::vector<char> buf(size, 0);
    char* end = yy_expr_compile_low_level_ansi_like_pattern(buf.data(), escape, buf.data() + size - 1, pattern.c_str());
    Compiled c{end != nullptr, {}};
    if (end) c.bytes.assign(buf.data(), end);
    return c;
}

// "-" for no match, else "position,length" (1-based byte position).
std::string run(const Compiled& c, const std::string& text) {
    // A distinct text, so a failed compile cannot pass for "no match" in a table.
    if (!c.ok) return "compile error";
    std::string program(c.bytes.begin(), c.bytes.end());
    if (!yy_regexec(program.c_str(), text.c_str())) return "-";
    const YyMatch* m = yy_match_state();
    // The match state points into text, so the offsets are worked out while text is alive. They
    // count bytes, not characters.
    return std::to_string(m->start - text.c_str() + 1) + "," + std::to_string(m->end - m->start);
}

class Pattern : public ut::StoreMode {
protected:
    void SetUp() override {
        ut::StoreMode::SetUp();
        // Converted anew for each test, after the base class has done its setup.
        EURO = ut::vmc("\u20ac");
        OMEGA = ut::vmc("\u03a9");
        // Expected positions and lengths below are counted with four bytes per character.
        ASSERT_EQ(EURO.size(), 4u);
        ASSERT_EQ(OMEGA.size(), 4u);
        old_ = yy_set_error_callback(capture);
        messages.clear();
        // Cleared so that a code left by an earlier test cannot be taken for one of this test.
        expr_err = 0;
    }
    void TearDown() override {
        yy_set_error_callback(old_);
        ut::StoreMode::TearDown();
    }
    yy_error_fn old_ = nullptr;
};

TEST_P(Pattern, RegularExpressionMatches) {
    struct Case {
        // The leftmost start wins, even with an empty match: "a*" on "bcd" gives 1,0. Repeats then
        // take as much as they can, and a back reference repeats the text of its group: in
        // "(a*)b\\1*" on "aabaaaa" the group is "aa", so the match is aa, b, aa, aa with length 7.
        std::string pattern, text, expected;
    } cases[] = {
        {"b", "abc", "2,1"},
        {"c", "abc", "3,1"},
        {"x", "abc", "-"},
        {"a*", "bcd", "1,0"},  // matches empty text at the start
        {"a*", "aab", "1,2"},
        {"^a*$", "aaa", "1,3"},
        {"^a*$", "", "1,0"},
        {"^a*$", "aab", "-"},
        {"(ab)\\1", "xabab", "2,4"},
        {"(ab)\\1", "abac", "-"},
        {"(a)(b)\\2\\1", "abba", "1,4"},
        {"(a*)b\\1*", "aabaaaa", "1,7"},
        {"x{2,3}", "xxxx", "1,3"},
        {"x{2,}", "axxxxxb", "2,5"},
        {"x{2}", "xax", "-"},
        {"ax{0,1}b", "ab", "1,2"},
        {"a.c", "xabcx", "2,3"},
        {"a.c", "ac", "-"},
        {"[abc]+", "b+", "1,2"},  // '+' is an ordinary character
        {"[a-c]*d", "xabcd", "2,4"},
        {"[a-c][a-c]*d", "xabcd", "2,4"},
        {"[^a]", "a", "-"},
        {"[^a]", "ab", "2,1"},
        {"[]a]", "]", "1,1"},
        {"[^]a]", "]ab", "3,1"},
        {"[a-]", "-", "1,1"},
        {"[-a]", "-", "1,1"},
        {"[\\]]", "]", "1,1"},
        {"[\\n]", "a\nb", "2,1"},
        {"a$", "ba", "2,1"},
        {"a$", "ab", "-"},
        {"a$b", "a$b", "1,3"},  // '$' not last: an ordinary character
        {"b^", "ab^", "2,2"},   // '^' not first: an ordinary character
        {"*a", "*a", "1,2"},    // '*' first: an ordinary character
        {"(*)", "*", "1,1"},    // after '(' too
        {"(a)*", "a*", "1,2"},  // after ')' too
        {"a**", "aaa", "1,3"},  // a second star changes nothing
        {"{a", "{a", "1,2"},    // '{' without an element
        {"\\(a\\)", "(a)", "1,3"},
        {"a\\nb", "a\nb", "1,3"},
        {"ab\nignored", "xab", "2,2"},  // the rest after a newline is ignored
        {"(ab", "ab", "1,2"},          // an unclosed group is no error
        {".*", "abc", "1,3"},
        {"a.*c", "abcabc", "1,6"},
        {"^$", "", "1,0"},
        {"x*$", "abc", "4,0"},  // the text end is tried too
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(regex(c.pattern), c.text), c.expected) << c.pattern << " on " << c.text;
    // None of these odd but accepted forms may send a message.
    EXPECT_EQ(messages, "");
}

TEST_P(Pattern, MultibyteCharactersAreOneCharacter) {
    struct Case {
        // Positions count bytes while '.', sets and repeats step by characters: ".{2}" covers 8
        // bytes. In "[^" + EURO + "]*$" the text is a, b, four euro bytes, c, d; a run that starts
        // at a cannot cross the euro sign to the end, so the match is 7,2.
        std::string pattern, text, expected;
    } cases[] = {
        {"[^a]", EURO, "1,4"},
        {"[a-c]", EURO, "-"},
        {"[^a-c]", "a" + EURO, "2,4"},
        {"a.b", "a" + EURO + "b", "1,6"},
        {"a..b", "a" + EURO + "b", "-"},
        {EURO, "x" + EURO, "2,4"},
        {EURO + "*x", EURO + EURO + "x", "1,9"},
        {"[" + EURO + OMEGA + "]+", OMEGA + "+", "1,5"},
        {"[" + EURO + "]", OMEGA, "-"},
        {"[^" + EURO + "]", OMEGA, "1,4"},
        {"[^" + EURO + "]", EURO, "-"},
        {"[a-" + EURO + "]", OMEGA, "1,4"},  // the range holds every character in between
        {"(" + EURO + "a)\\1", EURO + "a" + EURO + "a", "1,10"},
        {".{2}", EURO + OMEGA + "x", "1,8"},
        {"x*" + OMEGA + "$", "xx" + OMEGA, "1,6"},
        {"^.*a$", EURO + "ba", "1,6"},
        {"b", EURO, "-"},
        {"[^" + EURO + "]*$", "ab" + EURO + "cd", "7,2"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(regex(c.pattern), c.text), c.expected) << c.pattern;
    // A byte inside a multibyte character is not a character of its own,
    // also where a set's bitmap holds the byte 0x9B.
    const std::string spaces = "\x9B\x20\x20\x20";
    struct Bytes {
        // A LIKE pattern and '$' both need the real end of the text. A cut multibyte character is
        // not that end, so they fail there, although a search for "b" before it succeeds.
        Compiled program;
        std::string text, expected;
    } bytes[] = {
        {regex(" "), spaces, "-"},
        {regex("^\x20"), spaces, "-"},
        {like("% %"), spaces, "-"},
        {like("% %"), spaces + " ", "1,5"},
        {like("%" + spaces), "a" + spaces, "1,5"},
        {like("% x"), " " + spaces + "x", "-"},
        {regex("[\x80-\xff]"), spaces, "-"},
        {regex("[\x80-\xff]"), spaces + "\xe9", "5,1"},
        {regex("[\x80-\xff]*x"), spaces + "x", "5,1"},
        {regex("a[\x80-\xff]*$"), "a" + spaces, "-"},
        {regex("a[\x80-\xff]*$"), "a\xe9\xff", "1,3"},
        {regex("[ ]* $"), spaces + " ", "5,1"},
        // A cut multibyte character ends the text.
        {regex("b"), "ab\x9B\x41", "2,1"},
        {like("%"), "ab\x9B\x41", "-"},
        {regex("^a.*$"), "ab\x9B\x41", "-"},
    };
    for (const Bytes& b : bytes) EXPECT_EQ(run(b.program, b.text), b.expected) << b.text;
}

TEST_P(Pattern, CompileErrorsWithCodesAndMessages) {
    struct Case {
        // Repeat counts stop at 255, groups do not nest, and a back reference may only name a
        // group that is already closed, so "(a\\1)" is refused. A group or back reference takes no
        // braces, and one element takes no second pair.
        std::string pattern;
        int code;
    } cases[] = {
        {"x{256}", 11},  {"x{2a}", 16},      {"x{", 16},         {"x{,3}", 16},
        {"\\1", 25},     {"(a)\\2", 25},      {"(a\\1)", 25},     {"a\\\nb", 36},
        {"", 41},        {"\n", 41},          {"ab\\", 41},       {"a)", 42},
        {"((a))", 42},   {"(a)(b))", 42},     {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", 43},
        {"x{1,2,3}", 44}, {"x{3,2}", 46},     {"[ab", 49},        {"[a\nb]", 49},
        {"[z-a]", 60},   {"(a){2}", 62},      {"(a)\\1{2}", 62},  {"x{2}{3}", 62},
    };
    for (const Case& c : cases) {
        // Both are reset for each row, or an error that was not raised would go unnoticed behind
        // the one before.
        messages.clear();
        expr_err = 0;
        EXPECT_FALSE(regex(c.pattern).ok) << c.pattern;
        EXPECT_EQ(expr_err, c.code) << c.pattern;
        // The text is taken from the library's table, so this checks code and layout; the wording
        // itself is fixed only by the checks after the loop.
        std::string text = "Regular expression error nr " + std::to_string(c.code) + " (" +
                           yy_regex_error_text(c.code) + ") in '" + c.pattern + "'\n|";
        EXPECT_EQ(messages, text) << c.pattern;
    }
    EXPECT_STREQ(yy_regex_error_text(42), "non-matching ')'");
    EXPECT_STREQ(yy_regex_error_text(61), "Invalid escape sequence");
    // An unknown code gives an empty text, not a null pointer.
    EXPECT_STREQ(yy_regex_error_text(12), "");
    // Nine groups are allowed; numbered 0 to 8.
    EXPECT_EQ(run(regex("(a)(b)(c)(d)(e)(f)(g)(h)(i)\\9"), "abcdefghii"), "1,10");
}

TEST_P(Pattern, ReversedRangeBelowLevel76IsAWarning) {
    dt_7_6 = 0;
    Compiled c = regex("[z-ab]");
    // Set back before the assertion, which could leave the test and keep the old level for the
    // tests after it.
    dt_7_6 = 1;
    ASSERT_TRUE(c.ok);
    // The code is set although the compile succeeded, so expr_err alone does not tell a failure.
    EXPECT_EQ(expr_err, 60);
    EXPECT_EQ(messages, "Regular expression warning nr 60 (Range error in bracket (start>end)) in '[z-ab]'\n|");
    EXPECT_EQ(run(c, "xb"), "2,1");  // the reversed range adds nothing
    EXPECT_EQ(run(c, "m"), "-");
}

TEST_P(Pattern, ProgramBytes) {
    using B = std::vector<unsigned char>;
    // A LIKE program starts with 64 and ends with 20, 22, just like that of "^a*$" below: it is
    // tied to both ends of the text.
    EXPECT_EQ(like("a%").bytes, (B{64, 4, 'a', 9, 20, 22}));
    const B euro(EURO.begin(), EURO.end());
    B expected = {64, 8, 4};
    expected.insert(expected.end(), euro.begin(), euro.end());
    expected.insert(expected.end(), {20, 22});
    EXPECT_EQ(like("_" + EURO).bytes, expected);
    EXPECT_EQ(regex("^a*$").bytes, (B{64, 5, 'a', 20, 22}));
    // Groups are counted from 0 in the program, so the reference "\\1" carries a 0.
    EXPECT_EQ(regex("(x)\\1*").bytes, (B{2, 0, 4, 'x', 24, 0, 37, 0, 22}));
    // An open upper limit is stored as 255 in a single byte.
    EXPECT_EQ(regex(".{2,}").bytes, (B{11, 2, 255, 22}));
    // The counts replace the star before them; the two repeats are not nested.
    EXPECT_EQ(regex("a*{1,4}").bytes, (B{7, 'a', 1, 4, 22}));
    B set = regex("[a-c]").bytes;
    // One byte for the operation, 32 for a bitmap of 256 bits, one for the end mark.
    ASSERT_EQ(set.size(), 34u);
    EXPECT_EQ(set[0], 12);
    // 'a' is 97: byte 97 / 8 = 12 of the bitmap, bit 97 % 8 = 1. With b and c the bits 1, 2 and 3
    // are set, which is 0x0E.
    EXPECT_EQ(set[1 + 'a' / 8], 0x0E);  // bits of a, b, c
    B negated = regex("[^a]").bytes;
    EXPECT_EQ(negated[1], 0xFF);                                // bit 0: multibyte characters
    EXPECT_EQ(negated[1 + 'a' / 8], uint8_t(~(1u << ('a' % 8))));
    // The list form: two ranges in 10 bytes, both numbers stored in four bytes with the highest
    // first. Each range has a start and an end, so 'a' takes 2 bytes and the euro sign 8.
    expected = {40, 0, 0, 0, 2, 0, 0, 0, 10, 'a', 'a'};
    expected.insert(expected.end(), euro.begin(), euro.end());
    expected.insert(expected.end(), euro.begin(), euro.end());
    expected.push_back(22);
    EXPECT_EQ(regex("[a" + EURO + "]").bytes, expected);
    EXPECT_EQ(regex("[^" + EURO + "-]").bytes[0], 44);
    // Without 33 free bytes a single-byte set takes the list form.
    Compiled small = regex("[ab]", 30);
    ASSERT_TRUE(small.ok);
    // The buffer of 30 bytes cannot hold the bitmap, so the compiler changes the form instead of
    // failing, and the match result stays the same.
    EXPECT_EQ(small.bytes[0], 40);
    EXPECT_EQ(run(small, "xb"), "2,1");
    // The group takes 6 bytes, the set 33, "x{2}" 4, the reference 2, '$' 1 and the end mark 1: 47
    // in all. The size has to be found by walking the operations, since a program can hold zero
    // bytes.
    EXPECT_EQ(yy_pattern_size(reinterpret_cast<const char*>(regex("(a)[bc]x{2}\\1$").bytes.data())), 47);
}

TEST_P(Pattern, BufferOverflowAndReuse) {
    EXPECT_FALSE(regex("abcdef", 8).ok);
    EXPECT_EQ(expr_err, 50);
    EXPECT_TRUE(regex("abc", 8).ok);  // 4 a 4 b 4 c 22: 7 bytes below the last byte
    EXPECT_FALSE(regex("abcd", 8).ok);
    EXPECT_FALSE(like("abcdef", '\\', 8).ok);
    EXPECT_EQ(expr_err, 50);
    EXPECT_NE(messages.find("nr 50 (Buffer overflow)"), std::string::npos);
    // An empty pattern reuses the program already in the buffer.
    std::vector<char> buf(64, 0);
    char* end = yy_expr_compile_low_level(buf.data(), "ab", buf.data() + 63);
    ASSERT_NE(end, nullptr);
    // The same end pointer comes back and the program stays as it was. A pattern that starts with
    // a newline counts as empty too, because the rest after a newline is ignored.
    EXPECT_EQ(yy_expr_compile_low_level(buf.data(), "", buf.data() + 63), end);
    EXPECT_EQ(yy_expr_compile_low_level(buf.data(), "\nxyz", buf.data() + 63), end);
}

TEST_P(Pattern, LikePatterns) {
    struct Case {
        // Only match or no match is compared: a LIKE pattern covers the whole text, so a position
        // would add nothing.
        std::string pattern, text;
        bool matches;
    } cases[] = {
        {"a%", "a", true},        {"a%", "abc", true},      {"a%", "ba", false},
        {"", "", true},           {"", "a", false},         {"%", "", true},
        {"%", "anything", true},  {"_", "", false},         {"_", EURO, true},
        {"__", EURO, false},      {"a_c", "abc", true},     {"a_c", "abbc", false},
        {"%b%", "abc", true},     {"%b%", "ac", false},     {"%a%b%c%", "xaxbxcx", true},
        {"%a%b%c%", "cba", false}, {"\\%", "%", true},      {"\\%", "a", false},
        {"a\\_b", "a_b", true},   {"a\\_b", "axb", false},  {"a\\\\", "a\\", true},
        {"ABC", "abc", false},    {"%" + EURO, "x" + EURO, true}, {"%%%x", "abx", true},
        {"a%b", "aXbXb", true},   {"a%b", "aXbX", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(like(c.pattern), c.text) != "-", c.matches) << c.pattern << " on " << c.text;
    // Another escape character, and none.
    EXPECT_EQ(run(like("a!%", '!'), "a%"), "1,2");
    // Without an escape the backslash stands for itself and '%' stays a wildcard, so all five
    // bytes match.
    EXPECT_EQ(run(like("a\\%", 0), "a\\xyz"), "1,5");
}

TEST_P(Pattern, LikeEscapeErrorsSetCode61WithoutMessage) {
    // The escape may stand only before '%', '_' or itself; before another character or at the end
    // of the pattern it is an error.
    for (const char* p : {"a\\", "\\x", "ab\\c%"}) {
        expr_err = 0;
        EXPECT_FALSE(like(p).ok) << p;
        EXPECT_EQ(expr_err, 61) << p;
    }
    // Unlike the regular expression compiler, this one leaves the reporting to its caller.
    EXPECT_EQ(messages, "");
}

TEST_P(Pattern, StepBudgetStopsACraftedPattern) {
    // The budget is global, so the old value is kept and set again at the end.
    long old = yy_set_match_budget(100000);
    std::string text(40, 'a');
    // Eight stars can share out the 40 letters in a vast number of ways, and without a 'b' all of
    // them would be tried. Running out of steps counts as no match and sends a message.
    EXPECT_EQ(run(regex("a*a*a*a*a*a*a*a*b"), text), "-");
    EXPECT_NE(messages.find("Pattern match stopped after 100000 steps"), std::string::npos);
    messages.clear();
    // With two stars the same limit is ample: 40 letters and the 'b' make 41.
    EXPECT_EQ(run(regex("a*a*b"), text + "b"), "1,41");
    EXPECT_EQ(messages, "");
    yy_set_match_budget(old);
}

TEST_P(Pattern, NestingOfRepeatsIsBounded) {
    std::string pattern, text;
    // Builds 5000 starred letters. Each takes two bytes in the program, so 10000 bytes fit the
    // buffer of 16384 and the compile itself succeeds.
    for (int i = 0; i < 2500; i++) pattern += "a*b*";
    for (int i = 0; i < 2500; i++) text += "ab";
    Compiled program = regex(pattern + "c", 16384);
    ASSERT_TRUE(program.ok);
    // Every star takes one letter, so all 5000 repeats are open when 'c' meets 'd'. The match has
    // to end with a message, not exhaust the stack.
    EXPECT_EQ(run(program, text + "d"), "-");
    EXPECT_NE(messages.find("Pattern match stopped"), std::string::npos);
    messages.clear();
    // 2000 characters are 1000 starred letters, which is still within the bound. They take 1000
    // letters, and the final 'c' makes 1001.
    Compiled shallow = regex(pattern.substr(0, 2000) + "c", 16384);
    EXPECT_EQ(run(shallow, text.substr(0, 1000) + "c"), "1,1001");
    EXPECT_EQ(messages, "");
}

TEST_P(Pattern, LongTextsGrowTheBacktrackingArray) {
    std::string text;
    for (int i = 0; i < 5000; i++) text += EURO;
    // ".*" first takes all 5000 characters and then gives back one whole character, four bytes,
    // for the last euro sign.
    EXPECT_EQ(run(regex("^.*" + EURO + "$"), text), "1,20000");
    // Here each of the 5000 stopping places is tried in vain, so all of them have to be remembered
    // correctly.
    EXPECT_EQ(run(regex("^.*x"), text), "-");
    EXPECT_EQ(run(like("%" + EURO + "%" + EURO), text), "1,20000");
}

UT_BOTH_MODES(Pattern);

}  // namespace
