// Sending and receiving with a time-out in seconds.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/host/pipe_io.h"
#include "platform/host/poll_wait.h"
#include "platform/hook/hook.h"
#include "platform/log/log.h"
#include "platform/net/sock.h"
#include "platform/net/sock_internal.h"

int SockSend(int socket, const void* buffer, int length, int timeout, int* timed_out) {
    if (timed_out) *timed_out = 0;
    if (length <= 0) return 0;
    size_t written = 0;
    const ssize_t n = host_write_all(socket, buffer, static_cast<size_t>(length), sock_timeout_ms(timeout), &written);
    if (n >= 0) return static_cast<int>(n);
    // Saved at once, because logging and close may change errno; it is put back through
    // al_set_error before returning.
    const int err = errno;
    if (err == ETIMEDOUT) {
        al_hook_log(__FILE__, __LINE__, "ipc", LOG_TO_FILE, "SockSend: timeout after %d seconds.", timeout);
        // Part of the block may already have been sent, so the stream cannot be resumed at a known
        // place.
        close(socket);
        if (timed_out) *timed_out = 1;
        al_set_error(ETIMEDOUT);
        return -1;
    }
    // A closed peer (EPIPE) is not logged; the caller learns of it from -1 and the error number.
    if (err != EPIPE)
        al_hook_log(__FILE__, __LINE__, "IPC", 0,
                    written ? "GetOverlappedResult() for write failed, error %d\n" : "WriteFile() failed, error %d\n",
                    err);
    al_set_error(err);
    return -1;
}

int SockRecv(int socket, void* buffer, int length, int timeout, int* timed_out) {
    if (timed_out) *timed_out = 0;
    if (length <= 0) return 0;
    // With -1 the wait is skipped and recv alone decides whether to block. Unlike in SockSend, a
    // time-out leaves the socket open, so the caller may try again.
    if (timeout != -1 && host_fd_wait(socket, POLLIN, sock_timeout_ms(timeout)) != 0) {
        const int err = errno;
        if (err == ETIMEDOUT) {
            if (timed_out) *timed_out = 1;
        } else {
            al_hook_log(__FILE__, __LINE__, "ipc", LOG_TO_FILE, "SockRecv: select failed (error %d)", err);
        }
        al_set_error(err);
        return -1;
    }
    ssize_t n;
    // A signal that interrupts recv only repeats the call.
    do n = recv(socket, buffer, static_cast<size_t>(length), 0);
    while (n < 0 && errno == EINTR);
    if (n > 0) return static_cast<int>(n);
    // A count of 0 means the peer closed, where recv sets no errno: 0 is logged, but ECONNRESET is
    // stored so that -1 comes with a real error number.
    const int err = n == 0 ? 0 : errno;
    al_hook_log(__FILE__, __LINE__, "ipc", LOG_TO_FILE, "SockRecv: recv failed (error %d)", err);
    al_set_error(err ? err : ECONNRESET);
    return -1;
}
