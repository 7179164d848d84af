// Streams over descriptors: the descriptor callbacks, sfdopen, sreopen,
// sfileno and the descriptor's inheritance by child processes.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/host/last_error.h"
#include "platform/stream/stream_deps.h"
#include "platform/stream/stream_int.h"

// A read interrupted by a signal is repeated, but a short count is passed on, and 0 at the end of
// the file. Callers that need more bytes call again.
int32_t stream_read_fd(intptr_t cookie, void* buffer, int32_t length) {
    ssize_t k;
    do k = ::read(static_cast<int>(cookie), buffer, static_cast<size_t>(length));
    while (k < 0 && errno == EINTR);
    if (k < 0) al_set_error(errno);
    return static_cast<int32_t>(k);
}

int32_t stream_write_fd(intptr_t cookie, const void* buffer, int32_t length) {
    ssize_t k;
    do k = ::write(static_cast<int>(cookie), buffer, static_cast<size_t>(length));
    while (k < 0 && errno == EINTR);
    if (k < 0) al_set_error(errno);
    return static_cast<int32_t>(k);
}

// The stream code passes whence as 0, 1 or 2, which are lseek's start, current position and end.
int64_t stream_seek_fd(intptr_t cookie, int64_t offset, int whence) {
    off_t p = ::lseek(static_cast<int>(cookie), static_cast<off_t>(offset), whence);
    if (p < 0) al_set_error(errno);
    return p;
}

int stream_close_fd(intptr_t cookie) { return close_fd(static_cast<int>(cookie)); }

// The descriptor is neither opened nor changed; crt_flags only reports what the mode stands for.
// When this fails the descriptor is still open and remains the caller's to close.
al_stream* sfdopen_flags(int32_t buffer_size, int fd, const char* mode, int* crt_flags) {
    int32_t open_flags = 0;
    al_stream* s = stream_create(buffer_size, fd, mode, 0, stream_read_fd, stream_write_fd, stream_seek_fd,
                                 stream_close_fd, &open_flags);
    if (!s) return nullptr;
    if (crt_flags) *crt_flags = open_flags_to_crt(open_flags);
    // Start from where the descriptor stands.
    int saved = errno;
    // A pipe or socket cannot seek: its position stays 0 and errno is restored.
    off_t p = ::lseek(fd, 0, SEEK_CUR);
    if (p >= 0) s->position = p;
    errno = saved;
    return s;
}

al_stream* sfdopen(int fd, const char* mode) { return sfdopen_flags(4096, fd, mode, nullptr); }

// The record, its place on the list and its buffer are kept. If the open fails, the stream still
// exists with cookie -1 and must still go to sclose, which then skips the close callback.
al_stream* sreopen(al_stream* s, const char* name, const char* mode) {
    if (s->flags & (AL_S_MEM | AL_S_REMOTE | AL_S_IPC | AL_S_OTHER)) return nullptr;
    char path[PATH_EXPAND_MAX];
    const stream_open_mode* m = stream_find_mode(mode);
    // Name and mode are checked before the old descriptor is touched, so a bad argument leaves the
    // stream usable as it was.
    if (!name || !m || !strm_expand(path, name, 0)) {
        al_set_error(EINVAL);
        return nullptr;
    }
    // Pending bytes belong to the old file; unread ones must not pass for the new file's.
    if ((s->flags & AL_S_WRMODE) && s_end_write(s) != 0) return nullptr;
    if (s->cookie != -1) {
        if (s->close) s->close(s->cookie);
        s->cookie = -1;
    }
    s->flags &= ~(AL_S_RDMODE | AL_S_WRMODE | AL_S_EOF | AL_S_ERR);
    s->read_count = s->write_room = 0;
    s->current = s->buffer;
    s->position = 0;

    int fd;
    // The new descriptor is closed on exec unless sfd_inherit is applied to it.
    do fd = ::open(path, open_flags_to_crt(m->open_flags) | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        al_set_error(errno);
        return nullptr;
    }
    s->cookie = fd;
    // Direction and text bits come from the new mode; the remaining flags survive the reopening.
    s->flags = (s->flags & ~(AL_S_READ | AL_S_WRITE | AL_S_TEXT)) | m->stream_flags;
    return s;
}

// The cookie is a descriptor only when none of these kind flags is set; for a memory stream it is
// a record's address.
int sfileno(al_stream* s) {
    if (s->flags & (AL_S_MEM | AL_S_REMOTE | AL_S_OTHER)) return -1;
    if (s->flags & AL_S_IPC)
        return (s->flags & (AL_S_IPC_SOCKET | AL_S_IPC_PIPE)) ? strm_ipc_fileno(s) : -1;
    return static_cast<int>(s->cookie);
}

int fd_to_handle(int fd) { return fd; }

namespace {
int set_cloexec(int fd, bool on) {
    // The flags are read first so that only the close-on-exec bit changes.
    int f = ::fcntl(fd, F_GETFD);
    if (f < 0 || ::fcntl(fd, F_SETFD, on ? (f | FD_CLOEXEC) : (f & ~FD_CLOEXEC)) < 0) {
        al_set_error(errno);
        return -1;
    }
    return 0;
}
}  // namespace

int sfd_noinherit(int fd) { return set_cloexec(fd, true); }
int sfd_inherit(int fd) { return set_cloexec(fd, false); }
