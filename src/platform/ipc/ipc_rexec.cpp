// Remote execution: the request to the remote execution service and its
// one-byte answer with an error text.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"
#include "platform/net/sock.h"

namespace {

// ipc_rexec connects, sends an empty first string, then user, password and command as
// zero-terminated texts, and reads one answer byte. Zero hands the open socket to the caller;
// another value is followed by an error line, which is logged before the socket is closed.
// Failures leave through failed(), which returns -1.
enum { REXEC_TEXT_MAX = 255 };

bool send_text(int fd, const char* text) {
    const size_t n = strlen(text) + 1;
    // A short send counts as failure; MSG_NOSIGNAL turns a lost peer into an error return instead
    // of a SIGPIPE.
    return send(fd, text, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

int failed(int fd, int error_class) {
    if (fd >= 0) close(fd);
    // A class already set wins over error_class, which is why the send and recv branches set
    // theirs before coming here.
    ipc_set_error_class(ipc_get_error_class() ? ipc_get_error_class() : error_class);
    return -1;
}

}  // namespace

int ipc_rexec(int port, const char* host, const char* user, const char* password, const char* command) {
    char* name = const_cast<char*>(host);
    const int fd = sock_connect(&name, SOCK_OFFICIAL_NAME | SOCK_RETRY, ntohs(static_cast<uint16_t>(port)));
    if (fd < 0) return failed(-1, IPC_ERR_COMM);
    const char none = 0;  // no secondary port
    if (send(fd, &none, 1, MSG_NOSIGNAL) != 1 || !send_text(fd, user) || !send_text(fd, password) ||
        !send_text(fd, command)) {
        log_mesg(__FILE__, __LINE__, "ZelkRexec", 0, "send() failed: error %d", errno);
        ipc_set_error_class(IPC_ERR_COMM);
        return failed(fd, IPC_ERR_COMM);
    }
    char byte;
    if (recv(fd, &byte, 1, 0) != 1) {
        log_mesg(__FILE__, __LINE__, "ZelkRexec", 0, "recv() failed: error %d", errno);
        ipc_set_error_class(IPC_ERR_COMM);
        return failed(fd, IPC_ERR_COMM);
    }
    if (byte == 0) return fd;
    char text[REXEC_TEXT_MAX + 1];
    size_t n = 0;
    while (n < REXEC_TEXT_MAX) {
        const ssize_t got = recv(fd, text + n, REXEC_TEXT_MAX - n, 0);
        if (got <= 0) break;
        n += static_cast<size_t>(got);
        // Searches just the new bytes: after reads of 6 and 5 bytes, n is 11 and the search starts
        // at text + 6.
        if (memchr(text + n - static_cast<size_t>(got), '\n', static_cast<size_t>(got))) break;
    }
    // n is at most 255, so the terminator fits in the 256 bytes.
    text[n] = 0;
    if (char* nl = strchr(text, '\n')) *nl = 0;
    log_mesg(__FILE__, __LINE__, "ZelkRexec", 0, "%s", text);
    ipc_set_error_class(IPC_ERR_REFUSED);
    return failed(fd, IPC_ERR_REFUSED);
}
