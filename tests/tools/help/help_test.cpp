// Every program of tools/ answers --help with its usage on standard output
// and exit status 0, and a usage error with the same text on the error
// stream, a line that names what was wrong, and exit status 2. dbadm and
// dbs_server keep the command lines that the system fixes for them. The
// build's bin holds the programs of tools/ only; the programs that the tests
// start lie apart, and each says what it is when it is run by hand.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/tempdir.h"

namespace {

const std::set<std::string> fixed_command_lines = {"dbadm", "dbs_server"};

std::string source_dir() {
    std::string data = ZELK_TEST_DATA;  // <source>/tests/tools/help/data
    return data.substr(0, data.rfind("/tests/"));
}

// The programs of tools/: its folders with a CMakeLists.txt, but for the
// shared helpers of tools/common. (The program keeps its folder's name.)
std::set<std::string> tool_programs() {
    std::string tools = source_dir() + "/tools";
    std::set<std::string> names;
    DIR* d = opendir(tools.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == "common") continue;
        FILE* f = fopen((tools + "/" + name + "/CMakeLists.txt").c_str(), "r");
        if (!f) continue;
        fclose(f);
        names.insert(name);
    }
    closedir(d);
    return names;
}

TEST(ToolHelp, EveryProgramAnswersHelp) {
    std::set<std::string> programs = tool_programs();
    ASSERT_TRUE(programs.count("dbsclient")) << "the tools/ folder was not found";
    for (const std::string& name : programs) {
        if (fixed_command_lines.count(name)) continue;
        SCOPED_TRACE(name);
        std::string path = std::string(ZELK_BIN_DIR) + "/" + name;
        zt::ChildResult help = zt::run_program({path, "--help"});
        EXPECT_EQ(help.exit_code, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
        zt::ChildResult bad = zt::run_program({path, "--no-such-option", "x", "y", "z"});
        EXPECT_EQ(bad.exit_code, 2) << bad.out << bad.err;
        // The usage, and the line that names what was wrong.
        EXPECT_EQ(bad.err.rfind(help.out, 0), 0u) << bad.err;
        std::string rest = bad.err.size() > help.out.size() ? bad.err.substr(help.out.size()) : "";
        EXPECT_EQ(rest, name + ": unknown option --no-such-option\n");
        EXPECT_EQ(bad.out, "");
    }
}

// The user's bin holds the programs of tools/ and the shell extension, and
// nothing of the tests.
TEST(ToolHelp, TheBinHoldsTheUsersProgramsOnly) {
    std::set<std::string> want = tool_programs(), found;
    want.insert("zelk_sqlite.so");
    DIR* d = opendir(ZELK_BIN_DIR);
    ASSERT_NE(d, nullptr);
    while (const dirent* e = readdir(d)) {
        struct stat st;
        std::string path = std::string(ZELK_BIN_DIR) + "/" + e->d_name;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.insert(e->d_name);
    }
    closedir(d);
    EXPECT_EQ(found, want);
}

// A program that its client starts says in one line what it is and ends
// non-zero when it is run by hand, with --help or without arguments.
TEST(ToolHelp, ProgramsStartedByAClientSayWhatTheyAreByHand) {
    const std::string bin = ZELK_BIN_DIR, tests = ZELK_TEST_BIN_DIR;
    const std::string programs[] = {bin + "/dbs_server",           tests + "/dbs_server_bare",
                                    tests + "/dbs_server_core",    tests + "/dbs_dd_test_server",
                                    tests + "/dbs_sqlnet_test_server", tests + "/ipc_test_server",
                                    tests + "/ipc_boot_peer"};
    zt::TempDir tmp;
    for (const std::string& path : programs) {
        const std::string name = path.substr(path.rfind('/') + 1);
        for (const std::vector<std::string>& args : {std::vector<std::string>{path, "--help"}, {path}}) {
            SCOPED_TRACE(name + (args.size() > 1 ? " --help" : ""));
            zt::ChildResult r = zt::run_program(args, {"DB_MANUAL", "QHV_TMP=" + tmp.path()});
            EXPECT_NE(r.exit_code, 0);
            EXPECT_TRUE(r.err.rfind(name + ": ", 0) == 0 || r.err.rfind(name + " is ", 0) == 0) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

// A usage error names what was wrong after the usage, and nothing runs.
TEST(ToolHelp, UsageErrorsSayWhatWasWrong) {
    const std::string shmadm = std::string(ZELK_BIN_DIR) + "/shmadm",
                      alloc_demo = std::string(ZELK_BIN_DIR) + "/alloc_demo",
                      pwcrypt = std::string(ZELK_BIN_DIR) + "/pwcrypt",
                      stress = std::string(ZELK_TEST_BIN_DIR) + "/dbs_stress";
    struct Case {
        std::vector<std::string> argv;
        const char* complaint;
    } const cases[] = {
        {{shmadm}, "shmadm: no command given"},
        {{shmadm, "create", "abc"}, "shmadm: the size is a number of bytes, not 'abc'"},
        {{shmadm, "create", "-5"}, "shmadm: the size is a number of bytes, not '-5'"},
        {{shmadm, "create", "99999999999999999999999"},
         "shmadm: the size is a number of bytes, not '99999999999999999999999'"},
        {{shmadm, "create", "1", "2"}, "shmadm: create takes one size only"},
        {{shmadm, "show", "x"}, "shmadm: show takes no arguments"},
        {{shmadm, "bogus"}, "shmadm: unknown command bogus"},
        {{alloc_demo, "--bogus"}, "alloc_demo: unknown option --bogus"},
        {{alloc_demo, "x"}, "alloc_demo: unexpected argument x"},
        {{pwcrypt, "--bogus"}, "pwcrypt: unknown option --bogus"},
        {{pwcrypt, "secret"}, "pwcrypt: unexpected argument secret"},
        {{stress, "--bogus"}, "dbs_stress: unknown option --bogus"},
        {{stress, "--bin", "/nowhere", "--seconds"}, "dbs_stress: --seconds needs a value"},
        {{stress, "--bin", "/nowhere", "--seconds", "1x"}, "dbs_stress: --seconds needs a whole number, not '1x'"},
        {{stress, "--bin", "/nowhere", "--kills", "-1"}, "dbs_stress: --kills needs a whole number, not '-1'"},
        {{stress, "--bin", "/nowhere", "--shm", "yes"}, "dbs_stress: --shm is 0 or 1, not 'yes'"},
        {{stress, "--bin", "/nowhere", "--phase", "nope"}, "dbs_stress: unknown phase nope"},
        {{stress, "--phase", "load"}, "dbs_stress: --bin DIR is needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complaint);
        zt::ChildResult r = zt::run_program(c.argv, {"QHV"});
        const std::string name = c.argv[0].substr(c.argv[0].rfind('/') + 1);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_EQ(r.err.rfind("usage: " + name, 0), 0u) << r.err;
        EXPECT_TRUE(r.err.ends_with(std::string("\n") + c.complaint + "\n")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// pwcrypt gives the longest password it takes, in its usage and when it
// refuses one; a password that fits is printed scrambled.
TEST(ToolHelp, PwcryptNamesItsLimit) {
    const std::string pwcrypt = std::string(ZELK_BIN_DIR) + "/pwcrypt";
    const std::string refused =
        "pwcrypt: the password cannot be enciphered: it takes more than 31 characters "
        "(a blank, a control character or a byte above 126 takes 4 to 7)\n";
    zt::ChildResult help = zt::run_program({pwcrypt, "--help"});
    EXPECT_NE(help.out.find("at most 31 characters"), std::string::npos) << help.out;
    struct Case {
        std::string password;
        bool taken;
    } const cases[] = {
        {std::string(31, 'a'), true},     {std::string(32, 'a'), false}, {std::string(100, 'a'), false},
        {std::string(26, 'a') + " ", true}, {std::string(27, 'a') + " ", false}, {std::string(30, 'a') + "\\", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        zt::ChildResult r = zt::run_program({pwcrypt}, {}, {}, c.password + "\n");
        EXPECT_EQ(r.exit_code, c.taken ? 0 : 1);
        EXPECT_EQ(r.err, c.taken ? "" : refused);
        EXPECT_EQ(r.out.size(), c.taken ? 33u : 0u) << r.out;
    }
}

// alloc_demo runs under its own name: its memory log and its dump say so.
TEST(ToolHelp, AllocDemoNamesItself) {
    zt::TempDir log;
    zt::ChildResult r = zt::run_program({std::string(ZELK_BIN_DIR) + "/alloc_demo"}, {"QHV", "QHV_LOG=" + log.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("m_help called from 'alloc_demo'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("memory log: " + log.path() + "/alloc_demo."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("UNKNOWN"), std::string::npos) << r.out;
}

// dbs_stress --help names every option that scripts/stress passes it.
TEST(ToolHelp, TheStressProgramListsTheOptionsOfItsScript) {
    zt::ChildResult help = zt::run_program({std::string(ZELK_TEST_BIN_DIR) + "/dbs_stress", "--help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    std::istringstream script(zt::TempDir::read(source_dir() + "/scripts/stress"));
    const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> passed;
    for (std::string line, more; std::getline(script, line);) {
        while (line.ends_with("\\") && std::getline(script, more)) line = line.substr(0, line.size() - 1) + more;
        // The options after a call of the program (not those of mount).
        size_t at = line.find("'$prog'");
        if (at == std::string::npos) at = line.find("stress --");
        if (at == std::string::npos) at = line.find("\"$prog\"");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at);
        for (std::sregex_iterator m(rest.begin(), rest.end(), option), end; m != end; ++m) passed.insert(m->str());
    }
    EXPECT_TRUE(passed.count("--trail")) << "scripts/stress was not read";
    for (const std::string& o : passed) EXPECT_NE(help.out.find(o), std::string::npos) << o;
}

}  // namespace
