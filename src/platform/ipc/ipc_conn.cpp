// The connection's descriptor and its loss handling.
#include "platform/ipc/ipc_conn.h"

#include <cstdlib>

#include "platform/hook/hook.h"
#include "platform/ipc/ipc.h"
#include "platform/os/exit_handlers.h"
#include "platform/stream/stream.h"

// Maps an IPC stream to its descriptor and carries out what losing a peer means. The stream layer
// reaches this code through the hook, and the read and write functions call ipc_conn_lost when a
// transfer fails.
int ipc_conn_descriptor(const IpcConnection* conn) {
    return conn && (conn->flags & (IPC_SOCKET | IPC_PIPE)) ? conn->read_fd : -1;
}

int ipc_conn_fileno(const al_stream* s) {
    if (!(s->flags & AL_S_IPC)) return -1;
    return ipc_conn_descriptor(reinterpret_cast<const IpcConnection*>(s->cookie));
}

namespace {
// The streams (stream/) reach IPC descriptors and attach file servers
// through the hook.
__attribute__((constructor(101))) void set_hook(void) {
    // Priority 101 runs this before constructors of default priority, so those already find the
    // hook filled.
    al_hook.ipc_fileno = ipc_conn_fileno;
    al_hook.attach = ipc_attach;
}
}  // namespace

void ipc_conn_lost(IpcConnection* conn) {
    if (conn->flags & IPC_LOSS_SUSPENDED) return;
    if (conn->lost) conn->lost(conn->input, conn->lost_argument);
    if (conn->flags & IPC_SERVER) {
        al_stream* input = conn->input;
        al_stream* output = conn->output;
        // The second close frees conn, so it must not be read after this point.
        if (input) sclose(input);
        if (output) sclose(output);
        al_exit_routine();
        exit(0);
    }
    if (conn->flags & IPC_CLIENT) {
        al_exit_routine();
        exit(1);
    }
}
