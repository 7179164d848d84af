// The wait loop: ipc_wait, the object-mode wait over the table's streams
// and wait objects, and the readiness questions about the last wait.
#include <poll.h>

#include <cassert>
#include <cerrno>

#include "platform/host/event_fd.h"
#include "platform/host/last_error.h"
#include "platform/host/poll_wait.h"
#include "platform/host/stop_signal.h"
#include "platform/ipc/al_timer.h"
#include "platform/ipc/ipc_conn.h"
#include "platform/ipc/ipc_internal.h"
#include "platform/log/log.h"
#include "platform/os/fatal.h"
#include "platform/stream/stream.h"

namespace {

bool timers_in_use() { return al_timer_active() && !al_startup_mode_a(); }

// The object-mode wait: entries that hold data, or whose ready test says so,
// run without a wait; otherwise one poll over the streams' outstanding reads
// and the wait objects, and the first ready entry runs.
int wait_objects(long long timeout) {
    int count = 0;
    for (int i = 0; i < ipc_io_count; ++i) {
        const IpcIoEntry e = ipc_io_table[i];  // a callback may change the table
        if (e.kind == IPC_IO_STREAM) {
            IpcConnection* conn = ipc_stream_pipe(e.stream);
            if (!conn) continue;
            if (conn->pipe.unread <= 0 && !conn->pipe.reading) {
                const int r = ipc_pipe_start_read(conn);
                if (r < 0) {
                    ipc_conn_lost(conn);
                    ++count;
                    continue;
                }
            }
            if (conn->pipe.unread > 0) {
                ++count;
                e.stream_callback(e.stream, e.argument);
            }
        } else if (e.kind == IPC_IO_OBJECT && e.ready_test && e.ready_test(e.object, e.argument)) {
            ++count;
            e.callback(e.object, e.argument);
        }
    }
    if (count > 0) return count;

    pollfd fds[IPC_WAIT_OBJECTS_MAX + 1];
    int entry_of[IPC_WAIT_OBJECTS_MAX];
    int n = 0, wanted = 0;
    for (int i = 0; i < ipc_io_count; ++i) {
        const IpcIoEntry& e = ipc_io_table[i];
        int fd = -1;
        if (e.kind == IPC_IO_STREAM) {
            IpcConnection* conn = ipc_stream_pipe(e.stream);
            if (conn && conn->pipe.reading) fd = conn->read_fd;
        } else if (e.kind == IPC_IO_OBJECT) {
            fd = e.object;
        }
        if (fd < 0 || ++wanted > IPC_WAIT_OBJECTS_MAX) continue;
        fds[n] = {fd, POLLIN, 0};
        entry_of[n++] = i;
    }
    assert(n <= IPC_WAIT_OBJECTS_MAX);
    const long long wait_us = timeout < 0 ? -1 : timeout / 1000 * 1000;
    if (n == 0) {
        // Nothing to wait on: sleep (no time at all for no limit).
        return host_poll(fds, 0, timeout < 0 ? 0 : wait_us) < 0 ? -1 : 0;
    }
    if (wanted > IPC_WAIT_OBJECTS_MAX) {
        log_mesg(__FILE__, __LINE__, "IPC", 0,
                 "Wait4MultipleObjects() can only handle %d objects (MAXIMUM_WAIT_OBJECTS as defined at NT-level).\n"
                 "Currently %d objects have been registered. Abort.",
                 IPC_WAIT_OBJECTS_MAX, wanted);
        return -1;
    }
    const int r = host_poll(fds, n, wait_us);
    if (r < 0) {
        if (errno != EINTR)
            log_mesg(__FILE__, __LINE__, "IPC", 0, "WaitForMultipleObjects() failed: error %d", errno);
        return -1;
    }
    if (r == 0) return 0;
    int k = 0;
    while (!fds[k].revents) ++k;
    const IpcIoEntry e = ipc_io_table[entry_of[k]];
    if (e.kind == IPC_IO_STREAM) {
        ipc_last_stream = e.stream;
        // Bytes and nothing else: they are read now, so that the callback's
        // reader need not wait for the descriptor again.
        if (fds[k].revents == POLLIN) {
            if (IpcConnection* conn = ipc_stream_pipe(e.stream)) ipc_pipe_complete_read(conn);
        }
        e.stream_callback(e.stream, e.argument);
    } else {
        host_event_taken(e.object);
        ipc_last_object = e.object;
        e.callback(e.object, e.argument);
    }
    return k + 1;
}

}  // namespace

int ipc_wait(long long timeout) {
    ipc_last_stream = nullptr;
    ipc_last_object = -1;
    if (host_stop_signal()) {
        al_set_error(EINTR);
        return -1;
    }
    int count = 0;
    for (int i = 0; i < ipc_io_count; ++i) {
        const IpcIoEntry e = ipc_io_table[i];
        if (e.kind == IPC_IO_STREAM && e.stream->read_count > 0) {
            ++count;
            e.stream_callback(e.stream, e.argument);
        }
    }
    if (count > 0) return count;
    if (timers_in_use()) {
        const long long next = static_cast<long long>(al_timer_next_alarm()) * 1000;
        if (timeout < 0 || (timeout > 0 && next < timeout)) timeout = next;
    }
    int r;
    if (ipc_select_mode) {
        r = ipc_select_wait(timeout);
    } else {
        ipc_last_stream = nullptr;
        ipc_last_object = -1;
        r = wait_objects(timeout);
    }
    if (timers_in_use()) al_timer_expire();
    return r;
}

int IpcStreamReady(al_stream* stream) {
    if (stream->read_count > 0) return 1;
    if (!ipc_select_mode) {
        IpcConnection* conn = ipc_stream_pipe(stream);
        if (conn && conn->pipe.unread > 0) return 1;
        if (stream == ipc_last_stream) {
            ipc_last_stream = nullptr;
            return 1;
        }
        return 0;
    }
    if (!al_fd_ready_read(ipc_stream_descriptor(stream))) return 0;
    al_fd_remove_ready_read(sfileno(stream));
    return 1;
}

int IpcObjectSignalled(int handle) { return handle >= 0 && handle == ipc_last_object; }
