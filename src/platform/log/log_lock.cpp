// lock_handling: the whole-file write lock that keeps the blocks of several
// processes sharing one log file apart.
#include <cerrno>
#include <cstdio>

#include "platform/host/last_error.h"
#include "platform/lock/lock.h"
#include "platform/log/log.h"
#include "platform/os/hal_clock.h"

namespace {

enum {
    LOCK_TRIES = 5,
    LOCK_RETRY_MS = 1000,
};

}  // namespace

int lock_handling(bool lock, int fd, bool warn) {
    al_flock request = {};
    request.type = lock ? AL_F_WRLCK : AL_F_UNLCK;
    request.whence = 0;
    request.start = 0;
    request.length = 0;
    for (int attempt = 1;; ++attempt) {
        al_set_error(0);
        if (al_fcntl(fd, AL_F_SETLK, &request) == 0) return 0;
        if (errno != EACCES && errno != EAGAIN) break;
        // Another process holds the file: wait, and in the end write without the lock.
        if (attempt == LOCK_TRIES) return 0;
        hal_sleep_ms(LOCK_RETRY_MS);
    }
    int err = errno;
    fprintf(stderr, "\a\rlock problem; lock type %d errno %d: ", request.type, err);
    errno = err;
    perror("lock_handling");
    if (warn) fputs("WARNING: log file may be in disarray\n", stderr);
    return -1;
}
