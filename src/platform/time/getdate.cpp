// al_getdate, al_getdate_utc and the plain time of day. A clock that fails
// ends the process through the crash path.
#include "platform/time/getdate.h"

#include <cerrno>

#include "platform/hook/hook.h"
#include "platform/os/crash.h"
#include "platform/os/fatal.h"
#include "platform/os/hal_clock.h"

namespace {

// A failing clock is logged and ends the process.
[[noreturn]] void clock_failed(void) {
    al_hook_log(__FILE__, __LINE__, "al_getdate", 0, "Fatal error getting current time (error %d)", errno);
    al_raise_exception(AL_EXC_NONCONTINUABLE_EXCEPTION);
}

int32_t now_or_crash(void) {
    int32_t t = al_time();
    if (t == -1) clock_failed();
    return t;
}

tz_tm* with_month_from_1(tz_tm* tm) {
    if (!tm) clock_failed();
    tm->tm_mon += 1;
    return tm;
}

}  // namespace

tz_tm* al_getdate(void) {
    int32_t t = now_or_crash();
    return with_month_from_1(tz_localtime(&t));
}

tz_tm* al_getdate_utc(void) {
    int32_t t = now_or_crash();
    if (al_startup_mode_a()) {
        static tz_tm runtime_record;
        const struct tm* r = hal_gmtime(&t);
        if (!r) clock_failed();
        runtime_record = tz_tm{r->tm_sec,  r->tm_min,  r->tm_hour, r->tm_mday, r->tm_mon,
                               r->tm_year, r->tm_wday, r->tm_yday, r->tm_isdst};
        return with_month_from_1(&runtime_record);
    }
    return with_month_from_1(tz_gmtime(&t));
}

int32_t al_time_of_day(void) { return hal_time(nullptr); }
