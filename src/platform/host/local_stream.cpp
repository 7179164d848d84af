// Byte-mode pipe sockets: listen at a path, accept the expected process
// only, connect.
#include "platform/host/local_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/host/poll_wait.h"

namespace {

// Sets up both ends of a Unix stream connection. The creator calls host_stream_listen and then
// host_stream_accept, which waits for the one expected process; the other side calls
// host_stream_connect. Errors leave through fail, which records the code and gives -1.
int fail(int err) {
    al_set_error(err);
    return -1;
}

// The kernel supplies these credentials, not the peer's own data; -1 when they cannot be read.
pid_t peer_pid(int fd) {
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return cred.pid;
}

}  // namespace

bool host_unix_address(const char* path, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    const size_t n = strlen(path);
    // The terminating zero must fit too, hence >= and the copy of n + 1 bytes.
    if (n == 0 || n >= sizeof addr->sun_path) return false;
    memcpy(addr->sun_path, path, n + 1);
    return true;
}

int host_stream_listen(const char* path) {
    sockaddr_un addr;
    if (!host_unix_address(path, &addr)) return fail(ENAMETOOLONG);
    struct stat st;
    // Only a socket is removed; any other file at path stays and makes bind fail.
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno);
    // The mode is set before listen, so no client can connect while the file still has its initial
    // mode.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || chmod(path, 0660) != 0 ||
        listen(fd, 4) != 0) {
        const int err = errno;
        close(fd);
        return fail(err);
    }
    return fd;
}

int host_stream_accept(int listen_fd, pid_t pid, int watch_fd, int timeout_ms) {
    // Fixed once, so that signals and dropped connections do not prolong the wait. A timeout of 0
    // ends with ETIMEDOUT without polling.
    const long long deadline = timeout_ms < 0 ? -1 : host_clock_us() / 1000 + timeout_ms;
    for (;;) {
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {watch_fd, POLLIN, 0}};
        int wait = -1;
        if (deadline >= 0) {
            const long long left = deadline - host_clock_us() / 1000;
            if (left <= 0) return fail(ETIMEDOUT);
            wait = static_cast<int>(left);
        }
        const int r = poll(fds, watch_fd >= 0 ? 2 : 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return fail(errno);
        if (r == 0) return fail(ETIMEDOUT);
        // Looked at before watch_fd, so a connection already waiting is still taken when both
        // become ready together.
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (peer_pid(fd) == pid) return fd;
            close(fd);  // not the process we started
            continue;
        }
        // Any event counts, a hang-up or error as well as data.
        if (watch_fd >= 0 && fds[1].revents) return fail(ECHILD);
    }
}

// *fd and *peer are written only on success; *peer is -1 if the credentials could not be read.
int host_stream_connect(const char* path, int* fd, pid_t* peer) {
    sockaddr_un addr;
    if (!host_unix_address(path, &addr)) return fail(ENAMETOOLONG);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return fail(errno);
    if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        close(s);
        return fail(err);
    }
    *fd = s;
    *peer = peer_pid(s);
    return 0;
}
