// The calendar module: dates as day numbers of the proleptic Gregorian
// calendar (1 = Monday 1 January of year 1, 3652059 = 31 December 9999),
// their conversions to and from year, month and day, seconds since 1970 in
// UTC and local time, ISO week numbers and six-character date texts (DDMMYY).
#pragma once

#include <cstdint>

enum {
    GREG_DAY_MIN = 1,
    GREG_DAY_MAX = 3652059,
    GREG_TEXT_SIZE = 7,  // a date text and its terminator
};

// Days of each month (normal, leap year) and days before each month (13
// entries, the last the year's length).
extern const uint8_t greg_month_days[2][12];
extern const uint16_t greg_days_before_month[2][13];

int greg_is_leap(int32_t year);
// Days in the years 1 to n; a negative n counts as its absolute value.
int32_t greg_days_before_year(int32_t n);
// Day number of year, month 1-12, day; -1 for a month or day out of range.
int32_t greg_date_to_day(int32_t year, int32_t month, int32_t day);
// 0, or -1 (outputs untouched) for a day number outside 1 to 3652059.
int greg_day_to_date(int32_t day, int32_t* year, int32_t* month, int32_t* mday);

// Seconds since 1970 of a date at 00:00:00 UTC (years 1970 to 19 January
// 2038); 0, or -1 with the output unwritten.
int greg_date_to_utc(int32_t year, int32_t month, int32_t day, int32_t* seconds);
// UTC date and time of seconds since 1970; 0, or -1 for negative seconds.
int greg_utc_to_date(int32_t seconds, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                     int32_t* minute, int32_t* second);
// Local day number and seconds of the day to UTC and back; 0, or 1 on failure.
int greg_local_to_utc(int32_t day, int32_t seconds, int32_t* utc_day, int32_t* utc_seconds);
int greg_utc_to_local(int32_t day, int32_t seconds, int32_t* local_day, int32_t* local_seconds);
// Today's day number in local time and in UTC.
int32_t greg_today(void);
int32_t greg_today_utc(void);
// The platform clock in seconds since 1970, also stored through t when given.
int32_t greg_time(int32_t* t);
// Entries kept for the calendar interface; they do nothing.
int greg_init(void);
int greg_term(void);

// Week numbers. Weekdays handed in and out are ISO weekdays (1 Monday to 7
// Sunday) minus the weekday offset (default 6, so Sunday is 1), wrapped into
// 1 to 7. The first weekday of a week is an ISO weekday (default 1).
int greg_set_week_start(int32_t offset);
// Day of January (4 to 10) on which ISO week 1 ends; -1 for a year below 1.
int32_t greg_week1_end(int32_t year);
int32_t greg_weeks_in_year(int32_t year);
// 0, or -1 for an invalid day number. text (7 bytes) receives the date text
// of the last day of week 1; with week_year the week is corrected into the
// ISO week-year, without it 0 and 53 can come out.
int greg_week_of_day(int32_t day, char* text, int32_t* weekday, int32_t* yday, int32_t* week,
                     int32_t* week_year);
// Day number of a weekday of a week of a year (at most 3652059), or -1.
int32_t greg_week_to_day(int32_t weekday, int32_t week, int32_t year);
int greg_week_day_text(char* buf, int32_t weekday, int32_t week, int32_t year);
// Week of a DDMMYY text (years 80-99 are 19xx, 00-79 20xx); the outputs are 0
// for an invalid date.
void greg_week_of_text(const char* date, char* text, int32_t* weekday, int32_t* week, int32_t* yday);

// Date texts. greg_day_to_text writes DDMMYY (six blanks for an invalid day
// number) into buf (7 bytes) and returns 6.
int greg_day_to_text(int32_t day, char* buf);
// Day number of a text read by a pattern of D, M and Y fields (YYYY for four
// digits); 0 for an empty text or "0", -1 for an invalid date.
int32_t greg_text_to_day(const char* pattern, const char* text);
