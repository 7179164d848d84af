// al_times: the process's user and kernel time and the system tick count.
#include <sys/resource.h>

#include <cassert>
#include <ctime>

#include "platform/shm/shm.h"

// Takes the CPU times from getrusage and returns the monotonic clock in milliseconds, cut to 32
// bits so that it wraps; out needs room for four values, and a failing getrusage gives -1.
int32_t al_times(int32_t* out) {
    assert(out);
    struct rusage ru {};
    if (getrusage(RUSAGE_SELF, &ru) != 0) return -1;
    auto ms = [](const struct timeval& t) {
        return static_cast<int32_t>(static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_usec / 1000);
    };
    out[0] = ms(ru.ru_utime);
    out[1] = ms(ru.ru_stime);
    out[2] = out[3] = 0;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int32_t>(static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000));
}
