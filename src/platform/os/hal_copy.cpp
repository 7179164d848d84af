// hal_rename and hal_copy_file. A regular target is written to a temporary
// file beside it and renamed into place, so it is never left half-written;
// a device or pipe named as target is written in place.
#include "platform/os/hal_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/last_error.h"

namespace {

enum { COPY_BLOCK = 4096 };

int fail(int err) {
    al_set_error(err);
    return -1;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies in to out in blocks; 0 or an errno.
int copy_data(int in, int out) {
    char block[COPY_BLOCK];
    for (;;) {
        ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, block + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            if (w == 0) return ENOSPC;
            done += w;
        }
    }
}

// Creates a new temporary file beside target, its name into tmp.
int create_temp(const char* target, char* tmp, size_t size) {
    for (int tries = 0; tries < 100; ++tries) {
        int n = snprintf(tmp, size, "%s.~%ld_%d", target, static_cast<long>(getpid()), tries);
        if (n < 0 || static_cast<size_t>(n) >= size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Copies into a temporary file and renames it onto target; 0 or an errno.
int copy_replacing(int in, const char* target, const struct stat* old) {
    char tmp[PATH_MAX];
    int out = create_temp(target, tmp, sizeof tmp);
    if (out < 0) return errno;
    int err = copy_data(in, out);
    if (!err && old && fchmod(out, old->st_mode & 07777) != 0) err = errno;
    if (!err && fsync(out) != 0) err = errno;
    if (close(out) != 0 && !err) err = errno;
    if (!err && rename(tmp, target) != 0) err = errno;
    if (err) unlink(tmp);
    return err;
}

// Writes into an existing target that is not a regular file (a device or pipe).
int copy_in_place(int in, const char* target) {
    int out = open(target, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) return errno;
    int err = copy_data(in, out);
    if (close(out) != 0 && !err) err = errno;
    return err;
}

}  // namespace

int hal_copy_file(const char* from, const char* to) {
    struct stat src, dst;
    if (stat(from, &src) != 0) return fail(errno);
    bool exists = stat(to, &dst) == 0;
    if (strcmp(from, to) == 0 || (exists && same_file(src, dst))) return fail(EPERM);
    if (exists && S_ISDIR(dst.st_mode)) return fail(EISDIR);

    // Through a symbolic link the file it names is replaced, not the link.
    char resolved[PATH_MAX];
    const char* target = to;
    struct stat link;
    if (exists && lstat(to, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!realpath(to, resolved)) return fail(errno);
        target = resolved;
    }

    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errno);
    int err = exists && !S_ISREG(dst.st_mode) ? copy_in_place(in, target)
                                              : copy_replacing(in, target, exists ? &dst : nullptr);
    close(in);
    return err ? fail(err) : 0;
}

int hal_rename(const char* from, const char* to) {
    if (access(from, W_OK) != 0) return fail(errno);
    struct stat a, b;
    if (strcmp(from, to) == 0 ||
        (lstat(from, &a) == 0 && lstat(to, &b) == 0 && same_file(a, b)))
        return fail(EPERM);
    if (rename(from, to) == 0) return 0;
    if (errno != EXDEV) return fail(errno);
    if (hal_copy_file(from, to) != 0) return -1;
    if (unlink(from) != 0) {
        int err = errno;
        unlink(to);
        return fail(err);
    }
    return 0;
}
