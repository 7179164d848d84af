// Rounding in three modes with tolerance tables indexed by the precision
// left after the rounded decimals, and tolerant comparison.
#include "platform/text/rounding.h"

#include <cassert>
#include <cmath>

#include "platform/text/numtext.h"

namespace {

// Tolerances by mode and precision left (0..10).
const double TOLERANCE[3][11] = {
    {0.9, 0.99, 0.999, 0.9999, 0.99999, 0.999999, 0.9999999, 0.99999999, 0.999999999, 0.9999999999,
     0.99999999999},
    {0.49, 0.49, 0.499, 0.499, 0.4999, 0.49999, 0.499999, 0.4999999, 0.49999999, 0.499999999,
     0.4999999999},
    {0.01, 0.01, 0.001, 0.0001, 1e-05, 1e-06, 1e-07, 1e-08, 1e-09, 1e-10, 1e-11},
};

// Single precision: precision left 0..6.
const double FLOAT_TOLERANCE[3][7] = {
    {0.9, 0.99, 0.999, 0.9999, 0.99999, 0.999999, 0.9999999},
    {0.49, 0.49, 0.499, 0.499, 0.4999, 0.49999, 0.499999},
    {0.01, 0.01, 0.001, 0.0001, 1e-05, 1e-06, 1e-06},
};

const double POW10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
const double STEP = 1e9;  // the scale step for 10 or more decimals

// The integer that the scaled value rounds to under the mode, with the
// tolerances of one column of the tables.
double round_scaled(double scaled, int mode, const double tol[3]) {
    bool negative = scaled < 0;
    // The base is the integer toward zero, so distance is a fraction of at least 0 and below 1 for
    // either sign. The modes differ only in how large it must be to step away from zero.
    double base = negative ? std::ceil(scaled) : std::floor(scaled);
    double distance = negative ? base - scaled : scaled - base;
    bool away;
    switch (mode) {
        // A value just short of the next integer is taken as that integer with a representation
        // error: with tolerance 0.9999999999, 2.99999999999 becomes 3.
        case ROUND_DOWN: away = distance > tol[0]; break;
        case ROUND_HALF: away = distance >= tol[1]; break;
        case ROUND_UP: away = distance > tol[2]; break;
        default: away = false; break;
    }
    if (away) base += negative ? -1 : 1;
    return base;
}

}  // namespace

int round_decimals(int decimals, int mode, double* out, double value) {
    if (!out) return -1;
    if (decimals < 0) decimals = 0;
    // The column is the precision left after the decimals. For 1.005 at 2 decimals it is 14 - 2 =
    // 12, capped to 10. The product is about 100.49999999999999, whose fraction passes
    // 0.4999999999, so half rounding gives 1.01.
    int index = decimal_precision(value) - decimals;
    if (index < 0) return -1;
    if (index > 10) index = 10;

    int steps = 0, r = decimals;
    if (decimals >= 10) {
        // POW10 ends at 1e9, so larger scales take factors of STEP first: 12 decimals give one
        // step and r = 3. The precision check above has already refused more than 14 decimals.
        steps = (decimals - 10) / 9 + 1;
        r = decimals - 9 * steps;
    }
    assert(r >= 0 && r <= 9);
    double scaled = value;
    for (int i = 0; i < steps; i++) scaled *= STEP;
    scaled *= POW10[r];

    const double tol[3] = {TOLERANCE[0][index], TOLERANCE[1][index], TOLERANCE[2][index]};
    double result = round_scaled(scaled, mode, tol);
    for (int i = 0; i < steps; i++) result /= STEP;
    *out = result / POW10[r];
    return 0;
}

double round_half(double value, int decimals) { return round_with_mode(value, decimals, ROUND_HALF); }

double round_with_mode(double value, int decimals, int mode) {
    double r;
    // r is set only when the call returns 0, so it must not be read on a refusal.
    return round_decimals(decimals, mode, &r, value) == 0 ? r : value;
}

int round_float_decimals(int decimals, int mode, float* out, float value) {
    if (!out) return -1;
    if (decimals < 0) decimals = 0;
    double v = value;
    double a = std::fabs(v);
    if (!std::isfinite(v)) return -1;
    // Single precision is budgeted as 6 digits less those before the point: 123.4 at 2 decimals
    // gives 6 - (3 + 2) = 1. The logarithm is never negative here, so a non-negative index also
    // means at most 6 decimals, which keeps the POW10 lookup in range.
    int index = a < 1 ? 6 - decimals : 6 - (int(std::ceil(std::log10(a))) + decimals);
    if (index < 0) return -1;
    if (index > 6) index = 6;
    assert(decimals <= 6);

    const double tol[3] = {FLOAT_TOLERANCE[0][index], FLOAT_TOLERANCE[1][index],
                           FLOAT_TOLERANCE[2][index]};
    float integer = float(round_scaled(v * POW10[decimals], mode, tol));
    *out = float(integer / POW10[decimals]);
    return 0;
}

float round_float_with_mode(float value, int decimals, int mode) {
    float r;
    return round_float_decimals(decimals, mode, &r, value) == 0 ? r : value;
}

double round_float_digits(double value) {
    if (value == 0 || !std::isfinite(value)) return value;
    double a = std::fabs(value);
    // c places the first significant digit, and the scale then leaves seven digits before the
    // point: 123.45678 has c = 3, is scaled by 1e4 to 1234567.8 and ends as 123.4568. For 0.00123,
    // c is -2 and the scale 1e9.
    int c = a >= 1 ? int(std::floor(std::log10(a))) + 1 : int(std::trunc(std::log10(a)));
    double p = pow10_exact(7 - c);
    if (!std::isfinite(p) || p == 0) return value;  // beyond the range of the scale
    double r = std::trunc(a * p + 0.5) / p;
    return std::signbit(value) ? -r : r;
}

int compare_doubles(double a, double b, double tolerance) {
    // The slightly reduced tolerance makes a difference of exactly one tolerance count as
    // different despite binary error: 0.03 - 0.02 falls just below 0.01 but is still above
    // 0.009999.
    if (std::fabs(a - b) < tolerance * 0.9999) return 0;
    return a < b ? -1 : 1;
}

int compare_precise(double a, double b) {
    int pa = decimal_precision(a), pb = decimal_precision(b);
    double diff = a - b;
    if (pa != pb && std::fabs(diff) > 1) return diff < 0 ? -1 : 1;
    int p = pa < pb ? pa : pb;
    // From column 7 on, the tolerance stays at 1e-8. A negative precision uses it too; finite
    // doubles that large lie further apart than that, so only identical ones compare equal.
    if (p < 0 || p > 7) p = 7;
    if (std::fabs(diff) < TOLERANCE[ROUND_UP][p]) return 0;
    return diff < 0 ? -1 : 1;
}
