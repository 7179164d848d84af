// Day numbers and the calendar's UTC and local conversions.
#include <cstdlib>
#include <ctime>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/time/greg.h"
#include "platform/time/tz.h"
#include "zone_root.h"

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date (an independent
// computation by eras of 400 years).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the year before, so a leap day comes at the
    // very end of a counted year and shifts no month after it.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is first lowered by 399 to round down:
    // year -1 gives -400 / 400 = era -1, not 0.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within a year that begins on 1 March. For 1 March the month term is (0 + 2) / 5 = 0, for
    // 1 April it is (153 + 2) / 5 = 31, the length of March.
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and 1
    // January 1970.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Each date is checked against the one before it, so the whole range is proved step by step. The
// start value, day 0 of January in year 1, forces the first number to be 1 January of year 1.
TEST(DayNumbers, EveryDayRoundTripsAndFollowsTheCalendar) {
    int32_t py = 1, pm = 1, pd = 0;
    for (int32_t n = GREG_DAY_MIN; n <= GREG_DAY_MAX; ++n) {
        int32_t y, m, d;
        ASSERT_EQ(greg_day_to_date(n, &y, &m, &d), 0) << n;
        // The day after the previous one.
        bool next_day = y == py && m == pm && d == pd + 1;
        // The table is indexed by leap year first and then by the month counted from 0, hence pm -
        // 1.
        bool next_month = y == py && m == pm + 1 && d == 1 && pd == greg_month_days[greg_is_leap(py)][pm - 1];
        bool next_year = y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31;
        ASSERT_TRUE(next_day || next_month || next_year) << n << ": " << y << "-" << m << "-" << d;
        ASSERT_EQ(greg_date_to_day(y, m, d), n);
        py = y, pm = m, pd = d;
    }
    // The walk alone can't show that the upper limit is right, so the span is compared with a
    // separate computation. Both end days belong to the range, which is why 1 is added.
    EXPECT_EQ(days_from_civil(9999, 12, 31) - days_from_civil(1, 1, 1) + 1, GREG_DAY_MAX);
}

TEST(DayNumbers, EdgesAndRefusals) {
    int32_t y = 7, m = 7, d = 7;
    EXPECT_EQ(greg_day_to_date(0, &y, &m, &d), -1);
    EXPECT_EQ(greg_day_to_date(3652060, &y, &m, &d), -1);
    EXPECT_EQ(greg_day_to_date(-5, &y, &m, &d), -1);
    EXPECT_EQ(y * 100 + m * 10 + d, 777);  // untouched

    // The fourth row adds up whole years: 366 is the first day of year 2, 730 more days reach the
    // first day of year 4, and 365 more its last day, 1461 in all. 730179 is 730120 plus 31 days
    // of January and 28 of February.
    struct Case {
        int32_t n, y, m, d;
    } cases[] = {
        {1, 1, 1, 1}, {365, 1, 12, 31}, {366, 2, 1, 1}, {366 + 365 * 2 + 365, 4, 12, 31},
        {3652059, 9999, 12, 31}, {730120, 2000, 1, 1}, {730179, 2000, 2, 29}, {719163, 1970, 1, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(greg_day_to_date(c.n, &y, &m, &d), 0);
        // Month and day stay below 100, so each date packs into a number of its own, such as
        // 20000229 for 29 February 2000.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.n;
    }
    // Day 1 is a Monday: weekday (n - 1) mod 7.
    EXPECT_EQ((greg_date_to_day(2024, 7, 1) - 1) % 7, 0);  // a Monday

    EXPECT_GT(greg_date_to_day(2000, 2, 29), 0);
    EXPECT_EQ(greg_date_to_day(1900, 2, 29), -1);
    EXPECT_EQ(greg_date_to_day(2001, 2, 29), -1);
    EXPECT_EQ(greg_date_to_day(2001, 13, 1), -1);
    EXPECT_EQ(greg_date_to_day(2001, 0, 1), -1);
    EXPECT_EQ(greg_date_to_day(2001, 1, 0), -1);
    EXPECT_EQ(greg_date_to_day(2001, 4, 31), -1);

    EXPECT_EQ(greg_days_before_year(0), 0);
    EXPECT_EQ(greg_days_before_year(400), 146097);
    // A negative year is expected to give the same positive count as its absolute value: 400 * 365
    // + 97 leap days = 146097.
    EXPECT_EQ(greg_days_before_year(-400), 146097);
    // The answer also serves as a table index in the walk above, so it has to be 0 or 1; here the
    // sum is 1 + 1 + 0 + 0.
    EXPECT_EQ(greg_is_leap(2000) + greg_is_leap(2024) + greg_is_leap(1900) + greg_is_leap(2023), 2);
}

TEST(CalendarUtc, DatesToSecondsAndBack) {
    tzt::zone_root();
    int32_t s = 12345;
    EXPECT_EQ(greg_date_to_utc(1970, 1, 1, &s), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(greg_date_to_utc(2038, 1, 19, &s), 0);
    // The last midnight that fits in 32 bits: INT32_MAX is only 11647 seconds later, at 03:14:07,
    // so 20 January is refused below.
    EXPECT_EQ(s, 2147472000);
    EXPECT_EQ(greg_date_to_utc(2024, 2, 29, &s), 0);
    EXPECT_EQ(s, 1709164800);
    EXPECT_EQ(greg_date_to_utc(2023, 2, 31, &s), 0);  // the day is not checked against the month
    EXPECT_EQ(s, 1677801600);                         // 3 March 2023
    for (auto [y, m, d] : {std::tuple{2038, 1, 20}, {2038, 2, 1}, {1969, 12, 31}, {2039, 1, 1}, {2000, 13, 1},
                           {2000, 1, 32}, {2000, 1, 0}}) {
        // Set again on each pass, so that a write by one refused call can't hide behind an earlier
        // value.
        s = 777;
        EXPECT_EQ(greg_date_to_utc(y, m, d, &s), -1) << y << "-" << m << "-" << d;
        EXPECT_EQ(s, 777);
    }

    int32_t y, mo, d, h, mi, se;
    EXPECT_EQ(greg_utc_to_date(-1, &y, &mo, &d, &h, &mi, &se), -1);
    ASSERT_EQ(greg_utc_to_date(86399, &y, &mo, &d, &h, &mi, &se), 0);
    EXPECT_EQ((std::vector<int32_t>{y, mo, d, h, mi, se}), (std::vector<int32_t>{1970, 1, 1, 23, 59, 59}));
    ASSERT_EQ(greg_utc_to_date(2147483647, &y, &mo, &d, &h, &mi, &se), 0);
    EXPECT_EQ((std::vector<int32_t>{y, mo, d, h, mi, se}), (std::vector<int32_t>{2038, 1, 19, 3, 14, 7}));
}

TEST(CalendarUtc, LocalDayNumbersAndUtc) {
    tzt::use_zone("Europe/Amsterdam");
    int32_t summer = greg_date_to_day(2024, 7, 1), winter = greg_date_to_day(2024, 1, 15);
    struct Case {
        int32_t day, secs, utc_day, utc_secs;
    } cases[] = {
        {summer, 12 * 3600, summer, 10 * 3600},
        {winter, 12 * 3600 + 61, winter, 11 * 3600 + 61},
        {summer, 3600, summer - 1, 23 * 3600},  // 01:00 summer time is 23:00 UTC the day before
        {winter, 90000, winter + 1, 0},  // 25:00 is 01:00 local the next day
    };
    // Amsterdam is two hours ahead of UTC in summer and one in winter, so 43200 seconds on 1 July
    // become 36000, while on 15 January one hour is taken off.
    for (const Case& c : cases) {
        int32_t ud = 0, us = 0;
        ASSERT_EQ(greg_local_to_utc(c.day, c.secs, &ud, &us), 0);
        EXPECT_EQ(ud, c.utc_day);
        EXPECT_EQ(us, c.utc_secs);
        int32_t ld = 0, ls = 0;
        ASSERT_EQ(greg_utc_to_local(ud, us, &ld, &ls), 0);
        // Day and seconds are compared as one total because the way back normalises them: 90000
        // seconds return as the next day and 3600. The total is about 6 * 10^10 and needs 64 bits.
        EXPECT_EQ(ld * 86400LL + ls, c.day * 86400LL + c.secs);
    }
    int32_t a, b;
    // The two conversions between local time and UTC report failure with 1, where the date
    // functions above use -1.
    EXPECT_EQ(greg_local_to_utc(0, 0, &a, &b), 1);
    EXPECT_EQ(greg_utc_to_local(3652060, 0, &a, &b), 1);
    // 02:30 on the day of the spring change does not exist.
    EXPECT_EQ(greg_local_to_utc(greg_date_to_day(2024, 3, 31), 9000, &a, &b), 1);
    // Outside the 32-bit time range.
    EXPECT_EQ(greg_utc_to_local(greg_date_to_day(2100, 1, 1), 0, &a, &b), 1);
}

TEST(CalendarUtc, TodayAndTheClock) {
    tzt::use_zone("Europe/Amsterdam");
    int32_t t = 0;
    int32_t now = greg_time(&t);
    EXPECT_EQ(now, t);
    EXPECT_NEAR(now, static_cast<int32_t>(time(nullptr)), 2);
    int32_t today = greg_today_utc();
    // 719163 is the day number of 1 January 1970, and the division drops the seconds of the
    // current day.
    EXPECT_EQ(today, 719163 + now / 86400);
    // The local date may run ahead of the UTC date: at 23:30 UTC it is already the next day in
    // Amsterdam.
    EXPECT_LE(std::abs(greg_today() - today), 1);
    EXPECT_EQ(greg_init(), 0);
    EXPECT_EQ(greg_term(), 0);
}

}  // namespace
