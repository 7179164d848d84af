// A stand-in for the services database in a test program: getservbyname
// answers the names a test puts in zt::fake_ports (and counts those
// lookups), and forwards every other name to the system's. Include it in
// one file of the program only: it defines the function.
#pragma once

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>

#include <map>
#include <string>

namespace zt {

inline std::map<std::string, int> fake_ports;  // service name -> port
inline int fake_lookups = 0;

}  // namespace zt

extern "C" struct servent* getservbyname(const char* name, const char* proto) {
    auto it = name ? zt::fake_ports.find(name) : zt::fake_ports.end();
    if (it != zt::fake_ports.end()) {
        ++zt::fake_lookups;
        static char tcp[] = "tcp";
        static char* no_aliases[] = {nullptr};
        static servent entry;
        entry.s_name = const_cast<char*>(it->first.c_str());
        entry.s_aliases = no_aliases;
        entry.s_port = static_cast<int>(htons(static_cast<uint16_t>(it->second)));
        entry.s_proto = tcp;
        return &entry;
    }
    typedef servent* (*lookup_fn)(const char*, const char*);
    static lookup_fn system_lookup = reinterpret_cast<lookup_fn>(dlsym(RTLD_NEXT, "getservbyname"));
    return system_lookup ? system_lookup(name, proto) : nullptr;
}
