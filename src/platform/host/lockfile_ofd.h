// Byte-range locks of an open file description (Linux OFD record locks):
// the stand-in for LockFileEx / UnlockFile. Locks belong to the open file
// description, so two opens of one file conflict even inside one process,
// and the kernel drops them when the last descriptor of it is closed or its
// holder dies.
#pragma once

#include <cstdint>

// Lock kinds, as the record-lock layer numbers them.
enum {
    HOST_LOCK_NONE = 0,   // unlock
    HOST_LOCK_READ = 1,   // shared
    HOST_LOCK_WRITE = 2,  // exclusive
};

// Sets kind over [start, start + length) of fd's file (length 0: from start
// to the end of the file and beyond), replacing and splitting what the
// description already holds there, in one step. wait: block until no other
// description holds a conflicting lock. 0, or -1 with errno and the last
// error set: EACCES when another description holds a conflicting lock.
int host_lock_range(int fd, int kind, uint64_t start, uint64_t length, bool wait);

// host_lock_range, waiting at most timeout_ms milliseconds for a conflicting
// lock to go (polling with a growing pause; a negative timeout does not wait).
// 0, or -1 with errno and the last error set: ETIMEDOUT when the time ran out.
int host_lock_range_timed(int fd, int kind, uint64_t start, uint64_t length, int timeout_ms);
