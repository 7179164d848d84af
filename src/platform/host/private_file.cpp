// host_open_private, host_open_own_fifo, host_open_own_input: writing and
// reading files in shared places without following a planted link, writing
// into another user's file or reading what another user feeds in.
#include "platform/host/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "platform/host/last_error.h"

namespace {

constexpr mode_t FIFO_MODE = 0600;   // the widest FIFO that is used
constexpr mode_t INPUT_MODE = 0755;  // the widest input file: nobody else writes

int open_retry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A file of this user of an allowed kind: a regular file with one link and
// no rights beyond file_mode, or (when fifo_allowed) a FIFO with none
// beyond FIFO_MODE. *refused names what was found otherwise.
bool own_file(const struct stat& st, bool fifo_allowed, mode_t file_mode, host_owner* refused) {
    host_owner found{true, st.st_uid, st.st_mode};
    bool ok = false;
    if (S_ISFIFO(st.st_mode)) ok = fifo_allowed && host_own_object(st, FIFO_MODE, &found);
    else if (S_ISREG(st.st_mode)) ok = st.st_nlink == 1 && host_own_object(st, file_mode, &found);
    if (!ok && refused) *refused = found;
    return ok;
}

int refuse(int fd, int err) {
    if (fd >= 0) close(fd);
    al_set_error(err);
    return -1;
}

// The opened file must be an own one; a regular file gets mode 0600.
int checked(int fd, bool fifo_allowed, bool empty, host_owner* refused) {
    struct stat st;
    if (fstat(fd, &st) != 0) return refuse(fd, errno);
    if (!own_file(st, fifo_allowed, 07777, refused)) return refuse(fd, EPERM);
    if (S_ISREG(st.st_mode)) {
        if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) return refuse(fd, errno);
        if (empty && ftruncate(fd, 0) != 0) return refuse(fd, errno);
    }
    return fd;
}

// What is at path now, without following a link: 0, or the errno (ELOOP
// for a link).
int look(const char* path, struct stat* st) {
    if (lstat(path, st) != 0) return errno;
    return S_ISLNK(st->st_mode) ? ELOOP : 0;
}

// Opens what look() found at path, checked with the same test on the
// descriptor, which must be the same object.
int open_found(const char* path, const struct stat& seen, int flags, bool fifo_allowed, mode_t file_mode,
               host_owner* refused) {
    int fd = open_retry(path, flags);
    if (fd < 0) return refuse(-1, errno);
    struct stat st;
    if (fstat(fd, &st) != 0) return refuse(fd, errno);
    if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) return refuse(fd, EPERM);
    if (!own_file(st, fifo_allowed, file_mode, refused)) return refuse(fd, EPERM);
    return fd;
}

}  // namespace

int host_open_private(const char* path, int how, host_owner* refused) {
    assert(path);
    if (refused) *refused = host_owner{};
    const int fresh = O_WRONLY | O_CREAT | O_EXCL;
    int fd = open_retry(path, fresh, 0600);
    if (fd >= 0) return checked(fd, false, false, refused);
    if (errno != EEXIST) return refuse(-1, errno);
    struct stat st;
    switch (how) {
    case HOST_PRIVATE_NEW: {
        // A file of this user from before (a recycled process id) is
        // removed; another user's file stays and is not written.
        if (int err = look(path, &st)) return refuse(-1, err);
        if (!own_file(st, false, 07777, refused)) return refuse(-1, EPERM);
        if (unlink(path) != 0) return refuse(-1, errno);
        fd = open_retry(path, fresh, 0600);
        return fd >= 0 ? checked(fd, false, false, refused) : refuse(-1, errno);
    }
    case HOST_PRIVATE_APPEND:
        fd = open_retry(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
        return fd >= 0 ? checked(fd, false, false, refused) : refuse(-1, errno);
    case HOST_PRIVATE_REPLY: {
        // A FIFO is checked before the open, which waits for its reader.
        if (int err = look(path, &st)) return refuse(-1, err);
        if (!own_file(st, true, 07777, refused)) return refuse(-1, EPERM);
        fd = open_found(path, st, O_WRONLY, true, 07777, refused);
        return fd >= 0 ? checked(fd, true, true, refused) : -1;
    }
    default: return refuse(-1, EINVAL);
    }
}

int host_open_own_fifo(const char* path, int flags, host_owner* refused) {
    assert(path);
    if (refused) *refused = host_owner{};
    struct stat st;
    if (int err = look(path, &st)) return refuse(-1, err);
    if (!own_file(st, true, 0, refused) || !S_ISFIFO(st.st_mode)) {
        if (refused) *refused = host_owner{true, st.st_uid, st.st_mode};
        return refuse(-1, EPERM);
    }
    return open_found(path, st, flags, true, 0, refused);
}

int host_open_own_input(const char* path, host_owner* refused) {
    assert(path);
    if (refused) *refused = host_owner{};
    struct stat st;
    if (int err = look(path, &st)) return refuse(-1, err);
    if (!own_file(st, true, INPUT_MODE, refused)) return refuse(-1, EPERM);
    return open_found(path, st, O_RDONLY, true, INPUT_MODE, refused);
}
