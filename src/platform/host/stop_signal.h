// Signals that stop the wait loop. The handler only marks the stop (a flag
// and a byte in a self-pipe that every loop wait watches); the loop's
// caller does the work of stopping, outside the handler.
#pragma once

// Makes sig a stop signal: 0, or -1 with errno. The self-pipe is made on
// the first call and kept for the life of the process.
int host_stop_on_signal(int sig);
// The signal that marked the stop, or 0. A stop stays marked.
int host_stop_signal(void);
// The self-pipe's read end (readable once a stop is marked), or -1 before
// any stop signal was set.
int host_stop_fd(void);
