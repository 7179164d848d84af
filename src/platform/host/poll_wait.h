// Waiting on descriptors: the stand-in for waits on Windows objects. One
// descriptor for a bounded time, or a set of them through one poll that
// also watches the stop signals (stop_signal.h).
#pragma once

#include <poll.h>

// The monotonic clock that waits are measured on, in microseconds.
long long host_clock_us(void);

// Waits until fd has one of events or timeout_ms passed (-1: no limit). A
// signal does not cut the wait short. 0, or -1 with errno (ETIMEDOUT).
int host_fd_wait(int fd, short events, int timeout_ms);

// One poll over fds[0..n) for timeout_us microseconds (-1: no limit, 0: a
// look only). fds must have room for n + 1 entries: the stop descriptor
// goes after the caller's. Other signals do not cut the wait short. The
// count of ready entries (the stop descriptor not among them), 0 when the
// time passed, or -1 with errno: EINTR when a stop was marked (before or
// during the wait), EBADF when an entry is not an open descriptor.
int host_poll(struct pollfd* fds, int n, long long timeout_us);
