// Calendar dates and the clock: dates to and from seconds since 1970 in UTC,
// local and UTC day numbers with seconds of the day, and today's date.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/hook/hook.h"
#include "platform/os/fatal.h"
#include "platform/os/hal_clock.h"
#include "platform/time/greg.h"
#include "platform/time/greg_internal.h"
#include "platform/time/tz_internal.h"

namespace {

// The broken-down record of a day number and seconds of the day.
bool day_to_tm(int32_t day, int32_t seconds, int32_t isdst, tz_tm* tm) {
    int32_t y, m, d;
    // Day numbers outside the calendar stop here, before the record is touched.
    if (greg_day_to_date(day, &y, &m, &d) != 0) return false;
    *tm = tz_tm{};
    // 3725 seconds become 1 hour, 2 minutes and 5 seconds.
    tm->tm_hour = seconds / 3600;
    tm->tm_min = seconds % 3600 / 60;
    tm->tm_sec = seconds % 60;
    tm->tm_mday = d;
    // The record counts months from 0 and years from 1900, hence the shifts here and their reverse
    // in tm_to_day.
    tm->tm_mon = m - 1;
    tm->tm_year = y - 1900;
    tm->tm_isdst = isdst;
    return true;
}

void tm_to_day(const tz_tm& tm, int32_t* day, int32_t* seconds) {
    *day = greg_date_to_day(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    *seconds = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// Start-up mode A: the run-time's mktime on UTC fields, corrected by its
// standard offset and summer time.
bool rt_utc_to_time(tz_tm* tm, int32_t* t) {
    int32_t west = tz_rt_timezone();
    // A negative value leaves the summer time decision to mktime; the answer is read back from the
    // same field below.
    tm->tm_isdst = -1;
    int32_t v = tz_rt_mktime(tm);
    if (v == -1) return false;
    // mktime took the UTC fields for local time, so its result is too large by the offset west.
    // With west = 18000, 12:00 UTC comes back as 17:00 UTC, and subtracting gives 12:00. In summer
    // time it comes back as 16:00, and the extra hour makes up the difference.
    int64_t r = int64_t{v} - west;
    if (tm->tm_isdst > 0)
        r += 3600;
    else if (tm->tm_isdst < 0)
        al_hook_log(__FILE__, __LINE__, "time", 0, "Daylight Saving Time unknown");
    // The correction is done in 64 bits, so a result that left the 32-bit range is caught here and
    // not wrapped.
    if (r < INT32_MIN || r > INT32_MAX) return false;
    *t = static_cast<int32_t>(r);
    return true;
}

}  // namespace

void greg_now(bool utc, int32_t* year, int32_t* month, int32_t* day) {
    int32_t t = al_time();
    // A failed clock also becomes a null record, so one test covers both failures.
    const tz_tm* tm = t == -1 ? nullptr : utc ? tz_gmtime(&t) : tz_localtime(&t);
    if (!tm) {
        al_hook_log(__FILE__, __LINE__, "al_getdate", 0, "Fatal error getting current time (error %d)", errno);
        abort();
    }
    *year = tm->tm_year + 1900;
    *month = tm->tm_mon + 1;
    *day = tm->tm_mday;
}

int greg_date_to_utc(int32_t year, int32_t month, int32_t day, int32_t* seconds) {
    if (year < 1970 || year > 2038 || month < 1 || month > 12 || day < 1 || day > 31) return -1;
    // 32-bit seconds run out during 19 January 2038, but its midnight, 2147472000, still fits.
    if (year == 2038 && (month > 1 || day > 19)) return -1;
    tz_tm tm{};
    tm.tm_mday = day;
    tm.tm_mon = month - 1;
    tm.tm_year = year - 1900;
    *seconds = tz_timegm(&tm);
    // Dates from 1970 on give zero or more, so -1 can only mean failure.
    return *seconds == -1 ? -1 : 0;
}

int greg_utc_to_date(int32_t seconds, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                     int32_t* minute, int32_t* second) {
    if (seconds < 0) return -1;
    const tz_tm* tm = tz_gmtime(&seconds);
    *year = tm->tm_year + 1900;
    *month = tm->tm_mon + 1;
    *day = tm->tm_mday;
    *hour = tm->tm_hour;
    *minute = tm->tm_min;
    *second = tm->tm_sec;
    return 0;
}

int greg_local_to_utc(int32_t day, int32_t seconds, int32_t* utc_day, int32_t* utc_seconds) {
    tz_tm tm;
    // The caller does not say whether summer time applies, so -1 leaves that to the conversion.
    // Five hours west, day 719163 (1 January 1970) at 72000 seconds (20:00) becomes day 719164 at
    // 3600.
    if (!day_to_tm(day, seconds, -1, &tm)) return 1;
    int32_t t;
    if (al_startup_mode_a()) {
        t = tz_rt_mktime(&tm);
        // Overwrites the local fields in tm with the UTC ones, as tz_gmtime_r does in the other
        // branch.
        if (t == -1 || !tz_rt_gmtime(t, &tm)) return 1;
    } else {
        tz_settz();
        t = tz_time1(&tm, tz_localtime_r);
        if (t == -1) return 1;
        tz_gmtime_r(&t, 0, &tm);
    }
    tm_to_day(tm, utc_day, utc_seconds);
    return 0;
}

int greg_utc_to_local(int32_t day, int32_t seconds, int32_t* local_day, int32_t* local_seconds) {
    tz_tm tm;
    // UTC has no summer time, so the flag is 0; rt_utc_to_time replaces it with -1 for its own
    // call.
    if (!day_to_tm(day, seconds, 0, &tm)) return 1;
    int32_t t;
    if (al_startup_mode_a()) {
        if (!rt_utc_to_time(&tm, &t)) return 1;
    } else {
        // The converter handed over sets how the fields are read: as UTC here, as local time in
        // greg_local_to_utc.
        t = tz_time1(&tm, tz_gmtime_r);
        if (t == -1) return 1;
    }
    // Both branches leave seconds since 1970 in t, and the way to local time is the same from
    // here.
    const tz_tm* local = tz_localtime(&t);
    if (!local) return 1;
    tm_to_day(*local, local_day, local_seconds);
    return 0;
}

// Needs no error result, since greg_now does not return when the clock fails.
int32_t greg_today(void) {
    int32_t y, m, d;
    greg_now(false, &y, &m, &d);
    return greg_date_to_day(y, m, d);
}

int32_t greg_today_utc(void) {
    int32_t y, m, d;
    greg_now(true, &y, &m, &d);
    return greg_date_to_day(y, m, d);
}

// Unlike greg_now, this hands a clock result of -1 on to the caller.
int32_t greg_time(int32_t* t) {
    int32_t now = al_time();
    if (t) *t = now;
    return now;
}

int greg_init(void) { return 0; }
int greg_term(void) { return 0; }
