// The message-pipe sockets: directory, listening socket with stale-socket
// replacement, credential-checked accept, bounded connect, send and receive.
#include "platform/host/msgpipe_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/host/local_stream.h"
#include "platform/host/poll_wait.h"

namespace {

// Carries whole messages over SOCK_SEQPACKET Unix sockets. On the server side a listening socket
// is bound at a path, and an accepted client is checked by its kernel-reported credentials before
// its descriptor is handed out. A client makes a socket, bounds its connect and then connects, in
// that order, because the bound is a socket option that connect obeys. Both ends then wait with
// host_fd_wait and move one message without blocking. Failures found here go through fail, which
// records the code and gives -1.
int fail(int err) {
    al_set_error(err);
    return -1;
}

// Whether a process serves the socket at path (a connect is not refused).
bool socket_served(const sockaddr_un* addr) {
    int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Without a probe socket nothing is known, so the path counts as served and its socket is not
    // removed.
    if (probe < 0) return true;
    int r = connect(probe, reinterpret_cast<const sockaddr*>(addr), sizeof *addr);
    int err = errno;
    close(probe);
    // Other errors count as served too: a full queue gives EAGAIN on this non-blocking probe,
    // which shows a live listener.
    return r == 0 || (err != ECONNREFUSED && err != ENOENT);
}

bool in_groups(int fd, gid_t group) {
    gid_t small[64];
    gid_t* groups = small;
    socklen_t len = sizeof small;
    int r = getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &len);
    if (r != 0 && errno == ERANGE) {
        // On ERANGE the kernel has written the needed size in bytes into len, so the second call
        // gets a buffer that fits; 100 groups of 4 bytes need 400, more than the 256 of small.
        groups = static_cast<gid_t*>(malloc(len));
        if (!groups) return false;
        r = getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &len);
    }
    bool found = false;
    for (size_t i = 0; r == 0 && i < len / sizeof(gid_t) && !found; ++i) found = groups[i] == group;
    if (groups != small) free(groups);
    return found;
}

}  // namespace

int host_msgpipe_dir(const char* path, unsigned mode, gid_t group) {
    assert(!(mode & S_IWOTH));
    if (mkdir(path, mode) == 0) {
        // mkdir applied the umask and the creator's group; the group gets
        // what mode names. Without the right to change the group, the
        // directory keeps the creator's.
        if (chown(path, static_cast<uid_t>(-1), group) != 0 && errno != EPERM) return fail(errno);
        if (chmod(path, mode) != 0) return fail(errno);
        return 0;
    }
    if (errno != EEXIST) return fail(errno);
    struct stat st;
    if (lstat(path, &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    if (st.st_mode & S_IWOTH) return fail(EPERM);
    return 0;
}

int host_msgpipe_listen(const char* path, unsigned mode, gid_t group) {
    sockaddr_un addr;
    if (!host_unix_address(path, &addr)) return fail(ENAMETOOLONG);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno);
    const sockaddr* sa = reinterpret_cast<const sockaddr*>(&addr);
    int r = bind(fd, sa, sizeof addr);
    if (r != 0 && errno == EADDRINUSE) {
        struct stat st;
        // Only a socket that nobody answers on is unlinked; a regular file, a link or a live
        // server's socket keeps its place and the bind fails.
        if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && !socket_served(&addr)) {
            unlink(path);
            r = bind(fd, sa, sizeof addr);
        } else {
            errno = EADDRINUSE;
        }
    }
    if (r != 0) {
        int err = errno;
        close(fd);
        return fail(err);
    }
    if ((chown(path, static_cast<uid_t>(-1), group) != 0 && errno != EPERM) || chmod(path, mode) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        // errno is saved first, since unlink and close may overwrite it.
        int err = errno;
        unlink(path);
        close(fd);
        return fail(err);
    }
    return fd;
}

int host_msgpipe_accept(int listen_fd, gid_t group, host_peer* peer) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return fail(errno == EWOULDBLOCK ? EAGAIN : errno);
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        close(fd);
        return fail(EPERM);
    }
    // Filled before the test, so a refused client's credentials reach the caller as well.
    if (peer) *peer = {cred.pid, cred.uid, cred.gid};
    if (cred.uid == geteuid() || cred.gid == group || in_groups(fd, group)) return fd;
    close(fd);
    return fail(EPERM);
}

int host_msgpipe_socket(void) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    return fd < 0 ? fail(errno) : fd;
}

int host_msgpipe_bound_wait(int fd) {
    // 1000 ms becomes 1 s and 0 us; the remainder is scaled because tv_usec counts microseconds
    // and must stay below 1000000.
    timeval tv = {HOST_MSGPIPE_CONNECT_MS / 1000, (HOST_MSGPIPE_CONNECT_MS % 1000) * 1000};
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 ? 0 : fail(errno);
}

int host_msgpipe_connect(int fd, const char* path) {
    sockaddr_un addr;
    if (!host_unix_address(path, &addr)) return fail(ENAMETOOLONG);
    int r;
    do {
        r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return fail(errno == EWOULDBLOCK || errno == EINPROGRESS ? EAGAIN : errno);
    return 0;
}

ssize_t host_msgpipe_recv(int fd, void* buffer, size_t size, int timeout_ms) {
    if (host_fd_wait(fd, POLLIN, timeout_ms) != 0) return -1;
    iovec iov = {buffer, size};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The message may be gone by now if another reader took it, so the call must not block; that
    // case is reported as ETIMEDOUT.
    ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0) return fail(errno == EWOULDBLOCK ? ETIMEDOUT : errno);
    if (msg.msg_flags & MSG_TRUNC) return fail(EMSGSIZE);
    return n;
}

ssize_t host_msgpipe_send(int fd, const void* data, size_t length, int timeout_ms) {
    if (host_fd_wait(fd, POLLOUT, timeout_ms) != 0) return -1;
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return fail(errno == EWOULDBLOCK ? ETIMEDOUT : errno);
    return n;
}
