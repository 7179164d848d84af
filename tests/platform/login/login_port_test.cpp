// The login daemon's port from the services database: looked up through the
// IPC layer's service cache. This binary's own getservbyname stands in for
// the system's for the names a test gives it (it counts those lookups) and
// forwards every other name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/login/login.h"
#include "support/child.h"

namespace {

std::map<std::string, int> fake_ports;  // service name -> port
int fake_lookups = 0;

}  // namespace

extern "C" struct servent* getservbyname(const char* name, const char* proto) {
    auto it = name ? fake_ports.find(name) : fake_ports.end();
    if (it != fake_ports.end()) {
        ++fake_lookups;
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

namespace {

TEST(LoginPort, ServiceEntriesComeThroughTheServiceCache) {
    zt::ChildResult r = zt::run_in_child([] {
        fake_ports = {{"ZelkLogin", 7777}, {"ZelkASM", 7788}};
        int login = login_daemon_port(LOGIN_KIND_LOGIN, 0);
        int sspi = login_daemon_port(LOGIN_KIND_SSPI, 0);
        int again = login_daemon_port(LOGIN_KIND_LOGIN, 0);
        int asm_port = login_daemon_port(LOGIN_KIND_ASM, 0);
        int given = login_daemon_port(LOGIN_KIND_LOGIN, 99);
        printf("%d %d %d %d %d lookups %d\n", login, sspi, again, asm_port, given, fake_lookups);
    });
    // One lookup per service name: the later ones are answered from the cache.
    EXPECT_EQ(r.out, "7777 7777 7777 7788 99 lookups 2\n") << r.err;
}

}  // namespace
