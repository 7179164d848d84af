// What the timers share with their clock.
#pragma once

// The timer clock: the start second and the last second seen, both on the
// host's monotonic clock.
struct TimerClock {
    long long start;
    long long last;
};
extern TimerClock al_timer_clock;

// Starts the clock at now.
void al_timer_clock_start(void);
