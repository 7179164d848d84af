// host_lock_range over F_OFD_SETLK / F_OFD_SETLKW, and its bounded wait.
#include "platform/host/lockfile_ofd.h"

#include <fcntl.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/host/last_error.h"

// Sets or clears byte-range locks through fcntl on the open file description. host_lock_range
// makes one request, and host_lock_range_timed repeats it without blocking until it succeeds,
// fails for another reason or runs out of time. The two are tied by the error code: a conflict is
// reported as EACCES, and the timed form retries on that code only.
int host_lock_range(int fd, int kind, uint64_t start, uint64_t length, bool wait) {
    assert(kind >= HOST_LOCK_NONE && kind <= HOST_LOCK_WRITE);
    static const short types[] = {F_UNLCK, F_RDLCK, F_WRLCK};
    // start is tested first, so INT64_MAX - start cannot wrap; a start of INT64_MAX with length 1
    // is refused with EINVAL.
    if (start > INT64_MAX || length > INT64_MAX - start) {
        al_set_error(EINVAL);
        return -1;
    }
    struct flock fl = {};
    fl.l_type = types[kind];
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required for OFD locks
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    al_set_error(errno == EAGAIN ? EACCES : errno);
    return -1;
}

int host_lock_range_timed(int fd, int kind, uint64_t start, uint64_t length, int timeout_ms) {
    if (host_lock_range(fd, kind, start, length, false) == 0) return 0;
    if (al_last_error != EACCES || timeout_ms < 0) return -1;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t deadline = now.tv_sec * 1000000000LL + now.tv_nsec + timeout_ms * 1000000LL;
    long pause_ns = 50000;  // 50 us, doubled up to 5 ms
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t left = deadline - (now.tv_sec * 1000000000LL + now.tv_nsec);
        if (left <= 0) {
            al_set_error(ETIMEDOUT);
            return -1;
        }
        // The last sleep is cut to the time left, so it does not aim past the deadline.
        struct timespec pause = {0, left < pause_ns ? static_cast<long>(left) : pause_ns};
        nanosleep(&pause, nullptr);
        if (pause_ns < 5000000) pause_ns *= 2;
        if (host_lock_range(fd, kind, start, length, false) == 0) return 0;
        if (al_last_error != EACCES) return -1;
    }
}
