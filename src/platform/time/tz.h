// The time-zone module: one process-wide local zone, loaded from a compiled
// zone file under lib/zoneinfo of the installation root or built from a POSIX
// TZ rule text, and the classical conversions between 32-bit seconds since
// 1970 and broken-down time (local time, UTC, their inverses, a text form).
//
// Results of tz_localtime, tz_gmtime and tz_asctime live in one static record
// and one static text buffer: they stay valid until the next call of any of
// them (tz_mktime and tz_timegm overwrite the record during their search).
#pragma once

#include <cstdint>

// Limits of a zone record.
enum {
    TZ_MAX_LEAPS = 50,     // leap-second records
    TZ_MAX_TIMES = 370,    // transition times
    TZ_MAX_TYPES = 256,    // local-time types
    TZ_MAX_CHARS = 51,     // abbreviation characters, terminators included
    TZ_NAME_MAX = 50,      // characters of a zone name
    TZ_FILE_READ = 7484,   // bytes of a zone file that are read
};

// Broken-down time: nine 32-bit fields in the standard order.
struct tz_tm {
    int32_t tm_sec;    // seconds 0-60
    int32_t tm_min;    // minutes 0-59
    int32_t tm_hour;   // hours 0-23
    int32_t tm_mday;   // day of the month 1-31
    int32_t tm_mon;    // month 0-11
    int32_t tm_year;   // years since 1900
    int32_t tm_wday;   // weekday, 0 = Sunday
    int32_t tm_yday;   // day of the year 0-365
    int32_t tm_isdst;  // > 0 summer time, 0 standard time, < 0 unknown
};

// One local-time type of a zone.
struct tz_ttinfo {
    int32_t gmtoff;   // UT offset in seconds, east positive
    int32_t isdst;    // 1 summer time, 0 standard time
    int32_t abbrind;  // index of the abbreviation in the zone's characters
    int32_t ttisstd;  // transitions of this type are given in standard time
    int32_t ttisgmt;  // transitions of this type are given in UT
};

// One leap-second record.
struct tz_lsinfo {
    int32_t trans;  // time value of the leap second
    int32_t corr;   // total correction in seconds from then on
};

// A zone: its transitions, local-time types, abbreviations and leap seconds.
struct tz_zone {
    int32_t leapcnt;                  // leap-second records (0-50)
    int32_t timecnt;                  // transitions (0-370)
    int32_t typecnt;                  // local-time types (1-256 once loaded)
    int32_t charcnt;                  // abbreviation characters, terminators included (0-51)
    int32_t ats[TZ_MAX_TIMES];        // transition times, ascending
    uint8_t types[TZ_MAX_TIMES];      // type in force from each transition on
    tz_ttinfo ttis[TZ_MAX_TYPES];     // local-time types
    char chars[TZ_MAX_CHARS];         // zero-terminated abbreviations one after the other
    tz_lsinfo lsis[TZ_MAX_LEAPS];     // leap-second records
    int32_t sorted;                   // 1 when ats is strictly ascending (lookup by halving)
    int32_t last;                     // transition found by the last lookup (a hint)
};

// Converts a time value (plus an offset in seconds, where used) into a record.
typedef tz_tm* (*tz_convert_fn)(const int32_t* timep, int32_t offset, tz_tm* tmp);

// The POSIX variables, set after every load of the local zone: the standard
// and summer-time abbreviations ("WILDABBR" before the first load), the
// standard offset in seconds west of UTC, and 1 when the zone has summer time.
extern const char* tz_tzname[2];
extern int32_t tz_timezone;
extern int32_t tz_daylight;

// The process zone name (at most 50 characters; longer names are cut).
void tz_set_zone_name(const char* name);
// Copies the process zone name into buf (at least 51 bytes).
void tz_get_zone_name(char* buf);

// 1 when the name can be loaded (a zone file, or else a POSIX rule unless the
// name begins with ':'), else 0; nothing changes. Names from outside the
// installation's configuration must pass this before tz_set_zone_name: an
// absolute path or a name holding ".." is refused (0).
int tz_check_zone_name(const char* name);
// The same test, loading into the given record.
int tz_load_named(tz_zone* sp, const char* name);

// Makes the loaded local zone match the process zone name (or the resource
// `timezone`, or the file "localtime", or GMT).
void tz_settz(void);

tz_tm* tz_localtime(const int32_t* timep);
// Copies a broken-down time into the run-time library's record (all nine fields).
void tz_to_crt_tm(const tz_tm* in, struct tm* out);
tz_tm* tz_localtime_r(const int32_t* timep, int32_t offset, tz_tm* tmp);  // offset ignored
tz_tm* tz_gmtime(const int32_t* timep);
tz_tm* tz_gmtime_r(const int32_t* timep, int32_t offset, tz_tm* tmp);     // offset added

// Local and UTC broken-down time to a time value, or -1; the record is
// normalised and completed on success. tz_timegm sets the flag to 0 first.
int32_t tz_mktime(tz_tm* tmp);
int32_t tz_timegm(tz_tm* tmp);
// The common core of both, with tz_localtime_r or tz_gmtime_r as converter.
int32_t tz_time1(tz_tm* tmp, tz_convert_fn convert);

// "Thu Jan  1 00:00:00 1970\n" in a static buffer.
char* tz_asctime(const tz_tm* tmp);
char* tz_ctime(const int32_t* timep);

// Loading steps: a zone file (null name: "localtime"; a leading ':' is
// skipped), a POSIX rule text, GMT; 0 or -1.
int tz_load_zone(tz_zone* sp, const char* name);
int tz_parse_rule(const char* text, tz_zone* sp, int lastditch);
void tz_load_gmt(tz_zone* sp);
// Sets the POSIX variables from the local zone.
void tz_set_names(void);
