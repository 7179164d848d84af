// Reads of the request input that SIGTERM ends at any point: before the
// input's own read, wait until it can be read with SIGTERM let through, and
// answer an error once the stop is marked. A request half received then
// ends as an input that ended, and the loop detaches and exits. An IPC
// transport that reads ahead on its own (object mode) is asked first
// whether it holds bytes already.
#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>

#include "dbs/server/dbs_server.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/stream/stream.h"

namespace {

al_read_fn inner_read = nullptr;
al_stream* input = nullptr;
int input_fd = -1;

// Whether the input's transport holds bytes (or its end) already.
bool transport_ready(void) {
    IpcConnection* conn = ipc_stream_connection(input);
    return conn && !IpcSelectEnabled() && ipc_pipe_start_read(conn) != 0;
}

int32_t read_or_stop(intptr_t cookie, void* buffer, int32_t length) {
    if (transport_ready()) return inner_read(cookie, buffer, length);
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old);
    sigset_t during_wait = old;
    sigdelset(&during_wait, SIGTERM);
    struct pollfd p = {input_fd, POLLIN, 0};
    bool stop = false;
    for (;;) {
        if (dbs_stop_requested()) {
            stop = true;
            break;
        }
        int r = ppoll(&p, 1, nullptr, &during_wait);
        if (r > 0 || (r < 0 && errno != EINTR)) break;  // the read reports an error
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (stop) {
        errno = EINTR;
        return -1;
    }
    return inner_read(cookie, buffer, length);
}

}  // namespace

void dbs_input_stops_on_sigterm(al_stream* in) {
    if (!in || !in->read || in->read == read_or_stop) return;
    int fd = sfileno(in);
    if (fd < 0) return;
    inner_read = in->read;
    input = in;
    input_fd = fd;
    in->read = read_or_stop;
}
