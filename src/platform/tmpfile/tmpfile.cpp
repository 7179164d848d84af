// Exclusive creation and naming of temporary files.
#include "platform/tmpfile/tmpfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/os/random.h"
#include "platform/text/snprintf.h"

namespace {

// The name generator's own state, so other users of the process-wide
// generator keep their sequences.
rand_state names;
bool seeded = false;

const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Fits al_tmpfile_name to al_tmpname_fn; ctx is the prefix string.
int name_from_prefix(char* name, size_t size, void* ctx) {
    return al_tmpfile_name(static_cast<const char*>(ctx), name, size);
}

}  // namespace

int al_tmpfile_name(const char* prefix, char* name, size_t size) {
    const char* dir = get_qhv_tmp(0);
    if (!dir) {
        al_set_error(ENOENT);
        return -1;
    }
    if (!seeded) {
        rand_seed_r(&names, static_cast<uint32_t>(time(nullptr)) ^ (static_cast<uint32_t>(getpid()) << 8));
        seeded = true;
    }
    uint32_t v = rand_next_r(&names) | (static_cast<uint32_t>(getpid()) << 16);
    char tail[AL_TMPFILE_LETTERS_MAX + 1];
    int n = 0;
    // Six digits hold any 32-bit value, since 52^6 exceeds 2^32, so nothing is cut off. A v of 55
    // gives 55 % 52 = 3, "d", then 1, "b": the tail is "db".
    for (; v != 0 && n < AL_TMPFILE_LETTERS_MAX; v /= 52) tail[n++] = letters[v % 52];
    tail[n] = 0;
    // An empty directory adds no slash, which would otherwise turn a relative name into one under
    // the root.
    if (al_snprintf(name, size, "%s%s%s%s", dir, *dir ? "/" : "", prefix, tail) < 0) {
        al_set_error(ENAMETOOLONG);
        return -1;
    }
    return 0;
}

int al_tmpfile_open(al_tmpname_fn make_name, void* ctx, int tries, char* name, size_t size) {
    for (int i = 0; i < tries; i++) {
        if (make_name(name, size, ctx) != 0) return -1;
        int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // Only a taken name is worth another try; other errors end the search at once.
        if (errno != EEXIST) {
            al_set_error(errno);
            return -1;
        }
    }
    // Also reached when tries is zero or less.
    al_set_error(EEXIST);
    return -1;
}

int al_tmpfile_create(const char* prefix, char* name, size_t size) {
    return al_tmpfile_open(name_from_prefix, const_cast<char*>(prefix), AL_TMPFILE_TRIES, name, size);
}

void al_tmp_remove_dead(const char* dir, al_tmp_owner_fn owner_of, void* ctx, int flags) {
    DIR* d = dir ? opendir(dir) : nullptr;
    if (!d) return;
    const pid_t self = getpid();
    while (dirent* e = readdir(d)) {
        const long pid = owner_of(e->d_name, ctx);
        // The cast back rejects a number that does not fit pid_t and could be cut down to some
        // other process's id. Zero and negative values must not reach kill, where they address
        // process groups.
        if (pid <= 0 || pid == self || static_cast<pid_t>(pid) != pid) continue;
        // Signal 0 delivers nothing and only tests for the process. ESRCH alone proves it gone;
        // EPERM means it exists under another user.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        // Looks at a link itself, not its target, so the regular-file test below rejects links.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
        if ((flags & AL_TMP_DEAD_EMPTY) && st.st_size != 0) continue;
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}
