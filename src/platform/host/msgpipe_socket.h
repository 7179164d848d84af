// Unix-domain sockets that stand in for message-mode named pipes: a
// SOCK_SEQPACKET socket bound at a path keeps message boundaries as a
// message pipe does. The server end checks each client's credentials
// before it serves it; reads and writes wait only a bounded time.
#pragma once

#include <sys/types.h>

#include <cstddef>

enum {
    HOST_MSGPIPE_SERVE_MS = 1000,    // a connected client has this long to send its message
    HOST_MSGPIPE_ANSWER_MS = 30000,  // a client waits this long for the answer
    HOST_MSGPIPE_CONNECT_MS = 1000,  // connect waits this long for room in the listen queue
};

// The credentials of a connected peer (as they were when it connected).
struct host_peer {
    pid_t pid;
    uid_t uid;
    gid_t gid;
};

// Makes the directory with mode (exactly, whatever the umask) and, where
// this process may, group as its group, when it is missing. 0, or -1 with
// errno: ENOTDIR for something else at path (a symbolic link too), EPERM
// for a world-writable directory.
int host_msgpipe_dir(const char* path, unsigned mode, gid_t group);

// A listening socket bound at path with mode (and group where this process
// may), non-blocking and close-on-exec. A socket left at path by a process
// that is gone is replaced; one that is served refuses the bind
// (EADDRINUSE). The descriptor, or -1 with errno.
int host_msgpipe_listen(const char* path, unsigned mode, gid_t group);

// Accepts one pending client (non-blocking, close-on-exec) of the same
// effective user as this process or of group (its primary or a
// supplementary group). The descriptor, or -1 with errno: EAGAIN when none
// is pending, EPERM when the client was refused (and dropped). peer, when
// given, receives the client's credentials once they were read.
int host_msgpipe_accept(int listen_fd, gid_t group, host_peer* peer);

// A client socket (close-on-exec): the descriptor, or -1 with errno.
int host_msgpipe_socket(void);
// Bounds its connect: a full queue at the server is waited for at most
// HOST_MSGPIPE_CONNECT_MS. 0, or -1 with errno.
int host_msgpipe_bound_wait(int fd);
// Connects it to path: 0, or -1 with errno (ENOENT or ECONNREFUSED: nobody
// serves there; EAGAIN: the server's queue stayed full).
int host_msgpipe_connect(int fd, const char* path);

// Receives one message of at most size bytes, waiting at most timeout_ms:
// its length, 0 when the peer has closed, or -1 with errno (ETIMEDOUT,
// EMSGSIZE for a longer message, which is dropped).
ssize_t host_msgpipe_recv(int fd, void* buffer, size_t size, int timeout_ms);
// Sends one message, waiting at most timeout_ms for room: its length, or -1
// with errno (EPIPE when the peer has gone; no SIGPIPE).
ssize_t host_msgpipe_send(int fd, const void* data, size_t length, int timeout_ms);
