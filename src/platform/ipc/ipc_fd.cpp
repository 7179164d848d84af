// The stream functions of socket and pipe connections: reads and writes
// through the wait loop's pipe reads (object mode) or recv and send, or
// their mapped replacements (select mode); a lost connection runs the loss
// handling.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/log/log.h"

namespace {

// Carries the bytes of socket and pipe connections. The stream callbacks unwrap the cookie and
// call the ipc_fd functions, which ask IpcSelectEnabled on each call whether to use the pipe
// functions or the mapped replacements, with recv and send when none are installed. A read that
// brings nothing or a write that falls short goes to ipc_conn_lost, which may end the process; the
// return values after it matter only when it comes back.
IpcMappedIo mapped_read;
IpcMappedIo mapped_write;

int32_t read_cb(intptr_t cookie, void* buffer, int32_t length) {
    return ipc_fd_read(reinterpret_cast<IpcConnection*>(cookie), buffer, length);
}
int32_t write_cb(intptr_t cookie, const void* buffer, int32_t length) {
    return ipc_fd_write(reinterpret_cast<IpcConnection*>(cookie), buffer, length);
}
int32_t write_pair_cb(intptr_t cookie, const void* first, int32_t first_length, const void* second,
                      int32_t second_length) {
    return ipc_fd_write_pair(reinterpret_cast<IpcConnection*>(cookie), first, first_length, second, second_length);
}
int close_cb(intptr_t cookie) { return ipc_conn_close(reinterpret_cast<IpcConnection*>(cookie), ipc_fd_close); }

}  // namespace

// Used in select mode only; passing null brings back recv or send for that direction.
void IpcSetMappedReadWrite(IpcMappedIo read, IpcMappedIo write) {
    mapped_read = read;
    mapped_write = write;
}

int32_t ipc_fd_read(IpcConnection* conn, void* buffer, int32_t size) {
    // A zero-length request must return here, since a result of 0 further down is taken for the
    // peer's end of the connection.
    if (size == 0) return 0;
    int32_t n;
    do {
        al_set_error(0);
        if (!IpcSelectEnabled()) n = ipc_pipe_read(conn, buffer, size);
        else if (mapped_read) n = mapped_read(conn->read_fd, buffer, size);
        else n = static_cast<int32_t>(recv(conn->read_fd, buffer, static_cast<size_t>(size), 0));
    } while (n < 0 && errno == EINTR);
    if (n > 0) return n;
    // Only an error is logged. An orderly end by the peer (n is 0) passes silently but is still
    // handled as a loss.
    if ((conn->flags & IPC_CLIENT) && n == -1)
        log_mesg(__FILE__, __LINE__, "IPC", 0, "Connection to server lost: fd_read %d: num_bytes %ld errno %d\n",
                 conn->read_fd, static_cast<long>(n), errno);
    ipc_conn_lost(conn);
    return n < 0 ? -1 : 0;
}

namespace {

// A write that failed (n < 0) or fell short: the connection is lost.
int32_t write_lost(IpcConnection* conn, int32_t n) {
    if (n < 0 && (conn->flags & IPC_CLIENT))
        log_mesg(__FILE__, __LINE__, "IPC", 0, "Connection to server lost: fd_write %d: num_bytes %ld errno %d\n",
                 conn->write_fd, -1L, errno);
    ipc_conn_lost(conn);
    return -1;
}

}  // namespace

int32_t ipc_fd_write(IpcConnection* conn, const void* data, int32_t length) {
    if (length == 0) return 0;
    for (;;) {
        int32_t n;
        // MSG_NOSIGNAL makes a send to a vanished peer fail with an error instead of raising
        // SIGPIPE, so the loss handling gets to run.
        if (!IpcSelectEnabled()) n = ipc_pipe_write(conn, data, length);
        else if (mapped_write) n = mapped_write(conn->write_fd, const_cast<void*>(data), length);
        else n = static_cast<int32_t>(send(conn->write_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL));
        // Only a complete write succeeds: 4000 of 4096 bytes sent counts as a lost connection, and
        // the rest is not tried again.
        if (n == length) return length;
        if (n < 0 && errno == EINTR) continue;
        return write_lost(conn, n);
    }
}

int32_t ipc_fd_write_pair(IpcConnection* conn, const void* first, int32_t first_length, const void* second,
                          int32_t second_length) {
    // An empty part needs no joint write: lengths 8 and 0 write 8 bytes, the second call returns 0
    // at once, and the result is 8.
    if (IpcSelectEnabled() || first_length <= 0 || second_length <= 0) {
        if (ipc_fd_write(conn, first, first_length) < 0 || ipc_fd_write(conn, second, second_length) < 0) return -1;
        return first_length + second_length;
    }
    const iovec parts[2] = {{const_cast<void*>(first), static_cast<size_t>(first_length)},
                            {const_cast<void*>(second), static_cast<size_t>(second_length)}};
    const int32_t n = ipc_pipe_writev(conn, parts, 2);
    if (n >= 0 && n == first_length + second_length) return n;
    return write_lost(conn, n);
}

void ipc_fd_close(IpcConnection* conn) {
    if (conn->read_fd >= 0) {
        // shutdown ends the connection itself, even if another process still holds a copy of the
        // descriptor; close gives up only our own.
        if (conn->flags & IPC_SOCKET) shutdown(conn->read_fd, SHUT_RDWR);
        close(conn->read_fd);
    }
    // A socket may use one number for both directions. Closing it twice could hit a descriptor
    // opened elsewhere in between.
    if (conn->write_fd >= 0 && conn->write_fd != conn->read_fd) close(conn->write_fd);
    conn->read_fd = conn->write_fd = -1;
    al_set_error(0);
    ipc_reap_children();
}

void ipc_fd_callbacks(al_read_fn* read, al_write_fn* write, al_close_fn* close) {
    *read = read_cb;
    *write = write_cb;
    *close = close_cb;
}

void ipc_fd_use_pair_writes(IpcConnection* conn) {
    // stream_create is given no pair function, so this must follow ipc_conn_create.
    conn->input->write_pair = write_pair_cb;
    conn->output->write_pair = write_pair_cb;
}
