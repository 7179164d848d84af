// Reading and writing one message-pipe message: the 16-byte header of
// network-order words (version, type, sender's process id, payload length)
// and the payload, in one socket message.
#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/host/msgpipe_socket.h"
#include "platform/ipc/msgpipe.h"
#include "platform/log/log.h"

namespace {

uint32_t get_word(const unsigned char* p) {
    uint32_t w;
    // Copying the bytes lets p sit at any address; a cast to uint32_t* would need an aligned one.
    memcpy(&w, p, sizeof w);
    return ntohl(w);
}

void put_word(unsigned char* p, uint32_t value) {
    uint32_t w = htonl(value);
    memcpy(p, &w, sizeof w);
}

// Resets a server end for the next client; a client end stays as it is.
void reset(msg_pipe* p) {
    // A non-negative event marks a server end. CheckZelkMsgPipe closes the served connection and
    // sets fd to -1, so reads and sends return -1 at once while no client is served.
    if (p->event >= 0) CheckZelkMsgPipe(p);
}

}  // namespace

int RcvZelkMsgFromPipe(int* type, msg_pipe* p, void* payload) {
    const char* category = "RcvZelkMsgFromPipe";
    if (!p || p->fd < 0) return -1;
    unsigned char buf[MSG_PIPE_MESSAGE_MAX];
    const int wait_ms = p->event >= 0 ? HOST_MSGPIPE_SERVE_MS : HOST_MSGPIPE_ANSWER_MS;
    ssize_t n = host_msgpipe_recv(p->fd, buf, sizeof buf, wait_ms);
    if (n <= 0) {
        // A peer that has gone is no fault of the pipe.
        if (n < 0 && errno != EPIPE && errno != ECONNRESET)
            log_mesg(__FILE__, __LINE__, category, 0, "Failed to read data message pipe.\n");
        // A result of 0, the peer's close, ends here too, but without a log line.
        reset(p);
        return -1;
    }
    // The header is counted too: a 4-byte payload gives 20. The caller gets only the type back, so
    // count less 16 is the payload's size.
    p->count = static_cast<int32_t>(n);
    if (n < MSG_PIPE_HEADER_SIZE) {
        reset(p);
        return -1;
    }
    const uint32_t version = get_word(buf);
    *type = static_cast<int>(get_word(buf + 4));
    if (version != MSG_PIPE_VERSION) {
        log_mesg(__FILE__, __LINE__, category, 0,
                 "Wrong version used for IPC messaging. Expected version %d, but got %d\n", MSG_PIPE_VERSION,
                 static_cast<int>(version));
        reset(p);
        return -1;
    }
    memcpy(payload, buf + MSG_PIPE_HEADER_SIZE, static_cast<size_t>(n) - MSG_PIPE_HEADER_SIZE);
    return 0;
}

int SendZelkMsgToPipe(msg_pipe* p, int type, const void* payload, int length) {
    if (!p || p->fd < 0) return -1;
    // A null payload is accepted only with length 0, which sends a bare 16-byte header.
    if (length < 0 || length > MSG_PIPE_PAYLOAD_MAX || (length > 0 && !payload)) {
        log_mesg(__FILE__, __LINE__, "SendZelkMsgToPipe", 0, "Failed to write data to message pipe.\n");
        // Set after logging, so that the log call cannot overwrite the error left for the caller.
        al_set_error(EMSGSIZE);
        return -1;
    }
    unsigned char buf[MSG_PIPE_MESSAGE_MAX];
    put_word(buf, MSG_PIPE_VERSION);
    put_word(buf + 4, static_cast<uint32_t>(type));
    put_word(buf + 8, static_cast<uint32_t>(getpid()));
    put_word(buf + 12, static_cast<uint32_t>(length));
    if (length > 0) memcpy(buf + MSG_PIPE_HEADER_SIZE, payload, static_cast<size_t>(length));
    const size_t total = MSG_PIPE_HEADER_SIZE + static_cast<size_t>(length);
    ssize_t n = host_msgpipe_send(p->fd, buf, total, HOST_MSGPIPE_SERVE_MS);
    // A short send counts as a failure too. Unlike a failed read, it does not reset a server end,
    // and count keeps its earlier value.
    if (n != static_cast<ssize_t>(total)) {
        log_mesg(__FILE__, __LINE__, "SendZelkMsgToPipe", 0, "Failed to write data to message pipe.\n");
        return -1;
    }
    p->count = static_cast<int32_t>(n);
    return 0;
}
