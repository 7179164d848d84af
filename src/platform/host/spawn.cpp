// Starting programs with posix_spawn, a descriptor per child that tells its
// end, and reaping.
#include "platform/host/spawn.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/last_error.h"

extern char** environ;

int host_spawn(const char* path, char* const argv[], const int* keep, int keep_count, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    int err = posix_spawn_file_actions_init(&actions);
    // A dup2 onto itself clears close-on-exec in the child only.
    for (int i = 0; err == 0 && i < keep_count; ++i) err = posix_spawn_file_actions_adddup2(&actions, keep[i], keep[i]);
    if (err == 0) err = posix_spawn(pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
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
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return 1;
    return r == 0 ? 0 : -1;
}
