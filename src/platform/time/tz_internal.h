// State and helpers shared by the time-zone module's files.
#pragma once

#include <cstdint>

#include "platform/time/tz.h"

// The local zone and the GMT zone (loaded on the first UTC conversion).
extern tz_zone tz_local_zone;
extern tz_zone tz_gmt_zone;
// The broken-down record shared by tz_localtime, tz_gmtime, the time search
// and the calendar functions.
extern tz_tm tz_shared_tm;

// Loads the GMT zone unless it is loaded already.
void tz_gmt_ready(void);
// The zone whose types a converter uses.
const tz_zone* tz_zone_of(tz_convert_fn convert);
// Breaks a time value plus an offset into a record, leap seconds of sp
// applied; the summer-time flag is 0.
void tz_timesub(int32_t t, int32_t offset, const tz_zone* sp, tz_tm* tmp);
// Sets sp->sorted from its transition times and clears the lookup hint.
void tz_mark_sorted(tz_zone* sp);

// Start-up mode A: the run-time library's time functions take over.
void tz_rt_tzset(void);
tz_tm* tz_rt_localtime(int32_t t, tz_tm* out);
tz_tm* tz_rt_gmtime(int32_t t, tz_tm* out);
int32_t tz_rt_mktime(tz_tm* tmp);
// The run-time library's standard offset in seconds west of UTC.
int32_t tz_rt_timezone(void);
