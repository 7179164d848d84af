// Process clocks: the elapsed-time clock, the coarse and high-resolution
// clocks (CLOCK_REALTIME in milliseconds, CLOCK_MONOTONIC as the counter in
// nanoseconds) and seconds/microseconds conversions.
#include "platform/time/clock.h"

#include <climits>
#include <cmath>
#include <ctime>

#include "platform/os/hal_clock.h"

namespace {

al_time_pair elapsed_start = {0, 0};  // zero until the first al_elapsed_ms
// The counter is probed on the first al_hires_time call only; later calls reuse the answer.
bool frequency_asked = false;
bool have_counter = false;
uint64_t counter_frequency = 0;  // counts per second

enum : uint64_t { NS_PER_SEC = 1000000000 };

}  // namespace

int al_coarse_time(al_time_pair* out) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    out->sec = static_cast<int32_t>(ts.tv_sec);
    // Divides and multiplies back to drop the part below a millisecond: 123456789 becomes
    // 123000000.
    out->nsec = static_cast<int32_t>(ts.tv_nsec / 1000000 * 1000000);
    return 0;
}

int al_coarse_time2(al_time_pair* out) { return al_coarse_time(out); }

int al_hires_time(al_time_pair* out) {
    struct timespec ts;
    if (!frequency_asked) {
        frequency_asked = true;
        have_counter = clock_getres(CLOCK_MONOTONIC, &ts) == 0;
        counter_frequency = NS_PER_SEC;
    }
    // The two clocks count from different origins, so a counter value and a fallback value cannot
    // be subtracted from each other.
    if (!have_counter || clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return al_coarse_time(out);
    uint64_t counter = static_cast<uint64_t>(ts.tv_sec) * NS_PER_SEC + static_cast<uint64_t>(ts.tv_nsec);
    out->sec = static_cast<int32_t>(counter / counter_frequency);
    // The remainder is below 10^9, so its product with NS_PER_SEC stays below 10^18 and fits in 64
    // bits.
    out->nsec = static_cast<int32_t>(counter % counter_frequency * NS_PER_SEC / counter_frequency);
    return 0;
}

int32_t al_elapsed_ms(void) {
    al_time_pair now;
    if (elapsed_start.sec == 0 && elapsed_start.nsec == 0) {
        al_coarse_time(&elapsed_start);
        return 0;
    }
    al_coarse_time(&now);
    // The nanosecond difference may be negative and then borrows from the seconds: from 1.9 s to
    // 3.1 s gives 2000 - 800 = 1200.
    return static_cast<int32_t>((int64_t{now.sec} - elapsed_start.sec) * 1000 +
                                (int64_t{now.nsec} - elapsed_start.nsec) / 1000000);
}

int32_t al_time_now(void) { return al_time(); }

int32_t al_elapsed_us(const al_time_pair* earlier, const al_time_pair* later) {
    // The division truncates toward zero: from 1 s 999999500 ns to 2 s 400 ns gives 1000000 -
    // 999999 = 1.
    return static_cast<int32_t>((int64_t{later->sec} - earlier->sec) * 1000000 +
                                (int64_t{later->nsec} - earlier->nsec) / 1000);
}

double us_to_seconds(int32_t us) { return us / 1000000.0; }

int32_t seconds_to_us(double seconds) {
    // NaN needs its own test, as it compares false with everything and would reach the cast.
    if (std::isnan(seconds) || seconds < 0) return -1;
    double us = seconds * 1000000.0;
    // Limited before the cast, because converting a double outside the integer's range is
    // undefined: 3000 seconds give 2147483647.
    return us >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(us);
}
