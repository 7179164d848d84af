// Numbers as text: decimal text to double, doubles as plain decimal text,
// fixed, exponent and general forms, powers and the precision a double
// still carries; and a few small text helpers.
#pragma once

#include <cstdint>

enum {
    // Bytes a buffer of double_to_text and the format_ functions must hold:
    // the largest double has 309 integer digits.
    NUMTEXT_SIZE = 352,
    // At most this many significant digits in format_exponent.
    NUMTEXT_MAX_DIGITS = 340,
};

// Texts.
char* strip_trailing_blanks(char* text);  // cuts trailing ' ' in place
char* strip_trailing_space(char* text);   // cuts trailing white space in place
// 1-based position of the last occurrence of part in text; 0 when there is
// none or part is empty.
int find_last_substring(const char* text, const char* part);

// Decimal text ("  -12,5 ", "1.5e3") to double; 0 for malformed text.
double text_to_double(const char* text);

// Powers.
double pow10_exact(int n);    // from a table for -14..14, else by squaring
double pow10_clamped(int n);  // n clamped to -307..308
double pow2(int n);
int32_t ipow(int32_t base, int32_t exponent);  // -1 for a negative exponent

// Decimal places that x still carries reliably: 14 for |x| < 1, else
// floor(14.45 - log10 |x|) (13 for 10, 0 for 1e14, negative above).
int decimal_precision(double x);
// 52 - the binary exponent of x (1074 for 0 and below the normal range,
// -972 for infinity or NaN).
int binary_fraction_bits(double x);
// The same for single precision: 149 for 0 and below 2^-126, 23 - the
// exponent up to 2^128, -105 above and for infinity or NaN.
int float_fraction_bits(double x);
// entries[0] = binary_fraction_bits(x) * log10(2), entries[1] its floor,
// entries[2] its ceiling; returns entries[0].
double decimal_fraction_digits(double x, double entries[3]);

// Plain decimal text of value with at most `decimals` decimals, trailing
// zeros dropped ("0.01", "1.5", "0"); buffer holds NUMTEXT_SIZE bytes.
// Returns buffer.
char* double_to_text(int decimals, char* buffer, double value);

// Fixed form with `decimals` decimals (-1: 6), trailing zeros kept; the sign
// is not written but stored in *sign (1 negative, else 0). Returns the
// number of characters written.
int format_fixed(int decimals, char* buffer, double value, int* sign);
// d.ddd<letter>+dd with digits + 1 significant digits (-1: 7).
int format_exponent(int digits, char* buffer, int* sign, double value, char exp_letter);
// The exponent form when the decimal point would stand below -4 or beyond
// the number of significant digits (-1: 6), else the fixed form.
int format_general(char* buffer, double value, int digits, char exp_letter, int* sign);
