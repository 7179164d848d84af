// The attach of a client and the start-up of a server: the transport is
// chosen from the flags; the arguments that a transport puts in front of a
// started server's own arguments are skipped here too. Started programs
// are remembered until they are reaped.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/host/spawn.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/log/log.h"
#include "platform/env/hal_sysvars.h"
#include "platform/os/init.h"
#include "platform/text/snprintf.h"
#include "platform/user/user.h"

namespace {

// Picks a transport from flag bits, on the client side from the parsed server name and on the
// server side from the words the client's transport put on the command line. ipc_attach and
// ipc_server_init are the two ends of one connection, and ipc_skip_transport_args then hides those
// words from the server's own argument handling. Separately, a fixed table holds the pids of
// started programs, where 0 marks a free slot.
int is_server;
enum { CHILDREN_MAX = 64 };
pid_t children[CHILDREN_MAX];  // started programs not yet reaped

}  // namespace

void ipc_note_child(pid_t pid) {
    // Collecting ended programs first frees their slots for the new pid.
    ipc_reap_children();
    for (pid_t& c : children) {
        if (c == 0) {
            c = pid;
            return;
        }
    }
}

// Any answer but 0 from host_reap frees the slot: 1 means collected just now, -1 that the pid is
// no longer a child to wait for.
void ipc_reap_children(void) {
    for (pid_t& c : children)
        if (c != 0 && host_reap(c) != 0) c = 0;
}

void ipc_process_set_word(char* buffer, int size, const char* name, const char* kind, bool brackets_always) {
    const char* set = al_process_set();
    // Three bytes more than the set name: the two brackets and the NUL. For name "srv", user "u",
    // pid 42, kind "k" and set "dev" the result is "srv+(u:42/k<dev>)"; an empty set gives "<>"
    // only with brackets_always.
    char tag[AL_PROCESS_SET_MAX + 3] = "";
    if (set[0] || brackets_always) al_snprintf(tag, sizeof tag, "<%s>", set);
    al_snprintf(buffer, static_cast<size_t>(size), "%s+(%s:%d/%s%s)", name, product_user_name(),
                static_cast<int>(getpid()), kind, tag);
}

int ipc_attach(const char* name, int argc, char** argv, al_stream** pair) {
    IpcAttachRecord record;
    if (ipc_parse_name(name, &record, 1) != 0) {
        log_mesg(__FILE__, __LINE__, "ipc", 0, "cannot get the hostname of the server");
        ipc_set_error_class(IPC_ERR_NAME);
        return -1;
    }
    record.flags |= IPC_CLIENT;
    // Tested before any transport starts, so that a bad path is reported here by name. An
    // in-process server starts no program and skips the test.
    if ((record.flags & IPC_LOCAL_PROGRAM) && !(record.flags & IPC_INPROC)) {
        if (access(record.program, X_OK) != 0) {
            log_mesg(__FILE__, __LINE__, "ipc", 0, "%s path '%s' not executable", name, record.program);
            memset(&record, 0, sizeof record);
            return -1;
        }
        setSystemVars(get_qhv_bin(), 0);
    }
    // Must come before the switch, which then sees a socket attach in place of the pipe.
    if (IpcSelectEnabled() && (record.flags & IPC_PIPE)) record.flags = (record.flags & ~IPC_PIPE) | IPC_SOCKET;
    int r;
    // The masked bits must equal one transport exactly; the socket and pipe bits together match no
    // case.
    switch (record.flags & IPC_TRANSPORT_MASK) {
    case IPC_SOCKET: r = ls_attach(&record, pair, argc, argv); break;
    case IPC_PIPE: r = ipc_pipe_attach(&record, pair, argc, argv); break;
    case IPC_INPROC: r = ipc_dir_attach(&record, pair); break;
    default:
        log_mesg(__FILE__, __LINE__, "ipc", 0, "%s: Protocol -%o- not supported", name,
                 static_cast<unsigned>(record.flags));
        r = -1;
    }
    memset(&record, 0, sizeof record);  // the password goes with it
    return r;
}

int ipc_server_init(al_stream** pair, int argc, char** argv) {
    is_server = 1;
    al_set_error(0);
    get_qhv_dir();
    int32_t flags = IPC_INPROC | IPC_SERVER;
    // The flags arrive as decimal text. The client's role bit is replaced by the server's, as this
    // is the other end of the connection. With fewer than three arguments the in-process default
    // stands.
    if (argc >= 3) flags = (static_cast<int32_t>(strtol(argv[2], nullptr, 10)) & ~IPC_CLIENT) | IPC_SERVER;
    switch (flags & IPC_TRANSPORT_MASK) {
    case IPC_SOCKET: ipc_sock_connect_back(argv, pair, flags); break;
    case IPC_PIPE: ipc_pipe_open_parent(pair, argv, flags); break;
    case IPC_INPROC: ipc_dir_server_init(pair, flags); break;
    default:
        log_mesg(__FILE__, __LINE__, "ipc", 0, "%s: Protocol -%o- not supported", argc > 0 ? argv[0] : "",
                 static_cast<unsigned>(flags));
        return -1;
    }
    return 0;
}

int ipc_is_server(void) { return is_server; }

char** ipc_skip_transport_args(int argc, char** argv, int* out_count, int* skipped) {
    *skipped = 0;
    *out_count = argc;
    // At least five words are needed, so that one remains after the skip. With argc 7 and "32" as
    // the third word, the result is argv + 4 with a count of 3: the last transport word takes the
    // program name's place, followed by the server's own two arguments.
    if (argc > 4) {
        const long bits = strtol(argv[2], nullptr, 10) & 0x60;
        if (bits == IPC_SOCKET || bits == IPC_PIPE) {
            *skipped = 4;
            *out_count = argc - 4;
            return argv + 4;
        }
    }
    return argv;
}
