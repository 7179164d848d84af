// The process's connections: creating a connection with its two streams,
// the server and client lists, closing, the controls on an IPC stream, and
// the process-wide error class, local host name and settings.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/ipc/ipc.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/os/exit_handlers.h"

namespace {

// Keeps this process's connections on two lists and owns their records. Creation ties one record
// to two streams as their common cookie, and the accessors and controls come back from a stream to
// the record through that cookie. Closing is counted per stream: the first close marks the record,
// the second unlinks and frees it. The error class, host name and settings are single values
// shared by all connections.
IpcConnection* server_list;  // appended at its end
IpcConnection* client_list;  // added at its front
int error_class;
char local_host[IPC_HOST_NAME_SIZE];
IpcSettings settings = {0, -1};

// The flags pick the list, with IPC_SERVER winning over IPC_CLIENT. A connection with neither is
// on no list, so these flags must stay as they were at creation until the record is unlinked.
IpcConnection** list_of(const IpcConnection* conn) {
    return (conn->flags & IPC_SERVER) ? &server_list : (conn->flags & IPC_CLIENT) ? &client_list : nullptr;
}

void unlink_conn(IpcConnection* conn) {
    IpcConnection** list = list_of(conn);
    if (!list) return;
    // Walking the links rather than the records lets the head be removed like any other entry.
    for (IpcConnection** p = list; *p; p = &(*p)->next) {
        if (*p == conn) {
            *p = conn->next;
            return;
        }
    }
}

}  // namespace

IpcSettings* ipc_settings(void) { return &settings; }

IpcConnection* ipc_conn_create(int32_t flags, al_read_fn read, al_write_fn write, al_close_fn close) {
    IpcConnection* conn = static_cast<IpcConnection*>(mal_alloc(sizeof(IpcConnection), 0x32));
    if (!conn) return nullptr;
    conn->flags = flags;
    conn->own_pid = getpid();
    conn->peer_pid = -1;
    // -1 means no descriptor yet; the transport fills these in after creation, and ipc_fd_close
    // skips negative ones.
    conn->read_fd = conn->write_fd = -1;
    int32_t extra = AL_S_IPC;
    if (flags & IPC_SOCKET) extra |= AL_S_IPC_SOCKET;
    else if (flags & IPC_PIPE) extra |= AL_S_IPC_PIPE;
    else if (flags & IPC_INPROC) extra |= AL_S_IPC_INPROC;
    const intptr_t cookie = reinterpret_cast<intptr_t>(conn);
    // Both streams get the same callbacks and cookie, so the close callback runs once for each
    // stream, which is what ipc_conn_close counts on.
    conn->input = stream_create(IPC_PIPE_BUFFER_SIZE, cookie, "r+", extra, read, write, nullptr, close, nullptr);
    conn->output = stream_create(IPC_PIPE_BUFFER_SIZE, cookie, "r+", extra, read, write, nullptr, close, nullptr);
    if (!conn->input || !conn->output) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "Cannot create the streams of a connection");
        mal_free(conn);
        return nullptr;
    }
    if (flags & IPC_SERVER) {
        IpcConnection** p = &server_list;
        while (*p) p = &(*p)->next;
        *p = conn;
    } else if (flags & IPC_CLIENT) {
        conn->next = client_list;
        client_list = conn;
    }
    return conn;
}

int ipc_conn_close(IpcConnection* conn, IpcDescriptorCloser closer) {
    if (!(conn->flags & IPC_HALF_CLOSED)) {
        conn->flags |= IPC_HALF_CLOSED;
        return 0;
    }
    unlink_conn(conn);
    // The closer runs while the record is still whole, since it needs the descriptors and flags.
    if (closer) closer(conn);
    mal_free(conn->peer_host);
    mal_free(conn);
    return 0;
}

void ipc_exit_all(void) {
    while (server_list) {
        IpcConnection* conn = server_list;
        server_list = conn->next;
        conn->flags &= ~IPC_SERVER;  // closing must not look for it in the list again
        if (conn->lost) conn->lost(conn->input, conn->lost_argument);
        al_stream* input = conn->input;
        al_stream* output = conn->output;
        sclose(input);
        sclose(output);
    }
    al_exit_routine();
    exit(0);
}

// The flag is tested before the cast because the cookie of another kind of stream is no
// IpcConnection.
IpcConnection* ipc_stream_connection(const al_stream* s) {
    if (!s || !(s->flags & AL_S_IPC)) return nullptr;
    return reinterpret_cast<IpcConnection*>(s->cookie);
}

int ipc_stream_peer_pid(const al_stream* s) {
    const IpcConnection* conn = ipc_stream_connection(s);
    return conn ? conn->peer_pid : -1;
}

int ipc_stream_set_lost_handler(al_stream* s, IpcLostFn callback, void* argument) {
    IpcConnection* conn = ipc_stream_connection(s);
    if (!conn) return -1;
    conn->lost = callback;
    conn->lost_argument = argument;
    return 0;
}

int ipc_stream_control(int request, void* argument, al_stream* s) {
    IpcConnection* conn = ipc_stream_connection(s);
    if (!conn) return -1;
    switch (request) {
    case IPC_CTL_LOST_HANDLER:
        // Replaces the callback alone; the argument given earlier to ipc_stream_set_lost_handler
        // stays in force.
        conn->lost = reinterpret_cast<IpcLostFn>(argument);
        break;
    case IPC_CTL_PEER_HOST: {
        char* out = static_cast<char*>(argument);
        // The caller's buffer needs IPC_NAME_SIZE bytes. It comes back empty when the peer's host
        // is unknown or equals the stored local name.
        out[0] = 0;
        if (conn->peer_host && strcmp(conn->peer_host, local_host) != 0)
            strncat(out, conn->peer_host, IPC_NAME_SIZE - 1);
        break;
    }
    case IPC_CTL_LOCAL_HOST: {
        const char* text = static_cast<const char*>(argument);
        // Keeps the name up to its first dot: "node7.lan" gives n = 5 and stores "node7". A longer
        // name is cut to fit with its NUL.
        size_t n = strcspn(text, ".");
        if (n >= sizeof local_host) n = sizeof local_host - 1;
        memcpy(local_host, text, n);
        local_host[n] = 0;
        break;
    }
    case IPC_CTL_SUSPEND_LOSS:
        // The flag sits on the shared record, so it covers both streams and holds back the loss
        // callback too.
        conn->flags |= IPC_LOSS_SUSPENDED;
        break;
    case IPC_CTL_RESUME_LOSS:
        conn->flags &= ~IPC_LOSS_SUSPENDED;
        break;
    default:
        break;
    }
    return 0;
}

const char* ipc_local_host_name(void) { return local_host; }

void ipc_set_error_class(int value) { error_class = value; }
int ipc_get_error_class(void) { return error_class; }

namespace {
// The logons (login/) report their failures' class through the hook.
__attribute__((constructor(101))) void set_hook(void) { al_hook.ipc_error_class = ipc_set_error_class; }
}  // namespace
