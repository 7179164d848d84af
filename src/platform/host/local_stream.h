// Unix-domain stream sockets that stand in for byte-mode named pipes: the
// creator listens at a path in the installation's pipe directory and
// accepts only the process it expects, checked by the peer credentials.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

// Fills addr for path: false when path is empty or too long.
bool host_unix_address(const char* path, sockaddr_un* addr);

// A listening socket bound at path (mode 0660, close-on-exec); a stale
// socket left at path is replaced. The descriptor, or -1 with errno.
int host_stream_listen(const char* path);
// Accepts one connection of process pid (others are refused and dropped),
// waiting until one comes, until watch_fd (when not -1) becomes readable,
// or timeout_ms passes (-1: no limit). The descriptor (close-on-exec), or
// -1 with errno: ECHILD when watch_fd became readable first, ETIMEDOUT.
int host_stream_accept(int listen_fd, pid_t pid, int watch_fd, int timeout_ms);
// Connects to path (close-on-exec). 0 with the descriptor in *fd and the
// peer's process id in *peer, or -1 with errno.
int host_stream_connect(const char* path, int* fd, pid_t* peer);
