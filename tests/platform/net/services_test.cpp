// The cache of TCP service entries when memory runs out: the test program's
// getservbyname answers the names a test gives it, and its own strdup fails
// while told to.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/net/sock.h"
#include "support/child.h"
#include "support/fake_services.h"

namespace {

bool strdup_fails = false;

}  // namespace

extern "C" char* strdup(const char* s) noexcept {
    if (strdup_fails) return nullptr;
    size_t n = strlen(s) + 1;
    char* p = static_cast<char*>(malloc(n));
    if (p) memcpy(p, s, n);
    return p;
}

namespace {

// Without memory for the copy the lookup's answer is given uncached; the
// cache stays sound, and the name is kept once memory is back.
TEST(ServiceCache, AnEntryThatCannotBeCopiedIsGivenUncached) {
    zt::ChildResult r = zt::run_in_child([] {
        zt::fake_ports = {{"ZtSvcA", 7001}, {"ZtSvcB", 7002}};
        auto port = [](const char* name) {
            const servent* s = ipc_getservbyname(name);
            return s ? ntohs(static_cast<uint16_t>(s->s_port)) : -1;
        };
        strdup_fails = true;
        int a = port("ZtSvcA");
        strdup_fails = false;
        int b = port("ZtSvcB");
        int a2 = port("ZtSvcA");
        int a3 = port("ZtSvcA");
        printf("%d %d %d %d lookups %d\n", a, b, a2, a3, zt::fake_lookups);
    });
    EXPECT_EQ(r.out, "7001 7002 7001 7001 lookups 3\n") << r.err;
}

}  // namespace
