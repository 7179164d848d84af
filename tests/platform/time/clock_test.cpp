// Process clocks and conversions between seconds and microseconds.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/time/clock.h"
#include "support/child.h"

namespace {

TEST(Clocks, ElapsedMillisecondsStartAtTheFirstCall) {
    // The clock's start is process-wide: measured in a child.
    zt::ChildResult r = zt::run_in_child([] {
        // The first call sets the starting point and so answers exactly 0.
        int32_t first = al_elapsed_ms();
        usleep(120000);
        int32_t later = al_elapsed_ms();
        // The measured time varies from run to run, so only the outcome of the range check is
        // printed, which keeps the expected output fixed.
        printf("%d %d", first, later >= 120 && later < 2000);
    });
    EXPECT_EQ(r.out, "0 1");
}

TEST(Clocks, CoarseAndHighResolution) {
    al_time_pair c, c2, h1, h2;
    ASSERT_EQ(al_coarse_time(&c), 0);
    ASSERT_EQ(al_coarse_time2(&c2), 0);
    // The coarse clock gives whole milliseconds, so two readings taken one after the other may be
    // equal; the difference below may therefore be 0.
    EXPECT_EQ(c.nsec % 1000000, 0);
    EXPECT_GE(c.nsec, 0);
    EXPECT_LT(c.nsec, 1000000000);
    EXPECT_NEAR(c.sec, static_cast<int32_t>(time(nullptr)), 2);
    EXPECT_LE(al_elapsed_us(&c, &c2), 1000000);
    EXPECT_GE(al_elapsed_us(&c, &c2), 0);
    EXPECT_NEAR(al_time_now(), static_cast<int32_t>(time(nullptr)), 2);

    ASSERT_EQ(al_hires_time(&h1), 0);
    usleep(2000);
    ASSERT_EQ(al_hires_time(&h2), 0);
    EXPECT_GE(al_elapsed_us(&h1, &h2), 2000);
    EXPECT_LT(h2.nsec, 1000000000);
}

TEST(Clocks, MicrosecondArithmetic) {
    struct Case {
        al_time_pair a, b;
        int32_t us;
    } cases[] = {
        {{10, 0}, {12, 500000000}, 2500000},
        {{10, 999999999}, {11, 0}, 1},  // the nanosecond part truncates alone
        {{10, 0}, {10, 999}, 0},
        {{10, 999000000}, {11, 1000000}, 2000},
        {{12, 0}, {10, 0}, -2000000},
        {{0, 1999}, {0, 0}, -1},
    };
    // Seconds and nanoseconds are subtracted separately. From {10, 999999999} to {11, 0} that is
    // 1000000 + (-999999999 / 1000) = 1000000 - 999999 = 1, though only one nanosecond passed.
    for (const Case& c : cases) EXPECT_EQ(al_elapsed_us(&c.a, &c.b), c.us);

    EXPECT_DOUBLE_EQ(us_to_seconds(2500000), 2.5);
    EXPECT_DOUBLE_EQ(us_to_seconds(-1), -0.000001);
    EXPECT_EQ(seconds_to_us(2.5), 2500000);
    EXPECT_EQ(seconds_to_us(0.0000019), 1);
    EXPECT_EQ(seconds_to_us(0), 0);
    // Negative input and NaN both answer -1, while a value too large for 32 bits is held at the
    // maximum, about 2147 seconds.
    EXPECT_EQ(seconds_to_us(-0.5), -1);
    EXPECT_EQ(seconds_to_us(std::nan("")), -1);
    EXPECT_EQ(seconds_to_us(1e12), std::numeric_limits<int32_t>::max());
}

}  // namespace
