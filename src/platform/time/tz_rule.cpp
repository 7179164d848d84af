// Building a zone from a POSIX TZ rule text: standard name and offset,
// optionally a summer-time name, its offset and start and end rules (whose
// transitions are computed for 1970 to 2037), or else the transitions of the
// zone file "posixrules" shifted to the given offsets.
#include <climits>
#include <cstring>

#include "platform/time/greg.h"
#include "platform/time/tz_internal.h"

namespace {

enum { SECS_PER_HOUR = 3600, SECS_PER_DAY = 86400, FIRST_YEAR = 1970, LAST_YEAR = 2037 };

enum rule_kind { JULIAN_DAY, DAY_OF_YEAR, MONTH_NTH_DAY_OF_WEEK };

struct tz_rule {
    rule_kind kind;
    int32_t day;   // J: 1-365; bare: 0-365; M: weekday 0-6 (0 Sunday)
    int32_t week;  // M: 1-5, 5 the last
    int32_t mon;   // M: 1-12
    int32_t time;  // seconds after local midnight
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of a zone name: the first '+', ',', '-', digit or the end.
const char* get_zone_name(const char* p) {
    while (*p && !is_digit(*p) && *p != ',' && *p != '-' && *p != '+') ++p;
    return p;
}

// A decimal number in [lo, hi], or null.
const char* get_num(const char* p, int32_t* num, int32_t lo, int32_t hi) {
    if (!p || !is_digit(*p)) return nullptr;
    int32_t v = 0;
    do {
        v = v * 10 + (*p - '0');
        if (v > hi) return nullptr;
        ++p;
    } while (is_digit(*p));
    if (v < lo) return nullptr;
    *num = v;
    return p;
}

// hh[:mm[:ss]] as seconds: hours 0-167, minutes 0-59, seconds 0-60.
const char* get_secs(const char* p, int32_t* secs) {
    int32_t n;
    p = get_num(p, &n, 0, 24 * 7 - 1);
    if (!p) return nullptr;
    *secs = n * SECS_PER_HOUR;
    if (*p == ':') {
        p = get_num(p + 1, &n, 0, 59);
        if (!p) return nullptr;
        *secs += n * 60;
        if (*p == ':') {
            p = get_num(p + 1, &n, 0, 60);
            if (!p) return nullptr;
            *secs += n;
        }
    }
    return p;
}

// [+-]hh[:mm[:ss]] as seconds west of UTC.
const char* get_offset(const char* p, int32_t* offset) {
    bool neg = false;
    if (*p == '-') {
        neg = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    p = get_secs(p, offset);
    if (p && neg) *offset = -*offset;
    return p;
}

const char* get_rule(const char* p, tz_rule* r) {
    if (*p == 'J') {
        r->kind = JULIAN_DAY;
        p = get_num(p + 1, &r->day, 1, 365);
    } else if (*p == 'M') {
        r->kind = MONTH_NTH_DAY_OF_WEEK;
        p = get_num(p + 1, &r->mon, 1, 12);
        if (!p || *p++ != '.') return nullptr;
        p = get_num(p, &r->week, 1, 5);
        if (!p || *p++ != '.') return nullptr;
        p = get_num(p, &r->day, 0, 6);
    } else if (is_digit(*p)) {
        r->kind = DAY_OF_YEAR;
        p = get_num(p, &r->day, 0, 365);
    } else {
        return nullptr;
    }
    if (!p) return nullptr;
    if (*p == '/') return get_secs(p + 1, &r->time);
    r->time = 2 * SECS_PER_HOUR;
    return p;
}

// The UTC time of a rule in a year whose 1 January 00:00 UTC is janfirst;
// offset (seconds west) is that of the time kind in force before it.
int64_t trans_time(int64_t janfirst, int32_t year, const tz_rule* r, int32_t offset) {
    int leap = greg_is_leap(year);
    int64_t value = janfirst;
    switch (r->kind) {
    case JULIAN_DAY:
        // February 29 is never counted.
        value += int64_t{r->day - 1} * SECS_PER_DAY;
        if (leap && r->day >= 60) value += SECS_PER_DAY;
        break;
    case DAY_OF_YEAR:
        value += int64_t{r->day} * SECS_PER_DAY;
        break;
    case MONTH_NTH_DAY_OF_WEEK: {
        value += int64_t{greg_days_before_month[leap][r->mon - 1]} * SECS_PER_DAY;
        // Weekday of the month's first day by Zeller's congruence.
        int32_t m1 = (r->mon + 9) % 12 + 1;
        int32_t yy0 = r->mon <= 2 ? year - 1 : year;
        int32_t yy1 = yy0 / 100;
        int32_t yy2 = yy0 % 100;
        int32_t dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
        if (dow < 0) dow += 7;
        int32_t d = r->day - dow;
        if (d < 0) d += 7;
        int32_t len = greg_month_days[leap][r->mon - 1];
        for (int32_t i = 1; i < r->week && d + 7 < len; ++i) d += 7;
        value += int64_t{d} * SECS_PER_DAY;
        break;
    }
    }
    return value + r->time + offset;
}

int32_t clamp32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

void set_type(tz_ttinfo* tt, int32_t gmtoff, int32_t isdst, int32_t abbrind) {
    *tt = tz_ttinfo{gmtoff, isdst, abbrind, 0, 0};
}

// Two transitions a year from the start and end rules.
void build_rule_years(tz_zone* sp, const tz_rule* start, const tz_rule* end, int32_t stdoffset,
                      int32_t dstoffset, int32_t stdlen) {
    sp->typecnt = 2;
    sp->timecnt = 2 * (LAST_YEAR - FIRST_YEAR + 1);
    set_type(&sp->ttis[0], -dstoffset, 1, stdlen + 1);
    set_type(&sp->ttis[1], -stdoffset, 0, 0);
    int64_t janfirst = 0;
    int32_t k = 0;
    for (int32_t year = FIRST_YEAR; year <= LAST_YEAR; ++year) {
        int32_t on = clamp32(trans_time(janfirst, year, start, stdoffset));
        int32_t off = clamp32(trans_time(janfirst, year, end, dstoffset));
        bool off_first = on > off;
        sp->ats[k] = off_first ? off : on;
        sp->types[k++] = off_first ? 1 : 0;
        sp->ats[k] = off_first ? on : off;
        sp->types[k++] = off_first ? 0 : 1;
        janfirst += int64_t{greg_days_before_month[greg_is_leap(year)][12]} * SECS_PER_DAY;
    }
}

// The transitions of "posixrules" moved to the given standard offset.
void shift_posixrules(tz_zone* sp, int32_t stdoffset, int32_t dstoffset, int32_t stdlen) {
    int32_t theirs = 0;
    for (int32_t i = 0; i < sp->timecnt; ++i) {
        const tz_ttinfo* tt = &sp->ttis[sp->types[i]];
        if (!tt->isdst) {
            theirs = -tt->gmtoff;
            break;
        }
    }
    for (int32_t i = 0; i < sp->timecnt; ++i) {
        const tz_ttinfo* tt = &sp->ttis[sp->types[i]];
        sp->types[i] = static_cast<uint8_t>(tt->isdst);
        if (!tt->ttisgmt) sp->ats[i] = clamp32(int64_t{sp->ats[i]} + stdoffset - theirs);
        if (!tt->isdst) theirs = -tt->gmtoff;
    }
    sp->typecnt = 2;
    set_type(&sp->ttis[0], -stdoffset, 0, 0);
    set_type(&sp->ttis[1], -dstoffset, 1, stdlen + 1);
}

}  // namespace

int tz_parse_rule(const char* name, tz_zone* sp, int lastditch) {
    const char* stdname = name;
    size_t stdlen;
    int32_t stdoffset = 0;
    if (lastditch) {
        stdlen = strlen(name);
        name += stdlen;
        if (stdlen > TZ_NAME_MAX) stdlen = TZ_NAME_MAX;
    } else {
        name = get_zone_name(name);
        stdlen = static_cast<size_t>(name - stdname);
        if (stdlen < 3 || !*name) return -1;
        name = get_offset(name, &stdoffset);
        if (!name) return -1;
    }
    int load_result = tz_load_zone(sp, "posixrules");
    if (load_result != 0) sp->leapcnt = 0;

    const char* dstname = nullptr;
    size_t dstlen = 0;
    if (*name) {
        dstname = name;
        name = get_zone_name(name);
        dstlen = static_cast<size_t>(name - dstname);
        if (dstlen < 3) return -1;
        int32_t dstoffset;
        if (*name && *name != ',' && *name != ';') {
            name = get_offset(name, &dstoffset);
            if (!name) return -1;
        } else {
            dstoffset = stdoffset - SECS_PER_HOUR;
        }
        if (*name == ',' || *name == ';') {
            tz_rule start, end;
            name = get_rule(name + 1, &start);
            if (!name || *name++ != ',') return -1;
            name = get_rule(name, &end);
            if (!name || *name) return -1;
            build_rule_years(sp, &start, &end, stdoffset, dstoffset, static_cast<int32_t>(stdlen));
        } else {
            if (*name || load_result != 0) return -1;
            shift_posixrules(sp, stdoffset, dstoffset, static_cast<int32_t>(stdlen));
        }
    } else {
        sp->typecnt = 1;
        sp->timecnt = 0;
        set_type(&sp->ttis[0], -stdoffset, 0, 0);
    }
    size_t charcnt = stdlen + 1 + (dstlen ? dstlen + 1 : 0);
    if (charcnt > sizeof sp->chars) return -1;
    sp->charcnt = static_cast<int32_t>(charcnt);
    memcpy(sp->chars, stdname, stdlen);
    sp->chars[stdlen] = 0;
    if (dstlen) {
        memcpy(sp->chars + stdlen + 1, dstname, dstlen);
        sp->chars[stdlen + 1 + dstlen] = 0;
    }
    tz_mark_sorted(sp);
    return 0;
}
