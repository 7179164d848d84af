// Reads and writes of a connection's descriptor (a socket, or a pipe): the
// stand-in for overlapped ReadFile and WriteFile on a pipe or socket
// handle. A read is started without waiting and completed by waiting for
// the descriptor; a write completes the whole block. No SIGPIPE.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

// Reads what is there, without waiting: the count, 0 at the end of input,
// or -1 with errno (EAGAIN: nothing yet; EPIPE or ECONNRESET: the peer has
// gone).
ssize_t host_read_now(int fd, void* buffer, size_t size);
// Waits until fd is readable, then reads: as host_read_now, never EAGAIN.
ssize_t host_read_wait(int fd, void* buffer, size_t size);
// Writes the whole block, waiting for room as long as it takes (timeout_ms
// -1) or at most timeout_ms in all: length, or -1 with errno (ETIMEDOUT;
// EPIPE or ECONNRESET: the peer has gone). *written, when given, receives
// the bytes written before a failure.
ssize_t host_write_all(int fd, const void* data, size_t length, int timeout_ms, size_t* written);
// As host_write_all, of count parts (at most 8) one after the other, sent
// in as few writes as the descriptor takes.
ssize_t host_writev_all(int fd, const iovec* parts, int count, int timeout_ms, size_t* written);
