// Broken-down time back to time values: normalisation, summer-time flags,
// changes of the clock, the limits of 32-bit time values.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/time/tz.h"
#include "zone_root.h"

namespace {

using tzt::fields_text;
using tzt::make_tm;
using tzt::use_zone;

TEST(MkTime, NormalisesAndCompletesTheRecord) {
    use_zone("Europe/Amsterdam");
    // The expected text ends with the summer-time flag. Months out of range carry into the year:
    // month 0 of 2024 is December 2023, so month -11 is January 2023. Days carry into the month:
    // day 31 of February 2023 is three days past the 28th, so 3 March.
    struct Case {
        tz_tm in;
        int32_t t;
        const char* out;
        int wday, yday;
    } cases[] = {
        {make_tm(2023, 2, 31, 12, 0, 0), 1677841200, "2023-03-03 12:00:00 0", 5, 61},  // 31 January + 1 month
        {make_tm(2024, 2, 31, 12, 0, 0), 1709377200, "2024-03-02 12:00:00 0", 6, 61},
        {make_tm(2024, 3, 0, 0, 0, -1), 1709161199, "2024-02-28 23:59:59 0", 3, 58},
        {make_tm(2024, 13, 1, 0, 0, 0), 1735686000, "2025-01-01 00:00:00 0", 3, 0},
        {make_tm(2024, -11, 1, 0, 0, 0), 1672527600, "2023-01-01 00:00:00 0", 0, 0},
        {make_tm(2024, 1, 1, 0, -1, 0), 1704063540, "2023-12-31 23:59:00 0", 0, 364},
        {make_tm(2024, 1, 1, 24 * 366, 0, 0), 1735686000, "2025-01-01 00:00:00 0", 3, 0},
        // Seconds are added as elapsed time after the fields are placed.
        {make_tm(2024, 1, 1, 0, 0, 86400 * 182), 1719788400, "2024-07-01 01:00:00 1", 1, 182},
        {make_tm(1970, 1, 1, 1, 0, 0), 0, "1970-01-01 01:00:00 0", 4, 0},
        {make_tm(1969, 12, 31, 23, 59, 59, 0), -3601, "1969-12-31 23:59:59 0", 3, 364},
        {make_tm(2000, 1, 1 + 146097 * 2, 0, 0, 0), -1, "", 0, 0},  // 2800: out of range
    };
    // The reference is not const because tz_mktime writes the normalised fields back into the
    // record it is given.
    for (Case& c : cases) {
        SCOPED_TRACE(c.out);
        ASSERT_EQ(tz_mktime(&c.in), c.t);
        // In this table -1 marks a refusal, which leaves no fields to compare. Other negative
        // results are real times: -3601 is 23:59:59 in Amsterdam on the last day of 1969, one hour
        // ahead of UTC.
        if (c.t == -1) continue;
        EXPECT_EQ(fields_text(c.in), c.out);
        EXPECT_EQ(c.in.tm_wday, c.wday);
        EXPECT_EQ(c.in.tm_yday, c.yday);
    }
}

TEST(MkTime, ChangesOfTheClock) {
    use_zone("Europe/Amsterdam");
    // 02:30 on 31 March 2024 does not exist, whatever the flag says.
    for (int isdst : {-1, 0, 1}) {
        tz_tm gap = make_tm(2024, 3, 31, 2, 30, 0, isdst);
        EXPECT_EQ(tz_mktime(&gap), -1) << isdst;
    }
    // These local times look an hour apart but are neighbouring seconds, because the clock jumps
    // from 01:59:59 to 03:00:00.
    tz_tm before = make_tm(2024, 3, 31, 1, 59, 59), after = make_tm(2024, 3, 31, 3, 0, 0);
    EXPECT_EQ(tz_mktime(&before), 1711846799);
    EXPECT_EQ(tz_mktime(&after), 1711846800);
    // 02:30 on 27 October 2024 happens twice: the flag tells which.
    tz_tm summer = make_tm(2024, 10, 27, 2, 30, 0, 1), winter = make_tm(2024, 10, 27, 2, 30, 0, 0);
    // The first 02:30 is 00:30 UTC and the second 01:30 UTC, so the two results differ by 3600.
    EXPECT_EQ(tz_mktime(&summer), 1729989000);
    EXPECT_EQ(tz_mktime(&winter), 1729992600);
    EXPECT_EQ(fields_text(winter), "2024-10-27 02:30:00 0");
    // A flag that contradicts the date moves the time by the difference.
    tz_tm jan = make_tm(2024, 1, 15, 10, 0, 0, 1), jul = make_tm(2024, 7, 15, 10, 0, 0, 0);
    EXPECT_EQ(tz_mktime(&jan), 1705305600);  // 10:00 summer time is 09:00 CET
    EXPECT_EQ(fields_text(jan), "2024-01-15 09:00:00 0");
    EXPECT_EQ(tz_mktime(&jul), 1721030400 + 3600);  // 10:00 standard time is 11:00 CEST
    EXPECT_EQ(fields_text(jul), "2024-07-15 11:00:00 1");
    tz_tm big = make_tm(2024, 7, 15, 10, 0, 0, 7);  // above 1 counts as 1
    EXPECT_EQ(tz_mktime(&big), 1721030400);
}

TEST(MkTime, ContradictingFlagInAZoneOfExtremeOffsets) {
    // A zone file may give offsets whose difference leaves 32 bits: such a
    // pair of types is passed over, not subtracted.
    tzt::TzifData d;
    // The difference of the offsets is 2147483646 + 2147483647 = 4294967293, about twice
    // INT32_MAX. The 4 in the second type is the position of "DST" in the abbreviation text below.
    d.ttis = {{INT32_MIN + 1, 0, 0, 0, 0}, {INT32_MAX - 1, 1, 4, 0, 0}};
    // The length is given because a string built from the pointer alone would end at the first NUL
    // and lose the second abbreviation.
    d.chars = std::string("STD\0DST\0", 8);
    d.times = {0};
    d.types = {0};
    tzt::put_zone("Extreme", tzt::tzif(d));
    use_zone("Extreme");
    tz_tm summer = make_tm(2000, 1, 1, 0, 0, 0, 1);
    // The flag asks for summer time while the only change in the zone leads to type 0, the
    // standard one. With the single pair passed over, nothing can settle the contradiction.
    EXPECT_EQ(tz_mktime(&summer), -1);
    // Leaves an ordinary zone selected, so that nothing later runs with the extreme offsets.
    use_zone("Europe/Amsterdam");
}

TEST(MkTime, LocalTimesRoundTrip) {
    // The last entry is a POSIX rule and not the name of a zone. Lord Howe moves its clock by half
    // an hour, which catches code that assumes a full hour.
    for (const char* zone : {"Europe/Amsterdam", "America/New_York", "Australia/Lord_Howe", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(zone);
        use_zone(zone);
        // The step is 5 days and 10797 seconds, so the time of day moves by almost three hours
        // each time and the samples fall on varied hours. The counter has 64 bits so that the last
        // addition can pass INT32_MAX and end the loop.
        for (int64_t v = 0; v <= INT32_MAX; v += 86400 * 5 + 3599 * 3) {
            int32_t t = static_cast<int32_t>(v);
            tz_tm tm = *tz_localtime(&t);
            tz_tm copy = tm;
            // -7 is no weekday, so the comparison of tm_wday below shows that tz_mktime computed
            // the field. The flag from tz_localtime is kept, as it decides between the two passes
            // of a repeated hour.
            copy.tm_wday = copy.tm_yday = -7;
            ASSERT_EQ(tz_mktime(&copy), t) << fields_text(tm);
            ASSERT_EQ(fields_text(copy), fields_text(tm));
            ASSERT_EQ(copy.tm_wday, tm.tm_wday);
        }
    }
}

// Days since 1970 of a proleptic Gregorian date (eras of 400 years).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Counted from 1 March: 1 January has month term (153 * 10 + 2) / 5 = 306, the days from March
    // to December.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

TEST(TimeGm, MatchesTheCalendarAndKeepsTheLimits) {
    tzt::zone_root();
    uint32_t seed = 12345;
    auto next = [&](int lo, int hi) {
        // The fixed seed gives the same cases on every run. The low bits of such a generator
        // repeat after short cycles, so the result is taken from bit 8 upwards; both lo and hi can
        // occur.
        seed = seed * 1103515245 + 12345;
        return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    for (int i = 0; i < 2000; ++i) {
        // Fields out of their ranges, normalised first.
        int y = next(1903, 2036), mo = next(-20, 30), d = next(-400, 400), h = next(-50, 50), mi = next(-100, 100),
            s = next(-4000, 4000);
        // Months are counted from year 0 so that any month number carries into the year: month -20
        // of 2000 gives 24000 - 21 = 23979, which is year 1998 with remainder 3, so April.
        int64_t months = int64_t{y} * 12 + (mo - 1);
        int64_t ny = months >= 0 ? months / 12 : (months - 11) / 12;
        int64_t nm = months - ny * 12 + 1;
        // Days, hours, minutes and seconds are added to the first of the month unnormalised, in 64
        // bits, so the expected value itself can't overflow before the range check.
        int64_t want = (days_from_civil(ny, nm, 1) + d - 1) * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60 + s;
        tz_tm tm = make_tm(y, mo, d, h, mi, s, 1);
        if (want < INT32_MIN || want > INT32_MAX) want = -1;
        ASSERT_EQ(tz_timegm(&tm), want) << y << " " << mo << " " << d << " " << h << " " << mi << " " << s;
        // The record was passed with the flag set to 1; UTC has no summer time, so it must come
        // back as 0.
        EXPECT_EQ(tm.tm_isdst, 0);
    }
    tz_tm max = make_tm(2038, 1, 19, 3, 14, 7), past_max = make_tm(2038, 1, 19, 3, 14, 8);
    tz_tm min = make_tm(1901, 12, 13, 20, 45, 52), past_min = make_tm(1901, 12, 13, 20, 45, 51);
    EXPECT_EQ(tz_timegm(&max), INT32_MAX);
    EXPECT_EQ(tz_timegm(&past_max), -1);
    EXPECT_EQ(tz_timegm(&min), INT32_MIN);
    EXPECT_EQ(tz_timegm(&past_min), -1);
    for (tz_tm bad : {make_tm(2100, 1, 1, 0, 0, 0), make_tm(1800, 1, 1, 0, 0, 0), make_tm(2038, 2, 1, 0, 0, 0)}) {
        EXPECT_EQ(tz_timegm(&bad), -1) << fields_text(bad);
    }
    tz_tm huge = make_tm(2000, 1, 1, 0, 0, 0);
    // Adding the 1900 that tm_year leaves out would already overflow 32 bits here.
    huge.tm_year = INT32_MAX;
    EXPECT_EQ(tz_timegm(&huge), -1);
    // Each extreme starts from a fresh record, so that it's tested without the previous extreme or
    // changes made by the call.
    huge = make_tm(2000, 1, 1, 0, 0, 0);
    huge.tm_mon = INT32_MIN;
    EXPECT_EQ(tz_timegm(&huge), -1);
    huge = make_tm(2000, 1, 1, 0, 0, 0);
    // All four fields pull in the same direction; the days alone come to about -1.9 * 10^14
    // seconds, far outside 32 bits.
    huge.tm_mday = INT32_MIN;
    huge.tm_hour = INT32_MIN;
    huge.tm_min = INT32_MIN;
    huge.tm_sec = INT32_MIN;
    EXPECT_EQ(tz_timegm(&huge), -1);
}

}  // namespace
