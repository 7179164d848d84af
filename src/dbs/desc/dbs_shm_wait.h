// Waiting on another process of the installation in the shared segment:
// whether a recorded owner still lives, and the short sleep between polls.
#pragma once

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

// True while pid names a process (one of another user counts too).
inline bool dbs_pid_alive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

inline void dbs_sleep_ms(int ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
