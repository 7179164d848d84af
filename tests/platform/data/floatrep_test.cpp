// Stored floats and the conversions between float formats.
#include <gtest/gtest.h>

#include <csignal>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/data/floatrep.h"
#include "support/child.h"
#include "support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the four bytes that store_float_le writes for v, low byte first, so that tests can compare
// them with literal bytes. The value is narrowed to single precision on the way: 0.1 is stored as
// the nearest float.
Bytes stored_float(double v) {
    Bytes b(4);
    store_float_le(b.data(), v);
    return b;
}

Bytes stored_double(double v) {
    Bytes b(8);
    store_double_le(b.data(), v);
    return b;
}

// Converts bytes with the table for their size.
Bytes convert(int target, int source, Bytes b) {
    // Anything but four bytes is passed on as a double, so a caller must give exactly 4 or 8
    // bytes. The conversion works in place on b, which is a copy, so the caller's own bytes stay
    // as they were.
    int rc = b.size() == 4 ? float_format_convert(target, source, b.data())
                           : double_format_convert(target, source, b.data());
    EXPECT_EQ(rc, 0);
    return b;
}

// Reads low byte first, so it gives the right number only for bytes converted to FLOAT_IEEE_LSB.
double as_value(const Bytes& le) { return le.size() == 4 ? load_float_le(le.data()) : load_double_le(le.data()); }

}  // namespace

TEST(StoredFloat, LowByteFirst) {
    // 1.0 is 0x3F800000 in single and 0x3FF0000000000000 in double precision, so the nonzero bytes
    // come last.
    EXPECT_EQ(stored_float(1.0), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(stored_double(1.0), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(stored_double(-2.0), (Bytes{0, 0, 0, 0, 0, 0, 0x00, 0xC0}));
}

TEST(StoredFloat, RoundTripUnalignedAndRounded) {
    // The double covers bytes 1 to 8 and the floats bytes 3 to 6 and 5 to 8. As buf + 3 and buf +
    // 5 are two bytes apart, they cannot both be multiples of four, wherever buf lies.
    uint8_t buf[13];
    store_double_le(buf + 1, 0.1);
    EXPECT_EQ(load_double_le(buf + 1), 0.1);
    store_float_le(buf + 3, 0.1);
    EXPECT_EQ(load_float_le(buf + 3), double(0.1f));
    store_float_le(buf + 5, 1e300);  // beyond single precision
    EXPECT_TRUE(std::isinf(load_float_le(buf + 5)));
    // The excess of one part in 1e9 is far less than half a step between floats at this size, so
    // the nearest float is still FLT_MAX. A range check made on the double before rounding would
    // turn this value into infinity.
    store_float_le(buf + 5, -double(FLT_MAX) * (1 + 1e-9));  // rounds back to FLT_MAX
    EXPECT_EQ(load_float_le(buf + 5), -double(FLT_MAX));
}

TEST(FloatFormat, NskSingle) {
    // 1.0 has no sign or fraction bits, and its exponent 0 is stored as 256 in the last nine bits:
    // the 0x01 of byte 2 and the 0x00 of byte 3.
    EXPECT_EQ(convert(FLOAT_NSK, FLOAT_IEEE_LSB, stored_float(1.0)), (Bytes{0x00, 0x00, 0x01, 0x00}));
    // -3.0 is -1.5 times 2^1. The sign 0x80 and the half 0x40 make 0xC0, and the exponent is 256 +
    // 1 = 257, or 01 01.
    EXPECT_EQ(convert(FLOAT_NSK, FLOAT_IEEE_LSB, stored_float(-3.0)), (Bytes{0xC0, 0x00, 0x01, 0x01}));
    EXPECT_EQ(convert(FLOAT_NSK, FLOAT_IEEE_LSB, stored_float(0.0)), (Bytes{0, 0, 0, 0}));
    // the IEEE side in the order its code names
    EXPECT_EQ(convert(FLOAT_NSK, FLOAT_IEEE_MSB, Bytes{0x3F, 0x80, 0, 0}), (Bytes{0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(convert(FLOAT_IEEE_MSB, FLOAT_NSK, Bytes{0x00, 0x00, 0x01, 0x00}), (Bytes{0x3F, 0x80, 0, 0}));
    for (double v : {1.0, -3.0, 0.0, 1234.5, -std::ldexp(1.5, -70), std::ldexp(1.25, 100)}) {
        // the lowest IEEE fraction bit is dropped, which these values lack
        EXPECT_EQ(as_value(convert(FLOAT_IEEE_LSB, FLOAT_NSK, convert(FLOAT_NSK, FLOAT_IEEE_LSB, stored_float(v)))),
                  double(float(v)))
            << v;
    }
}

TEST(FloatFormat, NskDouble) {
    EXPECT_EQ(convert(FLOAT_NSK, FLOAT_IEEE_LSB, stored_double(1.0)), (Bytes{0, 0, 0, 0, 0, 0, 0x01, 0x00}));
    // Nine exponent bits with a bias of 256 reach to about 1.16e77, so 7e70 and 1e-60 fit, while
    // the 1e300 of the next test does not.
    for (double v : {1.0, -0.1, 0.0, 123456.789, 1e-60, 7e70}) {
        EXPECT_EQ(as_value(convert(FLOAT_IEEE_LSB, FLOAT_NSK, convert(FLOAT_NSK, FLOAT_IEEE_LSB, stored_double(v)))), v)
            << v;
    }
}

TEST(FloatFormat, NskOverflowLogsAndRaisesSigfpe) {
    // The signal ends the process that raises it, so the conversion runs in a child. The default
    // action is set there first, so that r.signal reports SIGFPE, and the log goes to the error
    // stream, where r.err picks it up.
    zt::ChildResult r = zt::run_in_child([] {
        signal(SIGFPE, SIG_DFL);
        zt::log_to_stderr();
        Bytes b = stored_double(1e300);
        d_ieee_to_nsk(b.data(), FLOAT_IEEE_LSB, FLOAT_NSK);
    });
    EXPECT_EQ(r.signal, SIGFPE) << r.exit_code << r.err;
    EXPECT_NE(r.err.find(zt::logged("Exponent overflow in conversion of double  format IEEE to NSK")),
              std::string::npos)
        << r.err;

    r = zt::run_in_child([] {
        signal(SIGFPE, SIG_DFL);
        zt::log_to_stderr();
        // The exponent is 1 - 256 = -255, while the smallest normal float has -126. A value that
        // is too small is logged with the same "overflow" text as one that is too large.
        Bytes b{0x00, 0x00, 0x00, 0x01};  // NSK exponent 1: far below the IEEE range
        f_nsk_to_ieee(b.data(), FLOAT_NSK, FLOAT_IEEE_LSB);
    });
    EXPECT_EQ(r.signal, SIGFPE) << r.exit_code << r.err;
    EXPECT_NE(r.err.find(zt::logged("Exponent overflow in conversion of float  format NSK to IEEE")),
              std::string::npos)
        << r.err;
}

namespace {
// A handler gets no context argument, so the count has to be a global, and this type is one that a
// handler may write while other code reads it.
volatile sig_atomic_t fpe_count = 0;
void count_fpe(int) { fpe_count = fpe_count + 1; }
}  // namespace

TEST(FloatFormat, NskOverflowHandledLeavesValue) {
    // when the process's handler returns, the value stays as it was
    zt::ChildResult r = zt::run_in_child([] {
        signal(SIGFPE, count_fpe);
        // Four different bytes, so a partly written result would show. The expected text means one
        // signal, then the same four bytes.
        Bytes b{0x12, 0x34, 0x56, 0x01};
        f_nsk_to_os390(b.data(), FLOAT_NSK, FLOAT_OS390);
        printf("%d %02X%02X%02X%02X", int(fpe_count), b[0], b[1], b[2], b[3]);
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "1 12345601");
}

TEST(FloatFormat, Os390Single) {
    // The OS390 bytes hold a sign bit, a power of 16 plus 64, and a fraction below one. 100.0 is
    // 0x64/256 times 16^2, which gives 0x42 0x64; -0.5 is 0x80/256 times 16^0, so 0x40 with the
    // sign bit becomes 0xC0.
    struct {
        double value;
        Bytes os390;
    } cases[] = {
        {1.0, {0x41, 0x10, 0x00, 0x00}},
        {-0.5, {0xC0, 0x80, 0x00, 0x00}},
        {100.0, {0x42, 0x64, 0x00, 0x00}},
        {0.1, {0x40, 0x19, 0x99, 0x99}},  // truncated, not rounded
        {0.0, {0x00, 0x00, 0x00, 0x00}},
        {-0.0, {0x80, 0x00, 0x00, 0x00}},
        {1e-40, {0x00, 0x00, 0x00, 0x00}},  // a denormal becomes zero
    };
    for (auto& c : cases) {
        EXPECT_EQ(convert(FLOAT_OS390, FLOAT_IEEE_LSB, stored_float(c.value)), c.os390) << c.value;
    }
    EXPECT_EQ(as_value(convert(FLOAT_IEEE_LSB, FLOAT_OS390, Bytes{0x41, 0x10, 0, 0})), 1.0);
    EXPECT_EQ(as_value(convert(FLOAT_IEEE_LSB, FLOAT_OS390, Bytes{0xC2, 0x64, 0, 0})), -100.0);
    // a zero fraction is zero whatever its exponent
    Bytes z = convert(FLOAT_IEEE_LSB, FLOAT_OS390, Bytes{0xC1, 0, 0, 0});
    EXPECT_EQ(as_value(z), 0.0);
    // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(as_value(z)));
    // below the IEEE range: zero with the sign
    EXPECT_EQ(as_value(convert(FLOAT_IEEE_LSB, FLOAT_OS390, Bytes{0x01, 0x10, 0, 0})), 0.0);
}

TEST(FloatFormat, Os390SingleOverflowLogs) {
    zt::LogCapture log;
    Bytes b = convert(FLOAT_IEEE_LSB, FLOAT_OS390, Bytes{0x7F, 0x10, 0x00, 0x00});  // 16^62
    EXPECT_EQ(as_value(b), double(FLT_MAX));
    // 16^62 is 2^248, and with the IEEE bias of 127 the exponent would be 375, the number in the
    // message. The result is held at FLT_MAX.
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "MAX Exponent overflow (375) in conversion of float from OS390 0x7F100000 to IEEE"});
}

TEST(FloatFormat, Os390DoubleRoundTripIsExact) {
    // The 56 fraction bits can begin with up to three zero bits, as the exponent counts powers of
    // 16. That leaves 53, just enough for an IEEE double, so nothing is lost within the range.
    for (double v : {1.0, -0.5, 0.1, 3.141592653589793, -123456789.125, 1e-70, 7e75, 5.4e-79}) {
        Bytes s = convert(FLOAT_OS390, FLOAT_IEEE_LSB, stored_double(v));
        EXPECT_EQ(as_value(convert(FLOAT_IEEE_LSB, FLOAT_OS390, s)), v) << v;
    }
    EXPECT_EQ(convert(FLOAT_OS390, FLOAT_IEEE_LSB, stored_double(1.0)), (Bytes{0x41, 0x10, 0, 0, 0, 0, 0, 0}));
}

TEST(FloatFormat, Os390DoubleLimits) {
    const double near_max = 9.999999999999e75;
    Bytes max{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(convert(FLOAT_OS390, FLOAT_IEEE_LSB, stored_double(near_max)), max);
    EXPECT_EQ(as_value(convert(FLOAT_IEEE_LSB, FLOAT_OS390, max)), near_max);
    Bytes neg_max = max;
    neg_max[0] = 0xFF;
    EXPECT_EQ(as_value(convert(FLOAT_IEEE_LSB, FLOAT_OS390, neg_max)), -near_max);

    // below the range: zero with the sign
    EXPECT_EQ(convert(FLOAT_OS390, FLOAT_IEEE_LSB, stored_double(-1e-300)), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));

    zt::LogCapture log;
    // The exponent field 0x509 is 1289, so the power of two is 266. The value needs 16^67, and 67
    // + 64 = 131 is above the 127 that seven bits can hold.
    Bytes big = convert(FLOAT_OS390, FLOAT_IEEE_MSB, Bytes{0x50, 0x9A, 0x1B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B});
    EXPECT_EQ(big, max);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  "MAX Exponent overflow (131) in conversion of double from IEEE 0x509A1B0B0B0B0B0B to OS390"});
}

TEST(FloatFormat, Os390InfinityAndNanOnlyLog) {
    {
        zt::LogCapture log;
        // An infinity gives both messages. The test runs in this process, which goes on: the
        // conversion logs and returns.
        convert(FLOAT_OS390, FLOAT_IEEE_LSB, stored_float(INFINITY));
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"infinite in f_ieee_to_os390, generating SIGFPE",
                                                            "NaN in f_ieee_to_os390, generating SIGFPE"}));
    }
    // the conversion goes on with the bits as they are: a double's exponent overflows
    zt::LogCapture log;
    convert(FLOAT_OS390, FLOAT_IEEE_LSB, stored_double(NAN));
    // The power 1024 needs 16^257, and 257 + 64 = 321. The bytes in the message are in stored
    // order, so the NaN's 0x7FF8 shows up at the end as F87F.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "NaN in d_ieee_to_os390, generating SIGFPE",
                  "MAX Exponent overflow (321) in conversion of double from IEEE 0x000000000000F87F to OS390"}));
}

TEST(FloatFormat, TableAndNskToOs390) {
    EXPECT_EQ(convert(FLOAT_IEEE_MSB, FLOAT_IEEE_LSB, stored_float(1.0)), (Bytes{0x3F, 0x80, 0, 0}));
    EXPECT_EQ(convert(FLOAT_IEEE_LSB, FLOAT_IEEE_LSB, stored_float(1.0)), stored_float(1.0));
    EXPECT_EQ(convert(FLOAT_IEEE_LSB, FLOAT_IEEE_MSB, Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}), stored_double(1.0));
    Bytes nsk = convert(FLOAT_NSK, FLOAT_IEEE_LSB, stored_float(-0.5));
    EXPECT_EQ(convert(FLOAT_OS390, FLOAT_NSK, nsk), (Bytes{0xC0, 0x80, 0x00, 0x00}));
    EXPECT_EQ(convert(FLOAT_NSK, FLOAT_OS390, Bytes{0xC0, 0x80, 0, 0}), nsk);
    Bytes dnsk = convert(FLOAT_NSK, FLOAT_IEEE_LSB, stored_double(100.0));
    Bytes d390 = convert(FLOAT_OS390, FLOAT_NSK, dnsk);
    EXPECT_EQ(d390, (Bytes{0x42, 0x64, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(convert(FLOAT_NSK, FLOAT_OS390, d390), dnsk);

    uint8_t b[8] = {};
    // Called directly, because convert expects a return of 0 and these format codes are refused
    // with -1.
    EXPECT_EQ(float_format_convert(0, 2, b), -1);
    EXPECT_EQ(double_format_convert(2, 5, b), -1);
}
