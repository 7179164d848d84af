// Waiting on descriptors with poll and ppoll, retried after signals with
// the time that is left.
#include "platform/host/poll_wait.h"

#include <time.h>

#include <cassert>
#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/host/stop_signal.h"

namespace {

// Waits for descriptors to become ready, either a single one or a set. Both waits fix a deadline
// on the monotonic clock and work out the time left on each pass, so signals do not restart the
// full time. host_poll also ends when a stop is marked.
int fail(int err) {
    al_set_error(err);
    return -1;
}

}  // namespace

long long host_clock_us(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

int host_fd_wait(int fd, short events, int timeout_ms) {
    const long long deadline = host_clock_us() + timeout_ms * 1000LL;
    for (;;) {
        // Rounded up to whole milliseconds: 1500 us left gives 2 ms, where rounding down could
        // time out early.
        long long left = timeout_ms < 0 ? -1 : (deadline - host_clock_us() + 999) / 1000;
        pollfd p = {fd, events, 0};
        int r = poll(&p, 1, left < 0 ? -1 : static_cast<int>(left));
        if (r > 0) return (p.revents & POLLNVAL) ? fail(EBADF) : 0;
        if (r == 0) return fail(ETIMEDOUT);
        if (errno != EINTR) return fail(errno);
    }
}

int host_poll(struct pollfd* fds, int n, long long timeout_us) {
    assert(n >= 0);
    const int stop = host_stop_fd();
    int total = n;
    if (stop >= 0) fds[total++] = {stop, POLLIN, 0};
    const long long deadline = timeout_us > 0 ? host_clock_us() + timeout_us : 0;
    for (;;) {
        // Tested on each pass, so the retry after EINTR sees a stop marked by that signal.
        if (host_stop_signal()) return fail(EINTR);
        timespec ts = {0, 0};
        if (timeout_us > 0) {
            long long left = deadline - host_clock_us();
            if (left < 0) left = 0;
            ts = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        }
        int r = ppoll(fds, static_cast<nfds_t>(total), timeout_us < 0 ? nullptr : &ts, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (r == 0) return 0;
        // The stop entry sits at index n and wins over ready caller entries.
        if (stop >= 0 && fds[n].revents) return fail(EINTR);
        for (int i = 0; i < n; ++i)
            if (fds[i].revents & POLLNVAL) return fail(EBADF);
        return r;
    }
}
