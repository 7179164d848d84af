// The IPC transports: client and server sides of the socket transport (a
// local program over an inherited socketpair, or a program on another host
// started through a logon and the boot handshake), the named-pipe transport
// (a Unix-domain stream socket in the installation's pipe directory) and
// the in-process transport (a driver library loaded into this process).
#pragma once

#include <netdb.h>
#include <sys/types.h>

#include <cstdint>

#include "platform/ipc/ipc.h"
#include "platform/net/sock.h"  // ipc_getservbyname

// --- socket transport -------------------------------------------------------------
int ls_attach(IpcAttachRecord* record, al_stream** pair, int argc, char** argv);
// Server side: argv as ipc_server_init got it.
int ipc_sock_connect_back(char** argv, al_stream** pair, int32_t flags);
// The process's hop path ("" when none).
const char* ipc_hop_path(void);
// Whether "host!server" is a whole comma-separated element of hop path.
bool ipc_hop_loop(const char* path, const char* host, const char* server);
// Once per process: the local host's official name, cut at its first '.',
// stored as the local host name.
void ipc_register_local_host(al_stream* input);

// --- remote execution and services ---------------------------------------------------
// Runs command on host as user through the remote execution service at port
// (network order): the connected socket, or -1 (logged, error class set).
int ipc_rexec(int port, const char* host, const char* user, const char* password, const char* command);

// --- named-pipe transport --------------------------------------------------------------
int ipc_pipe_attach(IpcAttachRecord* record, al_stream** pair, int argc, char** argv);
int ipc_pipe_open_parent(al_stream** pair, char** argv, int32_t flags);
// The path of pipe number sequence of process pid into buffer: 0, or -1
// when there is no usable pipe directory or the path does not fit.
int ipc_pipe_path(char* buffer, int size, int pid, int sequence);

// --- descriptor streams (socket and pipe connections) -------------------------------------
int32_t ipc_fd_read(IpcConnection* conn, void* buffer, int32_t size);
int32_t ipc_fd_write(IpcConnection* conn, const void* data, int32_t length);
// Both blocks, one after the other, in one write where the descriptor takes
// it: their length, or -1 as ipc_fd_write.
int32_t ipc_fd_write_pair(IpcConnection* conn, const void* first, int32_t first_length, const void* second,
                          int32_t second_length);
void ipc_fd_close(IpcConnection* conn);
// The stream callbacks over the three above.
void ipc_fd_callbacks(al_read_fn* read, al_write_fn* write, al_close_fn* close);
// The streams of conn write a buffer and the block behind it in one go.
void ipc_fd_use_pair_writes(IpcConnection* conn);
// Select mode: recv and send replaced by these (descriptor, buffer, size).
typedef int32_t (*IpcMappedIo)(int fd, void* buffer, int32_t size);
void IpcSetMappedReadWrite(IpcMappedIo read, IpcMappedIo write);

// --- in-process transport ----------------------------------------------------------------
int ipc_dir_attach(IpcAttachRecord* record, al_stream** pair);
int ipc_dir_server_init(al_stream** pair, int32_t flags);
// 1 while a driver library is in use in this process.
int ipc_dir_in_use(void);

// --- started programs -----------------------------------------------------------------------
// The command line's first word: "%s+(%s:%s/<kind>%s)" from the server name,
// the product user, the client pid and the set tag.
void ipc_process_set_word(char* buffer, int size, const char* name, const char* kind, bool brackets_always);
// Remembers a started program until it is reaped.
void ipc_note_child(pid_t pid);
// Reaps started programs that have ended.
void ipc_reap_children(void);
