// The named-pipe transport: the client listens on a stream socket named
// after its process id and a sequence number in the installation's pipe
// directory, starts the program with that number, and accepts only the
// started program; a program that ends before it connects is seen at once.
// The server connects to its parent's socket and checks that the parent
// serves it.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/host/local_stream.h"
#include "platform/host/msgpipe_socket.h"
#include "platform/host/spawn.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"
#include "platform/text/snprintf.h"

namespace {

int sequence;  // the last pipe number used; the first is 1

// Both ends of a pipe begin here. The caller still has to fill in the descriptors; null means that
// the connection could not be created.
IpcConnection* pipe_connection(int32_t flags) {
    al_read_fn r;
    al_write_fn w;
    al_close_fn c;
    ipc_fd_callbacks(&r, &w, &c);
    IpcConnection* conn = ipc_conn_create(flags, r, w, c);
    if (conn) ipc_fd_use_pair_writes(conn);
    return conn;
}

// For log messages only: the words are joined by single blanks without quoting.
std::string command_line(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    return line;
}

}  // namespace

// Both processes build the same path from the client's process id and the pipe number. The id is
// in hex and the number has at least three digits: 255 and 1 give "ZelkXff.001". A path that would
// be cut is a failure.
int ipc_pipe_path(char* buffer, int size, int pid, int number) {
    const char* tmp = get_qhv_tmp(0);
    if (!tmp) return -1;
    char dir[1024];
    if (al_snprintf(dir, sizeof dir, "%s/pipes", tmp) >= static_cast<int>(sizeof dir)) return -1;
    if (host_msgpipe_dir(dir, 0770, getegid()) != 0) return -1;
    return al_snprintf(buffer, static_cast<size_t>(size), "%s/ZelkX%x.%03d", dir, static_cast<unsigned>(pid), number) <
                   size
               ? 0
               : -1;
}

int ipc_pipe_attach(IpcAttachRecord* record, al_stream** pair, int argc, char** argv) {
    // The number is used up even if the attempt fails later.
    const int number = ++sequence;
    char path[1024];
    int listen_fd = -1;
    // The socket must be listening before the program starts, or the program could try to connect
    // too early.
    if (ipc_pipe_path(path, sizeof path, getpid(), number) != 0 || (listen_fd = host_stream_listen(path)) < 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "Error %d: cannot create a WIN32 pipe connection", errno);
        return -1;
    }
    char word[1024];
    ipc_process_set_word(word, sizeof word, record->name, "PIPE", true);
    // The order is a contract with ipc_pipe_open_parent, which reads the process id from argv[1]
    // and the pipe number from argv[3].
    std::vector<std::string> args = {word, std::to_string(getpid()), std::to_string(record->flags),
                                     std::to_string(number), "0"};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    // list points into the strings of args, so args must not change until the spawn is done.
    std::vector<char*> list;
    for (std::string& a : args) list.push_back(a.data());
    list.push_back(nullptr);
    pid_t pid;
    if (host_spawn(record->program, list.data(), nullptr, 0, &pid) != 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "Error %d: cannot start Windows Executable '%s'", errno, record->program);
        close(listen_fd);
        unlink(path);
        return -1;
    }
    ipc_note_child(pid);
    const int child_fd = host_child_fd(pid);
    const int fd = host_stream_accept(listen_fd, pid, child_fd, ipc_settings()->pipe_connect_ms);
    // errno is saved at once, because the close and unlink calls below may change it.
    const int err = errno;
    if (child_fd >= 0) close(child_fd);
    close(listen_fd);
    // The name serves a single connection. It is removed whether or not the accept succeeded; an
    // accepted descriptor works on without it.
    unlink(path);
    if (fd < 0) {
        if (err == ECHILD)
            log_mesg(__FILE__, __LINE__, "ipc", 0, "Started process (%s) stopped without connecting to Named Pipe",
                     command_line(args).c_str());
        else
            log_mesg(__FILE__, __LINE__, "ipc", 0, "ConnectNamedPipe() failed: error %d", err);
        ipc_reap_children();
        return -1;
    }
    IpcConnection* conn = pipe_connection(record->flags);
    if (!conn) {
        // No connection owns fd yet, so it has to be closed here.
        close(fd);
        return -1;
    }
    // One socket carries both directions.
    conn->read_fd = conn->write_fd = fd;
    conn->peer_pid = pid;
    pair[0] = conn->input;
    pair[1] = conn->output;
    return 0;
}

int ipc_pipe_open_parent(al_stream** pair, char** argv, int32_t flags) {
    IpcConnection* conn = pipe_connection(flags);
    if (!conn) return -1;
    conn->peer_pid = static_cast<pid_t>(strtol(argv[1], nullptr, 10));
    pair[0] = conn->input;
    pair[1] = conn->output;
    char path[1024] = "";
    int fd = -1;
    pid_t server = -1;
    // This is the error reported when no path could be built and no connect was tried.
    int err = ENOENT;
    if (ipc_pipe_path(path, sizeof path, conn->peer_pid, static_cast<int>(strtol(argv[3], nullptr, 10))) == 0) {
        if (host_stream_connect(path, &fd, &server) == 0 && server != conn->peer_pid) {
            // The process at the other end must be the one named in argv[1]. errno is set after
            // the close, so that the close cannot replace EPERM in the message.
            close(fd);  // someone else serves this name
            fd = -1;
            errno = EPERM;
        }
        err = errno;
    }
    if (fd < 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "%s: CreateFile( \"%s\" ) failed (error %d)", argv[0], path, err);
        return -1;
    }
    conn->read_fd = conn->write_fd = fd;
    return 0;
}
