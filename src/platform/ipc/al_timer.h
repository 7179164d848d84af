// Interval timers: a sorted list of timers with millisecond expiry times on
// a clock of the process's own (monotonic, so a system clock set back or
// forward moves no timer). Timers run only from the wait loop (ipc_wait,
// through al_timer_expire); there are no threads and no signals.
#pragma once

#include <cstdint>

struct al_timer;
typedef void (*al_timer_fn)(al_timer* timer);

// Timer types.
enum {
    AL_TIMER_REPEATING = 1,         // "Repeating Timer"
    AL_TIMER_ALARM = 2,             // "Alarm Timer": runs once
    AL_TIMER_REPEATING_SIGNAL = 3,  // "Repeating Signal"
    AL_TIMER_ALARM_SIGNAL = 4,      // "Alarm Signal": runs once
};

struct al_timer {
    int32_t process;       // owner process, for the kill-by-process operations
    int32_t id;            // from a process-wide counter; the first is 11
    int32_t interval;      // milliseconds
    uint32_t expiry;       // milliseconds on the timer clock
    void* argument;
    int32_t type;          // AL_TIMER_*
    al_timer_fn callback;  // called with the record; may be null
};

// Once, before any other timer operation: starts the clock and makes the
// empty list. Again while the list exists: nothing.
void al_timer_init(void);
// Destroys the list and every timer.
void al_timer_end(void);

// A new timer due interval_ms from now: its id, or -1 (EINVAL) without a
// list, for a type outside 1 to 4, a repeating timer with an interval below
// 1 or an alarm with a negative one (ENOMEM when it cannot be allocated).
int al_timer_create(int32_t process, int32_t interval_ms, int32_t type, al_timer_fn callback, void* argument);
// Removes and releases the timer with that id (nothing when there is none).
void al_timer_kill(int32_t id);
// Every timer of that process; of types 3 and 4 only.
void al_timer_kill_process(int32_t process);
void al_timer_kill_signals(int32_t process);

// Runs the due timers, in expiry order (equal expiries in creation order). A
// repeating timer that is still due after one interval runs again in the
// same pass, once for every interval it missed; an alarm is gone after it
// ran. Does nothing while a timer callback runs.
void al_timer_expire(void);
// 1 when the list exists, no timer callback is running and a timer exists.
int al_timer_active(void);
// The first timer's expiry, 0 when there is none.
uint32_t al_timer_first_expiry(void);
// Milliseconds until the first timer is due; 0 when it is due or there is
// none.
uint32_t al_timer_next_alarm(void);

// The timer clock in milliseconds since al_timer_init.
uint32_t al_clock_ms(void);
// Rebases the clock: every expiry moves back by the time elapsed (to 0 at
// the least) and the clock starts again from the last second seen. The
// clock does this by itself after 4,000,000 seconds.
void al_timer_reset(void);
