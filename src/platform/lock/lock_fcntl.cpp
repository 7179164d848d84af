// al_fcntl and WinSetlk: a lock request is resolved to an absolute range,
// applied to the descriptor's list, then set on the file in one kernel call;
// the list change is committed when the call succeeds and rolled back when
// it fails, so a failed request changes nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>

#include "platform/host/last_error.h"
#include "platform/host/lockfile_ofd.h"
#include "platform/lock/lock.h"
#include "platform/lock/lock_internal.h"
#include "platform/hook/hook.h"
#include "platform/os/hal_os_version.h"

namespace {

int fail(int err) {
    al_set_error(err);
    return -1;
}

}  // namespace

int al_fcntl(int fd, int command, al_flock* request) {
    if (command == AL_F_SETLK && request) {
        if (request->type >= AL_F_UNLCK && request->type <= AL_F_WRLCK) {
            int platform = hal_platform_id();
            // On these two platforms the request counts as granted: no range is recorded or
            // locked, and fd is not even checked.
            if (platform == HAL_PLATFORM_9X || platform == HAL_PLATFORM_WIN32S) return 0;
            return WinSetlk(request, fd, command);
        }
        al_hook_log(__FILE__, __LINE__, "fcntl", 0, "Unsupported action %d", request->type);
    }
    return fail(EINVAL);
}

int WinSetlk(const al_flock* request, int fd, int command) {
    assert(request);
    if (request->type < AL_F_UNLCK || request->type > AL_F_WRLCK) return fail(EINVAL);
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(errno);
    fd_lock_rec* rec = fd_lock_record(fd, true);
    if (!rec) return -1;
    // The first request fixes which file the record describes. If the number later refers to
    // another file, the ranges kept here would not belong to it, so the request is refused.
    if (!rec->has_file) {
        rec->has_file = true;
        rec->dev = st.st_dev;
        rec->ino = st.st_ino;
    } else if (rec->dev != st.st_dev || rec->ino != st.st_ino) {
        al_hook_log(__FILE__, __LINE__, "fcntl", 0, "WinSetlk( ): File Handle has changed");
        return fail(EBADF);
    }

    int type = request->type;
    // Outside NT a read request becomes a write lock in both the list and the kernel, so two opens
    // reading the same bytes conflict there.
    if (type == AL_F_RDLCK && hal_platform_id() != HAL_PLATFORM_NT) type = AL_F_WRLCK;
    const int wait = command == AL_F_SETLKW ? 1 : 0;
    int64_t start = request->start;
    int64_t length = request->length;
    switch (request->whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR: {
        off_t pos = lseek(fd, 0, SEEK_CUR);
        if (pos < 0) return fail(errno);
        start += pos;
        break;
    }
    case SEEK_END:
        start += st.st_size;
        break;
    default:
        return fail(EINVAL);
    }
    // A negative length counts backwards: start 100 with length -10 becomes start 90 with length
    // 10, bytes 90 to 99. The sign test on start follows, so it judges the final first byte.
    if (length < 0) {
        start += length;
        length = -length;
    }
    if (start < 0) return fail(EINVAL);
    const uint64_t first = static_cast<uint64_t>(start);
    const uint64_t end = length == 0 ? LOCK_END_OF_FILE : first + static_cast<uint64_t>(length);

    // The list changes first because that step can run out of memory; once the kernel call has
    // succeeded, the commit left to do cannot fail. The error is saved before the rollback, whose
    // frees may change errno.
    if (lock_apply(rec, type, first, end, wait) != 0) {
        int err = errno;
        lock_rollback(rec);
        return fail(err);
    }
    if (host_lock_range(fd, type, first, static_cast<uint64_t>(length), wait) != 0) {
        int err = errno;
        lock_rollback(rec);
        // EACCES is the ordinary answer when another open holds a conflicting lock, so it goes to
        // the caller without a log line.
        if (err != EACCES) {
            if (type == AL_F_UNLCK)
                al_hook_log(__FILE__, __LINE__, "fcntl", 0, "UnlockFile: error %d", err);
            else
                al_hook_log(__FILE__, __LINE__, "fcntl", 0, "LockFileEx failed: error %d", err);
        }
        return fail(err);
    }
    lock_commit(rec);
    return 0;
}
