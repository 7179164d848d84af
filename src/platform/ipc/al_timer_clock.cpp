// The timer clock: seconds and milliseconds since a start second, kept in
// unsigned 32-bit milliseconds by rebasing every 4,000,000 seconds.
#include "platform/host/poll_wait.h"
#include "platform/ipc/al_timer.h"
#include "platform/ipc/al_timer_internal.h"

TimerClock al_timer_clock;

namespace {

enum : long long { REBASE_SECONDS = 4000000 };

}  // namespace

void al_timer_clock_start(void) {
    const long long now = host_clock_us() / 1000000;
    al_timer_clock.start = al_timer_clock.last = now;
}

uint32_t al_clock_ms(void) {
    const long long us = host_clock_us();
    const long long sec = us / 1000000;
    const long long ms = us / 1000 % 1000;
    if (al_timer_clock.last - al_timer_clock.start > REBASE_SECONDS) al_timer_reset();
    al_timer_clock.last = sec;
    return static_cast<uint32_t>((sec - al_timer_clock.start) * 1000 + ms);
}
