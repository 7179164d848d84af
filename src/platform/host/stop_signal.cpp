// The stop signals' handler and self-pipe.
#include "platform/host/stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/last_error.h"

namespace {

// Turns the first stop signal into a lasting mark and one byte in a pipe, so that both a flag
// check and a poll notice it. host_stop_on_signal makes the pipe before it installs the handler,
// which therefore has a descriptor to write to.
volatile sig_atomic_t stop_marked = 0;
int stop_pipe[2] = {-1, -1};

void on_stop(int sig) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    if (!stop_marked) {
        stop_marked = sig;
        const char byte = 1;
        ssize_t r = write(stop_pipe[1], &byte, 1);
        (void)r;
    }
    errno = saved;
}

}  // namespace

int host_stop_on_signal(int sig) {
    if (stop_pipe[0] < 0 && pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        al_set_error(errno);
        return -1;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(sig, &sa, nullptr) != 0) {
        al_set_error(errno);
        return -1;
    }
    return 0;
}

int host_stop_signal(void) { return stop_marked; }

int host_stop_fd(void) { return stop_pipe[0]; }
