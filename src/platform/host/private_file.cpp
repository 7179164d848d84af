// host_open_private: writing files in shared places without following a
// planted link or writing into another user's file.
#include "platform/host/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "platform/host/last_error.h"

namespace {

int open_retry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A file of this user with one link, of an allowed kind.
bool own_file(const struct stat& st, bool fifo_allowed) {
    if (st.st_uid != geteuid()) return false;
    if (S_ISFIFO(st.st_mode)) return fifo_allowed;
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

int refuse(int fd, int err) {
    if (fd >= 0) close(fd);
    al_set_error(err);
    return -1;
}

// The opened file must be an own one; a regular file gets mode 0600.
int checked(int fd, bool fifo_allowed, bool empty) {
    struct stat st;
    if (fstat(fd, &st) != 0) return refuse(fd, errno);
    if (!own_file(st, fifo_allowed)) return refuse(fd, EPERM);
    if (S_ISREG(st.st_mode)) {
        if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) return refuse(fd, errno);
        if (empty && ftruncate(fd, 0) != 0) return refuse(fd, errno);
    }
    return fd;
}

}  // namespace

int host_open_private(const char* path, int how) {
    assert(path);
    const int fresh = O_WRONLY | O_CREAT | O_EXCL;
    int fd = open_retry(path, fresh, 0600);
    if (fd >= 0) return checked(fd, false, false);
    if (errno != EEXIST) return refuse(-1, errno);
    switch (how) {
    case HOST_PRIVATE_NEW: {
        // A file of this user from before (a recycled process id) is
        // removed; another user's file stays and is not written.
        struct stat st;
        if (lstat(path, &st) != 0) return refuse(-1, errno);
        if (S_ISLNK(st.st_mode)) return refuse(-1, ELOOP);
        if (!own_file(st, false)) return refuse(-1, EPERM);
        if (unlink(path) != 0) return refuse(-1, errno);
        fd = open_retry(path, fresh, 0600);
        return fd >= 0 ? checked(fd, false, false) : refuse(-1, errno);
    }
    case HOST_PRIVATE_APPEND:
        fd = open_retry(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
        return fd >= 0 ? checked(fd, false, false) : refuse(-1, errno);
    case HOST_PRIVATE_REPLY: {
        // A FIFO is checked before the open, which waits for its reader.
        struct stat st;
        if (lstat(path, &st) != 0) return refuse(-1, errno);
        if (S_ISLNK(st.st_mode)) return refuse(-1, ELOOP);
        if (!own_file(st, true)) return refuse(-1, EPERM);
        fd = open_retry(path, O_WRONLY);
        return fd >= 0 ? checked(fd, true, true) : refuse(-1, errno);
    }
    default: return refuse(-1, EINVAL);
    }
}
