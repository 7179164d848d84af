// Connection reads and writes: sockets with MSG_DONTWAIT and MSG_NOSIGNAL,
// other descriptors through poll and read or write.
#include "platform/host/pipe_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/last_error.h"
#include "platform/host/poll_wait.h"

namespace {

// Moves bytes over a descriptor that may be a socket or a pipe, without the caller saying which. A
// transfer first tries the socket call; ENOTSOCK sends it to a zero-timeout poll followed by read
// or writev. host_read_wait and host_writev_all build the waiting on top: they try first, and call
// host_fd_wait only when nothing could be moved. fail folds EWOULDBLOCK into EAGAIN, so those
// loops test one code.
ssize_t fail(int err) {
    al_set_error(err == EWOULDBLOCK ? EAGAIN : err);
    return -1;
}

long long now_ms() { return host_clock_us() / 1000; }

// One write of what fits now of the parts: the count, or -1 with errno
// (EAGAIN).
ssize_t write_now(int fd, const iovec* parts, int count) {
    for (;;) {
        ssize_t n;
        if (count == 1) {
            n = send(fd, parts[0].iov_base, parts[0].iov_len, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            msghdr m = {};
            m.msg_iov = const_cast<iovec*>(parts);
            m.msg_iovlen = static_cast<size_t>(count);
            n = sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        if (n < 0 && errno == ENOTSOCK) {
            pollfd p = {fd, POLLOUT, 0};
            // writev takes no MSG_DONTWAIT, so poll asks for room first. An error or hang-up also
            // ends the poll, and the writev then reports it.
            if (poll(&p, 1, 0) == 0) return fail(EAGAIN);
            n = writev(fd, parts, count);
        }
        if (n >= 0) return n;
        if (errno != EINTR) return fail(errno);
    }
}

}  // namespace

ssize_t host_read_now(int fd, void* buffer, size_t size) {
    for (;;) {
        ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 0) return fail(EAGAIN);
            n = read(fd, buffer, size);
        }
        if (n >= 0) return n;
        if (errno != EINTR) return fail(errno);
    }
}

ssize_t host_read_wait(int fd, void* buffer, size_t size) {
    for (;;) {
        ssize_t n = host_read_now(fd, buffer, size);
        // Zero, the end of input, is returned at once and not waited on.
        if (n >= 0 || errno != EAGAIN) return n;
        if (host_fd_wait(fd, POLLIN, -1) != 0) return -1;
    }
}

ssize_t host_write_all(int fd, const void* data, size_t length, int timeout_ms, size_t* written) {
    iovec part = {const_cast<void*>(data), length};
    return host_writev_all(fd, &part, 1, timeout_ms, written);
}

ssize_t host_writev_all(int fd, const iovec* parts, int count, int timeout_ms, size_t* written) {
    enum { PARTS = 8 };
    if (count < 0 || count > PARTS) return fail(EINVAL);
    iovec left[PARTS];  // what is still to go
    int first = 0;
    size_t length = 0;
    for (int i = 0; i < count; ++i) {
        // Copied because the loop moves bases and lengths forward, and the caller's parts are
        // const.
        left[i] = parts[i];
        length += parts[i].iov_len;
    }
    size_t done = 0;
    const long long deadline = now_ms() + timeout_ms;
    ssize_t result = static_cast<ssize_t>(length);
    while (done < length) {
        while (left[first].iov_len == 0) ++first;
        ssize_t n = write_now(fd, left + first, count - first);
        if (n > 0) {
            done += static_cast<size_t>(n);
            // Takes n bytes off the front. With parts of 4 and 10 bytes and n = 6, the first is
            // used up and the second starts 2 bytes in with 8 left.
            for (size_t k = static_cast<size_t>(n); k > 0;) {
                iovec& part = left[first];
                const size_t step = k < part.iov_len ? k : part.iov_len;
                part.iov_base = static_cast<char*>(part.iov_base) + step;
                part.iov_len -= step;
                k -= step;
                if (part.iov_len == 0) ++first;
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            result = -1;
            break;
        }
        // Measured against one deadline, so partial writes do not renew the time; -1 means no
        // limit.
        long long wait = timeout_ms < 0 ? -1 : deadline - now_ms();
        if (timeout_ms >= 0 && wait <= 0) {
            result = fail(ETIMEDOUT);
            break;
        }
        if (host_fd_wait(fd, POLLOUT, static_cast<int>(wait)) != 0) {
            result = -1;
            break;
        }
    }
    // Set after a failure in the loop too, so the caller learns how much of the block went out.
    if (written) *written = done;
    return result;
}
