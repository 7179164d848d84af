// The message pipe's ends: its name, creating the server end and
// registering its connect event, opening a client end by process id,
// taking and dropping clients, closing.
#include "platform/ipc/msgpipe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/host/msgpipe_socket.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/lock/win_security.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/res/res_main.h"
#include "platform/text/snprintf.h"

namespace {

// The default handler: the client is taken and dropped at once.
void drop_client(int, void* pipe) {
    msg_pipe* p = static_cast<msg_pipe*>(pipe);
    if (WaitMsgPipeConnect(p)) CheckZelkMsgPipe(p);
}

msg_pipe_handler_fn connect_handler = drop_client;

const char pipe_dir[] = "pipe";
const char pipe_prefix[] = "zelkMsgPipe";

msg_pipe* new_record(int event, int fd) {
    msg_pipe* p = static_cast<msg_pipe*>(mal_alloc(sizeof(msg_pipe), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!p) return nullptr;
    p->event = event;
    p->fd = fd;
    return p;
}

// The installation's group: the group of the installation root, else this
// process's effective group.
gid_t install_group() {
    const char* root = get_qhv_dir();
    struct stat st;
    if (root && *root && stat(root, &st) == 0) return st.st_gid;
    return getegid();
}

// Makes the server end at path; false on failure (errno set).
bool create_end(msg_pipe* p, const char* path) {
    win_security_attributes sa;
    win_security_descriptor sd;
    if (!WinSecurityAllowAll(&sa, &sd)) return false;
    char dir[MSG_PIPE_PATH_MAX];
    const char* slash = strrchr(path, '/');
    assert(slash);
    size_t n = static_cast<size_t>(slash - path);
    memcpy(dir, path, n);
    dir[n] = 0;
    const gid_t group = install_group();
    if (host_msgpipe_dir(dir, sd.dir_mode, group) != 0) return false;
    p->event = host_msgpipe_listen(path, sd.file_mode, group);
    if (p->event < 0) return false;
    p->owner = getpid();
    memcpy(p->path, path, strlen(path) + 1);
    return true;
}

}  // namespace

char* MsgPipeName(char* buffer, int size, int pid) {
    if (!buffer) return nullptr;
    const char* tmp = get_qhv_tmp(0);
    if (!tmp) return nullptr;
    if (size <= 0 ||
        al_snprintf(buffer, static_cast<size_t>(size), "%s/%s/%s.%d", tmp, pipe_dir, pipe_prefix, pid) < 0) {
        al_set_error(ENAMETOOLONG);
        return nullptr;
    }
    return buffer;
}

msg_pipe_handler_fn msgpipe_set_handler(msg_pipe_handler_fn handler) {
    msg_pipe_handler_fn old = connect_handler;
    connect_handler = handler ? handler : drop_client;
    return old;
}

msg_pipe* CreateZelkMsgPipe(void) {
    if (main_res.no_ipc_messaging) return nullptr;
    char path[MSG_PIPE_PATH_MAX];
    msg_pipe* p = nullptr;
    if (MsgPipeName(path, sizeof path, getpid()) && (p = new_record(-1, -1)) && create_end(p, path)) {
        IpcAddObject(p->event, connect_handler, p);
        return p;
    }
    log_mesg(__FILE__, __LINE__, "CreateZelkMsgPipe", 0, "Failed to create zelk message pipe.\n");
    mal_free(p);
    return nullptr;
}

msg_pipe* OpenZelkMsgPipe(int pid) {
    const char* category = "OpenZelkMsgPipe";
    if (main_res.no_ipc_messaging) {
        log_mesg(__FILE__, __LINE__, category, 0, "IPC messaging is disabled by resource 'no_ipc_messaging'\n");
        return nullptr;
    }
    char path[MSG_PIPE_PATH_MAX];
    if (!MsgPipeName(path, sizeof path, pid)) {
        char name[32];
        al_snprintf(name, sizeof name, "%s.%d", pipe_prefix, pid);
        log_mesg(__FILE__, __LINE__, category, 0,
                 "No instances of pipename %s exist. Messaging to pid %d not possible.\n", name, pid);
        return nullptr;
    }
    int fd = host_msgpipe_socket();
    if (fd < 0) {
        log_mesg(__FILE__, __LINE__, category, 0,
                 "Could not open pipename %s. Messaging to pid %d not possible.\n", path, pid);
        return nullptr;
    }
    if (host_msgpipe_bound_wait(fd) != 0) {
        log_mesg(__FILE__, __LINE__, category, 0,
                 "Could not set mode on pipename %s. Messaging to pid %d not possible.\n", path, pid);
        close(fd);
        return nullptr;
    }
    if (host_msgpipe_connect(fd, path) != 0) {
        bool none = errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN;
        log_mesg(__FILE__, __LINE__, category, 0,
                 none ? "No instances of pipename %s exist. Messaging to pid %d not possible.\n"
                      : "Could not open pipename %s. Messaging to pid %d not possible.\n",
                 path, pid);
        close(fd);
        return nullptr;
    }
    msg_pipe* p = new_record(-1, fd);
    if (!p) {
        log_mesg(__FILE__, __LINE__, category, 0,
                 "Could not allocate memory for pipename %s. Messaging to pid %d not possible.\n", path, pid);
        close(fd);
    }
    return p;
}

int CloseMsgPipe(msg_pipe* p) {
    if (!p) return 0;
    int failed = 0;
    if (p->fd >= 0 && close(p->fd) != 0) failed = 1;
    if (p->event >= 0) {
        IpcRemoveObject(p->event);
        if (p->owner == getpid()) unlink(p->path);
        if (close(p->event) != 0) failed = 1;
    }
    mal_free(p);
    return failed;
}

int CheckZelkMsgPipe(msg_pipe* p) {
    if (!p || p->event < 0) {
        log_mesg(__FILE__, __LINE__, "CheckZelkMsgPipe", 0, "Failed to disconnect client from server pipe.\n");
        return 0;
    }
    if (p->fd >= 0) {
        int r = close(p->fd);
        p->fd = -1;
        if (r != 0) {
            log_mesg(__FILE__, __LINE__, "CheckZelkMsgPipe", 0, "Failed to disconnect client from server pipe.\n");
            return 0;
        }
    }
    return 1;
}

bool WaitMsgPipeConnect(msg_pipe* p) {
    if (!p || p->event < 0) return false;
    if (p->fd >= 0) {
        // The client served before gives way to the one that connects now.
        close(p->fd);
        p->fd = -1;
    }
    host_peer peer = {};
    int fd = host_msgpipe_accept(p->event, install_group(), &peer);
    if (fd < 0) {
        if (errno == EPERM)
            log_mesg(__FILE__, __LINE__, "WaitMsgPipeConnect", LOG_WARNING,
                     "Refused message pipe client: pid %d, user %u, group %u.\n", static_cast<int>(peer.pid),
                     static_cast<unsigned>(peer.uid), static_cast<unsigned>(peer.gid));
        CheckZelkMsgPipe(p);
        return false;
    }
    p->fd = fd;
    return true;
}
