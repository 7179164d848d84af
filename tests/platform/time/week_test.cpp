// Week numbers and six-character date texts.
#include <cstdio>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/time/greg.h"
#include "support/child.h"
#include "zone_root.h"

namespace {

int32_t day_of(int y, int m, int d) { return greg_date_to_day(y, m, d); }

TEST(Weeks, WeekOneAndWeeksOfAYear) {
    struct Case {
        int32_t year, week1_end, weeks;
    } cases[] = {{2004, 4, 53}, {2010, 10, 52}, {2007, 7, 52}, {2009, 4, 53}, {2020, 5, 53}, {2006, 8, 52}, {1, 7, 52}};
    // Week 1 is the first with at least four days in the year, so its Sunday falls on 4 to 10
    // January. 2004 began on a Thursday, which gives the 4th; 2010 began on a Friday, so its first
    // three days belong to the old year and week 1 ends on the 10th.
    for (const Case& c : cases) {
        EXPECT_EQ(greg_week1_end(c.year), c.week1_end) << c.year;
        EXPECT_EQ(greg_weeks_in_year(c.year), c.weeks) << c.year;
    }
    EXPECT_EQ(greg_week1_end(0), -1);
}

// ISO week-year, week and weekday by the run-time's strftime.
void iso_week(int32_t day, int* year, int* week, int* wday) {
    // The product needs 64 bits: 1 January 1900 is 25567 days before 1970, or -2208988800 seconds,
    // which is below INT32_MIN.
    time_t t = (int64_t{day} - 719163) * 86400;
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%G %V %u", &tm);
    sscanf(buf, "%d %d %d", year, week, wday);
}

TEST(Weeks, IsoWeeksWithTheDefaultSettings) {
    // The range holds both kinds of century year: 1900 and 2100 have no leap day, 2000 has one.
    for (int32_t day = day_of(1900, 1, 1); day <= day_of(2100, 12, 31); ++day) {
        char text[GREG_TEXT_SIZE];
        int32_t wd, yd, wk, wy;
        ASSERT_EQ(greg_week_of_day(day, text, &wd, &yd, &wk, &wy), 0);
        int y, w, iso_wd;
        iso_week(day, &y, &w, &iso_wd);
        ASSERT_EQ(wy * 100 + wk, y * 100 + w) << day;
        // strftime counts Monday as 1 and Sunday as 7: the remainder turns 7 into 0, so Sunday
        // becomes 1 and Monday 2.
        ASSERT_EQ(wd, iso_wd % 7 + 1) << day;  // Sunday 1 ... Saturday 7
        // The weekday and week lead back to the day.
        ASSERT_EQ(greg_week_to_day(wd, wk, wy), day);
    }
    // 1 January 2010, a Friday: week 53 of 2009, or week 0 without the week-year.
    char text[GREG_TEXT_SIZE];
    int32_t wd, yd, wk, wy;
    ASSERT_EQ(greg_week_of_day(day_of(2010, 1, 1), text, &wd, &yd, &wk, &wy), 0);
    EXPECT_EQ(std::string(text), "100110");
    EXPECT_EQ(wd, 6);
    EXPECT_EQ(yd, 1);
    EXPECT_EQ(wk, 53);
    EXPECT_EQ(wy, 2009);
    // Without a place for the week-year the caller couldn't tell that week 53 belongs to 2009, so
    // days before week 1 answer 0.
    ASSERT_EQ(greg_week_of_day(day_of(2010, 1, 1), nullptr, &wd, &yd, &wk, nullptr), 0);
    EXPECT_EQ(wk, 0);
    ASSERT_EQ(greg_week_of_day(day_of(2008, 12, 31), nullptr, &wd, &yd, &wk, &wy), 0);
    // Week 1 of 2009, packed as 1 * 10000 + 2009. The same day without the week-year stays in its
    // own year, as week 53.
    EXPECT_EQ(wk * 10000 + wy, 12009);
    ASSERT_EQ(greg_week_of_day(day_of(2008, 12, 31), nullptr, &wd, &yd, &wk, nullptr), 0);
    EXPECT_EQ(wk, 53);
    EXPECT_EQ(greg_week_of_day(0, nullptr, &wd, &yd, &wk, &wy), -1);

    // Weekday 2 is Monday; week 1 of 2004 ends on 4 January, so it starts six days earlier, in the
    // old year.
    EXPECT_EQ(greg_week_to_day(2, 1, 2004), day_of(2003, 12, 29));
    // 9999 ends on a Friday in week 52, so the Sunday of week 53 would be 9 January 10000, beyond
    // the last day number.
    EXPECT_EQ(greg_week_to_day(1, 53, 9999), GREG_DAY_MAX);  // capped
    EXPECT_EQ(greg_week_to_day(0, 1, 2004), -1);
    EXPECT_EQ(greg_week_to_day(8, 1, 2004), -1);
    EXPECT_EQ(greg_week_to_day(2, 0, 2004), -1);
    EXPECT_EQ(greg_week_to_day(2, 1, 0), -1);
    char buf[GREG_TEXT_SIZE];
    EXPECT_EQ(greg_week_day_text(buf, 2, 1, 2004), 6);
    EXPECT_EQ(std::string(buf), "291203");
    // A refused week still answers 6 and fills the text with blanks, so the return value doesn't
    // reveal the failure.
    EXPECT_EQ(greg_week_day_text(buf, 2, 0, 2004), 6);
    EXPECT_EQ(std::string(buf), "      ");
}

TEST(Weeks, WeeksFromSunday) {
    // Process-wide settings: changed in a child only.
    zt::ChildResult r = zt::run_in_child([] {
        printf("%d ", greg_set_week_start(6));  // weeks from Sunday; weekdays stay Sunday 1
        int32_t wd, yd, wk, wy;
        // Sunday 3 January 2010 opens the week of ISO week 1.
        for (int d : {2, 3, 9, 10}) {
            // Saturday 2 January still belongs to week 53 of 2009, the 3rd to the 9th form week 1,
            // and Sunday the 10th opens week 2.
            greg_week_of_day(day_of(2010, 1, d), nullptr, &wd, &yd, &wk, &wy);
            printf("%d/%d/%d ", wd, wk, wy);
        }
        greg_week_of_day(day_of(2010, 1, 3), nullptr, &wd, &yd, &wk, nullptr);
        printf("%d ", wk);
        // Printed as distances from the expected days, so 0 means a match: weekday 1 is the Sunday
        // that opens the week and 7 the Saturday that closes it.
        printf("%d %d ", greg_week_to_day(1, 1, 2010) - day_of(2010, 1, 3), greg_week_to_day(7, 1, 2010) - day_of(2010, 1, 9));
        printf("%d", greg_set_week_start(0));  // ISO weekdays, weeks from Monday
        greg_week_of_day(day_of(2010, 1, 4), nullptr, &wd, &yd, &wk, &wy);
        printf(" %d/%d/%d", wd, wk, wy);
    });
    // In order: the answer of the first setting call, four days as weekday/week/week-year, the
    // week without a week-year, two distances, the answer of the second setting call, and Monday 4
    // January under the new setting.
    EXPECT_EQ(r.out, "7 7/53/2009 1/1/2010 7/1/2010 1/2/2010 1 0 0 1 1/1/2010");
}

TEST(Weeks, WeekOfADateText) {
    struct Case {
        const char* date;
        const char* text;
        int32_t weekday, week, yday;
    } cases[] = {
        {"010179", "080179", 1, 0, 1},     // 1 January 2079, a Sunday
        {"010180", "060180", 3, 1, 1},     // 1 January 1980, a Tuesday
        {"311208", "060108", 4, 53, 366},  // no year correction
        {"290200", "090100", 3, 9, 60},
        {"290201", "", 0, 0, 0},
        {"320180", "", 0, 0, 0},
        {"011380", "", 0, 0, 0},
        {"01", "", 0, 0, 0},
        {"", "", 0, 0, 0},
        {"0a0180", "", 0, 0, 0},
    };
    // The text returned is the Sunday that ends week 1 of the date's year, not a day near the
    // date: 31 December 2008 gives 6 January 2008. Years 80 and up are taken as 19xx, 79 as 2079.
    // 1 January 2079 lies before that year's week 1, hence week 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        char text[GREG_TEXT_SIZE] = "";
        // Starting at -1 shows that a refused date sets all three numbers to 0 and doesn't just
        // leave them alone.
        int32_t wd = -1, wk = -1, yd = -1;
        greg_week_of_text(c.date, text, &wd, &wk, &yd);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(wd, c.weekday);
        EXPECT_EQ(wk, c.week);
        EXPECT_EQ(yd, c.yday);
    }
}

TEST(DateTexts, DayNumbersToTextsAndBack) {
    // The current year used for the expected values below comes from gmtime_r, so the local date
    // has to agree with UTC.
    tzt::use_zone("GMT");
    char buf[GREG_TEXT_SIZE];
    EXPECT_EQ(greg_day_to_text(day_of(1999, 12, 31), buf), 6);
    EXPECT_EQ(std::string(buf), "311299");
    EXPECT_EQ(greg_day_to_text(day_of(2005, 3, 7), buf), 6);
    EXPECT_EQ(std::string(buf), "070305");
    // Day numbers outside the range give six blanks, with the same return value as a real date.
    EXPECT_EQ(greg_day_to_text(0, buf), 6);
    EXPECT_EQ(std::string(buf), "      ");
    EXPECT_EQ(greg_day_to_text(GREG_DAY_MAX + 1, buf), 6);
    EXPECT_EQ(std::string(buf), "      ");

    time_t now = time(nullptr);
    struct tm today;
    gmtime_r(&now, &today);
    int this_year = today.tm_year + 1900;
    struct Case {
        const char* pattern;
        const char* text;
        int32_t day;
    } cases[] = {
        {"DDMMYY", "311299", day_of(1999, 12, 31)},
        {"DDMMYY", "3112", day_of(this_year, 12, 31)},
        {"DDMMYY", "0", 0},
        {"DDMMYY", "", 0},
        {"DDMMYY", "310299", -1},
        {"DD.MM.YYYY", "31122024", day_of(2024, 12, 31)},
        {"YYYY-MM-DD", "20240229", day_of(2024, 2, 29)},
        {"YYYY-MM-DD", "230229", -1},  // six characters: 1923, not a leap year
        {"YYMMDD", "240301", day_of(1924, 3, 1)},
        {"MMDDYY", "0101", day_of(this_year, 1, 1)},
        {"DDMMYYYY", "3112202", -1},  // the four-digit year is cut
        {"DDMMYYYY", "3112!!!!", -1},  // a year outside 1 to 9999
        {"", "311299", day_of(1900, 1, 1)},
    };
    // A text that ends before the year takes the current one, and a two-digit year counts from
    // 1900, so 24 is 1924. Punctuation in the pattern uses up no characters of the text. An empty
    // text or a lone 0 answers 0, meaning no date, while an impossible date answers -1.
    for (const Case& c : cases) EXPECT_EQ(greg_text_to_day(c.pattern, c.text), c.day) << c.pattern << " " << c.text;
}

}  // namespace
