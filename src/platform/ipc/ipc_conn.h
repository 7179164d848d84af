// The IPC connection record: one per connected stream pair, the cookie of
// both streams. Here are the record, its pipe-read state (used by the wait
// loop and the pipe reads) and the loss handling; the transports make and
// close connections.
#pragma once

#include <sys/types.h>

#include <cstdint>

struct al_stream;

struct al_stream;

// Transport flags of a connection.
enum : int32_t {
    IPC_CLIENT = 0x0001,        // losing the connection ends the process with status 1
    IPC_SERVER = 0x0002,        // losing it ends the process with status 0
    IPC_SOCKET = 0x0020,        // socket transport
    IPC_PIPE = 0x0040,          // named-pipe transport
    IPC_HALF_CLOSED = 0x0080,   // one of its two streams has been closed
    IPC_LOCAL_PROGRAM = 0x0100, // the server is a local program
    IPC_REMOTE = 0x0200,        // the server runs on another host
    IPC_INPROC = 0x1000,        // in-process transport
    IPC_LOSS_SUSPENDED = 0x2000,// loss handling suspended
};

enum { IPC_PIPE_BUFFER_SIZE = 4096 };

// The pipe-read state: a read is started without waiting; while it has
// brought nothing it is outstanding and the wait loop waits for the read
// descriptor.
struct IpcPipeRead {
    int32_t reading;                              // 1 while a read is outstanding
    unsigned char buffer[IPC_PIPE_BUFFER_SIZE];   // what the last read brought
    int32_t position;                             // next unread byte in buffer
    int32_t unread;                               // bytes not yet taken; -1 after a failed or ended read
};

// Called by the loss handling with the connection's input stream and the
// loss argument.
typedef void (*IpcLostFn)(al_stream* input, void* argument);

struct IpcConnection {
    IpcConnection* next;      // list link
    int32_t flags;            // transport flags (IPC_*)
    pid_t own_pid;
    pid_t peer_pid;
    al_stream* input;         // from the peer
    al_stream* output;        // to the peer
    int read_fd;              // socket or pipe descriptor
    int write_fd;
    IpcLostFn lost;           // loss callback, or null
    void* lost_argument;
    char* peer_host;          // owned; may be null
    IpcPipeRead pipe;         // socket and pipe transports
    void* library;            // in-process transport: the driver library
    void* main_loop;          // in-process transport: its main-loop entry
};

// The read descriptor of a socket or pipe connection, else -1.
int ipc_conn_descriptor(const IpcConnection* conn);
// The descriptor behind an IPC stream of the socket or pipe transport, or -1.
int ipc_conn_fileno(const al_stream* s);
// The loss handling: nothing while IPC_LOSS_SUSPENDED is set; otherwise the
// loss callback runs, then with IPC_SERVER both streams are closed, the
// exit routine runs and the process ends with status 0, with IPC_CLIENT the
// exit routine runs and the process ends with status 1; with neither it
// returns.
void ipc_conn_lost(IpcConnection* conn);
