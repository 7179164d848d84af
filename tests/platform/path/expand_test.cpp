// ${NAME} and $$ expansion of paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "path_fixture.h"
#include "platform/host/last_error.h"
#include "platform/res/debug_level.h"

namespace {

// Checks how expand_path_vars and its two variants replace ${NAME} and $$, and where
// get_dyn_path_elems takes its text from. Each test works in a child with its own environment and
// passes its findings back as text on the output stream. A result of 0 is a failure with the
// reason in errno and an empty output, while 2 marks a text in which ${DYN_PATH_ELEMS} was left
// standing.
TEST(ExpandPathVars, Cases) {
    pt::Install in;
    struct Case {
        const char* text;
        int flags;
        std::string want;  // "0:<errno>" for a failure
    } cases[] = {
        {"${QHV}/lib/x", 0, in.root() + "/lib/x"},
        {"pc1!${QHV}/x", 0, "pc1!${QHV}/x"},
        {"pc1!${QHV}/x:${QHV}/y", 0, "pc1!${QHV}/x:" + in.root() + "/y"},
        {"/a/$$/b", 0, "/a/<pid>/b"},
        {"cost$5 $x", 0, "cost$5 $x"},
        {"${ZT_SET}/d", 0, "/set/d"},
        {"${ZT_UNSET}/d", 0, "0:22"},
        {"${ZT_UNSET}/d", EXPAND_EMPTY_UNSET, "/d"},
        {"${QHV_REM}/d", EXPAND_EMPTY_UNSET, "0:22"},
        {"${QHV", 0, "0:22"},
        {"x${DYN_PATH_ELEMS}/y", 0, "2:x${DYN_PATH_ELEMS}/y"},
        {"${QHV_TMP}", 0, in.dir.file("tmp")},
    };
    for (const Case& c : cases) {
        zt::ChildResult r = pt::run([&] {
            // The buffer starts with junk so that a failure which left it untouched would show up
            // as "0:22junk" instead of "0:22".
            char out[EXPAND_PATH_SIZE] = "junk";
            int k = expand_path_vars(out, c.text, c.flags);
            if (k == 0) return "0:" + std::to_string(errno) + std::string(out);
            std::string s = out;
            // getpid() is called inside the child because $$ yields the number of the process
            // doing the expansion. Swapping it for <pid> gives a fixed text to compare.
            std::string pid = std::to_string(getpid());
            size_t at = s.find(pid);
            if (at != std::string::npos) s.replace(at, pid.size(), "<pid>");
            return (k == 2 ? "2:" : "") + s;
        }, in.env({"ZT_SET=/set", "ZT_UNSET", "QHV_TMP=" + in.dir.file("tmp")}));
        EXPECT_EQ(r.out, c.want) << c.text;
    }
}

TEST(ExpandPathVars, RawRootAndVariantsAndLimits) {
    pt::Install in;
    zt::ChildResult r = pt::run([] {
        char a[EXPAND_PATH_SIZE], b[EXPAND_PATH_SIZE], c[EXPAND_PATH_SIZE];
        // With EXPAND_RAW the backslashes of the root survive, and the plain variant gives the
        // same. Flags of 0 turn \opt\z into /opt/z.
        expand_path_vars(a, "${QHV}", EXPAND_RAW);
        expand_path_vars_plain("${QHV}", b);
        expand_path_vars_flag("${QHV}", c, 0);
        return std::string(a) + "|" + b + "|" + c;
    }, {"QHV=\\opt\\z", "QHV_REM"});
    EXPECT_EQ(r.out, "\\opt\\z|\\opt\\z|/opt/z");

    // Over-long results and names are refused, the output left empty.
    std::string big(EXPAND_PATH_SIZE, 'x');
    std::string long_name = "${" + std::string(200, 'N') + "}";
    r = pt::run([&] {
        char out[EXPAND_PATH_SIZE];
        // big has EXPAND_PATH_SIZE characters, so with its terminating zero it is one byte too
        // long for out.
        int k1 = expand_path_vars(out, big.c_str(), 0);
        std::string s = std::to_string(k1) + ":" + std::to_string(errno) + ":" + out;
        // EXPAND_EMPTY_UNSET would turn an ordinary unset variable into empty text, so this
        // failure has to come from the 200-character name.
        int k2 = expand_path_vars(out, long_name.c_str(), EXPAND_EMPTY_UNSET);
        return s + " " + std::to_string(k2) + ":" + std::to_string(al_last_error);
    }, in.env());
    // 36 is ENAMETOOLONG on Linux. Nothing stands between the second colon and the blank, which
    // shows that out was emptied.
    EXPECT_EQ(r.out, "0:36: 0:36");
}

TEST(ExpandPathVars, UnknownVariableIsTraced) {
    pt::Install in;
    zt::ChildResult r = zt::run_in_child([] {
        debug_level = 0x400;
        char out[EXPAND_PATH_SIZE];
        expand_path_vars(out, "${ZT_NOPE}/x", 0);
    }, in.env({"ZT_NOPE"}));
    EXPECT_NE(r.err.find("    unable to expand variable 'ZT_NOPE' in ${ZT_NOPE}/x\n"), std::string::npos) << r.err;
}

TEST(DynPathElems, HookElseEnvironment) {
    zt::ChildResult r = pt::run([] {
        // The environment has to be read before the hook is set, because from then on the hook's
        // text wins.
        std::string s = get_dyn_path_elems() ? get_dyn_path_elems() : "(null)";
        dyn_path_elems_fn fn = [] { return "h1:h2"; };
        bool same = set_dyn_path_elems_hook(fn) == fn;
        return s + " " + get_dyn_path_elems() + (same ? "" : " (not the hook)");
    }, {"DYN_PATH_ELEMS=e1:e2"});
    EXPECT_EQ(r.out, "e1:e2 h1:h2");
}

}  // namespace
