// The login daemon's port from the services database: looked up through the
// IPC layer's service cache, with the test program's stand-in for the
// services database.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/login/login.h"
#include "support/child.h"
#include "support/fake_services.h"

namespace {

TEST(LoginPort, ServiceEntriesComeThroughTheServiceCache) {
    zt::ChildResult r = zt::run_in_child([] {
        zt::fake_ports = {{"ZelkLogin", 7777}, {"ZelkASM", 7788}};
        int login = login_daemon_port(LOGIN_KIND_LOGIN, 0);
        int sspi = login_daemon_port(LOGIN_KIND_SSPI, 0);
        int again = login_daemon_port(LOGIN_KIND_LOGIN, 0);
        int asm_port = login_daemon_port(LOGIN_KIND_ASM, 0);
        int given = login_daemon_port(LOGIN_KIND_LOGIN, 99);
        printf("%d %d %d %d %d lookups %d\n", login, sspi, again, asm_port, given, zt::fake_lookups);
    });
    // One lookup per service name: the later ones are answered from the cache.
    EXPECT_EQ(r.out, "7777 7777 7777 7788 99 lookups 2\n") << r.err;
}

}  // namespace
