// The current date and time as broken-down records with the month counted
// 1 to 12.
#pragma once

#include <cstdint>

#include "platform/time/tz.h"

// The current local time in the time-zone code's static record.
tz_tm* al_getdate(void);
// The current UTC time: in start-up mode A in a record of its own (the
// run-time library's), else in the same static record as al_getdate, so
// each call overwrites the other's result.
tz_tm* al_getdate_utc(void);
// The run-time library's time of day in seconds since 1970.
int32_t al_time_of_day(void);
