// Named shared memory objects over shm_open, mmap with MAP_FIXED_NOREPLACE
// and fallocate.
#include "platform/host/shm_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/last_error.h"

namespace {

// Manages shared memory through file descriptors. A name is built from a folder's real path plus a
// suffix, opening or creating under that name gives a descriptor, and sizing, mapping and page
// reservation then work on the descriptor. Setting a size does not reserve memory: pages are
// reserved and given back separately, by range. Failures are reported through fail, or as a null
// view when mapping.
constexpr mode_t OBJECT_MODE = 0660;

int fail(int err) {
    al_set_error(err);
    return -1;
}

}  // namespace

int host_shm_name(const char* root, const char* suffix, char* out, size_t size) {
    assert(root && suffix && out && size > 0);
    // Resolving the folder first gives the same name for each spelling of it, through symbolic
    // links or "..".
    char real[PATH_MAX];
    if (!*root || !realpath(root, real)) return fail(ENOENT);
    static const char hex[] = "0123456789abcdef";
    size_t n = 0;
    // Goes on counting once the buffer is full, so n ends as the length the whole name needs. One
    // byte always stays free for the terminator.
    auto put = [&](char c) {
        if (n + 1 < size) out[n] = c;
        ++n;
    };
    for (const char* p = "/zelk"; *p; ++p) put(*p);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(real); *p; ++p) {
        unsigned char c = *p;
        if (c == '/') {
            put('_');
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.') {
            put(static_cast<char>(c));
        } else {
            // Other bytes become '_' and two hex digits: with suffix ".x", "/srv/my_app" gives
            // "/zelk_srv_my_5fapp.x", 5f being the code of '_'.
            put('_');
            put(hex[c >> 4]);
            put(hex[c & 15]);
        }
    }
    for (const char* p = suffix; *p; ++p) put(*p);
    if (n + 1 > size || n > NAME_MAX) {
        out[0] = 0;
        return fail(ENAMETOOLONG);
    }
    out[n] = 0;
    return 0;
}

namespace {

// An object found under the name is used only when it is this user's own
// regular object with no rights beyond the layout's; another user may have
// made it first. Checked on the descriptor, so a name swapped after the
// open changes nothing.
int checked(int fd, host_owner* refused) {
    // Owns fd from here on: it is either returned to the caller or closed.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        return fail(err);
    }
    host_owner found{};
    if (S_ISREG(st.st_mode) && host_own_object(st, OBJECT_MODE, &found)) return fd;
    // When the refusal carries no details yet, as for an object that is not a regular file, the
    // owner and mode come from fstat.
    if (!found.refused) found = host_owner{true, st.st_uid, st.st_mode};
    if (refused) *refused = found;
    close(fd);
    return fail(EPERM);
}

}  // namespace

int host_shm_open(const char* name, bool create, bool* created, host_owner* refused) {
    assert(name);
    if (created) *created = false;
    if (refused) *refused = host_owner{};
    // shm_open never follows a symbolic link (it adds O_NOFOLLOW itself).
    int fd = shm_open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0) return checked(fd, refused);
    if (!create || errno != ENOENT) return fail(errno);
    // O_EXCL makes success mean that this call made the object, so created can be trusted to name
    // a single creator and no ownership check is needed.
    fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, OBJECT_MODE);
    if (fd < 0 && errno == EEXIST) {
        // Another process created the object between the two opens, so it is treated like one
        // found at the start.
        fd = shm_open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
        return fd >= 0 ? checked(fd, refused) : fail(errno);
    }
    if (fd < 0) return fail(errno);
    // The umask may have taken the group's rights; never more than 0660.
    if (fchmod(fd, OBJECT_MODE) != 0) {
        int err = errno;
        close(fd);
        // Removes the object again, so that a failed call leaves none with unintended rights
        // behind.
        shm_unlink(name);
        return fail(err);
    }
    if (created) *created = true;
    return fd;
}

int host_shm_unlink(const char* name) { return shm_unlink(name) == 0 ? 0 : fail(errno); }

int64_t host_shm_size(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(errno);
    return static_cast<int64_t>(st.st_size);
}

int host_shm_resize(int fd, uint64_t size) {
    // off_t is signed, so a larger size would turn negative in the cast.
    if (size > static_cast<uint64_t>(INT64_MAX)) return fail(EINVAL);
    return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : fail(errno);
}

bool host_shm_same(int fd, const char* name) {
    int other = shm_open(name, O_RDONLY | O_CLOEXEC, 0);
    if (other < 0) return false;
    struct stat a {}, b {};
    // The name may since have been unlinked and created anew. Device and inode together identify
    // the object, and with both descriptors open during the comparison the inode number cannot be
    // reused.
    bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
    close(other);
    return same;
}

void* host_shm_map(int fd, void* address, size_t size) {
    // With an address given, the mapping must land exactly there or fail; plain MAP_FIXED would
    // silently replace whatever is mapped in that range.
    int flags = MAP_SHARED | (address ? MAP_FIXED_NOREPLACE : 0);
    void* view = mmap(address, size, PROT_READ | PROT_WRITE, flags, fd, 0);
    if (view == MAP_FAILED) {
        fail(errno);
        return nullptr;
    }
    if (address && view != address) {  // a kernel that treats the flag as a hint
        munmap(view, size);
        // The same error a kernel that knows the flag reports for an occupied range.
        fail(EEXIST);
        return nullptr;
    }
    return view;
}

int host_shm_unmap(void* view, size_t size) { return munmap(view, size) == 0 ? 0 : fail(errno); }

int host_shm_commit(int fd, uint64_t offset, uint64_t length) {
    // posix_fallocate rejects a zero length with EINVAL; here an empty range simply succeeds.
    if (length == 0) return 0;
    // Reserves the space now, so a shortage shows up as an error here and not as SIGBUS on a later
    // write to a view. The error is the return value, not errno.
    int err = posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length));
    return err == 0 ? 0 : fail(err);
}

int host_shm_decommit(int fd, uint64_t offset, uint64_t length) {
    if (length == 0) return 0;
    // Frees the pages, after which the range reads as zeros. Hole punching requires the keep-size
    // flag, and the unchanged size keeps existing views within the object.
    return fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(length)) == 0
               ? 0
               : fail(errno);
}
