// The unique-socket rendezvous: the parent listens on a loopback port that
// the system chose and accepts only a process of its own user on this
// host, for a bounded time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/host/poll_wait.h"
#include "platform/host/tcp_peer.h"
#include "platform/hook/hook.h"
#include "platform/log/log.h"
#include "platform/net/sock.h"
#include "platform/text/snprintf.h"

namespace {

// Sets up a loopback listener and waits for one connection from the same user. ListenUnique gives
// the caller the address and port to pass on, and AcceptUniqueSocket then takes connections from
// that listener until one passes own_peer or the deadline is reached. The caller owns both
// descriptors, and the listener stays open after an accept, whether it succeeds or fails.
int listen_failed(int s, const char* text) {
    // Copied first, because logging and close may change errno.
    const int err = errno;
    al_hook_log(__FILE__, __LINE__, "ipc", 0, text, err);
    if (s >= 0) close(s);
    al_set_error(err);
    return -1;
}

// Whether the connected socket's peer is a process of this user.
bool own_peer(int s) {
    uid_t uid;
    // A failed look-up counts as a foreign peer.
    return host_tcp_peer_uid(s, &uid) == 0 && uid == geteuid();
}

}  // namespace

int ListenUnique(char* host_buffer, int* port_out) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return listen_failed(-1, "socket() failed: error %d");
    sockaddr_in addr;
    // The zeroed sin_port asks bind for any free port; getsockname below reads back which one it
    // was.
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return listen_failed(s, "bind() failed: error %d");
    socklen_t len = sizeof addr;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return listen_failed(s, "getsockname() failed: error %d");
    if (listen(s, 1) != 0) return listen_failed(s, "listen() failed: error %d");
    // host_buffer must have room for 256 bytes.
    inet_ntop(AF_INET, &addr.sin_addr, host_buffer, 256);
    *port_out = ntohs(addr.sin_port);
    return s;
}

int AcceptUniqueSocket(int listen_socket) {
    // Fixed once, outside the loop, so refused peers and retries cannot lengthen the wait. A clock
    // of 5000000 us and a timeout of 2000 ms give 7000.
    const long long deadline = host_clock_us() / 1000 + sock_settings()->accept_timeout_ms;
    for (;;) {
        const long long left = deadline - host_clock_us() / 1000;
        if (left <= 0 || host_fd_wait(listen_socket, POLLIN, static_cast<int>(left)) != 0) {
            // With no time left the wait was not called, so errno would be stale.
            const int err = left <= 0 ? ETIMEDOUT : errno;
            al_hook_log(__FILE__, __LINE__, "ipc", 0, "accept() failed: error %d", err);
            al_set_error(err);
            return -1;
        }
        const int s = accept4(listen_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) {
            // The connection may be gone before it is accepted; wait again for the time that
            // remains.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            return listen_failed(-1, "accept() failed: error %d");
        }
        if (own_peer(s)) return s;
        // The "?" stays when the address cannot be read.
        char peer[64] = "?";
        sock_peer_address(s, peer, sizeof peer);
        al_hook_log(__FILE__, __LINE__, "ipc", LOG_WARNING,
                    "Refused unique socket peer %s: not a process of this user.",
                    peer);
        close(s);
    }
}
