// Files that a process writes in a place other users may share (the
// temporary directory, a log directory): never opened through a symbolic
// link, made with mode 0600, and written only when they are this user's own
// file with a single link. FIFOs met there are used only when they are this
// user's own with no rights for anybody else.
#pragma once

#include "platform/host/owner.h"

enum host_private_how {
    HOST_PRIVATE_NEW = 1,     // a new file; an own regular file left there is replaced
    HOST_PRIVATE_APPEND = 2,  // appended to, made when missing; an own file is made 0600
    HOST_PRIVATE_REPLY = 3,   // a new file, or an own FIFO (mode 0600 or narrower) or regular file (emptied)
};

// Opens path for writing (close-on-exec). The descriptor, or -1 with errno
// (ELOOP for a link, EPERM for another user's file, a file with more than
// one link or of another kind, or a FIFO with rights for others; *refused,
// when given, then names the owner and mode; or the error of the open).
int host_open_private(const char* path, int how, host_owner* refused = nullptr);

// Opens the FIFO at path with flags (O_RDONLY or O_WRONLY, O_NONBLOCK
// allowed) only when it is this user's own FIFO of mode 0600 or narrower:
// looked at before the open, which would wait for a peer, and again on the
// opened descriptor, which must be the same FIFO. The descriptor
// (close-on-exec), or -1 with errno as host_open_private.
int host_open_own_fifo(const char* path, int flags, host_owner* refused = nullptr);

// Opens path for reading when it is this user's own FIFO (as
// host_open_own_fifo) or this user's own regular file with one link that
// neither the group nor others may write. The descriptor, or -1 as above.
int host_open_own_input(const char* path, host_owner* refused = nullptr);
