// Timestamp fields through day numbers.
#include "sql/value/sqltimefields.h"

#include "platform/time/greg.h"

namespace {
const int64_t DAY_1970 = 719163;  // day number of 1 January 1970
}

bool SQLTimestampToFields(int64_t seconds, SQLTimeFields* f) {
    // Division truncates toward zero, so a negative count would give a negative time of day.
    if (seconds < 0) return false;
    int64_t day = seconds / 86400 + DAY_1970;
    int64_t rest = seconds % 86400;
    // The range is tested before the narrowing cast, which could otherwise wrap a huge count into
    // a valid day. For 86461 seconds the day is 719164 and the rest 61: 2 January 1970, 00:01:01.
    if (day > 3652059 || greg_day_to_date(static_cast<int32_t>(day), &f->year, &f->month, &f->day) != 0) return false;
    f->hour = static_cast<int32_t>(rest / 3600);
    f->minute = static_cast<int32_t>(rest / 60 % 60);
    f->second = static_cast<int32_t>(rest % 60);
    return true;
}
