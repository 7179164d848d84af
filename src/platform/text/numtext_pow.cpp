// Powers of ten and two, integer powers, and the precision that a double
// still carries in decimal and binary places.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/text/numtext.h"

namespace {

const double POW10_TABLE[29] = {
    1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
    1e1,   1e2,   1e3,   1e4,   1e5,   1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
};

const double POW10_SMALL[11] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
const double POW10_BITS[5] = {1e11, 1e22, 1e44, 1e88, 1e176};

// The unbiased exponent field of x.
int exponent_field(double x) {
    uint64_t bits;
    memcpy(&bits, &x, 8);
    // The mask drops the sign bit, which the shift leaves just above the 11 exponent bits.
    return int(bits >> 52) & 0x7FF;
}

}  // namespace

// Outside -14..14 the exponent is halved and the smaller power squared. Both n / 2 and n % 2 take
// the sign of n, so -15 becomes 1e-7 squared times 1e-1.
double pow10_exact(int n) {
    if (n >= -14 && n <= 14) return POW10_TABLE[n + 14];
    double half = pow10_exact(n / 2);
    double r = half * half;
    if (n % 2) r *= pow10_exact(n % 2);
    return r;
}

double pow10_clamped(int n) {
    if (n < -307) n = -307;
    if (n > 308) n = 308;
    int a = n < 0 ? -n : n;
    // The exponent is split into a remainder below 11 and a multiple of 11 taken bit by bit: 308
    // is 28 * 11 + 0, and 28 selects 1e44, 1e88 and 1e176. The clamp keeps q at 28 or less, within
    // the five entries of POW10_BITS.
    double r = POW10_SMALL[a % 11];
    for (int bit = 0, q = a / 11; q; bit++, q >>= 1)
        if (q & 1) r *= POW10_BITS[bit];
    return n < 0 ? 1.0 / r : r;
}

double pow2(int n) { return std::ldexp(1.0, n); }

int32_t ipow(int32_t base, int32_t exponent) {
    if (exponent < 0) return -1;
    // 32-bit arithmetic that wraps, as the stored 32-bit results always did
    uint32_t r = 1, b = uint32_t(base);
    for (; exponent; exponent >>= 1, b *= b)
        if (exponent & 1) r *= b;
    return int32_t(r);
}

// For example, 1234.5 gives floor(14.45 - 3.09) = 11. Magnitudes above about 2.8e14 give a
// negative count. NaN fails both range comparisons and so reaches the finite test.
int decimal_precision(double x) {
    if (x > -1 && x < 1) return 14;
    if (!std::isfinite(x)) return -1;
    return int(std::floor(14.45 - std::log10(std::fabs(x))));
}

int binary_fraction_bits(double x) {
    if (x == 0) return 1074;
    int field = exponent_field(x);
    if (field == 0x7FF) return -972;
    if (field == 0) return 1074;
    // Counts the places down to the lowest mantissa bit: 1.0 gives 52 and 2^53 gives -1.
    return 52 - (field - 1023);
}

int float_fraction_bits(double x) {
    if (x == 0) return 149;
    if (!std::isfinite(x)) return -105;
    int e = std::ilogb(x);
    if (e < -126) return 149;
    if (e <= 128) return 23 - e;
    return -105;
}

double decimal_fraction_digits(double x, double entries[3]) {
    double d = binary_fraction_bits(x) * std::log10(2.0);
    entries[0] = d;
    entries[1] = std::floor(d);
    entries[2] = std::ceil(d);
    return d;
}
