// Pipe and socket connections' reads and writes in object mode: a read is
// started without waiting, kept outstanding while nothing has come, and
// completed by waiting for the descriptor; what it brought beyond the
// caller's size stays in the connection's buffer.
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/host/pipe_io.h"
#include "platform/ipc/ipc_conn.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/log/log.h"

namespace {

bool peer_gone(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN; }

// Takes up to size buffered bytes.
int32_t take(IpcPipeRead* p, void* buffer, int32_t size) {
    assert(p->unread > 0);
    const int32_t n = size < p->unread ? size : p->unread;
    memcpy(buffer, p->buffer + p->position, static_cast<size_t>(n));
    p->position += n;
    p->unread -= n;
    return n;
}

// What a read of conn brought: 1 with bytes, 0 at the end of input, -1 on
// failure (logged with text unless the peer has gone). A pipe whose peer
// closed its end is broken, not ended, as a named pipe is.
int settle(IpcConnection* conn, ssize_t n, const char* text) {
    IpcPipeRead* p = &conn->pipe;
    p->reading = 0;
    p->position = 0;
    if (n > 0) {
        p->unread = static_cast<int32_t>(n);
        return 1;
    }
    p->unread = -1;
    if (n == 0 && !(conn->flags & IPC_PIPE)) return 0;
    const int err = n == 0 ? EPIPE : errno;
    if (peer_gone(err)) {
        al_set_error(0);
    } else {
        al_set_error(err);
        log_mesg(__FILE__, __LINE__, "IPC", 0, text, err);
    }
    return -1;
}

enum { OUTSTANDING = 2 };

// Starts a read without waiting: 1 with bytes, 0 at the end of input, -1 on
// failure, OUTSTANDING while nothing has come.
int start(IpcConnection* conn) {
    IpcPipeRead* p = &conn->pipe;
    ssize_t n = host_read_now(conn->read_fd, p->buffer, sizeof p->buffer);
    if (n < 0 && errno == EAGAIN) {
        al_set_error(0);
        p->reading = 1;
        return OUTSTANDING;
    }
    return settle(conn, n, "ReadFile() failed, error %d\n");
}

}  // namespace

int ipc_pipe_start_read(IpcConnection* conn) {
    if (conn->pipe.unread > 0) return 1;
    if (conn->pipe.reading) return 0;
    const int r = start(conn);
    return r == OUTSTANDING ? 0 : r > 0 ? 1 : -1;
}

void ipc_pipe_complete_read(IpcConnection* conn) {
    if (conn->pipe.reading) start(conn);
}

int32_t ipc_pipe_read(IpcConnection* conn, void* buffer, int32_t size) {
    IpcPipeRead* p = &conn->pipe;
    if (size <= 0) return 0;
    if (p->unread > 0) return take(p, buffer, size);
    if (!p->reading) {
        const int r = start(conn);
        if (r != OUTSTANDING) return r > 0 ? take(p, buffer, size) : r;
    }
    ssize_t n = host_read_wait(conn->read_fd, p->buffer, sizeof p->buffer);
    const int r = settle(conn, n, "GetOverlappedResult() failed, error %d\n");
    return r > 0 ? take(p, buffer, size) : r;
}

int32_t ipc_pipe_write(IpcConnection* conn, const void* data, int32_t length) {
    iovec part = {const_cast<void*>(data), static_cast<size_t>(length > 0 ? length : 0)};
    return ipc_pipe_writev(conn, &part, 1);
}

int32_t ipc_pipe_writev(IpcConnection* conn, const iovec* parts, int count) {
    int64_t length = 0;
    for (int i = 0; i < count; ++i) length += static_cast<int64_t>(parts[i].iov_len);
    if (length <= 0) return 0;
    if (length > INT32_MAX) {
        al_set_error(EINVAL);
        return -1;
    }
    size_t written = 0;
    ssize_t n = host_writev_all(conn->write_fd, parts, count, -1, &written);
    if (n >= 0) return static_cast<int32_t>(n);
    const int err = errno;
    if (peer_gone(err)) {
        al_set_error(0);
    } else {
        al_set_error(err);
        log_mesg(__FILE__, __LINE__, "IPC", 0,
                 written ? "GetOverlappedResult() for write failed, error %d\n" : "WriteFile() failed, error %d\n",
                 err);
    }
    return -1;
}
