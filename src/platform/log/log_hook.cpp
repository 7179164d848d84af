// The hook program of the resource log_errorhook: started directly (never
// through a command interpreter) with the message's eleven arguments, each
// an argument of its own, and waited for.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/log/log_internal.h"
#include "platform/msg/zdb_errno.h"
#include "platform/os/init.h"
#include "platform/res/res_main.h"
#include "platform/text/snprintf.h"

// Runs the configured hook program for one message, turning the numbers into text, spawning the
// program with this process's environment and blocking until it ends.
extern char** environ;

void log_run_hook(const char* file, int line, const char* category, int saved_errno, const char* text) {
    const char* program = main_res.log_errorhook;
    if (!program || !*program) return;
    // One buffer for each number, since argv keeps only pointers and they must all stay valid
    // until the spawn.
    char line_text[INT_TO_TEXT_SIZE], pid_text[INT_TO_TEXT_SIZE], errno_digits[INT_TO_TEXT_SIZE],
        zdb_text[INT_TO_TEXT_SIZE];
    int_to_text(line, line_text);
    int_to_text(static_cast<int32_t>(getpid()), pid_text);
    int_to_text(saved_errno, errno_digits);
    int_to_text(zdb_errno, zdb_text);
    // The hook reads its arguments by position, so their order is fixed; argv[0] is the program's
    // own path.
    const char* argv[] = {program,           log_state.progname, file,       line_text,
                          category,          log_state.user,     "0",        pid_text,
                          al_process_set(),  errno_digits,        zdb_text,   text,
                          nullptr};
    static_assert(sizeof argv / sizeof argv[0] == 13, "the program, eleven arguments, the end");

    pid_t pid;
    // The path is used as given, with no PATH search; if the spawn fails, the message simply goes
    // without its hook.
    if (posix_spawn(&pid, program, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
    int status;
    // A signal only restarts the wait; the exit status is not used.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
