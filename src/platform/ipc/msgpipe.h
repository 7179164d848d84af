// The per-process message pipe. A process that serves administrative
// messages (the driver server) creates its pipe, named after its process id,
// and registers the pipe's connect event in the IO table; another process
// opens the pipe by process id and exchanges small messages with it. A
// message is a header of four 32-bit words in network order (version 1,
// type, sender's process id, payload length) and the payload.
//
// The pipe is a SOCK_SEQPACKET socket "zelkMsgPipe.<pid>" in the directory
// "pipe" (0770) of the installation's tmp directory. Only clients of the
// server's user or of the installation's group are served. Connected
// clients wait in the record, each in the IO table, and the first whose
// message has come is served: one that sends nothing holds up nobody and is
// dropped once its serve_ms have passed, or when the room is needed.
#pragma once

#include <sys/types.h>

#include <cstdint>

enum {
    MSG_PIPE_VERSION = 1,
    MSG_PIPE_HEADER_SIZE = 16,
    MSG_PIPE_PAYLOAD_MAX = 536,
    MSG_PIPE_MESSAGE_MAX = MSG_PIPE_HEADER_SIZE + MSG_PIPE_PAYLOAD_MAX,  // 552
    MSG_PIPE_PATH_MAX = 108,  // a socket path, NUL included
    MSG_PIPE_WAITING_MAX = 8,  // connected clients that have not sent yet
};

// A connected client of a server end whose message has not come yet.
struct msg_pipe_client {
    int fd;             // its connection, registered in the IO table
    int64_t deadline;   // host_clock_us() after which it is dropped
    uid_t uid;          // its credentials, from the socket
    pid_t pid;
};

// One end of a message pipe.
struct msg_pipe {
    int event;      // server end: the listening socket, readable when a client
                    //   connects (the connect event in the IO table); -1 on a client end
    int fd;         // the connected socket: the client being served (server
                    //   end, -1 while none is) or the server (client end)
    int32_t count;  // bytes of the last message read or written
    pid_t owner;    // server end: the process that bound the name; only it removes it
    char path[MSG_PIPE_PATH_MAX];  // server end: the socket's path
    // Server end only:
    int32_t serve_ms;   // how long a connected client may take to send
                        //   (HOST_MSGPIPE_SERVE_MS unless set otherwise)
    uid_t peer_uid;     // the client being served: its real user and process,
    pid_t peer_pid;     //   from the socket's credentials
    int waiting_count;  // clients in waiting
    msg_pipe_client waiting[MSG_PIPE_WAITING_MAX];  // oldest first
};

// The pipe name of process pid in buffer: the buffer, or NULL for a null
// buffer, when there is no tmp directory or when the name does not fit
// (ENAMETOOLONG).
char* MsgPipeName(char* buffer, int size, int pid);

// Creates this process's pipe and registers its connect event with
// IpcAddObject, callback the installed handler (msgpipe_set_handler),
// argument the record. Does
// nothing (NULL) when the resource no_ipc_messaging is set. The record, or
// NULL on failure (logged).
msg_pipe* CreateZelkMsgPipe(void);
// Opens the pipe of process pid: the record, or NULL (logged).
msg_pipe* OpenZelkMsgPipe(int pid);
// Closes the pipe (a server end also leaves the IO table and removes its
// name) and releases the record: 1 when closing failed, else 0.
int CloseMsgPipe(msg_pipe* pipe);
// Server end: drops the current client and waits for the next. 1, or 0 on
// failure (logged; always on a client end).
int CheckZelkMsgPipe(msg_pipe* pipe);
// Server end: drops the client served before, takes the pending clients
// into waiting (a client of another user and group is refused, logged),
// drops those whose time is up, and makes the first waiting client whose
// message has come (or that has closed) the one served (fd, peer_uid,
// peer_pid). When the waiting room is full the oldest client of another
// user than this process's makes room, else the oldest. true when a client
// is being served; false when none is ready (the pipe is reset).
bool WaitMsgPipeConnect(msg_pipe* pipe);

// Reads one message into payload (at least MSG_PIPE_PAYLOAD_MAX bytes): 0
// and its type, or -1. On a server end a failed read or a message of
// another version resets the pipe.
int RcvZelkMsgFromPipe(int* type, msg_pipe* pipe, void* payload);
// Sends one message with length (0 to MSG_PIPE_PAYLOAD_MAX) payload bytes:
// 0, or -1.
int SendZelkMsgToPipe(msg_pipe* pipe, int type, const void* payload, int length);

// The handler of a pipe's connect event, called by the wait loop with the
// event and the record. The driver server installs its own
// (dbs_msg_pipe_handler) at start-up, before it creates its pipe; until then
// the layer's default takes the client and drops it, so a client is never
// left waiting for an answer.
typedef void (*msg_pipe_handler_fn)(int event, void* pipe);
// Installs the handler that CreateZelkMsgPipe registers (null: the
// default) and returns the previous one.
msg_pipe_handler_fn msgpipe_set_handler(msg_pipe_handler_fn handler);
// the driver server's own definition replaces it.
void dbs_msg_pipe_handler(int event, void* pipe);
