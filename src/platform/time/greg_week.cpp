// Week numbers: the week settings (weekday offset, first weekday), ISO week 1
// and the weeks of a year, the week of a day number or a DDMMYY text, and the
// day number of a weekday of a week.
#include <cassert>
#include <cstdlib>

#include "platform/text/snprintf.h"
#include "platform/time/greg.h"

namespace {

int32_t weekday_offset = 6;  // handed weekdays are ISO weekdays minus this, wrapped into 1-7
int32_t first_weekday = 1;   // ISO weekday that starts a week

int32_t wrap7(int64_t v) { return static_cast<int32_t>(((v - 1) % 7 + 7) % 7 + 1); }

int64_t days_before_year64(int64_t n) {
    n = std::llabs(n);
    return n * 365 + n / 4 - n / 100 + n / 400;
}

// ISO weekday of a day of the year (1-based) in a year whose week 1 ends on e.
int32_t iso_weekday(int32_t yday, int32_t e) { return (yday - e + 13) % 7 + 1; }

int32_t week_number(int32_t yday, int32_t e) { return (yday - e + 13) / 7; }

// Days to add so that a week from the first weekday counts as the ISO week
// that holds its last days.
int32_t week_shift(int32_t w) { return (w < first_weekday ? 1 : 8) - w; }

// Day of the year (1-based) of a date.
int32_t year_day(int32_t year, int32_t month, int32_t day) {
    return greg_days_before_month[greg_is_leap(year)][month - 1] + day;
}

// "%02d01%02d": the date text of the last day of week 1.
void week1_text(char* text, int32_t e, int32_t year) {
    if (text) al_snprintf(text, GREG_TEXT_SIZE, "%02d01%02d", e, year % 100);
}

// Two digits at text[at], or 0 when they are not there.
int32_t two_digits(const char* text, int at) {
    for (int i = 0; i < at; ++i)
        if (!text[i]) return 0;
    char a = text[at], b = a ? text[at + 1] : 0;
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return (a - '0') * 10 + (b - '0');
}

}  // namespace

int greg_set_week_start(int32_t offset) {
    weekday_offset = offset;
    int64_t first = int64_t{offset} + 1;
    if (first > 7) first -= 7;
    first_weekday = static_cast<int32_t>(first);
    return first_weekday;
}

int32_t greg_week1_end(int32_t year) {
    if (year < 1) return -1;
    int32_t r = 7 - static_cast<int32_t>(days_before_year64(int64_t{year} - 1) % 7);
    return r < 4 ? r + 7 : r;
}

int32_t greg_weeks_in_year(int32_t year) {
    int32_t n = (greg_is_leap(year) ? 366 : 365) - greg_week1_end(year);
    return n % 7 <= 3 ? n / 7 + 1 : n / 7 + 2;
}

int greg_week_of_day(int32_t day, char* text, int32_t* weekday, int32_t* yday, int32_t* week,
                     int32_t* week_year) {
    assert(weekday && yday && week);
    int32_t y, m, d;
    if (greg_day_to_date(day, &y, &m, &d) != 0) return -1;
    int32_t e = greg_week1_end(y);
    week1_text(text, e, y);
    int32_t doy = year_day(y, m, d);
    int32_t w = iso_weekday(doy, e);
    *weekday = wrap7(int64_t{w} - weekday_offset);
    *yday = doy;
    if (!week_year) {
        // No year correction: 0 and 53 can come out.
        *week = week_number(first_weekday == 1 ? doy : doy + week_shift(w), e);
        return 0;
    }
    int32_t wk;
    if (first_weekday == 1) {
        wk = week_number(doy, e);
    } else {
        if (greg_day_to_date(day + week_shift(w), &y, &m, &d) != 0) return -1;
        e = greg_week1_end(y);
        wk = week_number(year_day(y, m, d), e);
    }
    if (wk == 53 && iso_weekday(greg_days_before_month[greg_is_leap(y)][11] + 31, e) < 4) {
        wk = 1;  // 31 December is a Monday to Wednesday: week 1 of the next year
        ++y;
    } else if (wk == 0) {
        --y;
        wk = greg_weeks_in_year(y);
    }
    *week = wk;
    *week_year = y;
    return 0;
}

int32_t greg_week_to_day(int32_t weekday, int32_t week, int32_t year) {
    if (week < 1 || year < 1 || weekday < 1 || weekday > 7) return -1;
    int32_t w = wrap7(int64_t{weekday} + weekday_offset);
    int64_t wk = week;
    if (first_weekday != 1 && w >= first_weekday) --wk;
    int64_t day = days_before_year64(int64_t{year} - 1) + greg_week1_end(year) + w - 7 + 7 * (wk - 1);
    if (day < GREG_DAY_MIN) return -1;
    return day > GREG_DAY_MAX ? GREG_DAY_MAX : static_cast<int32_t>(day);
}

int greg_week_day_text(char* buf, int32_t weekday, int32_t week, int32_t year) {
    return greg_day_to_text(greg_week_to_day(weekday, week, year), buf);
}

void greg_week_of_text(const char* date, char* text, int32_t* weekday, int32_t* week, int32_t* yday) {
    if (!date) date = "";
    int32_t d = two_digits(date, 0), m = two_digits(date, 2), yy = two_digits(date, 4);
    // The leap rule on the two digits agrees with the full year for 1980-2079.
    if (m < 1 || m > 12 || d < 1 || d > greg_month_days[greg_is_leap(yy)][m - 1]) {
        *weekday = *week = *yday = 0;
        return;
    }
    int32_t year = yy >= 80 ? 1900 + yy : 2000 + yy;
    int32_t e = greg_week1_end(year);
    week1_text(text, e, year);
    int32_t doy = year_day(year, m, d);
    *yday = doy;
    *weekday = wrap7(int64_t{iso_weekday(doy, e)} - weekday_offset);
    *week = week_number(doy, e);
}
