// Broken-down time to a time value: normalising the fields, searching a time
// value that the converter (local or UTC) turns into them, and the hunts over
// pairs of local-time types that settle summer-time flags and changes.
#include <climits>

#include "platform/hook/hook.h"
#include "platform/log/log.h"
#include "platform/os/fatal.h"
#include "platform/os/hal_clock.h"
#include "platform/time/greg.h"
#include "platform/time/tz_internal.h"

namespace {

enum { YEAR_BASE = 1900, EPOCH_YEAR = 1970, MAX_STEPS = 500, DAYS_PER_400_YEARS = 146097 };
enum : int32_t { YEAR_STEP = 31536000, MONTH_STEP = 2419200 };

bool add_overflows(int32_t* v, int64_t delta) {
    int64_t r = int64_t{*v} + delta;
    if (r < INT32_MIN || r > INT32_MAX) return true;
    *v = static_cast<int32_t>(r);
    return false;
}

// Carries *units into *tens by floor division.
bool normalize_overflows(int32_t* tens, int32_t* units, int32_t base) {
    int32_t carry = *units >= 0 ? *units / base : -1 - (-1 - *units) / base;
    *units = static_cast<int32_t>(*units - int64_t{carry} * base);
    return add_overflows(tens, carry);
}

int32_t clamp32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

bool same_nine(const tz_tm& a, const tz_tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
           a.tm_mon == b.tm_mon && a.tm_year == b.tm_year && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday &&
           a.tm_isdst == b.tm_isdst;
}

bool same_six(const tz_tm& a, const tz_tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

int year_length(int64_t year) { return greg_is_leap(static_cast<int32_t>(year % 400)) ? 366 : 365; }

// Brings the day into the month of an absolute year: whole years (400-year
// cycles first), then months.
bool normalize_days(tz_tm* tm) {
    if (tm->tm_mday <= -DAYS_PER_400_YEARS || tm->tm_mday > DAYS_PER_400_YEARS) {
        int32_t cycles = tm->tm_mday / DAYS_PER_400_YEARS;
        if (tm->tm_mday % DAYS_PER_400_YEARS <= 0) --cycles;
        if (add_overflows(&tm->tm_year, int64_t{cycles} * 400)) return false;
        tm->tm_mday = static_cast<int32_t>(tm->tm_mday - int64_t{cycles} * DAYS_PER_400_YEARS);
    }
    // The year whose February the next 365 or 366 days include.
    while (tm->tm_mday <= 0) {
        if (add_overflows(&tm->tm_year, -1)) return false;
        tm->tm_mday += year_length(int64_t{tm->tm_year} + (tm->tm_mon > 1));
    }
    while (tm->tm_mday > 366) {
        tm->tm_mday -= year_length(int64_t{tm->tm_year} + (tm->tm_mon > 1));
        if (add_overflows(&tm->tm_year, 1)) return false;
    }
    for (;;) {
        int32_t len = greg_month_days[year_length(tm->tm_year) == 366][tm->tm_mon];
        if (tm->tm_mday <= len) break;
        tm->tm_mday -= len;
        if (++tm->tm_mon >= 12) {
            tm->tm_mon = 0;
            if (add_overflows(&tm->tm_year, 1)) return false;
        }
    }
    return true;
}

// Steps the guess by step seconds per unit of difference in one field until
// that field matches; false when the search gives up.
bool step_field(int32_t* t, tz_tm* guess, const tz_tm& want, int32_t tz_tm::*field, int32_t step,
                tz_convert_fn convert, bool year, bool* stepped) {
    tz_tm previous{};
    int steps = 0;
    while (guess->*field != want.*field) {
        if (steps >= 2 && same_nine(*guess, previous)) {
            if (year)
                al_hook_log(__FILE__, __LINE__, "utc", 0, "year...didn't change anymore, guess=%ld g=%s\n",
                            static_cast<long>(*t), tz_asctime(guess));
            else
                al_hook_log(__FILE__, __LINE__, "utc", 0, "month..Didn't change anything, guess=%ld g=%s\n",
                            static_cast<long>(*t), tz_asctime(guess));
            return false;
        }
        if (steps >= MAX_STEPS) {
            if (year)
                al_hook_log(__FILE__, __LINE__, "utc", LOG_INFO, "Bad or out-of-range,tmp=%s", tz_asctime(&want));
            else
                al_hook_log(__FILE__, __LINE__, "utc", 0, "Bad or out-of-range, tmp=%s", tz_asctime(&want));
            return false;
        }
        previous = *guess;
        // A step past the 32-bit range stops at its end.
        *t = clamp32(int64_t{*t} + int64_t{want.*field - guess->*field} * step);
        convert(t, 0, guess);
        ++steps;
        *stepped = true;
    }
    return true;
}

// A time value that the converter turns into want, guessed from the current
// time; *mismatch tells that the guess had another summer-time flag.
bool tz_search_time(const tz_tm& want, tz_convert_fn convert, int32_t* result, bool* mismatch) {
    *mismatch = false;
    int32_t t = al_time();
    if (convert == tz_localtime_r) tz_settz();
    tz_tm* guess = &tz_shared_tm;
    convert(&t, 0, guess);
    bool stepped = false;
    if (!step_field(&t, guess, want, &tz_tm::tm_year, YEAR_STEP, convert, true, &stepped)) return false;
    if (!step_field(&t, guess, want, &tz_tm::tm_mon, MONTH_STEP, convert, false, &stepped)) return false;
    int64_t r = t + ((((int64_t{want.tm_mday} - guess->tm_mday) * 24 + want.tm_hour - guess->tm_hour) * 60 +
                      want.tm_min - guess->tm_min) * 60 + want.tm_sec - guess->tm_sec);
    if (want.tm_isdst >= 0 && want.tm_isdst != guess->tm_isdst) *mismatch = true;
    if (r < INT32_MIN || r > INT32_MAX) return false;
    *result = static_cast<int32_t>(r);
    return true;
}

// Tries t shifted by the offsets of pairs of types with differing flags.
bool hunt_types(int32_t* t, const tz_tm& want, tz_convert_fn convert, bool any_flag) {
    const tz_zone* sp = tz_zone_of(convert);
    for (int32_t i = sp->typecnt - 1; i >= 0; --i)
        for (int32_t j = sp->typecnt - 1; j >= 0; --j) {
            if (sp->ttis[i].isdst == sp->ttis[j].isdst) continue;
            int64_t nt = int64_t{*t} - sp->ttis[i].gmtoff + sp->ttis[j].gmtoff;
            if (nt < INT32_MIN || nt > INT32_MAX) continue;
            int32_t newt = static_cast<int32_t>(nt);
            tz_tm mytm;
            convert(&newt, 0, &mytm);
            if (!same_six(mytm, want)) continue;
            if (!any_flag && mytm.tm_isdst != want.tm_isdst) continue;
            *t = newt;
            return true;
        }
    return false;
}

int32_t tz_time2(tz_tm* tmp, tz_convert_fn convert, bool* okay) {
    *okay = false;
    tz_tm want = *tmp;
    if (normalize_overflows(&want.tm_hour, &want.tm_min, 60)) return -1;
    if (normalize_overflows(&want.tm_mday, &want.tm_hour, 24)) return -1;
    if (normalize_overflows(&want.tm_year, &want.tm_mon, 12)) return -1;
    if (add_overflows(&want.tm_year, YEAR_BASE)) return -1;
    if (!normalize_days(&want)) return -1;
    int32_t saved;
    if (want.tm_year < EPOCH_YEAR) {
        // 0 seconds might push the guess below the smallest time value.
        int64_t s = int64_t{want.tm_sec} - 59;
        if (s < INT32_MIN) return -1;
        saved = static_cast<int32_t>(s);
        want.tm_sec = 59;
    } else {
        saved = want.tm_sec;
        want.tm_sec = 0;
    }
    if (add_overflows(&want.tm_year, -YEAR_BASE)) return -1;

    int32_t t;
    bool mismatch;
    if (!tz_search_time(want, convert, &t, &mismatch)) return -1;
    bool hunt = mismatch;
    bool any_flag = false;
    tz_tm mytm;
    convert(&t, 0, &mytm);
    if (!same_six(mytm, want)) {
        if (want.tm_isdst < 0) {
            want.tm_isdst = !mytm.tm_isdst;
            hunt = any_flag = true;
        } else if (!mismatch) {
            return -1;
        }
    }
    if (hunt && !hunt_types(&t, want, convert, any_flag)) return -1;
    int64_t r = int64_t{t} + saved;
    if (r < INT32_MIN || r > INT32_MAX) return -1;
    t = static_cast<int32_t>(r);
    convert(&t, 0, tmp);
    *okay = true;
    return t;
}

}  // namespace

int32_t tz_time1(tz_tm* tmp, tz_convert_fn convert) {
    if (tmp->tm_isdst > 1) tmp->tm_isdst = 1;
    bool okay;
    int32_t t = tz_time2(tmp, convert, &okay);
    if (okay || tmp->tm_isdst < 0) return t;
    // A flag that contradicts the date: move the time by the offset between a
    // type with the record's flag and one with the other flag.
    const tz_zone* sp = tz_zone_of(convert);
    for (int32_t i = sp->typecnt - 1; i >= 0; --i) {
        if (sp->ttis[i].isdst != tmp->tm_isdst) continue;
        for (int32_t j = sp->typecnt - 1; j >= 0; --j) {
            if (sp->ttis[j].isdst == tmp->tm_isdst) continue;
            // A zone file may hold any two offsets: their difference needs 64 bits.
            int64_t wide = int64_t{sp->ttis[j].gmtoff} - sp->ttis[i].gmtoff;
            if (wide < INT32_MIN || wide > INT32_MAX) continue;
            int32_t delta = static_cast<int32_t>(wide);
            if (add_overflows(&tmp->tm_sec, delta)) continue;
            tmp->tm_isdst = !tmp->tm_isdst;
            t = tz_time2(tmp, convert, &okay);
            if (okay) return t;
            tmp->tm_sec -= delta;
            tmp->tm_isdst = !tmp->tm_isdst;
        }
    }
    return -1;
}

int32_t tz_mktime(tz_tm* tmp) {
    if (al_startup_mode_a()) return tz_rt_mktime(tmp);
    tz_settz();
    return tz_time1(tmp, tz_localtime_r);
}

int32_t tz_timegm(tz_tm* tmp) {
    tmp->tm_isdst = 0;
    return tz_time1(tmp, tz_gmtime_r);
}
