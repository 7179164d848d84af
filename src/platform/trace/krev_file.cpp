// Where trace and checkpoint files may be made and how: directly inside the
// temporary or the log directory, created new without following a link,
// readable and writable by the owner and group only.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/trace/trace_internal.h"

namespace {

bool same_dir(const char* resolved, const char* dir) {
    if (!dir || !*dir) return false;
    char real[PATH_MAX];
    return realpath(dir, real) && strcmp(real, resolved) == 0;
}

}  // namespace

bool krev_path_allowed(const char* path) {
    if (!path || !*path) return false;
    const char* slash = strrchr(path, '/');
    std::string dir = slash ? std::string(path, slash == path ? 1 : (size_t)(slash - path)) : ".";
    const char* base = slash ? slash + 1 : path;
    if (!*base || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) return false;
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) return false;
    return same_dir(real, get_qhv_tmp(0)) || same_dir(real, log_get_dir());
}

int krev_create_private(const char* path, int flags, bool* created, uint64_t* dev, uint64_t* ino) {
    int fd;
    do fd = open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    while (fd < 0 && errno == EINTR);
    struct stat st;
    if (fd >= 0) {
        if (fstat(fd, &st) == 0) {
            *created = true;
            *dev = st.st_dev;
            *ino = st.st_ino;
        }
        return fd;
    }
    if (errno != EEXIST || !*created) return -1;
    // Ours from before: append to it, but only to that very file.
    do fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || st.st_dev != *dev || st.st_ino != *ino) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}
