// Numeric text: decimal text to double, doubles as text, powers and
// precision, picture masks, escapes and key descriptions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/text/numtext.h"
#include "platform/text/numtext_env.h"
#include "platform/text/numtext_escape.h"
#include "platform/text/numtext_mask.h"

// Checks the numeric-text helpers mostly through tables of input and expected result, each failing
// row naming its input. The tests cover parsing to double, powers and precision, printing, picture
// masks, escapes and key descriptions. Most cases depend on their arguments alone. The mask tests
// also depend on process-wide settings, namely the work buffer pointer, the separators and the
// overflow character, which have to be set before a call and put back afterwards.
TEST(NumTextStrings, StripAndFindLast) {
    char a[] = "ab  \t ";
    // This one removes spaces only and stops at the tab; the next call, on the same changed
    // buffer, removes the tab too.
    EXPECT_STREQ(strip_trailing_blanks(a), "ab  \t");
    EXPECT_STREQ(strip_trailing_space(a), "ab");
    char b[] = "   ";
    EXPECT_STREQ(strip_trailing_blanks(b), "");
    // Positions count from 1: the last "bc" starts at index 4, giving 5. That leaves 0 free for
    // not found, which an empty or overlong search text also gives.
    EXPECT_EQ(find_last_substring("abcabc", "bc"), 5);
    EXPECT_EQ(find_last_substring("abcabc", "abc"), 4);
    EXPECT_EQ(find_last_substring("abcabc", "x"), 0);
    EXPECT_EQ(find_last_substring("abcabc", ""), 0);
    EXPECT_EQ(find_last_substring("ab", "abc"), 0);
}

// Comma and point both serve as the decimal separator, and blanks around the number are accepted.
// Malformed text gives 0, so a caller cannot tell it from a real zero by the result.
TEST(TextToDouble, Cases) {
    struct {
        const char* text;
        double value;
    } cases[] = {
        {" -12,5 ", -12.5},
        {"0.1234567890123", 0.1234567890123},
        {"1234567.89", 1234567.89},
        {"123456789012345678", 123456789012345678.0},
        {"+7", 7},
        {".5", 0.5},
        {"5.", 5},
        {"1.5e3", 1500},
        {"25E-2", 0.25},
        {"1e300", 1e300},
        {"1e301", 0},  // exponent above 300
        {"1e", 0},     // exponent without digits
        {"12x", 0},
        {"5 x", 0},
        {"1,5,3", 0},
        {"- 5", 0},
        {"", 0},
        {"-", 0},
        {".", 0},
    };
    for (auto& c : cases) EXPECT_DOUBLE_EQ(text_to_double(c.text), c.value) << c.text;
    // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place. These two demand the
    // very double the compiler makes of the literal.
    EXPECT_EQ(text_to_double("0.1"), 0.1);
    EXPECT_EQ(text_to_double("-0.07"), -0.07);
}

TEST(Powers, ExactClampedAndInteger) {
    EXPECT_EQ(pow10_exact(0), 1.0);
    EXPECT_EQ(pow10_exact(14), 1e14);
    EXPECT_EQ(pow10_exact(-3), 0.001);
    // 1e22 is the largest power of ten a double holds exactly, so equality is demanded here and a
    // small tolerance is allowed for 1e300.
    EXPECT_EQ(pow10_exact(22), 1e22);
    EXPECT_DOUBLE_EQ(pow10_exact(-21), 1e-21);
    EXPECT_DOUBLE_EQ(pow10_exact(300), 1e300);
    EXPECT_EQ(pow10_clamped(5), 1e5);
    EXPECT_DOUBLE_EQ(pow10_clamped(23), 1e23);
    // Exponents outside the range are brought to its ends: 400 becomes 308 and -400 becomes -307.
    EXPECT_DOUBLE_EQ(pow10_clamped(400), 1e308);
    EXPECT_DOUBLE_EQ(pow10_clamped(-400), 1e-307);
    EXPECT_DOUBLE_EQ(pow10_clamped(-12), 1e-12);
    EXPECT_EQ(pow2(10), 1024.0);
    EXPECT_EQ(pow2(-1), 0.5);
    EXPECT_EQ(ipow(2, 10), 1024);
    EXPECT_EQ(ipow(-2, 3), -8);
    EXPECT_EQ(ipow(7, 0), 1);
    // A negative exponent has no integer result and is answered with -1.
    EXPECT_EQ(ipow(2, -1), -1);
}

TEST(Precision, DecimalAndBinary) {
    // The result is 15 less the number of integer digits, the sign ignored: 123456 has six,
    // leaving 9. A value below 1 counts as having one digit, and 1e15 leaves -1.
    EXPECT_EQ(decimal_precision(0.5), 14);
    EXPECT_EQ(decimal_precision(1.0), 14);
    EXPECT_EQ(decimal_precision(10.0), 13);
    EXPECT_EQ(decimal_precision(-10.0), 13);
    EXPECT_EQ(decimal_precision(123456.0), 9);
    EXPECT_EQ(decimal_precision(1e14), 0);
    EXPECT_EQ(decimal_precision(1e15), -1);
    EXPECT_EQ(decimal_precision(INFINITY), -1);

    // For normal values this is 52 less the binary exponent: -4.0 has exponent 2, giving 50, and
    // DBL_MAX has 1023, giving -971. Zero and the smallest denormal share 1074, infinity and NaN
    // share -972.
    EXPECT_EQ(binary_fraction_bits(0.0), 1074);
    EXPECT_EQ(binary_fraction_bits(1.0), 52);
    EXPECT_EQ(binary_fraction_bits(0.5), 53);
    EXPECT_EQ(binary_fraction_bits(-4.0), 50);
    EXPECT_EQ(binary_fraction_bits(5e-324), 1074);
    EXPECT_EQ(binary_fraction_bits(DBL_MAX), -971);
    EXPECT_EQ(binary_fraction_bits(INFINITY), -972);
    EXPECT_EQ(binary_fraction_bits(NAN), -972);

    EXPECT_EQ(float_fraction_bits(0.0), 149);
    EXPECT_EQ(float_fraction_bits(1.0), 23);
    EXPECT_EQ(float_fraction_bits(0.5), 24);
    // 1e-40 is normal as a double but denormal as a float, so it gets the same 149 as zero.
    EXPECT_EQ(float_fraction_bits(1e-40), 149);
    EXPECT_EQ(float_fraction_bits(std::ldexp(1.0, 127)), -104);
    // 2^200 is beyond the float range and is answered like NaN, one below the -104 of the largest
    // float exponent.
    EXPECT_EQ(float_fraction_bits(std::ldexp(1.0, 200)), -105);
    EXPECT_EQ(float_fraction_bits(NAN), -105);

    double e[3];
    // 52 * log10(2) is about 15.65; e[1] and e[2] hold the whole numbers on either side of it.
    EXPECT_DOUBLE_EQ(decimal_fraction_digits(1.0, e), 52 * std::log10(2.0));
    EXPECT_EQ(e[1], 15);
    EXPECT_EQ(e[2], 16);
}

// Trailing zeros are dropped, and a result that rounds to zero loses its sign, so -0.0001 with 2
// decimals gives "0". The double nearest 1.005 lies slightly below it, yet -1.005 still gives
// "-1.01" because of the small amount added before rounding.
TEST(DoubleToText, Cases) {
    struct {
        int decimals;
        double value;
        const char* text;
    } cases[] = {
        {2, 0.005, "0.01"},
        {6, 1.5, "1.5"},
        {2, -0.0001, "0"},
        {0, 2.5, "3"},  // the added 1e-9 decides the half
        {2, -1.005, "-1.01"},
        {2, 1500.0, "1500"},
        {3, -2.5, "-2.5"},
        {6, 0.000001, "0.000001"},
        {2, 0.0, "0"},
        {2, -0.0, "0"},
        {-1, 2.4, "2"},
        {14, 1e-7, "0.0000001"},
        {14, 1e-10, "0"},  // the point more than 6 places before the digits
        {10, 123456.123456789, "123456.123456789"},
        {2, 1234567890.126, "1234567890.13"},
        {2, 1e15, "1000000000000000"},
        {6, 123456789012.5, "123456789012.5"},
    };
    for (auto& c : cases) {
        char buf[NUMTEXT_SIZE];
        EXPECT_STREQ(double_to_text(c.decimals, buf, c.value), c.text) << c.decimals << " " << c.value;
    }
    char buf[NUMTEXT_SIZE];
    // DBL_MAX has 309 integer digits; with the minus sign that makes 310, and the buffer must hold
    // the terminator as well.
    EXPECT_EQ(strlen(double_to_text(2, buf, -DBL_MAX)), 310u);
    EXPECT_STREQ(double_to_text(2, buf, -INFINITY), "-inf");
}

TEST(FormatNumbers, FixedExponentGeneral) {
    char buf[NUMTEXT_SIZE];
    // Starts at a value no case expects, so a first call that leaves the sign unset fails.
    int sign = -1;
    struct {
        int kind;  // 0 fixed, 1 exponent, 2 general
        // -1 stands for six digits. They count after the point for fixed and exponent, but as
        // significant digits for general, where -999.9 with 3 becomes 1.00e+03.
        int digits;
        double value;
        const char* text;
        int sign;
    } cases[] = {
        {0, 2, 1.0, "1.00", 0},
        {0, 2, -2.5, "2.50", 1},
        {0, -1, 1.5, "1.500000", 0},
        {0, 2, 2.675, "2.67", 0},  // no added 1e-9 here
        {0, 2, -0.001, "0", 0},
        {0, 0, 1e20, "100000000000000000000", 0},
        {1, 2, 12345.678, "1.23e+04", 0},
        {1, -1, 1234.5678, "1.234568E+03", 0},
        {1, 0, 5.0, "5e+00", 0},
        {1, 2, 1e100, "1.00e+100", 0},
        {1, 2, -1.5e-7, "1.50e-07", 1},
        {2, -1, 1234.5678, "1234.57", 0},
        {2, -1, 0.0001234, "0.000123400", 0},
        {2, -1, 0.00001234, "0.0000123400", 0},
        {2, -1, 0.000001234, "1.23400e-06", 0},
        {2, -1, 1234567.0, "1.23457e+06", 0},
        {2, -1, 123456.0, "123456", 0},
        {2, 3, -999.9, "1.00e+03", 1},
    };
    for (auto& c : cases) {
        // The three functions take their arguments in different orders. They write the magnitude
        // only and hand the sign back separately: -2.5 gives "2.50" with sign 1.
        int n = c.kind == 0   ? format_fixed(c.digits, buf, c.value, &sign)
                : c.kind == 1 ? format_exponent(c.digits, buf, &sign, c.value, c.digits == -1 ? 'E' : 'e')
                              : format_general(buf, c.value, c.digits, 'e', &sign);
        EXPECT_STREQ(buf, c.text) << c.kind << " " << c.digits << " " << c.value;
        EXPECT_EQ(n, int(strlen(c.text))) << c.text;
        EXPECT_EQ(sign, c.sign) << c.text;
    }
}

// Gives the mask tests a work buffer and puts the shared pointer and separators back afterwards,
// so that a test which changes them does not affect later ones. The overflow character is not
// among the things restored.
class Mask : public testing::Test {
protected:
    // The formatter writes where this pointer leads and returns null while it is null.
    void SetUp() override { yy_work_pos = work; }
    void TearDown() override {
        yy_work_pos = nullptr;
        user_decimal_sep = '.';
        user_thousands_sep = ',';
    }
    char work[256];
};

// With ZZZTZZ9VD99, 1234.5 fills ZZZ with two blanks and 1, T with the thousands separator, ZZ9
// with 234, D with the decimal separator and 99 with 50. V takes no place, so eleven mask
// characters give ten of output.
TEST_F(Mask, Cases) {
    struct {
        // A minus may stand before or after the number. In a mask without a sign position it takes
        // a suppressed place next to the digits, so "12-" in ZZ9 gives "-12".
        const char* number;
        const char* mask;
        const char* text;
    } cases[] = {
        {"1234.5", "ZZZTZZ9VD99", "  1,234.50"},
        {"  001234,50", "ZZZTZZ9VD99", "  1,234.50"},
        {"0.5", "ZZ9VD99", "  0.50"},
        {"0.5", "ZZZVD99", "   .50"},
        {"1234", "ZZZ9VDZZ", "1234   "},  // no point without fraction digits
        {"1.239", "9VD99", "1.23"},       // cut, not rounded
        {"-5.25", "ZZ9VD99-", "  5.25-"},
        {"5.25", "ZZ9VD99-", "  5.25 "},
        {"5.25", "ZZ9VD99+", "  5.25+"},
        {"-5", "-ZZ9", "  -5"},
        {"5", "+ZZ9", "  +5"},
        {"-5", "(ZZ9)", "  (5)"},
        {"5", "(ZZ9)", "   5 "},
        {"12", "*ZZZ9", "***12"},
        {"-12", "ZTZZ9", "  -12"},
        {"7", "$ZZ9", "$  7"},
        {"0", "ZZ9", "  0"},
        {"12-", "ZZ9", "-12"},
    };
    for (auto& c : cases) {
        char* r = format_number_mask(c.number, c.mask);
        EXPECT_EQ(r, work) << c.number << " " << c.mask;
        EXPECT_STREQ(work, c.text) << c.number << " " << c.mask;
    }
}

// On failure the result is null, but the work buffer still holds overflow characters: the full
// output width when the number does not fit, a single one when the text is not a number.
TEST_F(Mask, Overflow) {
    struct {
        const char* number;
        const char* mask;
        const char* text;
    } cases[] = {
        {"12345678", "ZZZTZZ9VD99", "!!!!!!!!!!"},  // more integer digits than positions
        {"-123", "999", "!!!"},                     // the sign finds no place
        {"-5", "(ZZ9", "!!!!"},                     // only one parenthesis
        {"12a", "ZZ9", "!"},                        // not a number
        {"1.2.3", "ZZ9", "!"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(format_number_mask(c.number, c.mask), nullptr) << c.number << " " << c.mask;
        EXPECT_STREQ(work, c.text) << c.number << " " << c.mask;
    }
    overflow_ch = '#';
    EXPECT_EQ(format_number_mask("1000", "Z99"), nullptr);
    EXPECT_STREQ(work, "###");
    // TearDown does not reset this character, so it has to be restored here. The checks above are
    // EXPECT, which lets the test reach this line even when they fail.
    overflow_ch = '!';
}

TEST_F(Mask, UserSeparatorsAndCounts) {
    user_decimal_sep = ',';
    user_thousands_sep = '.';
    // The input keeps its point; only the output follows the user's separators.
    EXPECT_NE(format_number_mask("1234.5", "ZZZTZZ9VD99"), nullptr);
    EXPECT_STREQ(work, "  1.234,50");

    int i = 0, f = 0;
    // The sign positions count on their side of V: "+ZZ9" makes 4, "99-" makes 3, and the returned
    // 7 is their sum.
    EXPECT_EQ(mask_digits("+ZZ9V99-", &i, &f), 7);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(f, 3);
    EXPECT_EQ(mask_width("ZZZTZZ9VD99"), 10);
    EXPECT_EQ(mask_width("ZZ9"), 3);

    yy_work_pos = nullptr;
    EXPECT_EQ(format_number_mask("1", "9"), nullptr);
}

// The length and the text are checked separately because they can disagree: a lone backslash or
// caret at the end returns 0 although "ab" has been written.
TEST(Escapes, Decode) {
    struct {
        const char* source;
        int keep;
        std::string decoded;
        int length;
    } cases[] = {
        {"a\\tb^A\\0x41", 0, "a\tb\001A", 5},
        {"\\n\\N\\s\\E", 0, "\n\n \033", 4},
        {"\\\\", 0, "\\", 1},
        {"\\\\", 1, "\\\\", 2},
        {"\\^x", 0, "^x", 2},
        {"\\065\\65\\0x7e", 0, "5A~", 3},  // octal, decimal, hexadecimal
        {"\\q", 0, "q", 1},
        {"^[", 0, "\033", 1},
        {"x\\0y", 1, "x\\0y", 4},  // a byte 0 kept as an escape
        {"\x9b\x01\x02\x03z", 0, "\x9b\x01\x02\x03z", 5},
        {"ab\x9b\x01\x02", 0, "ab", 2},  // a cut multibyte character ends the text
        {"ab\\", 0, "ab", 0},
        {"ab^", 0, "ab", 0},
    };
    for (auto& c : cases) {
        char out[64];
        EXPECT_EQ(decode_escapes(c.source, out, c.keep), c.length) << c.source;
        EXPECT_EQ(std::string(out), c.decoded) << c.source;
    }
    char out[8];
    // The decoded byte 0 would end a C string, so this case compares three bytes by length instead
    // of standing in the table.
    EXPECT_EQ(decode_escapes("x\\0y", out, 0), 3);
    EXPECT_EQ(std::string(out, 3), std::string("x\0y", 3));
    EXPECT_EQ(decode_escapes_plain("\\\\", out), 1);
    EXPECT_EQ(decode_escapes_keep("\\\\", out, 1), 2);
}

// The same byte 0xc8 shows the number base: mode 8 writes octal 0310, 10 writes decimal 200 and 16
// writes hexadecimal. Mode 108 leaves the space as it is, where 16 writes \s.
TEST(Escapes, Encode) {
    struct {
        const char* source;
        int mode;
        const char* encoded;
    } cases[] = {
        {"\t", 8, "\\t"},
        {"\xc8", 8, "\\0310"},
        {"\xc8", 16, "\\0xc8"},
        {"\xc8", 10, "\\200"},
        {"a b", 16, "a\\sb"},
        {"a b", 108, "a b"},
        {"\\^\x01\x7f", 16, "\\\\\\^^A\\0x7f"},
        {"\xc8\x82", 316, "\xc8\\0x82"},  // high bytes kept except 128..154
        {"\x9b" "abc", 216, "\x9b" "abc"},
        {"\x9b" "abc", 16, "\\0x9babc"},
        {"\x9b" "a", 216, "\\0x9ba"},
    };
    for (auto& c : cases) {
        char out[ESCAPES_SIZE];
        EXPECT_EQ(encode_escapes(out, c.source, c.mode), int(strlen(c.encoded))) << c.source;
        EXPECT_STREQ(out, c.encoded) << c.source;
    }
    EXPECT_STREQ(encode_escapes_static("a b\n"), "a b\\n");
    char out[ESCAPES_SIZE];
    EXPECT_EQ(encode_escapes_mode("\x01", out, 8), 2);
    EXPECT_STREQ(out, "^A");
}

TEST(Escapes, EncodeDecodeRoundTrip) {
    char all[256];
    for (int i = 1; i < 256; i++) all[i - 1] = char(i);
    // Byte 0 is left out of the values because it ends the source; here it serves as the
    // terminator.
    all[255] = 0;
    for (int mode : {8, 10, 16, 108}) {
        char enc[ESCAPES_SIZE], dec[ESCAPES_SIZE];
        ASSERT_GT(encode_escapes(enc, all, mode), 0);
        EXPECT_EQ(decode_escapes(enc, dec, 0), 255) << mode;
        // Compares 256 bytes, so the terminator is covered too.
        EXPECT_EQ(memcmp(dec, all, 256), 0) << mode;
    }
}

TEST(Escapes, EncodeRefusesTooLong) {
    std::string fits(ESCAPES_SIZE / 2 - 1, '\t');  // 8190 characters
    std::string over(ESCAPES_SIZE / 2, '\t');      // 8192: no room for the terminator
    char out[ESCAPES_SIZE];
    // Each tab becomes two characters, so this text leaves two bytes free. One more tab would fill
    // the buffer exactly and is refused with -1 and an emptied output.
    EXPECT_EQ(encode_escapes(out, fits.c_str(), 8), ESCAPES_SIZE - 2);
    EXPECT_EQ(encode_escapes(out, over.c_str(), 8), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(encode_escapes_static(over.c_str()), nullptr);
}

// A leading ~ adds 2048 to the code of what follows: F1 is 1044, so ~F1 is 3092. F0 to F20 run
// from 1043 to 1063, and F21 falls back to the letter F. Incomplete descriptions give 0.
TEST(KeyCode, Descriptions) {
    struct {
        const char* text;
        int code;
    } cases[] = {
        {"\\e", 27},      {"\\E", 27},       {"\\B", 0},        {"\\n", 10},   {"\\s", 32},
        {"\\\\", 92},     {"\\^", 94},       {"\\65", 65},      {"\\12345", 12345},
        {"\\0177", 127},  {"\\01234567", 0123456}, {"\\0x1B", 27}, {"\\q", 0},   {"\\", 0},
        {"^A", 1},        {"^", 0},          {"F0", 1043},      {"F1", 1044},  {"f1", 1024},
        {"F20", 1063},    {"F21", 'F'},      {"F", 'F'},        {"~F1", 3092}, {"~", 0},
        {"~a", 2048 + 'a'}, {"a", 'a'},      {"\xe9", 0xe9},    {"", 0},
    };
    for (auto& c : cases) EXPECT_EQ(key_code(c.text), c.code) << c.text;
}
