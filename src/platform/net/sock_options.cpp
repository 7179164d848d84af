// Socket options, the settings record, the peer's address, shutting down
// and closing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/hook/hook.h"
#include "platform/net/sock.h"

namespace {

// Thin wrappers over the socket calls, plus one settings record that sock_settings hands out by
// pointer, so a caller's change is seen by later readers such as AcceptUniqueSocket.
// sock_set_options turns a flag word into single option calls and stops at the first failure,
// leaving the options already set in place. Failed option calls store errno through al_set_error.
SockSettings settings = {11, 1000, 60000};

int set_on(int socket, int level, int name, const char* text) {
    int on = 1;
    if (setsockopt(socket, level, name, &on, sizeof on) == 0) return 0;
    al_set_error(errno);
    // A null text means the failure is stored but not logged, as for TCP_NODELAY.
    if (text) al_hook_log(__FILE__, __LINE__, "ipc", 0, text, errno);
    return -1;
}

int set_blocking(int socket, bool blocking) {
    int f = fcntl(socket, F_GETFL);
    if (f >= 0) f = fcntl(socket, F_SETFL, blocking ? (f & ~O_NONBLOCK) : (f | O_NONBLOCK));
    if (f >= 0) return 0;
    al_set_error(errno);
    al_hook_log(__FILE__, __LINE__, "ipc", 0, "ioctlsocket: error %d", errno);
    return -1;
}

}  // namespace

SockSettings* sock_settings(void) { return &settings; }

int sock_set_options(int32_t flags, int socket) {
    if ((flags & SOCK_NONBLOCKING) && set_blocking(socket, false) != 0) return -1;
    // SOCK_NONBLOCKING wins when both mode flags are given; with neither, the socket keeps its
    // mode.
    if ((flags & (SOCK_NONBLOCKING | SOCK_BLOCKING)) == SOCK_BLOCKING && set_blocking(socket, true) != 0) return -1;
    if ((flags & SOCK_LINGER) && sock_set_linger(socket) != 0) return -1;
    if ((flags & SOCK_NODELAY) && set_on(socket, IPPROTO_TCP, TCP_NODELAY, nullptr) != 0) return -1;
    if ((flags & SOCK_KEEPALIVE) && set_on(socket, SOL_SOCKET, SO_KEEPALIVE, "setsockopt SO_KEEPALIVE: error %d") != 0)
        return -1;
    return 0;
}

int sock_set_reuseaddr(int socket) {
    return set_on(socket, SOL_SOCKET, SO_REUSEADDR, "setsockopt SO_REUSEADDR: error %d");
}

int sock_set_linger(int socket) {
    // Lingering on, for 5 seconds: close may wait that long for unsent data.
    linger l = {1, 5};
    if (setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0) return 0;
    al_set_error(errno);
    al_hook_log(__FILE__, __LINE__, "ipc", 0, "setsockopt SO_LINGER: error %d", errno);
    return -1;
}

int sock_set_inherit(int handle, int flag) {
    int f = fcntl(handle, F_GETFD);
    if (f >= 0) f = fcntl(handle, F_SETFD, flag ? (f & ~FD_CLOEXEC) : (f | FD_CLOEXEC));
    // Answers 1 for success and 0 for failure, unlike the 0 and -1 of the option setters.
    if (f >= 0) return 1;
    al_set_error(errno);
    return 0;
}

int sock_peer_address(int socket, char* buffer, int size) {
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    char text[INET_ADDRSTRLEN];
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
        !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return -1;
    const int n = static_cast<int>(strlen(text));
    if (n + 1 > size) return -1;
    memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return n;
}

void sock_shutdown(int socket) { shutdown(socket, SHUT_RDWR); }

void sock_shutdown_close(int socket) {
    // shutdown ends the connection for every descriptor that shares the socket; close alone
    // releases just this one.
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

void sock_close(int socket) { close(socket); }
