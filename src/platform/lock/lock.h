// Record locks with the semantics of a Unix fcntl lock request: byte-range
// read and write locks; a process holds at most one lock type on any byte, a
// new request replaces what it overlaps, unlocking may split ranges. The
// byte locks are the kernel's (host/lockfile_ofd.h), set in one step per
// request; each descriptor also keeps the list of ranges it holds, which
// close_fd releases before it closes the descriptor.
#pragma once

#include <sys/stat.h>

#include <cstdint>

// A lock request, as fcntl's record with 32-bit fields.
struct al_flock {
    int16_t type;    // AL_F_UNLCK, AL_F_RDLCK or AL_F_WRLCK
    int16_t whence;  // 0 start of file, 1 current position, 2 end of file
    int32_t start;   // first byte, from whence
    int32_t length;  // bytes; 0: to the end of the file and beyond;
                     // negative: the -length bytes before start
    int32_t unused;  // not read
};

enum {
    AL_F_UNLCK = 0,
    AL_F_RDLCK = 1,
    AL_F_WRLCK = 2,
};

enum {
    AL_F_SETLK = 6,   // set or clear a lock without waiting
    AL_F_SETLKW = 7,  // the same, waiting for conflicting locks (WinSetlk only)
};

// Node states; outside a lock operation every node is held.
enum {
    LOCK_NODE_NEW = 0,       // made by the current operation
    LOCK_NODE_HELD = 1,
    LOCK_NODE_RELEASED = 2,  // given up by the current operation
};

// One held (or, during an operation, new or released) range.
struct lock_node {
    int16_t state;    // LOCK_NODE_*
    int16_t type;     // AL_F_RDLCK or AL_F_WRLCK
    uint64_t start;   // first byte
    uint64_t length;  // bytes; 0: to the end of the file and beyond
    int32_t wait;     // 1: the request waited for conflicting locks
    lock_node* next;
    lock_node* prev;
};

// The lock record of a descriptor that has used locks.
struct fd_lock_rec {
    bool has_file;  // the file's identity below is taken (on first use)
    dev_t dev;      // the file's device and inode: a request on the same
    ino_t ino;      //   descriptor number for another file is refused
    lock_node* first;  // the nodes, ordered by start, not overlapping
    lock_node* last;
};

// Lock request on fd: command AL_F_SETLK with type 0, 1 or 2. 0, or -1 with
// errno and the last error set: EACCES when another open of the file holds a
// conflicting lock, EINVAL for another command or type or a range before the
// start of the file, EBADF for a bad descriptor.
int al_fcntl(int fd, int command, al_flock* request);
// The lock operation itself; command AL_F_SETLKW waits for conflicting
// locks. Results as al_fcntl. On failure the list and the locks are as
// before.
int WinSetlk(const al_flock* request, int fd, int command);

// Releases every lock the process holds through fd, drops fd's lock record
// and closes fd; close's result.
int close_fd(int fd);

// The lock record of fd; with create, made when there is none (the table
// grows to fd + 1 entries). NULL (errno EBADF for a negative fd, ENOMEM)
// when there is none.
fd_lock_rec* fd_lock_record(int fd, bool create);
// Releases fd's record; its list must be empty.
void fd_lock_record_free(int fd);

// The run-time library's stat: 0, or -1 with errno and the last error set.
int al_stat(const char* path, struct stat* buffer);
