// Time values to broken-down time: the local zone's lookup of the type in
// force, UTC through the GMT zone, and the breakdown itself with leap seconds.
#include <cassert>

#include "platform/os/fatal.h"
#include "platform/time/greg.h"
#include "platform/time/tz_internal.h"

tz_zone tz_local_zone;
tz_zone tz_gmt_zone;
tz_tm tz_shared_tm;

namespace {

enum { SECS_PER_DAY = 86400, EPOCH_DAY = 719163 /* day number of 1 January 1970 */, EPOCH_WDAY = 4 };

bool gmt_loaded = false;

// Index of the transition in force at t (t is not before the first one).
int32_t transition_at(tz_zone* sp, int32_t t) {
    if (sp->sorted) {
        // Successive conversions mostly stay between the same two transitions.
        int32_t h = sp->last;
        if (h < sp->timecnt && sp->ats[h] <= t && (h + 1 == sp->timecnt || t < sp->ats[h + 1])) return h;
        int32_t lo = 0, hi = sp->timecnt;  // ats[lo] <= t < ats[hi]
        while (hi - lo > 1) {
            int32_t mid = (lo + hi) / 2;
            if (t < sp->ats[mid])
                hi = mid;
            else
                lo = mid;
        }
        sp->last = lo;
        return lo;
    }
    int32_t i = 1;
    while (i < sp->timecnt && t >= sp->ats[i]) ++i;
    return i - 1;
}

}  // namespace

void tz_gmt_ready(void) {
    if (gmt_loaded) return;
    gmt_loaded = true;
    tz_load_gmt(&tz_gmt_zone);
}

void tz_load_gmt(tz_zone* sp) {
    if (tz_load_zone(sp, "GMT") != 0) tz_parse_rule("GMT", sp, 1);
}

const tz_zone* tz_zone_of(tz_convert_fn convert) {
    if (convert == tz_gmtime_r) {
        tz_gmt_ready();
        return &tz_gmt_zone;
    }
    return &tz_local_zone;
}

void tz_timesub(int32_t t, int32_t offset, const tz_zone* sp, tz_tm* tmp) {
    int32_t corr = 0;
    int hit = 0;
    for (int32_t i = sp->leapcnt; --i >= 0;) {
        const tz_lsinfo* lp = &sp->lsis[i];
        if (t >= lp->trans) {
            // Exactly on a leap second (a step upwards): the second shows as 60.
            if (t == lp->trans) hit = lp->corr > (i == 0 ? 0 : sp->lsis[i - 1].corr);
            corr = lp->corr;
            break;
        }
    }
    int64_t v = int64_t{t} + offset - corr;
    int64_t days = v / SECS_PER_DAY;
    int64_t rem = v % SECS_PER_DAY;
    if (rem < 0) {
        rem += SECS_PER_DAY;
        --days;
    }
    tmp->tm_hour = static_cast<int32_t>(rem / 3600);
    rem %= 3600;
    tmp->tm_min = static_cast<int32_t>(rem / 60);
    tmp->tm_sec = static_cast<int32_t>(rem % 60) + hit;
    int32_t wday = static_cast<int32_t>((EPOCH_WDAY + days) % 7);
    tmp->tm_wday = wday < 0 ? wday + 7 : wday;
    // 32-bit times and offsets stay far inside the day-number range.
    int32_t y, m, d;
    int ok = greg_day_to_date(static_cast<int32_t>(days + EPOCH_DAY), &y, &m, &d);
    assert(ok == 0);
    (void)ok;
    tmp->tm_year = y - 1900;
    tmp->tm_mon = m - 1;
    tmp->tm_mday = d;
    tmp->tm_yday = greg_days_before_month[greg_is_leap(y)][m - 1] + d - 1;
    tmp->tm_isdst = 0;
}

tz_tm* tz_localtime_r(const int32_t* timep, int32_t offset, tz_tm* tmp) {
    (void)offset;
    tz_zone* sp = &tz_local_zone;
    int32_t t = *timep;
    int32_t i;
    if (sp->timecnt == 0 || t < sp->ats[0]) {
        // Before any transition: the first standard-time type.
        i = 0;
        while (sp->ttis[i].isdst)
            if (++i >= sp->typecnt) {
                i = 0;
                break;
            }
    } else {
        i = sp->types[transition_at(sp, t)];
    }
    const tz_ttinfo* tt = &sp->ttis[i];
    tz_timesub(t, tt->gmtoff, sp, tmp);
    tmp->tm_isdst = tt->isdst;
    tz_tzname[tt->isdst != 0] = &sp->chars[tt->abbrind];
    return tmp;
}

tz_tm* tz_gmtime_r(const int32_t* timep, int32_t offset, tz_tm* tmp) {
    tz_gmt_ready();
    tz_timesub(*timep, offset, &tz_gmt_zone, tmp);
    return tmp;
}

tz_tm* tz_localtime(const int32_t* timep) {
    if (al_startup_mode_a()) return tz_rt_localtime(*timep, &tz_shared_tm);
    tz_settz();
    return tz_localtime_r(timep, 0, &tz_shared_tm);
}

tz_tm* tz_gmtime(const int32_t* timep) {
    if (al_startup_mode_a()) return tz_rt_gmtime(*timep, &tz_shared_tm);
    return tz_gmtime_r(timep, 0, &tz_shared_tm);
}
