// The text form of broken-down time ("Thu Jan  1 00:00:00 1970\n").
#include <climits>

#include "platform/os/fatal.h"
#include "platform/text/snprintf.h"
#include "platform/time/tz_internal.h"

namespace {
// Room for unnormalised fields too: with all five numbers at 11 characters the text takes 67 bytes
// plus the terminator.
char asctime_text[128];
}  // namespace

char* tz_asctime(const tz_tm* tmp) {
    static const char wday_name[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char mon_name[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The index is checked because tz_mktime's search logs records whose weekday is still whatever
    // its caller left there.
    const char* wday = tmp->tm_wday >= 0 && tmp->tm_wday < 7 ? wday_name[tmp->tm_wday] : "???";
    const char* mon = tmp->tm_mon >= 0 && tmp->tm_mon < 12 ? mon_name[tmp->tm_mon] : "???";
    // Widened before adding: a tm_year of 2147483647 gives 2147485547, past 32 bits.
    int64_t year = int64_t{tmp->tm_year} + 1900;
    // Only the upper end needs a test, as adding 1900 to the smallest tm_year still fits an int.
    if (year <= INT_MAX)
        al_snprintf(asctime_text, sizeof asctime_text, "%.3s %.3s%3d %02d:%02d:%02d %d\n", wday, mon,
                    tmp->tm_mday, tmp->tm_hour, tmp->tm_min, tmp->tm_sec, static_cast<int>(year));
    else
        al_snprintf(asctime_text, sizeof asctime_text, "%.3s %.3s%3d %02d:%02d:%02d %lld\n", wday, mon,
                    tmp->tm_mday, tmp->tm_hour, tmp->tm_min, tmp->tm_sec, static_cast<long long>(year));
    return asctime_text;
}

// Converts through tz_shared_tm, so a record obtained earlier from tz_gmtime or tz_localtime does
// not survive this call.
char* tz_ctime(const int32_t* timep) { return tz_asctime(tz_localtime(timep)); }
