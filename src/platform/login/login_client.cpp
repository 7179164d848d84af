// The login clients: the daemon's port, the version-1 and version-2 logons
// and the login check, and the last login error.
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/env/env.h"
#include "platform/env/registry.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"
#include "platform/login/login.h"
#include "platform/net/sock.h"
#include "platform/os/fatal.h"
#include "platform/shlib/shlib.h"
#include "platform/text/snprintf.h"

namespace {

char last_error[LOGIN_TEXT_MAX];

// The registry's daemon port, from the product's port library; 0 when none.
int registry_port(void) {
    // Any step that fails gives 0, which sends login_daemon_port on to its next source.
    char dir[260], err[256];
    if (!GetGenericZelkDirectoryEx(err, sizeof err, dir, sizeof dir, 4)) return 0;
    char path[400];
    al_snprintf(path, sizeof path, "%s/bin/librexeccfg.so", dir);
    if (access(path, R_OK) != 0) return 0;
    void* lib = sli_load(path, nullptr, SLI_LOAD_DIRECT);
    if (!lib) return 0;
    int port = 0;
    if (sli_proc f = sli_function(lib, "GetDaemonPortFromRegistry")) port = reinterpret_cast<int (*)(void)>(f)();
    sli_unload(lib);
    return port > 0 ? port : 0;
}

// Sets everything a failed logon reports and returns -1, so callers can end with it. The last
// error is taken from error after the cut to size, so both texts agree. Error class 0 skips the
// call to the IPC layer, as for an illegal action code.
int fail(int* status, int value, char* error, int size, const char* text, int error_class) {
    *status = value;
    al_snprintf(error, static_cast<size_t>(size), "%s", text);
    login_set_last_error(error);
    if (error_class) login_error_class(error_class);
    return -1;
}

// Connects to the daemon: the socket, or -1.
int connect_daemon(const char* host, int port, int32_t flags) {
    char* name = const_cast<char*>(host);
    return sock_connect(&name, flags, port);
}

// The daemon's answer to a request: 0, or -1 with the status (and the socket closed).
int answer(LoginConnection* c, int* status, char* error, int size) {
    // Closes the socket on each failure and leaves it open on success, so logon must not close it
    // again after a -1. On success error carries the daemon's message, which login_check passes on
    // to its caller.
    char message[LOGIN_TEXT_MAX];
    if (login_read_response(c, status, message, sizeof message) != 0) {
        close(c->socket);
        return fail(status, LOGIN_COMM_FAILED, error, size, "Could not recv response block", IPC_ERR_COMM);
    }
    if (*status != 0) {
        close(c->socket);
        // A status of 3 keeps its value and gets IPC_ERR_REFUSED; a daemon status of 5 stays 5 and
        // gets IPC_ERR_COMM.
        fail(status, *status, error, size, message, *status == LOGIN_REFUSED ? IPC_ERR_REFUSED : IPC_ERR_COMM);
        return -1;
    }
    al_snprintf(error, static_cast<size_t>(size), "%s", message);
    return 0;
}

// What one request carries: version 1 with the command, version 2 with the
// host (in text) and root.
struct LoginRequestArgs {
    int version;
    const char* user;
    const char* password;
    int action;
    const char* text;
    const char* root;
};

// Connects, sends the request and reads the answer: the socket (keep), 0,
// or -1 with the status and error text.
int logon(const LoginRequestArgs& r, const char* host, int port, int32_t flags, bool keep, int* status, char* error,
          int size) {
    // Zeroing leaves the receive buffer empty and sets no timeout.
    LoginConnection c = {};
    c.socket = connect_daemon(host, port, flags);
    if (c.socket < 0) {
        char text[128];
        al_snprintf(text, sizeof text, "Could not setup socket connection to port: %d", port);
        return fail(status, LOGIN_COMM_FAILED, error, size, text, IPC_ERR_COMM);
    }
    const int sent = r.version == 1 ? login_send_request(&c, r.user, r.password, r.action, r.text)
                                    : login_send_request2(&c, r.user, r.password, r.action, r.text, r.root);
    if (sent != 0) {
        close(c.socket);
        return fail(status, LOGIN_COMM_FAILED, error, size, "Could not send request block", IPC_ERR_COMM);
    }
    if (answer(&c, status, error, size) != 0) return -1;
    // From here the caller owns the socket and must close it.
    if (keep) return c.socket;
    close(c.socket);
    return 0;
}

}  // namespace

void login_set_last_error(const char* text) { al_snprintf(last_error, sizeof last_error, "%s", text); }
const char* login_last_error(void) { return last_error; }

// A positive port is taken as it is. Otherwise the registry is asked, but not for LOGIN_KIND_ASM
// or in start-up mode A, then the service database, then the default: 7150 for a login or SSPI
// logon, 7250 for ASM, 512 for other kinds.
int login_daemon_port(int kind, int port) {
    if (port > 0) return port;
    if (kind != LOGIN_KIND_ASM && !al_startup_mode_a()) {
        const int r = registry_port();
        if (r > 0) return r;
    }
    const servent* s = ipc_getservbyname(kind == LOGIN_KIND_ASM ? "ZelkASM" : "ZelkLogin");
    // s_port is in network byte order: 7150 is 0x1BEE, which a little-endian host reads as 0xEE1B,
    // or 60955, until ntohs swaps it.
    if (s) return ntohs(static_cast<uint16_t>(s->s_port));
    return kind == LOGIN_KIND_ASM ? LOGIN_ASM_PORT : kind == LOGIN_KIND_LOGIN || kind == LOGIN_KIND_SSPI ? LOGIN_PORT
                                                                                                         : LOGIN_REXEC_PORT;
}

int zelklogin_v1(const char* user, const char* password, const char* host, int port, int action,
                 const char* command, int* status, char* error, int error_size) {
    *status = 0;
    if (action != 0 && action != 1) {
        log_mesg(__FILE__, __LINE__, "ZelkLogin", 0, "Illegal action code (%d)", action);
        return fail(status, LOGIN_COMM_FAILED, error, error_size, "Illegal action code", 0);
    }
    // An error from an earlier logon must not be taken for one of this call.
    login_set_last_error("");
    port = login_daemon_port(LOGIN_KIND_LOGIN, port);
    LoginRequestArgs r = {1, user, password, action, command, nullptr};
    return logon(r, host, port, SOCK_OFFICIAL_NAME | SOCK_RETRY, action == 1, status, error, error_size);
}

// The actions that keep the socket are the middle ones, 1 and 2; 0 and 3 close it and return 0.
// Actions 0 and 1 need a command, built from root: with root "/opt/x" and no IPC_BOOT it is
// "/opt/x/bin/ipc_boot".
int zelklogin(const char* password, const char* root, const char* host, int port, const char* user, int action,
              int* status, char* error, int error_size) {
    *status = 0;
    if (action == 0 || action == 1) {
        const char* boot = al_getenv_std("IPC_BOOT");
        char command[LOGIN_TEXT_MAX];
        al_snprintf(command, sizeof command, "%s/bin/%s", root, boot && boot[0] ? boot : "ipc_boot");
        return zelklogin_v1(user, password, host, port, action, command, status, error, error_size);
    }
    if (action != 2 && action != 3) {
        log_mesg(__FILE__, __LINE__, "ZelkLogin", 0, "Illegal action code (%d)", action);
        return fail(status, LOGIN_COMM_FAILED, error, error_size, "Illegal action code", 0);
    }
    login_set_last_error("");
    port = login_daemon_port(LOGIN_KIND_LOGIN, port);
    // host serves twice, as the address to connect to and as a field of the version-2 request.
    LoginRequestArgs r = {2, user, password, action, host, root};
    return logon(r, host, port, SOCK_RETRY, action == 2, status, error, error_size);
}

int login_check(const char* host, const char* port, const char* root, const char* password, char* text, int size) {
    int status = 0;
    char error[LOGIN_TEXT_MAX] = "";
    const int p = port ? atoi(port) : 0;
    // The return value adds nothing: action 3 yields no socket, and each failure sets a nonzero
    // status. A null port or one without leading digits became 0 above, so the port is looked up.
    zelklogin(password, root, host, p, "", 3, &status, error, sizeof error);
    al_snprintf(text, static_cast<size_t>(size), "%s", error);
    return status == 0 ? 0 : -1;
}
