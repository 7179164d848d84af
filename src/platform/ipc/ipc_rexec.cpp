// Remote execution: the request to the remote execution service and its
// one-byte answer with an error text; and the cache of TCP service entries.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"
#include "platform/net/sock.h"

namespace {

enum { SERVICES_MAX = 64, REXEC_TEXT_MAX = 255 };

struct ServiceEntry {
    char* name;
    servent* entry;  // a copy, or null when not found
};
ServiceEntry services[SERVICES_MAX];
int service_count;

servent* copy_entry(const servent* s) {
    servent* c = static_cast<servent*>(calloc(1, sizeof(servent)));
    if (!c) return nullptr;
    c->s_name = strdup(s->s_name);
    c->s_port = s->s_port;
    c->s_proto = strdup(s->s_proto ? s->s_proto : "tcp");
    c->s_aliases = static_cast<char**>(calloc(1, sizeof(char*)));
    return c;
}

bool send_text(int fd, const char* text) {
    const size_t n = strlen(text) + 1;
    return send(fd, text, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

int failed(int fd, int error_class) {
    if (fd >= 0) close(fd);
    ipc_set_error_class(ipc_get_error_class() ? ipc_get_error_class() : error_class);
    return -1;
}

}  // namespace

const servent* ipc_getservbyname(const char* name) {
    for (int i = 0; i < service_count; ++i)
        if (strcmp(services[i].name, name) == 0) return services[i].entry;
    const servent* s = getservbyname(name, "tcp");
    if (service_count == SERVICES_MAX) return s;
    services[service_count].name = strdup(name);
    services[service_count].entry = s ? copy_entry(s) : nullptr;
    return services[service_count++].entry;
}

int ipc_rexec(int port, const char* host, const char* user, const char* password, const char* command) {
    char* name = const_cast<char*>(host);
    const int fd = sock_connect(&name, SOCK_OFFICIAL_NAME | SOCK_RETRY, ntohs(static_cast<uint16_t>(port)));
    if (fd < 0) return failed(-1, IPC_ERR_COMM);
    const char none = 0;  // no secondary port
    if (send(fd, &none, 1, MSG_NOSIGNAL) != 1 || !send_text(fd, user) || !send_text(fd, password) ||
        !send_text(fd, command)) {
        log_mesg(__FILE__, __LINE__, "ZelkRexec", 0, "send() failed: error %d", errno);
        ipc_set_error_class(IPC_ERR_COMM);
        return failed(fd, IPC_ERR_COMM);
    }
    char byte;
    if (recv(fd, &byte, 1, 0) != 1) {
        log_mesg(__FILE__, __LINE__, "ZelkRexec", 0, "recv() failed: error %d", errno);
        ipc_set_error_class(IPC_ERR_COMM);
        return failed(fd, IPC_ERR_COMM);
    }
    if (byte == 0) return fd;
    char text[REXEC_TEXT_MAX + 1];
    size_t n = 0;
    while (n < REXEC_TEXT_MAX) {
        const ssize_t got = recv(fd, text + n, REXEC_TEXT_MAX - n, 0);
        if (got <= 0) break;
        n += static_cast<size_t>(got);
        if (memchr(text + n - static_cast<size_t>(got), '\n', static_cast<size_t>(got))) break;
    }
    text[n] = 0;
    if (char* nl = strchr(text, '\n')) *nl = 0;
    log_mesg(__FILE__, __LINE__, "ZelkRexec", 0, "%s", text);
    ipc_set_error_class(IPC_ERR_REFUSED);
    return failed(fd, IPC_ERR_REFUSED);
}
