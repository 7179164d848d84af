// Rounding to a number of decimals in three modes, with tolerances for the
// errors of binary representation, and tolerant comparison of doubles.
#pragma once

// Rounding modes.
enum {
    ROUND_DOWN = 0,  // toward zero
    ROUND_HALF = 1,  // half away from zero
    ROUND_UP = 2,    // away from zero
};

// Rounds value to `decimals` decimals (negative counts as 0) into *out and
// returns 0; -1 (out untouched) when out is null or the value lacks the
// precision for that many decimals. Another mode keeps the integer part.
int round_decimals(int decimals, int mode, double* out, double value);
// The rounded value, or value itself when rounding is refused.
double round_half(double value, int decimals);
double round_with_mode(double value, int decimals, int mode);

// The same for values of single precision (at most 6 decimals).
int round_float_decimals(int decimals, int mode, float* out, float value);
float round_float_with_mode(float value, int decimals, int mode);

// value rounded to 7 significant decimal digits.
double round_float_digits(double value);

// 0 when |a - b| < tolerance * 0.9999, else -1 (a < b) or 1 (a > b).
int compare_doubles(double a, double b, double tolerance);
// -1, 0 or 1, equal within the tolerance that the lower decimal precision
// of the two allows.
int compare_precise(double a, double b);
