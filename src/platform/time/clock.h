// Process clocks: elapsed milliseconds, the coarse (millisecond) and
// high-resolution clocks as seconds and nanoseconds, and conversions between
// seconds and microseconds.
#pragma once

#include <cstdint>

// A time pair: seconds and nanoseconds.
struct al_time_pair {
    int32_t sec;   // seconds (since 1970 for the coarse clock)
    int32_t nsec;  // nanoseconds 0-999999999
};

// Milliseconds since the first call (0 on the first call).
int32_t al_elapsed_ms(void);
// The wall clock in whole milliseconds; 0.
int al_coarse_time(al_time_pair* out);
int al_coarse_time2(al_time_pair* out);
// The high-resolution counter (the coarse clock when there is none); 0.
int al_hires_time(al_time_pair* out);
// The platform clock in seconds since 1970.
int32_t al_time_now(void);
// Microseconds from earlier to later (32-bit, the division truncating).
int32_t al_elapsed_us(const al_time_pair* earlier, const al_time_pair* later);
double us_to_seconds(int32_t us);
// Whole microseconds of seconds (truncated), -1 for a negative value or NaN;
// values past the 32-bit range give its largest value.
int32_t seconds_to_us(double seconds);
