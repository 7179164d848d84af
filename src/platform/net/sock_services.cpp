// The cache of TCP service entries.
#include <netdb.h>

#include <cstdlib>
#include <cstring>

#include "platform/net/sock.h"

namespace {

enum { SERVICES_MAX = 64 };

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
