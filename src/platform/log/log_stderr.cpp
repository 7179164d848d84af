// The error stream's redirection to a file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/last_error.h"
#include "platform/log/log_internal.h"

namespace {

// open(2) flags of a stdio mode text ("w", "a", "r+", "wb", ...), or -1.
int mode_flags(const char* mode) {
    int flags;
    switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: return -1;
    }
    bool update = false;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+') update = true;
        else if (*p != 'b' && *p != 't') return -1;
    }
    if (update) return flags | O_RDWR;
    return flags | (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
}

}  // namespace

int log_redirect_stderr(const char* path, const char* mode) {
    int& saved = log_state.stderr_saved_fd;
    if (!path) {
        // Back to the error stream from before; it stays usable.
        if (saved >= 0) {
            fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
            saved = -1;
        }
        return 0;
    }
    int flags = mode_flags(mode ? mode : "w");
    if (flags < 0) {
        al_set_error(EINVAL);
        return EINVAL;
    }
    int fd = open(path, flags | O_CLOEXEC, 0660);
    if (fd < 0) {
        int err = errno;
        al_set_error(err);
        return err;
    }
    fflush(stderr);
    if (saved < 0) saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    dup2(fd, STDERR_FILENO);
    close(fd);
    setvbuf(stderr, nullptr, _IONBF, 0);
    return 0;
}
