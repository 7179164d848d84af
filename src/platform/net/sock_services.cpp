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

void free_entry(servent* c) {
    if (!c) return;
    free(c->s_name);
    free(c->s_proto);
    free(c->s_aliases);
    free(c);
}

// A copy of an entry (without its aliases), or null when memory runs out.
servent* copy_entry(const servent* s) {
    servent* c = static_cast<servent*>(calloc(1, sizeof(servent)));
    if (!c) return nullptr;
    c->s_name = strdup(s->s_name);
    c->s_port = s->s_port;
    c->s_proto = strdup(s->s_proto ? s->s_proto : "tcp");
    c->s_aliases = static_cast<char**>(calloc(1, sizeof(char*)));
    if (!c->s_name || !c->s_proto || !c->s_aliases) {
        free_entry(c);
        return nullptr;
    }
    return c;
}

}  // namespace

// Out of memory, the look-up's own answer goes back uncached: a later call
// looks the name up again.
const servent* ipc_getservbyname(const char* name) {
    for (int i = 0; i < service_count; ++i)
        if (strcmp(services[i].name, name) == 0) return services[i].entry;
    const servent* s = getservbyname(name, "tcp");
    if (service_count == SERVICES_MAX) return s;
    char* key = strdup(name);
    servent* entry = s ? copy_entry(s) : nullptr;
    if (!key || (s && !entry)) {
        free(key);
        free_entry(entry);
        return s;
    }
    services[service_count].name = key;
    services[service_count].entry = entry;
    return services[service_count++].entry;
}
