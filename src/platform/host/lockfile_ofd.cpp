// host_lock_range over F_OFD_SETLK / F_OFD_SETLKW.
#include "platform/host/lockfile_ofd.h"

#include <fcntl.h>

#include <cassert>
#include <cerrno>
#include <cstdint>

#include "platform/host/last_error.h"

int host_lock_range(int fd, int kind, uint64_t start, uint64_t length, bool wait) {
    assert(kind >= HOST_LOCK_NONE && kind <= HOST_LOCK_WRITE);
    static const short types[] = {F_UNLCK, F_RDLCK, F_WRLCK};
    if (start > INT64_MAX || length > INT64_MAX - start) {
        al_set_error(EINVAL);
        return -1;
    }
    struct flock fl = {};
    fl.l_type = types[kind];
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required for OFD locks
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    al_set_error(errno == EAGAIN ? EACCES : errno);
    return -1;
}
