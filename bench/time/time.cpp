// Calendar and zone conversions against the C library: day numbers against
// gmtime_r/timegm, tz_gmtime and tz_localtime against gmtime_r and
// localtime_r over a year of seconds, both reading the same zone file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/time/greg.h"
#include "platform/time/tz.h"

namespace {

// The year ends at 1767225600, which leaves room in an int32_t for one STRIDE beyond it.
const int32_t YEAR_START = 1735689600;  // 2025-01-01 00:00 UTC
const int32_t YEAR_SECONDS = 365 * 86400;
const int32_t STRIDE = 7919;             // seconds between calls: both seasons, all hours
// DAY_2038 is an exclusive bound. 24855 days are 2147472000 seconds, the last midnight that a
// signed 32-bit time can hold.
const int32_t DAY_1970 = 719163, DAY_2038 = DAY_1970 + 24855;

void ours_day_to_date(benchmark::State& state) {
    int32_t n = DAY_1970, y, m, d;
    for (auto _ : state) {
        greg_day_to_date(n, &y, &m, &d);
        // The sum makes all three outputs count as used.
        benchmark::DoNotOptimize(y + m + d);
        if (++n == DAY_2038) n = DAY_1970;
    }
}

void base_day_to_date(benchmark::State& state) {
    int32_t n = DAY_1970;
    struct tm tm;
    for (auto _ : state) {
        // Widened before the multiplication, so the product is formed in time_t.
        time_t t = static_cast<time_t>(n - DAY_1970) * 86400;
        gmtime_r(&t, &tm);
        benchmark::DoNotOptimize(tm.tm_year + tm.tm_mon + tm.tm_mday);
        if (++n == DAY_2038) n = DAY_1970;
    }
}

// Days stop at 28, so every month is valid without a table of month lengths. The walk covers 1970
// to 2037, which is 22848 dates, and then starts again.
void ours_date_to_day(benchmark::State& state) {
    int32_t y = 1970, m = 1, d = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(greg_date_to_day(y, m, d));
        if (++d > 28) {
            d = 1;
            if (++m > 12) m = 1, y = y == 2037 ? 1970 : y + 1;
        }
    }
}

void base_date_to_day(benchmark::State& state) {
    int32_t y = 1970, m = 1, d = 1;
    for (auto _ : state) {
        // Cleared each time, because timegm reads the time fields too and writes back normalised
        // values. With them zero the result is a whole number of days, and 1970-01-01 gives 0 +
        // DAY_1970.
        struct tm tm = {};
        tm.tm_year = y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
        benchmark::DoNotOptimize(timegm(&tm) / 86400 + DAY_1970);
        if (++d > 28) {
            d = 1;
            if (++m > 12) m = 1, y = y == 2037 ? 1970 : y + 1;
        }
    }
}

// Runs convert over the seconds of the year, STRIDE apart.
template <typename F>
void over_year(benchmark::State& state, F convert) {
    int32_t t = YEAR_START;
    for (auto _ : state) {
        t += STRIDE;
        // One subtraction is enough because STRIDE is less than a year. STRIDE shares no factor
        // with YEAR_SECONDS, so later passes land on other seconds, and all of them are visited
        // before any repeats.
        if (t >= YEAR_START + YEAR_SECONDS) t -= YEAR_SECONDS;
        benchmark::DoNotOptimize(convert(t));
    }
}

void ours_gmtime(benchmark::State& state) {
    over_year(state, [](int32_t t) { return tz_gmtime(&t)->tm_hour; });
}

void base_gmtime(benchmark::State& state) {
    struct tm tm;
    // The time_t parameter widens the int32_t that over_year passes, since gmtime_r needs the
    // address of a time_t.
    over_year(state, [&tm](time_t t) { return gmtime_r(&t, &tm)->tm_hour; });
}

void ours_localtime(benchmark::State& state) {
    over_year(state, [](int32_t t) { return tz_localtime(&t)->tm_hour; });
}

// localtime_r need not look at TZ itself, so this depends on the tzset call in make_root.
void base_localtime(benchmark::State& state) {
    struct tm tm;
    over_year(state, [&tm](time_t t) { return localtime_r(&t, &tm)->tm_hour; });
}

BENCHMARK(ours_day_to_date);
BENCHMARK(base_day_to_date);
BENCHMARK(ours_date_to_day);
BENCHMARK(base_date_to_day);
BENCHMARK(ours_gmtime);
BENCHMARK(base_gmtime);
BENCHMARK(ours_localtime);
BENCHMARK(base_localtime);

// A temporary installation root holding the zone and GMT; both sides read
// the same Europe/Amsterdam file.
std::string make_root() {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char tmpl[] = "/tmp/zelk-bench-time-XXXXXX";
    std::string root = mkdtemp(tmpl);
    for (const char* z : {"Europe/Amsterdam", "GMT"}) {
        std::filesystem::path to = root + "/lib/zoneinfo/" + z;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(std::filesystem::canonical(std::string("/usr/share/zoneinfo/") + z), to);
    }
    // Both variables are in place before tzset and tz_set_zone_name run. The leading colon in TZ
    // makes the C library take the rest as a file to read, here the copy below the root.
    setenv("QHV", root.c_str(), 1);
    setenv("TZ", (":" + root + "/lib/zoneinfo/Europe/Amsterdam").c_str(), 1);
    tzset();
    tz_set_zone_name("Europe/Amsterdam");
    return root;
}

}  // namespace

// Written out instead of BENCHMARK_MAIN, because the root has to exist before the first case runs
// and is removed only after the last.
int main(int argc, char** argv) {
    std::string root = make_root();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(root);
    return 0;
}
