// Rounding in three modes with representation tolerances, and tolerant
// comparison.
#include <gtest/gtest.h>

#include "platform/text/rounding.h"

// Checks rounding of doubles and floats, then tolerant comparison. The table tests send each value
// through two forms: one returns a status and writes through a pointer, the other returns the
// rounded value directly. When the wanted decimals exceed the precision the value has left, the
// first returns -1 and leaves the output alone, and the second gives the value back unchanged.
TEST(Rounding, ModesAndTolerances) {
    // Down and up act on the magnitude: ROUND_DOWN takes -2.7 to -2, and ROUND_UP takes -2.01 to
    // -3.
    struct {
        double value;
        int decimals, mode;
        double expect;
    } cases[] = {
        {2.675, 2, ROUND_HALF, 2.68},          // 267.4999... is taken as the half
        {1.005, 2, ROUND_HALF, 1.01},
        {2.999999999999, 0, ROUND_DOWN, 3},    // distance above 0.99999999999
        {2.5, 0, ROUND_DOWN, 2},
        {-2.7, 0, ROUND_DOWN, -2},
        {2.01, 0, ROUND_UP, 3},
        {-2.01, 0, ROUND_UP, -3},
        {2.000000000001, 0, ROUND_UP, 2},      // within the up tolerance
        {2.0, 0, ROUND_UP, 2},
        {-2.5, 0, ROUND_HALF, -3},
        {-2.4, 0, ROUND_HALF, -2},
        {2.5, 0, ROUND_HALF, 3},
        {1.23456, 3, ROUND_DOWN, 1.234},
        {1.2344, 3, ROUND_UP, 1.235},
        {2.7, 0, 7, 2},                        // another mode keeps the integer
        {2.5, -3, ROUND_HALF, 3},              // negative decimals count as 0
        {0.12345678901234, 12, ROUND_HALF, 0.123456789012},  // a 10^9 step
        {123456.125, 2, ROUND_HALF, 123456.13},
    };
    for (auto& c : cases) {
        // A value no case expects, so a call that reports success without writing fails the
        // comparison.
        double out = -99;
        EXPECT_EQ(round_decimals(c.decimals, c.mode, &out, c.value), 0) << c.value;
        EXPECT_DOUBLE_EQ(out, c.expect) << c.value << " " << c.decimals << " " << c.mode;
        EXPECT_DOUBLE_EQ(round_with_mode(c.value, c.decimals, c.mode), c.expect) << c.value;
    }
    EXPECT_DOUBLE_EQ(round_half(2.675, 2), 2.68);
}

TEST(Rounding, RefusedWithoutPrecision) {
    double out = -99;
    // 1e14 has 15 integer digits and no reliable decimals left, so asking for 2 is refused. Asking
    // for 0, as in the last check, is still accepted.
    EXPECT_EQ(round_decimals(2, ROUND_HALF, &out, 1e14), -1);
    EXPECT_EQ(round_decimals(1, ROUND_HALF, &out, 123456789012345.0), -1);
    EXPECT_EQ(out, -99);  // untouched
    // A null output pointer is reported as a failure.
    EXPECT_EQ(round_decimals(0, ROUND_HALF, nullptr, 1.5), -1);
    EXPECT_EQ(round_half(1e14 + 0.5, 2), 1e14 + 0.5);
    EXPECT_EQ(round_decimals(0, ROUND_HALF, &out, 1e14 + 0.5), 0);
}

TEST(Rounding, SinglePrecision) {
    struct {
        float value;
        int decimals, mode;
        float expect;
    } cases[] = {
        {2.675f, 2, ROUND_HALF, 2.68f},
        {2.5f, 0, ROUND_DOWN, 2.0f},
        {2.01f, 0, ROUND_UP, 3.0f},
        {-2.5f, 0, ROUND_HALF, -3.0f},
        {0.123456f, 5, ROUND_HALF, 0.12346f},
    };
    for (auto& c : cases) {
        float out = -99;
        EXPECT_EQ(round_float_decimals(c.decimals, c.mode, &out, c.value), 0) << c.value;
        EXPECT_FLOAT_EQ(out, c.expect) << c.value;
        EXPECT_FLOAT_EQ(round_float_with_mode(c.value, c.decimals, c.mode), c.expect);
    }
    float out = -99;
    // Floats run out much sooner: seven decimals of 0.5 are refused, and so is one decimal of a
    // seven-digit integer.
    EXPECT_EQ(round_float_decimals(7, ROUND_HALF, &out, 0.5f), -1);
    EXPECT_EQ(round_float_decimals(1, ROUND_HALF, &out, 1234567.0f), -1);
    EXPECT_EQ(out, -99);
    EXPECT_EQ(round_float_with_mode(1234567.0f, 1, ROUND_HALF), 1234567.0f);
}

TEST(Rounding, SevenSignificantDigits) {
    // 0.1f widened to double is about 0.10000000149; seven significant digits bring back 0.1.
    EXPECT_DOUBLE_EQ(round_float_digits(double(0.1f)), 0.1);
    EXPECT_DOUBLE_EQ(round_float_digits(double(123.456f)), 123.456);
    EXPECT_DOUBLE_EQ(round_float_digits(-double(2.675f)), -2.675);
    // The limit applies to integer digits too: the eighth digit rounds the seventh up from 7 to 8,
    // and zeros follow.
    EXPECT_DOUBLE_EQ(round_float_digits(123456789.0), 123456800.0);
    EXPECT_DOUBLE_EQ(round_float_digits(0.0), 0.0);
    EXPECT_DOUBLE_EQ(round_float_digits(double(1e-30f)), 1e-30);
}

TEST(Comparing, Tolerant) {
    // The difference 0.00001 lies below the tolerance, so the values count as equal; otherwise the
    // result is the sign of the first less the second.
    EXPECT_EQ(compare_doubles(1.0, 1.00001, 0.0001), 0);
    EXPECT_EQ(compare_doubles(1.0, 2.0, 0.5), -1);
    EXPECT_EQ(compare_doubles(2.0, 1.0, 0.5), 1);
    EXPECT_EQ(compare_doubles(1.0, 1.0001, 0.0001), -1);  // not below tolerance * 0.9999

    EXPECT_EQ(compare_precise(1.0, 1.0 + 1e-9), 0);
    EXPECT_EQ(compare_precise(1.0, 1.0000001), -1);
    EXPECT_EQ(compare_precise(0.30000000000000004, 0.1 + 0.2), 0);
    EXPECT_EQ(compare_precise(200.0, 10.0), 1);      // precisions differ, far apart
    EXPECT_EQ(compare_precise(1e15, 1e15 + 0.5), -1);
    // The two values lie on either side of a power of ten, where their precisions differ. A gap of
    // 1e-10 still counts as equal, while 1e-5 does not.
    EXPECT_EQ(compare_precise(9.9999999999, 10.0), 0);
    EXPECT_EQ(compare_precise(9.99999, 10.0), -1);
}
