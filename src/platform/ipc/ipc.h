// Attaching to servers: server names and lib/ipc_info, the per-user remote
// information, the attach and the server start-up, the connection lists and
// their controls, the process's IPC error class and the local host name.
// The transports themselves are declared in ipc_transport.h.
#pragma once

#include <cstdint>

#include "platform/ipc/ipc_conn.h"
#include "platform/os/hal_hostname.h"  // ipc_hostname
#include "platform/stream/stream.h"

enum {
    IPC_NAME_SIZE = 128,       // server name, program path, host name
    IPC_USER_SIZE = 257,       // remote user
    IPC_PASSWORD_SIZE = 65,    // a deciphered password
    IPC_ROOT_SIZE = 256,       // remote installation root
    IPC_DOMAIN_USER_SIZE = 260,
    IPC_PORT_SIZE = 12,        // port text (at most 9 characters)
    IPC_HOST_NAME_SIZE = 128,  // the local host name
    IPC_INFO_WORDS = 7,        // words of a lib/ipc_info line that count
    IPC_REMOTE_WORDS = 32,     // words of a remote-information line that count
};

// The transport is chosen by the flags masked with this: IPC_SOCKET,
// IPC_PIPE or IPC_INPROC.
enum : int32_t { IPC_TRANSPORT_MASK = 0x1060 };

// Error classes (ipc_get_error_class).
enum {
    IPC_ERR_NONE = 0,
    IPC_ERR_NAME = 1,       // not named, found or reached otherwise; a loop
    IPC_ERR_REFUSED = 2,    // the remote side refused
    IPC_ERR_COMM = 3,       // connecting, sending or receiving failed; a login failed
    IPC_ERR_HANDSHAKE = 4,  // the boot handshake answered with an unexpected text
};

// Protocol kinds of IpcRemoteInfo.
enum {
    IPC_PROTO_REXEC = 0,
    IPC_PROTO_LOGIN = 1,
    IPC_PROTO_SSPI = 2,
    IPC_PROTO_UNILOG = 3,
};

// What ipc_parse_name makes of a server name; lives for one attach. Texts
// are NUL-ended.
struct IpcAttachRecord {
    int32_t flags;                    // transport flags
    char name[IPC_NAME_SIZE];         // server name or remote path
    char program[IPC_NAME_SIZE];      // program path from lib/ipc_info
    char host[IPC_NAME_SIZE];         // empty for a local server
    char user[IPC_USER_SIZE];         // remote user from the name, or empty
    char password[IPC_PASSWORD_SIZE]; // deciphered; never logged
    char root[IPC_ROOT_SIZE];         // remote installation root
};

// Returns a proxy ticket, or NULL with *error pointing at a text.
typedef const char* (*IpcTicketFn)(const char** error);

// The logon data for one remote host.
struct IpcRemoteInfo {
    char host[IPC_NAME_SIZE];
    char root[IPC_ROOT_SIZE];
    char password[IPC_PASSWORD_SIZE];   // deciphered; never logged
    char os_user[IPC_USER_SIZE];        // the remote operating-system user
    IpcTicketFn ticket;                 // proxy-ticket function, or null
    char domain_user[IPC_DOMAIN_USER_SIZE];  // "domain\user", or empty
    int32_t remote_flag1;               // 1 or 0, passed to the boot program
    int32_t remote_flag2;
    char port[IPC_PORT_SIZE];           // port text, or empty
    int32_t protocol;                   // IPC_PROTO_*
};

// The settings of the layer. The defaults are those of the product; a
// program (or a test) may change them.
struct IpcSettings {
    int32_t rexec_port;        // remote execution port; 0: the services "ZelkRexec", "exec", else 512
    int32_t pipe_connect_ms;   // how long a started program may take to open its pipe; -1: no limit
};
IpcSettings* ipc_settings(void);

// --- attaching -----------------------------------------------------------------
// Attaches to a server by name, passing argc arguments to a started one.
// pair[0] receives the input stream (from the server), pair[1] the output
// stream (to it). 0, or -1 (logged).
int ipc_attach(const char* name, int argc, char** argv, al_stream** pair);
// The start-up of a server started by a transport: reads the transport
// arguments (second: client pid, third: flags, fourth and fifth: transport
// data; with fewer than three arguments the in-process transport) and
// fills pair. 0, or -1 for an unsupported transport.
int ipc_server_init(al_stream** pair, int argc, char** argv);
// 1 once ipc_server_init has run.
int ipc_is_server(void);
// With more than two arguments and transport bits 0x60 of the third being
// 0x20 or 0x40: the vector advanced past the four transport arguments,
// *out_count reduced and *skipped 4; else the vector itself and 0.
char** ipc_skip_transport_args(int argc, char** argv, int* out_count, int* skipped);

// --- names -----------------------------------------------------------------------
// Fills record from a name: ":user:password:root@host!path", "host!name",
// or a tag of lib/ipc_info (only this form may select the in-process
// transport, and only with allow_inproc). 0, or -1 (logged) with the record
// emptied.
int ipc_parse_name(const char* name, IpcAttachRecord* record, int allow_inproc);
// Copies the next line of a text that ends with two NULs into buffer (size
// bytes; a longer line is cut) without leading white space and a carriage
// return before the newline; returns the start of the line after it.
const char* ipc_next_line(const char* text, char* buffer, int size);

// --- remote information ----------------------------------------------------------
// Fills info for host: from the process-wide information when it was set
// for that host, else from lib/user/r/r<user> (or lib/user/r<user>). 0, or
// -1 (logged) with info untouched.
int ipc_read_remote_info(IpcRemoteInfo* info, const char* host);
// Sets the process-wide remote information. 0, or -1 with *message naming
// the field that failed its check; then nothing is set.
int ipc_check_remote_args(const char* host, const char* port, const char* root, const char* os_user,
                          const char* enc_password, IpcTicketFn ticket, int protocol, int remote_flag2,
                          const char** message);
// 1 once ipc_check_remote_args has set the information.
int ipc_remote_args_set(void);

// --- connections -----------------------------------------------------------------
// A new connection with its two streams (mode "r+", IPC stream flags of the
// transport), linked into the server list (IPC_SERVER, at its end) or the
// client list (IPC_CLIENT, at its front). NULL when memory runs out.
IpcConnection* ipc_conn_create(int32_t flags, al_read_fn read, al_write_fn write, al_close_fn close);
// Closes the transport's descriptors of a connection.
typedef void (*IpcDescriptorCloser)(IpcConnection* conn);
// The close callback of one stream: the first call marks the connection
// half closed; the second unlinks it, runs closer and frees it. 0.
int ipc_conn_close(IpcConnection* conn, IpcDescriptorCloser closer);
// For every server-side connection runs its loss callback and closes its
// streams; then the exit routine runs and the process ends with status 0.
[[noreturn]] void ipc_exit_all(void);
// The connection of an IPC stream, or NULL.
IpcConnection* ipc_stream_connection(const al_stream* s);
// The peer process id of an IPC stream's connection, -1 for another stream.
int ipc_stream_peer_pid(const al_stream* s);
// 0, or -1 for a stream that is not an IPC stream.
int ipc_stream_set_lost_handler(al_stream* s, IpcLostFn callback, void* argument);

// Requests of ipc_stream_control.
enum {
    IPC_CTL_LOST_HANDLER = 1,    // argument: the loss callback
    IPC_CTL_PEER_HOST = 16,      // argument: a IPC_NAME_SIZE buffer for the peer host name
    IPC_CTL_LOCAL_HOST = 128,    // argument: the local host name to store
    IPC_CTL_SUSPEND_LOSS = 512,
    IPC_CTL_RESUME_LOSS = 1024,
};
// 0, or -1 for a stream that is not an IPC stream.
int ipc_stream_control(int request, void* argument, al_stream* s);

// --- host name and error class ----------------------------------------------------
// The stored local host name ("" until stored).
const char* ipc_local_host_name(void);
void ipc_set_error_class(int value);
int ipc_get_error_class(void);
