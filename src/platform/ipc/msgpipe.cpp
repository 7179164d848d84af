// The message pipe's ends: its name, creating the server end and
// registering its connect event, opening a client end by process id,
// taking and dropping clients, closing.
#include "platform/ipc/msgpipe.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/host/msgpipe_socket.h"
#include "platform/host/poll_wait.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/lock/win_security.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"
#include "platform/res/res_main.h"
#include "platform/text/snprintf.h"

namespace {

void drop_waiting(msg_pipe* p);

// The default handler: every client is taken and dropped at once, so none
// waits for an answer that does not come.
void drop_client(int, void* pipe) {
    msg_pipe* p = static_cast<msg_pipe*>(pipe);
    if (WaitMsgPipeConnect(p)) CheckZelkMsgPipe(p);
    drop_waiting(p);
}

msg_pipe_handler_fn connect_handler = drop_client;

const char pipe_dir[] = "pipe";
const char pipe_prefix[] = "zelkMsgPipe";

msg_pipe* new_record(int event, int fd) {
    msg_pipe* p = static_cast<msg_pipe*>(mal_alloc(sizeof(msg_pipe), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
    if (!p) return nullptr;
    p->event = event;
    p->fd = fd;
    p->serve_ms = HOST_MSGPIPE_SERVE_MS;
    p->peer_uid = static_cast<uid_t>(-1);
    p->peer_pid = -1;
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

// --- clients in waiting -------------------------------------------------------

// Whether fd can be read now: a message, or the peer's close.
bool ready(int fd) {
    pollfd one = {fd, POLLIN, 0};
    return poll(&one, 1, 0) == 1;
}

// The installed handler of the pipe's events, which also runs for a
// waiting client's connection.
IpcObjectCallback pipe_handler(const msg_pipe* p) {
    const IpcIoEntry* e = IpcFindObject(p->event);
    return e ? e->callback : connect_handler;
}

// Removes waiting client i, closing its connection unless keep is set.
void forget_client(msg_pipe* p, int i, bool keep) {
    assert(i >= 0 && i < p->waiting_count);
    IpcRemoveObject(p->waiting[i].fd);
    if (!keep) close(p->waiting[i].fd);
    for (int j = i + 1; j < p->waiting_count; ++j) p->waiting[j - 1] = p->waiting[j];
    --p->waiting_count;
}

// Whether a waiting client's time is up: the loop then runs the handler,
// which drops it.
int client_expired(int fd, void* pipe) {
    const msg_pipe* p = static_cast<const msg_pipe*>(pipe);
    const long long now = host_clock_us();
    for (int i = 0; i < p->waiting_count; ++i)
        if (p->waiting[i].fd == fd) return now >= p->waiting[i].deadline;
    return 0;
}

// Room for one more: the oldest client of another user goes first, else
// the oldest.
void make_room(msg_pipe* p) {
    if (p->waiting_count < MSG_PIPE_WAITING_MAX) return;
    int victim = 0;
    for (int i = 0; i < p->waiting_count; ++i)
        if (p->waiting[i].uid != geteuid()) {
            victim = i;
            break;
        }
    forget_client(p, victim, false);
}

// Accepts every pending client into waiting.
void take_pending(msg_pipe* p) {
    for (;;) {
        host_peer peer = {};
        int fd = host_msgpipe_accept(p->event, install_group(), &peer);
        if (fd < 0) {
            if (errno != EPERM) return;  // none left (EAGAIN) or a failed accept
            log_mesg(__FILE__, __LINE__, "WaitMsgPipeConnect", LOG_WARNING,
                     "Refused message pipe client: pid %d, user %u, group %u.\n", static_cast<int>(peer.pid),
                     static_cast<unsigned>(peer.uid), static_cast<unsigned>(peer.gid));
            continue;
        }
        make_room(p);
        const int serve_ms = p->serve_ms > 0 ? p->serve_ms : 0;
        p->waiting[p->waiting_count++] = {fd, host_clock_us() + serve_ms * 1000LL, peer.uid, peer.pid};
        IpcAddObject(fd, pipe_handler(p), p);
        IpcSetReadyTest(fd, client_expired);
    }
}

void drop_waiting(msg_pipe* p) {
    while (p->waiting_count > 0) forget_client(p, p->waiting_count - 1, false);
}

void drop_expired(msg_pipe* p) {
    const long long now = host_clock_us();
    for (int i = p->waiting_count - 1; i >= 0; --i)
        if (now >= p->waiting[i].deadline && !ready(p->waiting[i].fd)) forget_client(p, i, false);
}

// Makes the first waiting client whose message has come (or that closed)
// the one served.
bool serve_ready(msg_pipe* p) {
    for (int i = 0; i < p->waiting_count; ++i) {
        if (!ready(p->waiting[i].fd)) continue;
        p->fd = p->waiting[i].fd;
        p->peer_uid = p->waiting[i].uid;
        p->peer_pid = p->waiting[i].pid;
        forget_client(p, i, true);
        return true;
    }
    return false;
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
    drop_waiting(p);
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
        // The client served before gives way to the next.
        close(p->fd);
        p->fd = -1;
    }
    take_pending(p);
    drop_expired(p);
    return serve_ready(p);
}
