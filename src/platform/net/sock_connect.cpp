// Connecting: the host lookup, sock_connect with its retries, the
// connect with a time-out, and the child's side of the unique socket.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/host/poll_wait.h"
#include "platform/hook/hook.h"
#include "platform/mem/mem.h"
#include "platform/net/sock.h"
#include "platform/net/sock_internal.h"
#include "platform/os/hal_clock.h"

namespace {

// The address of host (dotted, else looked up by name); with canon, the
// official name of a host found by name (allocated, cut at its first '.').
// 0, or the lookup's error code.
int resolve(const char* host, sockaddr_in* addr, char** canon) {
    memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    if (inet_pton(AF_INET, host, &addr->sin_addr) == 1) return 0;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = canon ? AI_CANONNAME : 0;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0) return r;
    addr->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    if (canon && found->ai_canonname) {
        const size_t n = strcspn(found->ai_canonname, ".");
        char* name = static_cast<char*>(mal_alloc(static_cast<int32_t>(n + 1), MAL_DEFAULT | MAL_TRACKED));
        if (name) {
            memcpy(name, found->ai_canonname, n);
            name[n] = 0;
            *canon = name;
        }
    }
    freeaddrinfo(found);
    return 0;
}

int socket_error(int socket) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

// One connect attempt: 0, -1 with errno, or -1 with ETIMEDOUT when a wait
// of timeout seconds (-1: none) passed.
int attempt(int socket, const sockaddr_in* addr, int timeout) {
    if (connect(socket, reinterpret_cast<const sockaddr*>(addr), sizeof *addr) == 0 || errno == EISCONN) return 0;
    const int err = errno;
    if (err != EINPROGRESS && err != EINTR && err != EALREADY) return -1;
    if (err != EINTR && timeout == -1) return -1;
    const int r = host_fd_wait(socket, POLLOUT, sock_timeout_ms(timeout));
    if (r != 0) {
        if (errno != ETIMEDOUT)
            al_hook_log(__FILE__, __LINE__, "ipc", 0,
                        "Unexpected result while waiting for reply: error %i (connect: error %i)", errno, err);
        return -1;
    }
    const int result = socket_error(socket);
    if (result == 0) return 0;
    al_set_error(result);
    return -1;
}

}  // namespace

int sock_wait_connect(int socket, const void* address, int32_t flags, int timeout, int* timed_out) {
    const sockaddr_in* addr = static_cast<const sockaddr_in*>(address);
    if (timed_out) *timed_out = 0;
    if (timeout != -1) {
        if (sock_set_options(SOCK_NONBLOCKING, socket) != 0) return -1;
        if (flags & SOCK_NONBLOCKING)
            flags &= ~(SOCK_BLOCKING | SOCK_NONBLOCKING);  // it stays non-blocking
        else
            flags |= SOCK_BLOCKING;  // back to blocking at the end
    }
    const SockSettings* settings = sock_settings();
    for (int retries = 0;; ++retries) {
        if (attempt(socket, addr, timeout) == 0) break;
        if (errno == ETIMEDOUT && timeout != -1) {
            if (timed_out) *timed_out = 1;
            return -1;
        }
        if (errno != ECONNREFUSED || !(flags & SOCK_RETRY) || retries >= settings->connect_retries) return -1;
        hal_sleep_ms(settings->retry_delay_ms);
    }
    const int32_t mode = flags & (SOCK_BLOCKING | SOCK_NONBLOCKING);
    if (mode && sock_set_options(mode, socket) != 0) return -1;
    sock_set_options(flags & ~mode, socket);
    return 0;
}

namespace {

// A new socket connected to addr without a time-out: with flags through
// sock_wait_connect, with -1 by one attempt. The socket, or -1 (a failed
// socket() logged with text; the socket closed on a failed connect).
int connect_new(const sockaddr_in* addr, int32_t flags, const char* text) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        al_set_error(errno);
        al_hook_log(__FILE__, __LINE__, "ipc", 0, text, errno);
        return -1;
    }
    const int r = flags == -1 ? attempt(s, addr, -1) : sock_wait_connect(s, addr, flags, -1, nullptr);
    if (r != 0) {
        const int err = errno;
        close(s);
        al_set_error(err);
        return -1;
    }
    return s;
}

}  // namespace

int sock_connect(char** host, int32_t flags, int port) {
    sockaddr_in addr;
    char* canon = nullptr;
    const int r = resolve(*host, &addr, (flags & SOCK_OFFICIAL_NAME) ? &canon : nullptr);
    if (r != 0) {
        al_hook_log(__FILE__, __LINE__, "ipc", 0, "gethostbyname( %s ) failed: error %d\n", *host, r);
        return -1;
    }
    if (canon) *host = canon;
    if (port < 0) port = -port;
    if (port == 0 || port > 65535) {
        al_hook_log(__FILE__, __LINE__, "ipc", 0, "Unknown service \"%s\" and port not specified", "<NULL>");
        return -1;
    }
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return connect_new(&addr, flags, "Create Tcp socket( ) failed: error %d");
}

int ConnectUniqueSocket(const char* host, int port) {
    sockaddr_in addr;
    const int r = resolve(host, &addr, nullptr);
    if (r != 0) {
        al_hook_log(__FILE__, __LINE__, "ipc", 0, "gethostbyname for address '%s': error %d", host, r);
        return -1;
    }
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return connect_new(&addr, -1, "socket() for ConnectUniqueSocket failed, error %d");
}
