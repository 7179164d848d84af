// al_time, the 32-bit run-time time functions, hal_sleep_ms and hal_sleep_us.
#include "platform/os/hal_clock.h"

#include <sys/select.h>

#include <cerrno>
#include <climits>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"

// Reads the clock as 32-bit seconds, converts such times, and sleeps. al_time looks at the hook's
// timer block on each call and falls back to the system clock, which hal_time reads directly.
int32_t al_time(void) {
    // The shared memory's "Shm Timer" block (directory slot 15) while this
    // process is attached: word 0 seconds since 1970, word 1 the active flag.
    const volatile uint32_t* timer_block = al_hook.timer_block ? al_hook.timer_block() : nullptr;
    if (timer_block && timer_block[1] != 0) return static_cast<int32_t>(timer_block[0]);
    return static_cast<int32_t>(time(nullptr));
}

int32_t hal_time(int32_t* out) {
    int32_t now = static_cast<int32_t>(time(nullptr));
    if (out) *out = now;
    return now;
}

struct tm* hal_gmtime(const int32_t* t) {
    // Widened into a local because gmtime takes a time_t pointer; the result is the library's
    // static buffer, which a later call may overwrite.
    time_t v = *t;
    return gmtime(&v);
}

struct tm* hal_localtime(const int32_t* t) {
    time_t v = *t;
    return localtime(&v);
}

int32_t hal_mktime(struct tm* tm) {
    time_t v = mktime(tm);
    if (v == static_cast<time_t>(-1)) return -1;
    if (v < INT32_MIN || v > INT32_MAX) {
        al_set_error(EOVERFLOW);
        return -1;
    }
    return static_cast<int32_t>(v);
}

void hal_sleep_ms(int32_t milliseconds) {
    if (milliseconds <= 0) return;
    struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // nanosleep stores the unslept time back in left, so a signal resumes the wait instead of
    // restarting it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void hal_sleep_us(int32_t microseconds) {
    if (microseconds < 0) microseconds = 0;
    struct timeval tv = {microseconds / 1000000, microseconds % 1000000};
    select(0, nullptr, nullptr, nullptr, &tv);
}
