// Files that a process writes in a place other users may share (the
// temporary directory, a log directory): never opened through a symbolic
// link, made with mode 0600, and written only when they are this user's own
// file with a single link.
#pragma once

enum host_private_how {
    HOST_PRIVATE_NEW = 1,     // a new file; an own regular file left there is replaced
    HOST_PRIVATE_APPEND = 2,  // appended to, made when missing; an own file is made 0600
    HOST_PRIVATE_REPLY = 3,   // a new file, or an own FIFO or regular file (emptied)
};

// Opens path for writing (close-on-exec). The descriptor, or -1 with errno
// (ELOOP for a link, EPERM for another user's file or a file with more than
// one link or of another kind, or the error of the open).
int host_open_private(const char* path, int how);
