// The socket transport. A local program is started with one end of a
// socketpair that only it inherits; a program on another host is started
// by its boot program, reached through a logon (ipc_boot_logon), and the
// two sides then run the boot handshake on the logon's connection. The
// server side connects back (or takes its inherited descriptors) and keeps
// the hop path that guards against loops of remote starts.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/host/spawn.h"
#include "platform/ipc/ipc_boot.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/net/sock.h"
#include "platform/os/exit_handlers.h"
#include "platform/os/init.h"
#include "platform/text/snprintf.h"
#include "platform/user/user.h"

namespace {

// Both ends of a socket connection are set up here and handed out as an input and an output
// stream. ls_attach builds the common arguments and goes to start_local, which spawns a program on
// a socketpair, or to start_remote, which logs on, appends the logon's data and runs
// boot_handshake. ipc_sock_connect_back is the counterpart in the started server, and its sends
// and reads must mirror the handshake's order. hop_path is the shared state: the server receives
// it, start_remote checks it, and boot_handshake passes it on extended.
enum { HOP_PATH_SIZE = 1024, TEXT_SIZE = 1024 };
// Comma-separated host!server elements, empty until ipc_sock_connect_back receives a path.
// boot_handshake extends a copy, so starting one server does not change the path for the next.
char hop_path[HOP_PATH_SIZE];

// What a connection lost during the boot handshake reports.
struct BootLost {
    std::string server, root, boot, host, user;
};

// Does not return: the process ends with status 1. The argument points to a local of
// boot_handshake, so the handler must be unset before that function returns.
void ls_boot_lost(al_stream*, void* argument) {
    const BootLost* b = static_cast<const BootLost*>(argument);
    log_mesg(__FILE__, __LINE__, "ipc", 0, "boot failed of user '%s' remote user '%s' server '%s!%s' qhv '%s' boot '%s'\n",
             product_user_name(), b->user.c_str(), b->host.c_str(), b->server.c_str(), b->root.c_str(),
             b->boot.c_str());
    al_exit_routine();
    exit(1);
}

// Uses one descriptor for both directions. On null the caller still owns fd; the server side
// passes -1 and fills the descriptors in later.
IpcConnection* socket_connection(int32_t flags, int fd) {
    al_read_fn r;
    al_write_fn w;
    al_close_fn c;
    ipc_fd_callbacks(&r, &w, &c);
    IpcConnection* conn = ipc_conn_create(flags, r, w, c);
    if (!conn) return nullptr;
    ipc_fd_use_pair_writes(conn);
    conn->read_fd = conn->write_fd = fd;
    return conn;
}

void fill_pair(IpcConnection* conn, al_stream** pair) {
    pair[0] = conn->input;
    pair[1] = conn->output;
}

// A local program over a socketpair: it gets one end as its fourth and
// fifth argument.
int start_local(IpcAttachRecord* record, std::vector<std::string>& args, int argc, char** argv, al_stream** pair) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "ls_attach: ListenUnique failed: error %d", errno);
        return -1;
    }
    // The started program takes its descriptors as given, it connects to nothing.
    args[2] = std::to_string(record->flags & ~IPC_LOCAL_PROGRAM);
    args.push_back(std::to_string(HOST_SPAWN_FIRST_FD));  // what sv[1] is in the program
    args.push_back(std::to_string(HOST_SPAWN_FIRST_FD));
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    char word[TEXT_SIZE];
    ipc_process_set_word(word, sizeof word, record->name, "LSOCKET", false);
    args[0] = word;
    setenv("PROCESS_SET_INFO", word, 1);
    // The list points into the strings of args, so args must be complete here and stay unchanged
    // until the spawn.
    std::vector<char*> list;
    for (std::string& a : args) list.push_back(a.data());
    list.push_back(nullptr);
    pid_t pid;
    const int r = host_spawn(record->program, list.data(), &sv[1], 1, &pid);
    // Saved because close may change errno before the message uses it.
    const int err = errno;
    // The parent's copy has to go, or the program's exit would not show as end of input on sv[0].
    close(sv[1]);
    if (r != 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "CreateProcess for '%s' failed (error %d)", record->program, err);
        close(sv[0]);
        return -1;
    }
    // Noted before the connection is built, so the program is remembered for reaping even if that
    // fails.
    ipc_note_child(pid);
    IpcConnection* conn = socket_connection(record->flags, sv[0]);
    if (!conn) {
        close(sv[0]);
        return -1;
    }
    conn->peer_pid = pid;
    fill_pair(conn, pair);
    return 0;
}

// Reads one text of the handshake into buffer; false at the end of input.
bool get_text(al_stream* s, char* buffer, int size) {
    return sget_nstring(size, buffer, s) >= 0 && !(s->flags & (AL_S_EOF | AL_S_ERR));
}

int boot_handshake(IpcConnection* conn, const std::vector<std::string>& args, const IpcBootLogon& logon,
                   const IpcAttachRecord* record) {
    BootLost lost{record->name, logon.root, logon.boot, record->host, logon.user};
    ipc_stream_set_lost_handler(conn->input, ls_boot_lost, &lost);
    al_stream* out = conn->output;
    if (al_getenv_std("IPC_BOOT_DEBUG")) ipc_put_text(out, "debug");
    ipc_put_text(out, std::to_string(args.size()).c_str());
    // The count goes first and the arguments follow last to first: {a, b, c} is sent as 3, c, b,
    // a.
    for (size_t i = args.size(); i-- > 0;) ipc_put_text(out, args[i].c_str());
    sflush(out);
    char text[TEXT_SIZE];
    // With loss handling suspended, a connection that closes here leads to the message and -1
    // below; it is back on for the wait for the server's own answer.
    ipc_stream_control(IPC_CTL_SUSPEND_LOSS, nullptr, conn->input);
    const bool got = get_text(conn->input, text, sizeof text);
    ipc_stream_control(IPC_CTL_RESUME_LOSS, nullptr, conn->input);
    if (!got || strcmp(text, "ipc_boot oke") != 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "received from ipc_boot: '%s'\n", got ? text : "");
        ipc_set_error_class(IPC_ERR_HANDSHAKE);
        ipc_stream_set_lost_handler(conn->input, nullptr, nullptr);
        return -1;
    }
    if (!get_text(conn->input, text, sizeof text) || strcmp(text, "server oke") != 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "received from server: '%s'\n", text);
        ipc_set_error_class(IPC_ERR_HANDSHAKE);
        ipc_stream_set_lost_handler(conn->input, nullptr, nullptr);
        return -1;
    }
    char path[HOP_PATH_SIZE];
    // With hop_path "a!x", host b and server y this gives "a!x,b!y"; with an empty hop_path just
    // "b!y".
    al_snprintf(path, sizeof path, "%s%s%s!%s", hop_path, hop_path[0] ? "," : "", record->host, record->name);
    ipc_put_text(out, path);
    sflush(out);
    ipc_stream_set_lost_handler(conn->input, nullptr, nullptr);
    ipc_register_local_host(conn->input);
    return 0;
}

int start_remote(IpcAttachRecord* record, std::vector<std::string>& args, int argc, char** argv, al_stream** pair) {
    if (ipc_hop_loop(hop_path, record->host, record->name)) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "\nLoop detected at path '%s' server '%s'\n", hop_path, record->name);
        ipc_set_error_class(IPC_ERR_NAME);
        return -1;
    }
    IpcBootLogon logon;
    const int fd = ipc_boot_logon(record, &logon);
    if (fd < 0) return -1;
    // These follow name, pid and flags, so root becomes args[3] and the tag args[8], with the
    // caller's argv behind them.
    args.push_back(logon.root);
    args.push_back(product_user_name());
    args.push_back(logon.user);
    args.push_back(std::to_string(logon.remote_flag1));
    args.push_back(std::to_string(logon.remote_flag2));
    char local[IPC_HOST_NAME_SIZE];
    if (ipc_hostname(local, sizeof local) != 0) local[0] = 0;
    char remote_user[IPC_USER_SIZE + 2] = "";
    if (strcmp(logon.user, product_user_name()) != 0) al_snprintf(remote_user, sizeof remote_user, "[%s]", logon.user);
    const char* set = al_process_set();
    char tag[TEXT_SIZE], set_tag[AL_PROCESS_SET_MAX + 3] = "";
    if (set[0]) al_snprintf(set_tag, sizeof set_tag, "<%s>", set);
    // User u1 on host h1 with pid 42, logging on as u2 in process set test, gives
    // "u1[u2]@h1:42/SOCKET<test>"; with the same user on both sides and no set it is
    // "u1@h1:42/SOCKET".
    al_snprintf(tag, sizeof tag, "%s%s@%s:%d/SOCKET%s", product_user_name(), remote_user, local,
                static_cast<int>(getpid()), set_tag);
    args.push_back(tag);
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    sock_set_options(SOCK_NODELAY, fd);
    IpcConnection* conn = socket_connection(record->flags, fd);
    if (!conn) {
        close(fd);
        memset(&logon, 0, sizeof logon);
        return -1;
    }
    conn->peer_host = mal_strdup(record->host, 0x12);
    const int r = boot_handshake(conn, args, logon, record);
    memset(&logon, 0, sizeof logon);
    if (r != 0) {
        // The connection holds the descriptor by now, so its streams are closed instead of fd.
        sclose(conn->input);
        sclose(conn->output);
        return -1;
    }
    fill_pair(conn, pair);
    return 0;
}

}  // namespace

// Sends the terminating zero too, which marks the end of the text for the reader. Nothing is
// flushed here, so callers use sflush before they wait for an answer.
int ipc_put_text(al_stream* s, const char* text) {
    const int32_t n = static_cast<int32_t>(strlen(text)) + 1;
    return swrite(s, text, n) == n ? 0 : -1;
}

int ls_attach(IpcAttachRecord* record, al_stream** pair, int argc, char** argv) {
    std::vector<std::string> args;
    args.push_back(record->name);
    args.push_back(std::to_string(getpid()));
    args.push_back(std::to_string(record->flags));
    if (record->flags & IPC_LOCAL_PROGRAM) return start_local(record, args, argc, argv, pair);
    return start_remote(record, args, argc, argv, pair);
}

// Reads argv[3] and argv[4] as address and port to connect to when flags has IPC_LOCAL_PROGRAM,
// otherwise as two descriptor numbers. start_local clears that flag in the arguments it passes, as
// its program inherits the descriptors. Failing to create the connection or to connect ends the
// process.
int ipc_sock_connect_back(char** argv, al_stream** pair, int32_t flags) {
    IpcConnection* conn = socket_connection(flags, -1);
    if (!conn) exit(1);
    conn->peer_pid = static_cast<pid_t>(strtol(argv[1], nullptr, 10));
    if (flags & IPC_LOCAL_PROGRAM) {
        const int port = static_cast<int>(strtol(argv[4], nullptr, 10));
        const int fd = ConnectUniqueSocket(argv[3], port);
        if (fd < 0) {
            log_mesg(__FILE__, __LINE__, "ipc", 0, "Could not connect to unique socket (address '%s', port %d): error %d",
                     argv[3], port, errno);
            exit(1);
        }
        conn->read_fd = conn->write_fd = fd;
    } else {
        conn->read_fd = static_cast<int>(strtol(argv[3], nullptr, 10));
        conn->write_fd = static_cast<int>(strtol(argv[4], nullptr, 10));
        // Started programs of this server do not inherit its connection.
        sock_set_inherit(conn->read_fd, 0);
        sock_set_inherit(conn->write_fd, 0);
    }
    if (flags & IPC_REMOTE) sock_set_options(SOCK_NODELAY | SOCK_KEEPALIVE, conn->read_fd);
    fill_pair(conn, pair);
    ipc_register_local_host(conn->input);
    if (flags & IPC_REMOTE) {
        // boot_handshake waits for this text before it sends the hop path, so it must be flushed
        // before the read, or both sides would wait for each other.
        ipc_put_text(conn->output, "server oke");
        sflush(conn->output);
        char path[HOP_PATH_SIZE];
        if (sget_nstring(sizeof path, path, conn->input) >= 0 && path[0])
            al_snprintf(hop_path, sizeof hop_path, "%s", path);
    }
    return 0;
}

const char* ipc_hop_path(void) { return hop_path; }

bool ipc_hop_loop(const char* path, const char* host, const char* server) {
    const size_t host_len = strlen(host), server_len = strlen(server);
    for (const char* p = path; *p;) {
        const char* end = strchr(p, ',');
        const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        // The exact length keeps a longer name from matching: host a and server db need 1 + 1 + 2
        // = 4 characters, so "a!db2" with 5 is passed over.
        if (n == host_len + 1 + server_len && strncmp(p, host, host_len) == 0 && p[host_len] == '!' &&
            strncmp(p + host_len + 1, server, server_len) == 0)
            return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

void ipc_register_local_host(al_stream* input) {
    static int done;
    if (done) return;
    // Set before the lookup, so a failed host name query is not tried again.
    done = 1;
    char name[IPC_HOST_NAME_SIZE];
    if (ipc_hostname(name, sizeof name) != 0) return;
    const hostent* h = gethostbyname(name);
    // Falls back to the plain host name when the resolver gives no official one.
    ipc_stream_control(IPC_CTL_LOCAL_HOST, const_cast<char*>(h && h->h_name ? h->h_name : name), input);
}
