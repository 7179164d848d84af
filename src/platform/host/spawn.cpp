// Starting programs with posix_spawn, a descriptor per child that tells its
// end, and reaping.
#include "platform/host/spawn.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>

#include "platform/host/last_error.h"

// Starts programs with a chosen set of descriptors and watches for their end. host_spawn first
// duplicates the descriptors to numbers clear of the target range, and spawn_with then has the
// child move the copies into place and close the rest. The pid that comes back serves
// host_child_fd, which gives something to wait on, and host_reap, which collects the exit.
extern char** environ;

namespace {

// Returns an error number, not -1 with errno, because the posix_spawn family reports that way;
// host_spawn turns it into the last error.
int spawn_with(const char* path, char* const argv[], const int* copies, int count, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    int err = posix_spawn_file_actions_init(&actions);
    if (err != 0) return err;
    for (int i = 0; err == 0 && i < count; ++i)
        err = posix_spawn_file_actions_adddup2(&actions, copies[i], HOST_SPAWN_FIRST_FD + i);
    // Runs after the dup2 actions, since it also closes their sources: with two kept descriptors,
    // 3 and 4 stay and everything from 5 up goes.
    if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, HOST_SPAWN_FIRST_FD + count);
    if (err == 0) err = posix_spawn(pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return err;
}

}  // namespace

int host_spawn(const char* path, char* const argv[], const int* keep, int keep_count, pid_t* pid) {
    enum { KEEP_MAX = 16 };
    if (keep_count < 0 || keep_count > KEEP_MAX) {
        al_set_error(EINVAL);
        return -1;
    }
    // Copies above the target numbers, so that no dup2 in the child
    // overwrites a descriptor that a later one still needs.
    int copies[KEEP_MAX];
    int made = 0, err = 0;
    for (; made < keep_count && err == 0; ++made) {
        // Takes the lowest free number from 3 + keep_count up. For keep {4, 3} the copies are 5 or
        // higher, so filling 3 cannot destroy the source meant for 4.
        copies[made] = fcntl(keep[made], F_DUPFD_CLOEXEC, HOST_SPAWN_FIRST_FD + keep_count);
        if (copies[made] < 0) err = errno;
    }
    // The loop has already counted the failed copy: if keep[1] fails, made is 2 and drops to 1, so
    // only copies[0] is closed.
    if (err != 0) --made;
    else err = spawn_with(path, argv, copies, keep_count, pid);
    for (int i = 0; i < made; ++i) close(copies[i]);
    if (err != 0) {
        al_set_error(err);
        return -1;
    }
    return 0;
}

int host_child_fd(pid_t pid) {
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) {
        al_set_error(errno);
        return -1;
    }
    return static_cast<int>(fd);
}

int host_reap(pid_t pid) {
    int status;
    // WNOHANG keeps this from blocking. A pid that gave 1 is collected and must not be asked about
    // again.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return 1;
    return r == 0 ? 0 : -1;
}
