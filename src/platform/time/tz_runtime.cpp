// Start-up mode A: the zone functions hand over to the run-time library's
// tzset, localtime, gmtime and mktime.
#include <ctime>

#include "platform/os/hal_clock.h"
#include "platform/time/tz_internal.h"

namespace {

// The conversions pass the time to the hal clock functions and copy the returned fields into the
// caller's tz_tm, so callers never hold a pointer to a struct tm. A null result comes back as null
// with out untouched.
void from_tm(const struct tm& r, tz_tm* out) {
    *out = tz_tm{r.tm_sec, r.tm_min, r.tm_hour, r.tm_mday, r.tm_mon, r.tm_year, r.tm_wday, r.tm_yday, r.tm_isdst};
}

tz_tm* copy_out(const struct tm* r, tz_tm* out) {
    if (!r) return nullptr;
    from_tm(*r, out);
    return out;
}

}  // namespace

void tz_to_crt_tm(const tz_tm* in, struct tm* out) {
    *out = tm{};
    out->tm_sec = in->tm_sec;
    out->tm_min = in->tm_min;
    out->tm_hour = in->tm_hour;
    out->tm_mday = in->tm_mday;
    out->tm_mon = in->tm_mon;
    out->tm_year = in->tm_year;
    out->tm_wday = in->tm_wday;
    out->tm_yday = in->tm_yday;
    out->tm_isdst = in->tm_isdst;
}

void tz_rt_tzset(void) { tzset(); }

tz_tm* tz_rt_localtime(int32_t t, tz_tm* out) { return copy_out(hal_localtime(&t), out); }

tz_tm* tz_rt_gmtime(int32_t t, tz_tm* out) { return copy_out(hal_gmtime(&t), out); }

int32_t tz_rt_mktime(tz_tm* tmp) {
    struct tm r;
    tz_to_crt_tm(tmp, &r);
    int32_t t = hal_mktime(&r);
    // On -1 the caller's fields stay as passed; otherwise they take whatever hal_mktime left in r.
    if (t != -1) from_tm(r, tmp);
    return t;
}

int32_t tz_rt_timezone(void) {
    // tzset sets the timezone variable, so it must run before the read.
    tzset();
    return static_cast<int32_t>(timezone);
}
