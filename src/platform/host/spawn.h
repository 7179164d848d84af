// Starting programs: the stand-in for CreateProcess. A started program
// inherits only the descriptors that are named; every other descriptor of
// this process is close-on-exec. Started programs are reaped by the
// starter once they end.
#pragma once

#include <sys/types.h>

// The descriptor number that keep[i] of host_spawn has in the program.
enum { HOST_SPAWN_FIRST_FD = 3 };

// Starts path with argv (NULL-ended) and the current environment. The
// program gets the standard descriptors and the keep_count descriptors of
// keep, keep[i] as descriptor HOST_SPAWN_FIRST_FD + i; every other
// descriptor is closed in it. 0 with *pid, or -1 with errno.
int host_spawn(const char* path, char* const argv[], const int* keep, int keep_count, pid_t* pid);
// A descriptor that becomes readable when the child pid ends (close-on-exec),
// or -1 with errno.
int host_child_fd(pid_t pid);
// Collects the child when it has ended: 1 when it had, 0 while it runs, -1
// when it is no child of this process.
int host_reap(pid_t pid);
