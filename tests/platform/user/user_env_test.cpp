// The environment set-up of a program: the product user's file and its
// checks (valid OS user, terminal, working time, QHV_COMPNR), the flags of
// al_env_init, the process environment and the file-creation mask, the
// data languages and the default resource files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "platform/lang/data_lang.h"
#include "platform/res/res.h"
#include "platform/res/res_main.h"
#include "platform/text/numtext_env.h"
#include "platform/user/user.h"
#include "support/fresh.h"
#include "user_fixture.h"

namespace {

// Makes an unset variable visible as "(null)" and distinct from an empty one; building a
// std::string from a null pointer is undefined.
std::string text(const char* s) { return s ? s : "(null)"; }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again without end. from must not be empty, as an empty string is found at every
    // position.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// The user file with {os} and {OS} standing for the OS user in lower and
// upper case.
std::string user_file(const std::string& t) {
    std::string os = ut::os_user(), upper = os;
    // The cast keeps characters above 0x7F from reaching toupper as negative values, for which it
    // is undefined.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return replace_all(replace_all(t, "{os}", os), "{OS}", upper);
}

// al_env_init(flags) for the product user tester; the code and compnr.
zt::ChildResult env_init(const ut::Install& inst, int flags, std::vector<std::string> env = {}) {
    // env is a copy, so adding the product user does not change the caller's list.
    env.push_back("QHV_USER=tester");
    return inst.run([flags] {
        init_user_names(true);
        int code = al_env_init(flags);
        // compnr is shown even when the code is not 0, which lets the tests see what a refused
        // set-up left behind.
        ut::show(std::to_string(code) + " " + std::to_string(main_res.compnr));
    }, env);
}

TEST(UserFile, TheChecksOfTheUserFile) {
    // The codes expected here are 0 for accepted, 1 for a bad QHV_COMPNR, 2 for the terminal, 3
    // for the working time and 4 for the OS user. A file without unixuser gives 4 as well.
    // unixuser takes several names, split at commas or semicolons, with blanks around them and in
    // either case.
    struct Case {
        const char* file;  // lib/user/u/utester, {os}: the OS user
        std::vector<std::string> env;
        // The code, then compnr. A valid QHV_COMPNR replaces the file's 5, as with 999; 1000, -1
        // and 12a are refused and the 5 stays.
        const char* want;
        const char* message;
    } cases[] = {
        {"unixuser: x, {os} ;y\n", {}, "0 0", nullptr},
        {"company: c\n", {}, "4 0", nullptr},
        {"unixuser: {OS}\n", {}, "0 0", nullptr},
        {"unixuser: other\n", {}, "4 0", nullptr},
        {"usertype: N\nunixuser: {os}\ntermauth: tty1 CON:  \n", {}, "0 0", nullptr},
        {"usertype: N\nunixuser: {os}\ntermauth: tty1 CONX:\n", {}, "2 0", nullptr},
        {"usertype: N\nunixuser: {os}\nstarttime: 2200\nendtime: 600\n", {"ZELKTZ=" + ut::zone_at(2330)}, "0 0", nullptr},
        {"usertype: N\nunixuser: {os}\nstarttime: 2200\nendtime: 600\n", {"ZELKTZ=" + ut::zone_at(500)}, "0 0", nullptr},
        {"usertype: N\nunixuser: {os}\nstarttime: 2200\nendtime: 600\n", {"ZELKTZ=" + ut::zone_at(1200)}, "3 0", nullptr},
        {"usertype: N\nunixuser: {os}\nstarttime: 800\nendtime: 1700\n", {"ZELKTZ=" + ut::zone_at(1200)}, "0 0", nullptr},
        {"usertype: N\nunixuser: {os}\nstarttime: 800\nendtime: 1700\n", {"ZELKTZ=" + ut::zone_at(1900)}, "3 0", nullptr},
        {"unixuser: {os}\nstarttime: 2200\nendtime: 600\n", {"ZELKTZ=" + ut::zone_at(1200)}, "0 0", nullptr},
        {"unixuser: {os}\ncompnr: 5\n", {"QHV_COMPNR=999"}, "0 999", nullptr},
        {"unixuser: {os}\ncompnr: 5\n", {"QHV_COMPNR=1000"}, "1 5", "Invalid QHV_COMPNR = 1000"},
        {"unixuser: {os}\ncompnr: 5\n", {"QHV_COMPNR=-1"}, "1 5", "Invalid QHV_COMPNR = -1"},
        {"unixuser: {os}\ncompnr: 5\n", {"QHV_COMPNR=12a"}, "1 5", "Invalid QHV_COMPNR = 12a"},
    };
    // The ZELKTZ rows choose the local time through the zone. A start later than the end runs over
    // midnight: with 2200 to 600, 2330 and 500 are inside and 1200 is outside. The same window at
    // 1200 is accepted when usertype N is absent, so the hours bind only that type of user.
    for (const Case& c : cases) {
        // A new installation for each row, so no user file is left over from the row before.
        ut::Install inst;
        inst.write("lib/user/u/utester", user_file(c.file));
        zt::ChildResult r = env_init(inst, 0, c.env);
        EXPECT_EQ(r.out, c.want) << c.file << "\n" << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

TEST(UserFile, WhereTheUserFileIsLookedFor) {
    ut::Install inst;
    zt::ChildResult r = env_init(inst, 0);
    EXPECT_EQ(r.out, "4 0");
    // The message names the last place tried, which is the older one directly under lib/user; the
    // place under u comes before it.
    EXPECT_NE(r.err.find("User file for user 'tester' does not exist. Last searched location '" +
                         inst.path("lib/user/utester") + "'"),
              std::string::npos)
        << r.err;
    // With flag 2 the missing file is reported as an invalid user.
    r = env_init(inst, ENV_INIT_CHECK_FILE);
    EXPECT_EQ(r.out, "4 0");
    EXPECT_NE(r.err.find("Current user is not a valid Zelk user.\n"), std::string::npos) << r.err;

    // The older place; with flag 2 the OS user is not checked.
    inst.write("lib/user/utester", "compnr: 7\n");
    // The file has no unixuser line, which with flags 0 would give 4 as in the table above.
    r = env_init(inst, ENV_INIT_CHECK_FILE);
    EXPECT_EQ(r.out, "0 7") << r.err;
}

TEST(UserFile, OsUserInAnotherCaseIsLowered) {
    // The OS name is taken as it is; an upper-case OS name is lowered when
    // unixuser names it in another case.
    ut::Install inst;
    inst.write("lib/user/u/utester", user_file("unixuser: {OS}\n"));
    zt::ChildResult r = inst.run([] {
        init_user_names(true);
        // os_user_name is read after al_env_init because the unixuser check is what may change the
        // case of the name.
        int code = al_env_init(0);
        ut::show(std::to_string(code) + " " + os_user_name());
    }, {"QHV_USER=tester"});
    EXPECT_EQ(r.out, "0 " + ut::os_user()) << r.err;
}

TEST(EnvInit, EnvironmentMaskAndUserData) {
    ut::Install inst;
    inst.write("lib/user/u/utester",
               user_file("unixuser: {os}\ndateformat: DDMMYY\ndatesep: -\nn_vrc_path: 2\nvrc_path: a\n"));
    zt::ChildResult r = inst.run([] {
        // Fixes the starting mask, since the expected value is built on it and the one inherited
        // from the shell may differ.
        umask(022);
        init_user_names(true);
        // The export flag makes USER the product user. ZELK_SCM_GRP, removed from the environment
        // below, gets that name too, while USERNAME and LOGNAME get the OS user. The date formats
        // are ready afterwards without a separate call to make_date_formats.
        int code = al_env_init(ENV_INIT_EXPORT_USER);
        const user_date_formats* d = date_formats();
        ut::show(std::to_string(code) + "|" + text(getenv("USER")) + "|" + text(getenv("ZELK_SCM_GRP")) + "|" +
                 text(getenv("USERNAME")) + "|" + text(getenv("LOGNAME")) + "|" + terminal_name() + "|");
        // A mask can only be read by setting another. umask returns the one al_env_init left, and
        // 077 is just a filler.
        mode_t mask = umask(077);
        ut::show(std::to_string(mask) + "|" + d->short_form + " " + d->long_form + " " + d->long_sep_form + "|" +
                 user_decimal_sep + user_thousands_sep + "|" + std::to_string(package_comb_set()) + "|" +
                 pacc_value() + "|" + vrc_path_list()[0] + "|");
        // A second call answers the first result.
        ut::show(std::to_string(al_env_init(0)));
    }, {"QHV_USER=tester", "ZELK_SCM_GRP", "BMASK=20"});
    std::string os = ut::os_user();
    // BMASK is read as octal and added to the process mask together with 06: 022 | 020 | 06 is
    // 026, which to_string shows as the decimal 22.
    EXPECT_EQ(r.out, "0|tester|tester|" + os + "|" + os + "|CON:|" + std::to_string(022 | 020 | 06) +
                         "|DD-MM-YY DDMMYYYY DD-MM-YYYY|,.|0||a|0")
        << r.err;
}

// With USE_BMASK_AS_ABSOLUTE the process mask is left out and only 02 is added to BMASK: 70 gives
// 072, and 0 gives 02.
TEST(EnvInit, AbsoluteMaskPackageCombinationAndScmGroup) {
    struct Case {
        std::vector<std::string> env;
        mode_t want;
    } cases[] = {
        {{"USE_BMASK_AS_ABSOLUTE=1", "BMASK=70"}, 072},
        {{"USE_BMASK_AS_ABSOLUTE=1", "BMASK=0"}, 02},
    };
    ut::Install inst;
    // Both the path and pacc are set here to show that PACKAGE_COMB wins: the expected text has
    // pk1 in place of old, a null path list and n_vrc_path back at 0.
    inst.write("lib/user/u/utester", user_file("unixuser: {os}\nn_vrc_path: 2\nvrc_path: a\npacc: old\n"));
    for (const Case& c : cases) {
        std::vector<std::string> env = c.env;
        // An entry without an equals sign removes the variable. USER therefore starts unset and
        // stays so, as flags 0 does not export it. A ZELK_SCM_GRP that is already set keeps its
        // value.
        env.insert(env.end(), {"QHV_USER=tester", "USER", "PACKAGE_COMB=pk1", "ZELK_SCM_GRP=grp"});
        zt::ChildResult r = inst.run([] {
            init_user_names(true);
            int code = al_env_init(0);
            mode_t mask = umask(077);
            ut::show(std::to_string(code) + "|" + std::to_string(mask) + "|" + std::to_string(package_comb_set()) +
                     "|" + pacc_value() + "|" + std::to_string(vrc_path_list() == nullptr) + "|" +
                     std::to_string(main_res.n_vrc_path) + "|" + text(getenv("ZELK_SCM_GRP")) + "|" +
                     text(getenv("USER")));
        }, env);
        EXPECT_EQ(r.out, "0|" + std::to_string(c.want) + "|1|pk1|1|0|grp|(null)") << r.err;
    }
}

// Codes come back in lower case and padded with blanks to five characters, so NL is shown as "nl
// ". Without datalang the language is en, and an unknown one such as fr gives code 1 and leaves en
// current.
TEST(EnvInit, DataLanguages) {
    struct Case {
        const char* datalang;
        bool unicode;
        const char* want;
        const char* message;
    } cases[] = {
        {"NL", true, "0 nl   ", nullptr},
        {nullptr, true, "0 en   ", nullptr},
        {"fr", true, "1 en   ", "data language [fr   ] not found or not fully available"},
        {"nl", false, "1 nl   ", "Using multiple data languages requires Unicode mode"},
    };
    for (const Case& c : cases) {
        ut::Install inst;
        inst.write("lib/data_langs", "en:b\nnl:a\n");
        // This file decides whether the installation runs in Unicode mode. Without it, two data
        // languages give code 1, although nl has by then become the current one.
        if (c.unicode) inst.write("lib/vmc_mbstore6.2", "UTF-T:3\n");
        std::string file = "unixuser: {os}\n";
        if (c.datalang) file += std::string("datalang: ") + c.datalang + "\n";
        inst.write("lib/user/u/utester", user_file(file));
        // QHV_DATA_LANG is removed for the child, so a value in the caller's environment cannot
        // influence the language.
        zt::ChildResult r = inst.run([] {
            init_user_names(true);
            int code = al_env_init(ENV_INIT_DATA_LANGS);
            ut::show(std::to_string(code) + " " + data_lang_current_code());
        }, {"QHV_USER=tester", "QHV_DATA_LANG"});
        EXPECT_EQ(r.out, c.want) << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

// The default files of every program and of prog.
void write_default_files(const ut::Install& inst) {
    // company is in both files to show which one wins; the other two lines are only here, to show
    // that this file is read as well.
    inst.write("lib/defaults/all", "company: All\nsomething_new: 1\nenable_all_logs: 1\n");
    inst.write("lib/defaults/prog", "company: Prog\n");
}

TEST(DefaultResources, AllThenTheProgramsFile) {
    ut::Install inst;
    write_default_files(inst);
    zt::ChildResult r = inst.run([] {
        load_default_resources();
        char buf[RES_TEXT_SIZE];
        // Only the return value is compared: 1 says that something_new is known, though it comes
        // from the first file and the program's file does not mention it.
        int known = resource_to_text(buf, "something_new");
        ut::show(std::string(main_res.company) + " " + std::to_string(known) + " " +
                 std::to_string(log_get_suppress_state()));
    });
    // Prog replaces All because the program's file is loaded second. The -1 is the log state that
    // enable_all_logs leads to.
    EXPECT_EQ(r.out, "Prog 1 -1") << r.err;
}

// Not a test of its own: the body of the fresh process below.
TEST(DefaultResourcesFresh, NoneWithoutProgramName) {
    ZT_FRESH_ONLY();
    ut::Install inst;
    write_default_files(inst);
    // The null stands for the missing program name. The file for all programs exists, yet its
    // company must not show up either.
    zt::ChildResult r = inst.run_as(nullptr, [] {
        load_default_resources();
        ut::show(std::string(main_res.company));
    });
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Program error: progname unknown"), std::string::npos) << r.err;
}

TEST(DefaultResources, NoneWithoutProgramName) {
    // The string has to match the suite and test name above, so rename both together.
    EXPECT_TRUE(zt::fresh_passed(zt::run_fresh("DefaultResourcesFresh.NoneWithoutProgramName")));
}

TEST(ProcessEnvironment, PutClearAndExport) {
    // Run in a child because the body changes the process environment, which later tests would
    // otherwise inherit.
    zt::ChildResult r = zt::run_in_child([] {
        // The order matters: the second text acts on the variable the first one set. An empty
        // value removes it, so getenv gives null and not an empty string, and the call still
        // returns 0.
        for (const char* t : {"ZT_A=1", "ZT_A="}) {
            int r = al_putenv(t);
            ut::show(std::to_string(r) + text(getenv("ZT_A")) + " ");
        }
        // A text with no name before the equals sign, or with no equals sign at all, is refused
        // with -1.
        for (const char* t : {"=x", "noequals"}) ut::show(std::to_string(al_putenv(t)));
        ut::show(" ");
        clear_user_env();
        ut::show(text(getenv("USER")) + text(getenv("QHV_USER")) + " ");
        setenv("USER", "u1", 1);
        setenv("QHV_USER", "", 1);
        // The two values joined read u1, so the export neither removes one of the variables nor
        // puts u1 in both.
        export_user_env();
        ut::show(text(getenv("USER")) + text(getenv("QHV_USER")));
    }, {"USER=x", "QHV_USER"});
    EXPECT_EQ(r.out, "01 0(null) -1-1 (null)(null) u1") << r.err;
}

}  // namespace
