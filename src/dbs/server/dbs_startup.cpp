// Start-up of the driver server: the streams (DB_MANUAL files or the IPC
// server start), the process start of a stand-alone driver, the loop and
// the process end.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/server/dbs_server.h"
#include "platform/env/env.h"
#include "platform/host/private_file.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/ipc/msgpipe.h"
#include "platform/log/log.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"
#include "platform/text/snprintf.h"
#include "platform/tmpfile/tmpfile.h"
#include "platform/trace/trace.h"
#include "platform/unicode/icu_wrapper.h"
#include "platform/vmc/vmc_init.h"

namespace {

enum { ADMIN_MESSAGE = 1 };  // message type of the command record

volatile sig_atomic_t stop_marked;

void mark_stop(int) { stop_marked = 1; }

void lost_connection(al_stream*, void*) { dbs_on_sigterm(0); }

[[noreturn]] void fail_manual(void) {
    fputs("Could not start db driver manually\n", stderr);
    fflush(stderr);
    exit(1);
}

// Says why a DB_MANUAL file was not opened when it is not this user's own.
void refused_manual(const char* path, const host_owner& found) {
    if (!found.refused) return;
    char owner[128];
    fprintf(stderr,
            "%s is not used: it is %s of %s with mode %04o; only a FIFO of this user with mode 0600 or a file of "
            "this user that nobody else may write is.\n",
            path, host_kind_text(found.mode), host_owner_text(found.uid, owner, sizeof owner),
            static_cast<unsigned>(found.mode & 07777));
}

// The process of an error file's name "<program><digits>.err", or 0.
long error_file_owner(const char* name, void* program) {
    const char* base = static_cast<const char*>(program);
    const size_t n = strlen(base);
    if (strncmp(name, base, n) != 0) return 0;
    const char* digits = name + n;
    const size_t k = strspn(digits, "0123456789");
    if (k == 0 || k > 9 || strcmp(digits + k, ".err") != 0) return 0;
    return strtol(digits, nullptr, 10);
}

int connection_number(al_stream* input) {
    IpcConnection* conn = input ? ipc_stream_connection(input) : nullptr;
    return conn ? ipc_conn_descriptor(conn) : -1;
}

}  // namespace

// The wait loop's handler of the pipe's connect event, installed before the
// start-up creates the pipe.
void dbs_msg_pipe_handler(int, void* pipe) {
    msg_pipe* p = static_cast<msg_pipe*>(pipe);
    if (!WaitMsgPipeConnect(p)) return;
    char payload[MSG_PIPE_PAYLOAD_MAX];
    int type = 0;
    if (RcvZelkMsgFromPipe(&type, p, payload) == 0 && type == ADMIN_MESSAGE &&
        p->count - MSG_PIPE_HEADER_SIZE >= static_cast<int32_t>(sizeof(dbs_admin_record))) {
        dbs_admin_record record;
        memcpy(&record, payload, sizeof record);
        const char* text = nullptr;
        dbs_admin_command(&record, &text, static_cast<long>(p->peer_uid));
        if (text) SendZelkMsgToPipe(p, ADMIN_MESSAGE, text, static_cast<int>(strlen(text)) + 1);
        SendZelkMsgToPipe(p, ADMIN_MESSAGE, &record, sizeof record);
    }
    CheckZelkMsgPipe(p);
}

int dbs_started_by_client(int argc, char** argv) {
    if (getenv("DB_MANUAL")) return 1;
    int count = 0, skipped = 0;
    ipc_skip_transport_args(argc, argv, &count, &skipped);
    return skipped > 0;
}

void dbs_process_start(int argc, char** argv) {
    signal(SIGINT, SIG_IGN);
    // A write past the file-size limit fails with EFBIG and reaches the
    // caller as an error; the signal would end the process.
    signal(SIGXFSZ, SIG_IGN);
    // SIGTERM only marks the stop; the loop detaches and exits. Without
    // SA_RESTART a blocking read of a DB_MANUAL file returns at once.
    struct sigaction sa = {};
    sa.sa_handler = mark_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    const char* name = argc > 0 && argv[0] ? argv[0] : "dbs_server";
    const char* base = strrchr(name, '/');
    base = base ? base + 1 : name;
    log_init_program(base, 1);
    const char* tmp = get_qhv_tmp(0);
    if (!tmp) return;
    // A server killed (-9) leaves its error file: the empty ones of servers
    // that are gone are removed, those that hold text stay.
    al_tmp_remove_dead(tmp, error_file_owner, const_cast<char*>(base), AL_TMP_DEAD_EMPTY);
    al_snprintf(dbs_server.err_file, sizeof dbs_server.err_file, "%s/%s%d.err", tmp, base, static_cast<int>(getpid()));
    // A new private file: the temporary directory may be shared.
    int fd = host_open_private(dbs_server.err_file, HOST_PRIVATE_NEW);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) {
        log_mesg(__FILE__, __LINE__, "stderr", 0, "Cannot make the error file %s (errno %d)", dbs_server.err_file,
                 errno);
        dbs_server.err_file[0] = 0;
    }
    if (fd >= 0 && fd != STDERR_FILENO) close(fd);
}

int dbs_server_startup(int argc, char** argv, int register_loop) {
    if (argc == 0) log_init_program("dbserver_dll", 1);
    if (const char* tag = getenv("DB_MANUAL")) {
        const char* tmp = get_qhv_tmp(0);
        if (!tmp) fail_manual();
        char out_path[1024], in_path[1024];
        if (al_snprintf(out_path, sizeof out_path, "%s/dbs.to.client.%s", tmp, tag) >= (int)sizeof out_path ||
            al_snprintf(in_path, sizeof in_path, "%s/client.to.dbs.%s", tmp, tag) >= (int)sizeof in_path)
            fail_manual();
        // The reply file: a new private file, or the client's own FIFO. The
        // requests: the client's own FIFO, or a file of this user that
        // nobody else may write. Another user's FIFO in a shared folder
        // would feed the server requests.
        host_owner refused{};
        int fd = host_open_private(out_path, HOST_PRIVATE_REPLY, &refused);
        if (fd < 0) refused_manual(out_path, refused);
        dbs_server.output = fd >= 0 ? sfdopen(fd, "w") : nullptr;
        if (fd >= 0 && !dbs_server.output) close(fd);
        fd = dbs_server.output ? host_open_own_input(in_path, &refused) : -1;
        if (dbs_server.output && fd < 0) refused_manual(in_path, refused);
        dbs_server.input = fd >= 0 ? sfdopen(fd, "r") : nullptr;
        if (fd >= 0 && !dbs_server.input) close(fd);
        if (!dbs_server.input) fail_manual();
        krev_open_recorded();
        fputs("Started db driver manually\n", stderr);
        fflush(stderr);
        register_loop = 0;  // files are not IPC streams: the loop reads them itself
    } else {
        al_stream* pair[2] = {nullptr, nullptr};
        if (ipc_server_init(pair, argc, argv) != 0 || !pair[0] || !pair[1]) {
            log_mesg(__FILE__, __LINE__, "init_server", 0, "init_server() failed.");
            exit(1);
        }
        dbs_server.input = pair[0];
        dbs_server.output = pair[1];
        if (ipc_stream_connection(pair[0])) ipc_stream_set_lost_handler(pair[0], lost_connection, nullptr);
        krev_open_recorded();
        if (argc > 1) {
            char peer[IPC_NAME_SIZE] = {};
            ipc_stream_control(IPC_CTL_PEER_HOST, peer, pair[0]);
            peer[16] = 0;
            krev_host_record(peer, static_cast<int32_t>(strtol(argv[1], nullptr, 10)));
        }
    }
    dbs_desc.program_name = argc == 0 ? "local_server" : argv[0];
    dbs_install_tables();
    dbs_server_flags = DBS_FLAGS_START;
    al_snprintf(dbs_server.name, sizeof dbs_server.name, "db.%d", connection_number(dbs_server.input));
    if (register_loop) {
        IpcAddInputStream(dbs_server.input, dbs_handle_request, dbs_server.output);
        dbs_server.registered = 1;
        msgpipe_set_handler(dbs_msg_pipe_handler);
        dbs_server.pipe = CreateZelkMsgPipe();
        IpcStopOnSignal(SIGTERM);
    }
    dbs_input_stops_on_sigterm(dbs_server.input);
    if (VMCget_store_mode() == VMC_STORE_UTFT) initialize_icuwrappers();
    return 0;
}

int dbs_stop_requested(void) { return stop_marked || IpcStopRequested(); }

namespace {

// DB_MANUAL: waits until the input can be read, or SIGTERM marked the stop.
// SIGTERM stays blocked outside the wait, so a stop that comes just before
// it is not lost; a blocking read would restart and never see it.
bool wait_input(const sigset_t* during_wait) {
    al_stream* in = dbs_server.input;
    if (in->read_count > 0) return !stop_marked;
    struct pollfd p = {sfileno(in), POLLIN, 0};
    while (!stop_marked) {
        int r = ppoll(&p, 1, nullptr, during_wait);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // the read reports it
    }
    return false;
}

}  // namespace

void dbs_server_loop(void) {
    if (dbs_server.registered) {
        while (!stop_marked && ipc_wait(-1) >= 0) {
        }
    } else {
        sigset_t term, during_wait;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, &during_wait);
        sigdelset(&during_wait, SIGTERM);
        while (wait_input(&during_wait) && dbs_serve_request(dbs_server.input, dbs_server.output) == 0) {
        }
    }
    dbs_on_sigterm(0);
}

void dbs_on_sigterm(int) {
    signal(SIGTERM, SIG_IGN);
    dbs_detach_server();
    if (dbs_server.pipe) CloseMsgPipe(dbs_server.pipe), dbs_server.pipe = nullptr;
    if (dbs_server.registered) IpcRemoveInputStream(dbs_server.input);
    // Closing an IPC stream's connection must not run the loss handling again.
    if (dbs_server.input && ipc_stream_connection(dbs_server.input))
        ipc_stream_set_lost_handler(dbs_server.input, nullptr, nullptr);
    if (dbs_server.input) sclose(dbs_server.input);
    if (dbs_server.output) sclose(dbs_server.output);
    dbs_server.input = dbs_server.output = nullptr;
    fflush(stderr);
    if (dbs_server.err_file[0]) {
        struct stat st;
        fclose(stderr);
        if (stat(dbs_server.err_file, &st) == 0 && st.st_size == 0) unlink(dbs_server.err_file);
    }
    exit(0);
}
