// The process zone: zone files, POSIX rules, fall-backs, names and the
// conversions of time values to local time and UTC.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/fatal.h"
#include "platform/time/greg.h"
#include "platform/time/tz.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/tempdir.h"
#include "zone_root.h"

namespace {

using tzt::local_text;
using tzt::use_zone;

// Local time of our zone against the run-time library's reading of the same
// file: every transition and its neighbours, and a sweep of the 32-bit range.
void expect_matches_system(const char* zone) {
    SCOPED_TRACE(zone);
    std::string path = tzt::zone_file(zone);
    // With a leading colon and a path, the C library reads exactly this file, so both sides work
    // from the same bytes.
    setenv("TZ", (":" + path).c_str(), 1);
    tzset();
    use_zone(zone);
    static tz_zone rec;
    ASSERT_EQ(tz_load_named(&rec, zone), 1);
    // Takes 64 bits so that a transition near the end of the 32-bit range can be given with its
    // neighbours; values that no longer fit are skipped. A failed ASSERT leaves the lambda alone,
    // and the loops below go on.
    auto check = [](int64_t v) {
        if (v < INT32_MIN || v > INT32_MAX) return;
        int32_t t = static_cast<int32_t>(v);
        time_t tt = t;
        struct tm ref;
        localtime_r(&tt, &ref);
        const tz_tm* ours = tz_localtime(&t);
        // The comparison covers tm_wday and tm_yday too, which fields_text does not print, so a
        // failure can show two equal texts.
        tz_tm want{ref.tm_sec, ref.tm_min, ref.tm_hour, ref.tm_mday, ref.tm_mon,
                   ref.tm_year, ref.tm_wday, ref.tm_yday, ref.tm_isdst};
        ASSERT_EQ(memcmp(ours, &want, sizeof want), 0)
            << t << ": " << tzt::fields_text(*ours) << " vs " << tzt::fields_text(want);
        // A zone may have used several abbreviations over the years, so the name is compared right
        // after the conversion of the same t.
        ASSERT_STREQ(tz_tzname[ours->tm_isdst], ref.tm_zone) << t;
    };
    for (int32_t i = 0; i < rec.timecnt; ++i)
        for (int d : {-3601, -1, 0, 1, 3600}) check(int64_t{rec.ats[i]} + d);
    // The step is 262807 seconds, three days and 1:00:07, so the time of day shifts with each of
    // the roughly 16,300 samples. The 64-bit counter lets the loop run past INT32_MAX and end.
    for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 86400 * 3 + 3607) check(v);
    // Takes the C library off this file again; otherwise later cases in the process would inherit
    // the setting.
    unsetenv("TZ");
    tzset();
}

TEST(ZoneFiles, LocalTimeAgreesWithTheSystemReadingTheSameFile) {
    for (const char* z : {"Europe/Amsterdam", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"})
        expect_matches_system(z);
}

TEST(ZoneFiles, PosixVariablesFollowTheLoadedZone) {
    use_zone("Europe/Amsterdam");
    EXPECT_STREQ(tz_tzname[0], "CET");
    EXPECT_STREQ(tz_tzname[1], "CEST");
    // Counted in seconds west of Greenwich, so a zone one hour east gives -3600.
    EXPECT_EQ(tz_timezone, -3600);
    EXPECT_EQ(tz_daylight, 1);
    use_zone("Asia/Kolkata");
    EXPECT_STREQ(tz_tzname[0], "IST");
    EXPECT_EQ(tz_timezone, -19800);
    EXPECT_EQ(tz_daylight, 1);  // war time of the 1940s
    use_zone(":GMT");
    EXPECT_STREQ(tz_tzname[0], "GMT");
    EXPECT_EQ(tz_timezone, 0);
    EXPECT_EQ(tz_daylight, 0);
}

TEST(ZoneFiles, UtcAndLeapSeconds) {
    use_zone("right/UTC");
    // Loaded apart from the process zone, just to read the leap second table.
    static tz_zone rec;
    ASSERT_EQ(tz_load_named(&rec, "right/UTC"), 1);
    ASSERT_GT(rec.leapcnt, 20);
    // The last leap second, 31 December 2016 23:59:60.
    int32_t leap = rec.lsis[rec.leapcnt - 1].trans;
    EXPECT_EQ(local_text(leap - 1), "2016-12-31 23:59:59 0");
    EXPECT_EQ(local_text(leap), "2016-12-31 23:59:60 0");
    EXPECT_EQ(local_text(leap + 1), "2017-01-01 00:00:00 0");
    tz_tm tm = tzt::make_tm(2017, 1, 1, 0, 0, 0, 0);
    // In a right/ zone the leap second has a time value of its own, so midnight lies one past it.
    // The way back from fields to a value must count it as well.
    EXPECT_EQ(tz_mktime(&tm), leap + 1);

    // UTC goes through the plain GMT zone.
    int32_t t = 1483228800;
    EXPECT_EQ(tzt::fields_text(*tz_gmtime(&t)), "2017-01-01 00:00:00 0");
    tz_tm out;
    // The offset is in seconds east of UTC: midnight less 3600 seconds falls on the day before.
    EXPECT_EQ(tzt::fields_text(*tz_gmtime_r(&t, -3600, &out)), "2016-12-31 23:00:00 0");
    t = INT32_MIN;
    const tz_tm* g = tz_gmtime(&t);
    EXPECT_EQ(tzt::fields_text(*g), "1901-12-13 20:45:52 0");
    // The lowest 32-bit value lies before 1970, so days and weekdays must be rounded downwards. It
    // is a Friday, and 13 December, day 347 of the year, is 346 counted from zero.
    EXPECT_EQ(g->tm_wday, 5);
    EXPECT_EQ(g->tm_yday, 346);
}

TEST(ZoneFiles, TheZoneIsLoadedOncePerNameChange) {
    const char* name = "Test/Changing";
    tzt::put_zone(name, tzt::system_zone("Europe/Amsterdam"));
    use_zone(name);
    int32_t summer = 1719835200;  // 2024-07-01 12:00 UTC
    EXPECT_EQ(local_text(summer), "2024-07-01 14:00:00 1");
    tzt::put_zone(name, tzt::system_zone("America/New_York"));
    EXPECT_EQ(local_text(summer), "2024-07-01 14:00:00 1");  // same name: not read again
    // Going to another name and back makes the same name count as a change, so the replaced file
    // is read.
    use_zone("GMT");
    use_zone(name);
    EXPECT_EQ(local_text(summer), "2024-07-01 08:00:00 1");
    // The root is shared by the whole test program, so the made-up zone is taken out again.
    std::remove(tzt::zone_file(name).c_str());
}

struct RuleCase {
    const char* rule;
    int32_t t;             // a time value to convert
    const char* local;     // its local fields
    const char* abbr;      // abbreviation of that time
};

TEST(PosixRules, RulesBuildZones) {
    const RuleCase cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", 1710053999, "2024-03-10 01:59:59 0", "EST"},
        {"EST5EDT,M3.2.0,M11.1.0", 1710054000, "2024-03-10 03:00:00 1", "EDT"},
        {"EST5EDT,M3.2.0,M11.1.0", 1730613600, "2024-11-03 01:00:00 0", "EST"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1729990800, "2024-10-27 02:00:00 0", "CET"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1729990799, "2024-10-27 02:59:59 1", "CEST"},
        {"NZST-12NZDT-13;J270/2:30,J96/3", 1712325599, "2024-04-06 02:59:59 1", "NZDT"},
        {"NZST-12NZDT-13;J270/2:30,J96/3", 1712325600, "2024-04-06 02:00:00 0", "NZST"},
        {"XYZ3ABC,0,364", 1000000000, "2001-09-08 23:46:40 1", "ABC"},  // summer an hour less west
        {"IST-5:30", 0, "1970-01-01 05:30:00 0", "IST"},
        {"EST5", 1719835200, "2024-07-01 07:00:00 0", "EST"},
        {"WEIRD+3:15:30", 0, "1969-12-31 20:44:30 0", "WEIRD"},
        {"EST5EDT", 1719835200, "2024-07-01 08:00:00 1", "EDT"},     // the transitions of posixrules
        {"CET-1CEST", 1719835200, "2024-07-01 14:00:00 1", "CEST"},  // moved to the given offsets
    };
    // The values sit on both sides of a change. M3.2.0 is the second Sunday in March, at 02:00
    // when no time is given: 1710053999 is 01:59:59 EST, and one second later the clock shows
    // 03:00:00 EDT. J96 counts from 1 without leap days, so it is 6 April in 2024 too.
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(tz_check_zone_name(c.rule), 1);
        use_zone(c.rule);
        EXPECT_EQ(local_text(c.t), c.local);
        // The conversion in the index comes first; its tm_isdst picks the standard or the summer
        // name.
        EXPECT_STREQ(tz_tzname[tz_localtime(&c.t)->tm_isdst], c.abbr);
    }
    // Refused rules leave GMT in force.
    for (const char* rule : {"AB5", "EST", "EST168", "EST5ED", "EST5EDT,M3.2.0", "EST5EDT,M13.2.0,M11.1.0",
                             "EST5EDT,J0,J100", "EST5EDT,M3.2.0,M11.1.0x", ":EST5", "EST5EDT;M3.2.0;M11.1.0"}) {
        // Among the faults are a name under three letters, a missing offset, a start without an
        // end, month 13, day J0 and a trailing character. After a colon the text is taken as a
        // file name and not as a rule. A semicolon may stand before the first date, as in the NZST
        // case above, but not between the two.
        SCOPED_TRACE(rule);
        EXPECT_EQ(tz_check_zone_name(rule), 0);
        use_zone(rule);
        // The value is noon UTC, so reading 12:00 without summer time shows that no part of the
        // refused rule took effect.
        EXPECT_EQ(local_text(1719835200), "2024-07-01 12:00:00 0");
        EXPECT_STREQ(tz_tzname[0], "GMT");
    }
}

TEST(PosixRules, TheRecordOfARule) {
    tzt::zone_root();
    static tz_zone rec;
    ASSERT_EQ(tz_load_named(&rec, "EST5EDT,M3.2.0,M11.1.0"), 1);
    // Two changes a year for the 68 years from 1970 to 2037, the last full year that 32-bit time
    // values reach.
    EXPECT_EQ(rec.timecnt, 136);
    EXPECT_EQ(rec.typecnt, 2);
    // The summer type comes first in ttis, while the standard name comes first in chars;
    // abbreviations must be found by their index and not by position.
    EXPECT_EQ(rec.ttis[0].gmtoff, -4 * 3600);
    EXPECT_EQ(rec.ttis[0].isdst, 1);
    EXPECT_EQ(rec.ttis[1].gmtoff, -5 * 3600);
    EXPECT_EQ(rec.ttis[1].isdst, 0);
    EXPECT_EQ(rec.charcnt, 8);
    // The length is given because a plain literal would end at the first zero byte.
    EXPECT_EQ(std::string(rec.chars, 8), std::string("EST\0EDT\0", 8));
    // 66 days and 7 hours: 66 * 86400 + 25200, as 02:00 EST is 07:00 UTC.
    EXPECT_EQ(rec.ats[0], 5727600);  // 8 March 1970 02:00 EST
    for (int32_t i = 1; i < rec.timecnt; ++i) ASSERT_LT(rec.ats[i - 1], rec.ats[i]);
    use_zone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_STREQ(tz_tzname[0], "EST");
    EXPECT_STREQ(tz_tzname[1], "EDT");
    EXPECT_EQ(tz_timezone, 18000);
    EXPECT_EQ(tz_daylight, 1);

    // The same record is used again, so these counts also show that nothing of the longer rule is
    // left in it.
    ASSERT_EQ(tz_load_named(&rec, "EST5"), 1);
    EXPECT_EQ(rec.timecnt, 0);
    EXPECT_EQ(rec.typecnt, 1);
    EXPECT_EQ(rec.ttis[0].gmtoff, -18000);
}

TEST(ZoneNames, CutCheckedAndRefusedWhenFromOutside) {
    tzt::zone_root();
    std::string long_name(60, 'x');
    tz_set_zone_name(long_name.c_str());
    // Room for the 50 characters that are kept of a name and the closing zero.
    char buf[51];
    tz_get_zone_name(buf);
    EXPECT_EQ(std::string(buf), std::string(50, 'x'));

    EXPECT_EQ(tz_check_zone_name("Europe/Amsterdam"), 1);
    EXPECT_EQ(tz_check_zone_name(":Europe/Amsterdam"), 1);
    EXPECT_EQ(tz_check_zone_name("Europe/Nowhere"), 0);
    EXPECT_EQ(tz_check_zone_name(""), 0);
    // A rule whose names take more than 51 characters.
    EXPECT_EQ(tz_check_zone_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ5ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0);
    // Two names of 24 letters take 50 characters with their zeros and fit; the 26-letter pair
    // above needs 54.
    EXPECT_EQ(tz_check_zone_name("ABCDEFGHIJKLMNOPQRSTUVWX5ABCDEFGHIJKLMNOPQRSTUVWX"), 1);
    EXPECT_EQ(tz_check_zone_name(nullptr), 0);
    // Outside names stay inside the zone folder.
    std::string abs = tzt::zone_file("Europe/Amsterdam");
    // The file exists and holds a good zone, so the refusal is due to the absolute path. A colon
    // in front does not change that.
    EXPECT_EQ(tz_check_zone_name(abs.c_str()), 0);
    EXPECT_EQ(tz_check_zone_name((":" + abs).c_str()), 0);
    // Refused although the path leads back to an existing zone file: a step upwards is enough.
    EXPECT_EQ(tz_check_zone_name("Europe/../Europe/Amsterdam"), 0);
    EXPECT_EQ(tz_check_zone_name("../zoneinfo/GMT"), 0);
    // The check changes nothing.
    use_zone("Asia/Kolkata");
    EXPECT_EQ(tz_check_zone_name("America/New_York"), 1);
    // Still India's time, although New York has just been checked with success.
    EXPECT_EQ(local_text(0), "1970-01-01 05:30:00 0");
    // A configured absolute path is loaded.
    zt::TempDir other;
    other.write("z", tzt::system_zone("Europe/Amsterdam"));
    // use_zone takes the absolute path that tz_check_zone_name turns down. The path must fit in
    // the 50 characters kept of a zone name.
    use_zone(other.file("z").c_str());
    EXPECT_EQ(local_text(0), "1970-01-01 01:00:00 0");
}

TEST(ZoneFiles, DamagedFilesAreRefused) {
    tzt::zone_root();
    // Makes a sound zone with one type and timecnt rising transitions; the damaged variants below
    // are copies with one thing changed.
    auto one_type = [](int32_t timecnt) {
        tzt::TzifData d;
        d.ttis = {{3600, 0, 0, 0, 0}};
        d.chars = std::string("ONE\0", 4);
        for (int32_t i = 0; i < timecnt; ++i) {
            d.times.push_back(i * 1000);
            d.types.push_back(0);
        }
        return d;
    };
    tzt::TzifData ok = one_type(3);
    // 370 transitions are the most that load, and 371 is one too many.
    tzt::TzifData full = one_type(370), too_many = one_type(371);
    tzt::TzifData bad_type = ok, bad_dst = ok, bad_abbr = ok, bad_std = ok, no_ind = ok;
    // With a single type, 0 is the one valid index.
    bad_type.types[1] = 1;
    bad_dst.ttis[0].isdst = 2;
    // Points past the four characters of "ONE" and its zero.
    bad_abbr.ttis[0].abbrind = 5;
    bad_std.ttis[0].ttisstd = 2;
    tzt::TzifData bad_offset = ok;
    // tz_timezone holds the offset with its sign turned, and INT32_MIN has no positive counterpart
    // in 32 bits.
    bad_offset.ttis[0].gmtoff = INT32_MIN;
    no_ind.indicators = false;
    std::string good = tzt::tzif(ok);
    struct Case {
        const char* name;
        std::string bytes;
        int loadable;
    } cases[] = {
        {"ok", good, 1},
        {"full", tzt::tzif(full), 1},
        {"no_indicators", tzt::tzif(no_ind), 1},
        {"too_many", tzt::tzif(too_many), 0},
        {"bad_type", tzt::tzif(bad_type), 0},
        {"bad_dst", tzt::tzif(bad_dst), 0},
        {"bad_abbr", tzt::tzif(bad_abbr), 0},
        {"bad_std", tzt::tzif(bad_std), 0},
        {"bad_offset", tzt::tzif(bad_offset), 0},
        {"short", good.substr(0, good.size() - 1), 0},
        {"header_only", good.substr(0, 43), 0},
        {"empty", "", 0},
        {"no_types", tzt::tzif_header(0, 0, 0, 0, 0, 0), 0},
        {"chars_too_many", tzt::tzif_header(0, 0, 0, 0, 1, 51) + std::string(6 + 51, 'A'), 0},
        {"leaps_too_many", tzt::tzif_header(0, 0, 51, 0, 1, 0) + std::string(6 + 51 * 8, '\0'), 0},
        {"indicator_count", tzt::tzif_header(1, 0, 0, 0, 2, 0) + std::string(12 + 1, '\0'), 0},
    };
    // "short" lacks the last indicator byte, and "header_only" is one byte under the 44 of a
    // header. From "no_types" on, the data is as long as the counts ask for, for example 6 + 51
    // bytes for one type and 51 characters, so these files are not refused for being cut short.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rel = std::string("Damaged/") + c.name;
        tzt::put_zone(rel, c.bytes);
        EXPECT_EQ(tz_check_zone_name(rel.c_str()), c.loadable);
    }
    use_zone("Damaged/ok");
    EXPECT_EQ(local_text(0), "1970-01-01 01:00:00 0");
    EXPECT_STREQ(tz_tzname[0], "ONE");
    use_zone("Damaged/too_many");  // falls back to GMT
    EXPECT_EQ(local_text(0), "1970-01-01 00:00:00 0");
    EXPECT_STREQ(tz_tzname[0], "GMT");
}

TEST(ZoneFiles, TheDefaultZoneIsLocaltimeElseGmtWithOneWarning) {
    std::string localtime = tzt::zone_file("localtime");
    auto run = [] {
        // Which names have been reported is remembered per process, so both runs need a fresh
        // child to see the warnings from the start.
        return zt::run_in_child([] {
            zt::log_to_stderr();
            use_zone("GMT");
            // An empty name stands for the localtime file, which exists in the first run and is
            // gone in the second.
            use_zone("");
            printf("%s|%s|", local_text(0).c_str(), tz_tzname[0]);
            use_zone("Europe/Nowhere");
            use_zone("GMT");
            // The zone fails a second time after a switch to GMT, yet the expected log has a
            // single line for it.
            use_zone("Europe/Nowhere");
            printf("%s", local_text(0).c_str());
        });
    };
    tzt::put_zone("localtime", tzt::system_zone("Asia/Kolkata"));
    zt::ChildResult present = run();
    std::remove(localtime.c_str());
    zt::ChildResult missing = run();

    EXPECT_EQ(present.out, "1970-01-01 05:30:00 0|IST|1970-01-01 00:00:00 0");
    EXPECT_EQ(missing.out, "1970-01-01 00:00:00 0|GMT|1970-01-01 00:00:00 0");
    // Each fall-back to GMT is reported once for its name.
    const std::string nowhere = zt::logged("Time zone 'Europe/Nowhere' cannot be loaded; using GMT");
    EXPECT_EQ(present.err, nowhere);
    EXPECT_EQ(missing.err, zt::logged("Time zone 'localtime' cannot be loaded; using GMT") + nowhere);
}

TEST(StartupModeA, TheRunTimeLibraryTakesOver) {
    // Handed to the child as TZ, in the colon form that makes the C library read this file.
    std::string tz = ":" + tzt::zone_file("Europe/Amsterdam");
    zt::ChildResult r = zt::run_in_child(
        [] {
            use_zone("Asia/Kolkata");  // ignored: the run-time reads TZ
            al_set_startup_mode_a();
            int32_t t = 1719835200;    // 2024-07-01 12:00 UTC
            printf("%s|%s|", local_text(t).c_str(), tzt::fields_text(*tz_gmtime(&t)).c_str());
            // isdst is left at -1, so the library has to find out by itself that summer time
            // applies.
            tz_tm tm = tzt::make_tm(2024, 7, 1, 14, 0, 0);
            printf("%d|", tz_mktime(&tm));
            int32_t day = greg_date_to_day(2024, 7, 1), ld, ls;
            // Noon UTC is 14:00 in Amsterdam in July: 50400 seconds into the same day, hence a day
            // difference of 0.
            int rc = greg_utc_to_local(day, 12 * 3600, &ld, &ls);
            printf("%d %d %d", rc, ld - day, ls);
        },
        {"TZ=" + tz});
    EXPECT_EQ(r.out, "2024-07-01 14:00:00 1|2024-07-01 12:00:00 0|1719835200|0 0 50400");
}

TEST(AscTime, TextForm) {
    use_zone("GMT");
    int32_t t = 0;
    EXPECT_STREQ(tz_asctime(tz_gmtime(&t)), "Thu Jan  1 00:00:00 1970\n");
    EXPECT_STREQ(tz_ctime(&t), "Thu Jan  1 00:00:00 1970\n");
    // 3723 seconds are 1:02:03, added to noon.
    t = 1719835200 + 3723;
    EXPECT_STREQ(tz_asctime(tz_gmtime(&t)), "Mon Jul  1 13:02:03 2024\n");
    // Month 13 is stored as tm_mon 12, one past December, and weekday 7 is one past Saturday; both
    // print as question marks. Below, -1 tests the other end.
    tz_tm odd = tzt::make_tm(12345, 13, 31, 1, 2, 3);
    odd.tm_wday = 7;
    EXPECT_STREQ(tz_asctime(&odd), "??? ??? 31 01:02:03 12345\n");
    odd.tm_wday = -1;
    odd.tm_mon = -1;
    // The day is padded to a width of three, so 100 uses up the space that usually parts it from
    // the month.
    odd.tm_mday = 100;
    EXPECT_STREQ(tz_asctime(&odd), "??? ???100 01:02:03 12345\n");
}

}  // namespace
