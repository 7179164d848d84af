// Day numbers of the proleptic Gregorian calendar: the calendar tables, the
// leap rule and the conversions between day numbers and year, month, day.
#include <cassert>
#include <cstdlib>

#include "platform/time/greg.h"

namespace {
enum { DAYS_PER_400_YEARS = 146097, DAYS_PER_100_YEARS = 36524, DAYS_PER_4_YEARS = 1461 };
}  // namespace

const uint8_t greg_month_days[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

const uint16_t greg_days_before_month[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

int greg_is_leap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t greg_days_before_year(int32_t n) {
    int64_t y = std::llabs(static_cast<int64_t>(n));
    return static_cast<int32_t>(y * 365 + y / 4 - y / 100 + y / 400);
}

int32_t greg_date_to_day(int32_t year, int32_t month, int32_t day) {
    if (month < 1 || month > 12) return -1;
    int leap = greg_is_leap(year);
    if (day < 1 || day > greg_month_days[leap][month - 1]) return -1;
    return greg_days_before_year(year - 1) + greg_days_before_month[leap][month - 1] + day;
}

int greg_day_to_date(int32_t n, int32_t* year, int32_t* month, int32_t* mday) {
    if (n < GREG_DAY_MIN || n > GREG_DAY_MAX) return -1;
    // Whole cycles of 400, 100, 4 and 1 years before the day; the last day of
    // a 100- or 4-year cycle (of 1-year steps) belongs to its last year.
    int32_t r = n - 1;
    int32_t c400 = r / DAYS_PER_400_YEARS;
    r %= DAYS_PER_400_YEARS;
    int32_t c100 = r / DAYS_PER_100_YEARS;
    if (c100 == 4) c100 = 3;
    r -= c100 * DAYS_PER_100_YEARS;
    int32_t c4 = r / DAYS_PER_4_YEARS;
    r %= DAYS_PER_4_YEARS;
    int32_t c1 = r / 365;
    if (c1 == 4) c1 = 3;
    r -= c1 * 365;
    int32_t y = c400 * 400 + c100 * 100 + c4 * 4 + c1 + 1;
    int32_t yday = r + 1;
    assert(yday >= 1 && yday <= 365 + greg_is_leap(y));
    const uint16_t* dbm = greg_days_before_month[greg_is_leap(y)];
    // No month is longer than 31 days, so yday / 31 is never past the month.
    int i = yday / 31;
    while (yday > dbm[i]) ++i;
    assert(i >= 1 && i <= 12);
    *year = y;
    *month = i;
    *mday = yday - dbm[i - 1];
    return 0;
}
