// setSystemVars: PATH prepended, appended or left alone, ZELKHOME exported
// again, over-long texts logged and cut. Each case runs in a child, which
// prints the resulting environment and writes what it logged to its error
// stream.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env/hal_sysvars.h"
#include "support/child.h"
#include "support/log_capture.h"

namespace {

zt::ChildResult run_sysvars(const char* path, int flags, const std::vector<std::string>& env) {
    return zt::run_in_child(
        [&] {
            zt::log_to_stderr();
            setSystemVars(path, flags);
            const char* p = getenv("PATH");
            const char* h = getenv("ZELKHOME");
            printf("%s|%s", p ? p : "(unset)", h ? h : "(unset)");
        },
        env);
}

TEST(HalSysvars, Path) {
    struct Case {
        const char* path;
        int flags;
        const char* old;  // NULL: unset
        std::string want;
    } cases[] = {
        {"/opt/z/lib", SYSVARS_PREPEND, "/bin:/usr/bin", "/opt/z/lib:/bin:/usr/bin"},
        {"/opt/z/lib", 0, "/bin:/usr/bin", "/bin:/usr/bin:/opt/z/lib"},
        {"/usr/bin", SYSVARS_PREPEND, "/bin:/usr/bin", "/bin:/usr/bin"},   // already there
        {"/bin:/usr/bin", 0, "/bin:/usr/bin", "/bin:/usr/bin"},
        {"/usr", SYSVARS_PREPEND, "/bin:/usr/bin", "/usr:/bin:/usr/bin"},  // a part of an element
        {"/opt/z/lib", 0, "", "/opt/z/lib"},
        {"/opt/z/lib", 0, nullptr, "/opt/z/lib"},
        {nullptr, 0, "/bin", "/bin"},
        {"", SYSVARS_PREPEND, "/bin", "/bin"},
        {nullptr, 0, nullptr, "(unset)"},
        {"C:/dir\\x", 0, "/bin", "/bin:C:/dir\\x"},  // separators kept as given
    };
    for (const Case& c : cases) {
        std::vector<std::string> env = {"ZELKHOME"};
        env.push_back(c.old ? std::string("PATH=") + c.old : "PATH");
        auto r = run_sysvars(c.path, c.flags, env);
        EXPECT_EQ(r.out, c.want + "|(unset)") << (c.path ? c.path : "(none)") << " " << c.flags;
        EXPECT_EQ(r.err, "");
    }
}

TEST(HalSysvars, ZelkhomeExportedAgain) {
    auto r = run_sysvars(nullptr, 0, {"PATH=/bin", "ZELKHOME=/opt/zelk"});
    EXPECT_EQ(r.out, "/bin|/opt/zelk");
}

TEST(HalSysvars, OverlongTextsAreLoggedAndCut) {
    std::string home(5000, 'h');
    auto r = run_sysvars(nullptr, 0, {"PATH=/bin", "ZELKHOME=" + home});
    EXPECT_EQ(r.out, "/bin|" + home.substr(0, SYSVARS_MAX - 1 - 9));
    EXPECT_EQ(r.err, zt::logged("Environment variable ZELKHOME exceeds maximum of 4096 characters, and is "
                                "truncated to this maximum."));

    // Exactly one byte too long for the buffer.
    std::string old(SYSVARS_MAX - 5, 'p');
    r = run_sysvars(nullptr, 0, {"PATH=" + old, "ZELKHOME"});
    std::string cut = old.substr(0, SYSVARS_MAX - 1 - 5);
    EXPECT_EQ(r.out, cut + "|(unset)");
    EXPECT_EQ(r.err, zt::logged("Value of environment variable PATH exceeds maximum of 4096 characters, "
                                "and is truncated to 'PATH=" + cut + "'."));
}

}  // namespace
