// The OS and product user names: the environment variables in their order,
// the zelkuser resource of lib/user/c/c<user>, the OS fallback, and the
// names that are refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/user/user.h"
#include "platform/vmc/vmc.h"
#include "user_fixture.h"

namespace {

// Checks which name the user module settles on, with the lookups run in child processes that each
// get their own environment, so names found for one case cannot reach the next. The child prints
// its answers separated by bars; the parent compares that text and looks at the error stream. The
// cases start from this list of bare names, which carry no value, and add their own settings
// behind it, so that a variable set for the tester does not decide the outcome.
const std::vector<std::string> NO_USER_VARS = {"QHV_USER", "USER", "QHV_USER_AS_FOUND_BY_SSO", "IPC_BOOT_USER"};

std::vector<std::string> with(std::vector<std::string> extra) {
    std::vector<std::string> env = NO_USER_VARS;
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

TEST(UserNames, ProductUserFromTheEnvironmentTheUserFileOrTheOs) {
    struct Case {
        std::vector<std::string> env;
        const char* c_file;  // contents of lib/user/c/cDave, or null
        // The result as 1 or 0, a bar, then the product user name; a refused name such as
        // ninechars gives 0|zelk.
        const char* want;
        const char* message;  // expected on the error stream, or null
    } cases[] = {
        {with({"QHV_USER=alice", "USER=bob"}), nullptr, "1|alice", nullptr},
        {with({"USER=bob", "QHV_USER_AS_FOUND_BY_SSO=carol"}), nullptr, "1|bob", nullptr},
        {with({"QHV_USER=", "USER=", "QHV_USER_AS_FOUND_BY_SSO=carol"}), nullptr, "1|carol", nullptr},
        {with({"IPC_BOOT_USER=Dave"}), "zelkuser: erin\n", "1|erin", nullptr},
        {with({"IPC_BOOT_USER=Dave"}), "company: X\n", "1|dave", "zelkuser resource not found in resource file '"},
        {with({"IPC_BOOT_USER=Dave"}), nullptr, "1|dave", nullptr},
        {with({"IPC_BOOT_USER=Dave"}), "zelkuser: ninechars\n", "0|zelk", "exceeds 8 characters"},
        {with({"QHV_USER=ninechars"}), nullptr, "0|zelk",
         "Current user 'ninechars' is not a valid Zelk user: name is too long (exceeds 8 characters)"},
        {with({"QHV_USER=../x"}), nullptr, "0|zelk", "Current user '../x' is not a valid Zelk user: name holds"},
        {with({"QHV_USER=a/b"}), nullptr, "0|zelk", "'a/b' is not a valid Zelk user"},
        {with({"QHV_USER=dom\\u"}), nullptr, "0|zelk", "'dom\\u' is not a valid Zelk user"},
        {with({"IPC_BOOT_USER=../../etc/x"}), nullptr, "0|zelk", "'../../etc/x' is not a valid Zelk user"},
    };
    for (const Case& c : cases) {
        ut::Install inst;
        // The root is new for each case, so a cDave written for one is gone in the next, which may
        // expect the fallback to dave.
        if (c.c_file) inst.write("lib/user/c/cDave", c.c_file);
        zt::ChildResult r = inst.run([] {
            // The ASCII case pairs, as a national table gives them.
            for (int b = 'A'; b <= 'Z'; ++b) VMCset_lower(b, b - 'A' + 'a');
            // The lower-case pairs are set before this call because the cases that fall back from
            // Dave expect dave.
            bool found = initZelkUserName(true);
            ut::show(std::to_string(found) + "|" + product_user_name());
        }, c.env);
        EXPECT_EQ(r.out, c.want) << c.want << "\n" << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            // A case without a message wants an empty error stream, so a stray warning fails it
            // too.
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(UserNames, OsUserAndTheOtherLookups) {
    ut::Install inst;
    zt::ChildResult r = inst.run([] {
        // Asked before init_user_names, the OS name is still empty, which is why the expected text
        // begins with a bar.
        ut::show(std::string(os_user_name()) + "|");
        ut::show(std::to_string(init_user_names(true)) + "|");
        // While IPC_BOOT_USER is unset the boot name equals the OS user's.
        ut::show(std::string(os_user_name()) + "|" + boot_user_name() + "|" + env_user_name() + "|");
        setenv("IPC_BOOT_USER", "booter", 1);
        ut::show(std::string(boot_user_name()) + "|");
        // The SSO answer 0 is kept; -1 is asked again.
        setenv("QHV_USER_AS_FOUND_BY_SSO", "s", 1);
        // The three SSO answers are printed without bars: -1 with the variable set, 0 once it is
        // removed, and 0 again after it returns, which together read -100.
        ut::show(std::to_string(user_found_by_sso()));
        unsetenv("QHV_USER_AS_FOUND_BY_SSO");
        ut::show(std::to_string(user_found_by_sso()));
        setenv("QHV_USER_AS_FOUND_BY_SSO", "s", 1);
        ut::show(std::to_string(user_found_by_sso()));
    }, with({"USER=someone"}));
    std::string os = ut::os_user();
    EXPECT_EQ(r.out, "|1|" + os + "|" + os + "|someone|booter|-100") << r.err;
}

}  // namespace
