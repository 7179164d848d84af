// Every program of tools/ answers alike: --help and -h print its usage on
// standard output with exit status 0; an unknown option or a bad argument
// is named first on the error stream, then the usage's synopsis, with exit
// status 2. dbadm keeps the command line that the system fixes for it (the
// usage line on standard output, exit codes 3 and 4, the banner of -V on
// the error stream) and names the fault on the error stream too. The
// build's bin holds the programs of tools/ only; the programs that the
// tests start lie apart, and each says what it is when it is run by hand.
// Every script answers --help, -h and an unknown option before it starts
// any work.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cipher/cipher.h"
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

std::string bin(const std::string& name) { return std::string(ZELK_BIN_DIR) + "/" + name; }

// What a program answers to a command line: its exit status and what each
// stream begins with ("" for a stream that stays empty).
struct Answer {
    std::string program;
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;
    std::string input = {};
};

// The complaint of a usage error, and the synopsis after it.
std::string usage_error(const std::string& name, const std::string& complaint) {
    return name + ": " + complaint + "\nusage: " + name;
}

TEST(ToolHelp, EveryProgramAnswersHelpAndNamesWhatIsWrong) {
    std::set<std::string> programs = tool_programs();
    ASSERT_TRUE(programs.count("dbsclient")) << "the tools/ folder was not found";
    zt::TempDir root;
    ASSERT_EQ(mkdir(root.file("lib").c_str(), 0700), 0);  // an installation root
    root.write("script", "detach\n");
    root.write("file", "x");
    const std::string dbadm_usage = "Usage: " + bin("dbadm") + " -C|-x <file> [<environment name>]\n";
    const std::string by_client = "it is started by its client, for example dbsclient";
    std::vector<Answer> answers;
    for (const std::string& name : programs) {
        const bool fixed = name == "dbadm";
        const std::string usage = fixed ? dbadm_usage : "usage: " + name;
        for (const char* help : {"--help", "-h"}) answers.push_back({name, {help}, 0, usage, ""});
        if (fixed) answers.push_back({name, {"--no-such-option"}, 3, ">>dbadm main\n" + dbadm_usage,
                                      "dbadm: unknown option --no-such-option\n"});
        else if (name == "dbs_server")
            answers.push_back({name, {"--no-such-option"}, 2, "",
                               "dbs_server: unknown option --no-such-option: " + by_client});
        else answers.push_back({name, {"--no-such-option", "x"}, 2, "", usage_error(name, "unknown option --no-such-option")});
    }
    // A bad argument of each program, and dbadm's banner.
    const std::vector<Answer> bad = {
        {"alloc_demo", {"x"}, 2, "", usage_error("alloc_demo", "unexpected argument x")},
        {"dbadm", {"-V"}, 0, "", "Zelk platform layer"},
        {"dbadm", {"-q", "a.xml"}, 3, ">>dbadm main\n" + dbadm_usage, "dbadm: unknown option -q\n"},
        {"dbadm", {"-x"}, 4, ">>dbadm main\n" + dbadm_usage + dbadm_usage, "dbadm: -x needs a file name\n"},
        {"dbadm", {"production"}, 4, ">>dbadm main\n" + dbadm_usage, "dbadm: no -C <file> or -x <file> given\n"},
        {"dbs_server", {"x"}, 2, "", "dbs_server: unexpected argument x: " + by_client},
        {"dbs_server", {}, 2, "", "dbs_server is started by its client"},
        {"dbsclient", {}, 2, "", usage_error("dbsclient", "no SCRIPT")},
        {"dbsclient", {"--tmp", root.file("file"), root.file("script")}, 2, "",
         usage_error("dbsclient", "--tmp needs --fifo or --attach (it is the folder of their FIFOs)")},
        {"dbsclient", {"--tmp=" + root.file("file"), "--fifo=t", root.file("script")}, 2, "",
         "dbsclient: --tmp " + root.file("file") + ": Not a directory\n"},
        {"dbsclient", {"--server"}, 2, "", usage_error("dbsclient", "--server needs a value")},
        {"infsim", {"fail", "+3"}, 2, "", usage_error("infsim", "the ordinal is a number, not '+3'")},
        {"infsim", {"bogus"}, 2, "", usage_error("infsim", "unknown command bogus")},
        {"mkroot", {"--user=ninechars", root.file("r")}, 2, "",
         usage_error("mkroot", "--user 'ninechars': a product user takes at most 8 characters")},
        {"mkroot", {"--zone"}, 2, "", usage_error("mkroot", "--zone needs a value")},
        {"mkroot", {}, 2, "", usage_error("mkroot", "no ROOT given")},
        {"pwcrypt", {"secret"}, 2, "", usage_error("pwcrypt", "unexpected argument secret")},
        {"shmadm", {}, 2, "", usage_error("shmadm", "no command given")},
        {"shmadm", {"create", "-5"}, 2, "", usage_error("shmadm", "the size is a number of bytes, not '-5'")},
        {"shmadm", {"create", "1", "2"}, 2, "", usage_error("shmadm", "create takes one size only")},
    };
    std::set<std::string> with_bad_argument;
    for (const Answer& a : bad) with_bad_argument.insert(a.program), answers.push_back(a);
    EXPECT_EQ(with_bad_argument, programs) << "each program has a case of a bad argument";
    std::map<std::string, std::string> help_text;
    for (const Answer& a : answers) {
        std::string shown = a.program;
        for (const std::string& w : a.args) shown += " '" + w + "'";
        SCOPED_TRACE(shown);
        std::vector<std::string> argv = {bin(a.program)};
        argv.insert(argv.end(), a.args.begin(), a.args.end());
        zt::ChildResult r = zt::run_program(argv, {"QHV=" + root.path(), "QHV_USER=zelk", "DB_MANUAL", "USE_LOGFILE"},
                                            root.path(), a.input);
        EXPECT_EQ(r.exit_code, a.exit_code) << r.out << r.err;
        EXPECT_EQ(r.out.rfind(a.out, 0), 0u) << r.out;
        EXPECT_EQ(r.err.rfind(a.err, 0), 0u) << r.err;
        if (a.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
        if (a.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
        // -h prints what --help prints.
        if (a.exit_code == 0 && a.args.size() == 1 && (a.args[0] == "--help" || a.args[0] == "-h")) {
            auto [it, first] = help_text.emplace(a.program, r.out);
            if (!first) {
                EXPECT_EQ(r.out, it->second);
            }
        }
    }
    struct stat st;
    EXPECT_NE(stat(root.file("r").c_str(), &st), 0) << "a refused mkroot laid nothing out";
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
// non-zero when it is run by hand, with --help or without arguments (the
// user's dbs_server answers --help with its usage, above).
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
            if (path == bin + "/dbs_server" && args.size() > 1) continue;
            SCOPED_TRACE(name + (args.size() > 1 ? " --help" : ""));
            zt::ChildResult r = zt::run_program(args, {"DB_MANUAL", "QHV_TMP=" + tmp.path()});
            EXPECT_NE(r.exit_code, 0);
            EXPECT_TRUE(r.err.rfind(name + ": ", 0) == 0 || r.err.rfind(name + " is ", 0) == 0) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

// dbs_stress, the program of scripts/stress, names what was wrong first.
TEST(ToolHelp, TheStressProgramNamesWhatIsWrong) {
    const std::string stress = std::string(ZELK_TEST_BIN_DIR) + "/dbs_stress";
    const char* const cases[][5] = {
        {"--bogus", nullptr, nullptr, nullptr, "unknown option --bogus"},
        {"--bin", "/nowhere", "--seconds", nullptr, "--seconds needs a value"},
        {"--bin", "/nowhere", "--seconds", "1x", "--seconds needs a whole number, not '1x'"},
        {"--bin", "/nowhere", "--kills", "-1", "--kills needs a whole number, not '-1'"},
        {"--bin", "/nowhere", "--shm", "yes", "--shm is 0 or 1, not 'yes'"},
        {"--bin", "/nowhere", "--phase", "nope", "unknown phase nope"},
        {"--phase", "load", nullptr, nullptr, "--bin DIR is needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[4]);
        std::vector<std::string> argv = {stress};
        for (int i = 0; i < 4 && c[i]; ++i) argv.push_back(c[i]);
        zt::ChildResult r = zt::run_program(argv, {"QHV"});
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_EQ(r.err.rfind(usage_error("dbs_stress", c[4]), 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// pwcrypt reads its password exactly: one line, its line end (LF or CR LF)
// dropped; an empty password, a second line or a NUL byte is refused with
// its reason, and nothing is printed.
TEST(ToolHelp, PwcryptTakesOneLine) {
    // The scrambled form differs from run to run; it reads back as the password.
    const auto plain = [](const std::string& out) {
        char text[64];
        return out.size() == 33 && pw_decrypt(out.substr(0, 32).c_str(), text, sizeof text, 0) >= 0 ? std::string(text)
                                                                                                  : "(no password)";
    };
    struct Case {
        std::string input;
        std::string taken;    // the password read, or
        const char* refused;  // why none is
    } const cases[] = {
        {"secret\n", "secret", nullptr},
        {"secret", "secret", nullptr},
        {"secret\r\n", "secret", nullptr},
        {"sec\rret\n", "sec\rret", nullptr},  // a carriage return inside it stays
        {"secret\r\r\n", "secret\r", nullptr},  // one line end only is dropped
        {"", "", "no password on standard input"},
        {"\n", "", "the password is empty"},
        {"\r\n", "", "the password is empty"},
        {"secret\nmore\n", "", "standard input holds a second line; the password is one line"},
        {"secret\n\n", "", "standard input holds a second line; the password is one line"},
        {"secret\r\nmore", "", "standard input holds a second line; the password is one line"},
        {std::string("sec\0ret\n", 8), "", "the password holds a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        zt::ChildResult r = zt::run_program({bin("pwcrypt")}, {}, {}, c.input);
        EXPECT_EQ(r.exit_code, c.refused ? 1 : 0);
        if (c.refused) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string("pwcrypt: ") + c.refused + "\n");
        } else {
            EXPECT_EQ(plain(r.out), c.taken) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

// Every script answers --help and -h with its usage on standard output and
// exit status 0, and names an unknown option or an argument it cannot take
// first on the error stream with exit status 2; none of them builds or runs
// anything for these.
TEST(ToolHelp, EveryScriptAnswersHelpAndNamesAnUnknownOption) {
    const std::string source = source_dir();
    std::vector<std::pair<std::string, std::string>> scripts;  // path, the name its complaints carry
    DIR* d = opendir((source + "/scripts").c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = readdir(d)) {
        const std::string path = source + "/scripts/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR))
            scripts.push_back({path, e->d_name});
    }
    closedir(d);
    scripts.push_back({source + "/bench/run", "bench/run"});
    ASSERT_GE(scripts.size(), 9u);
    zt::TempDir work;
    for (const auto& [path, name] : scripts) {
        SCOPED_TRACE(path);
        // A missing build is never made: JOBS=0 would fail any build.
        const std::vector<std::string> env = {"JOBS=0", "FUZZ_NOBUILD=1", "STRESS_BIN=" + work.path()};
        zt::ChildResult help = zt::run_program({path, "--help"}, env, work.path());
        EXPECT_EQ(help.exit_code, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find('\n'), help.out.size() - 1) << "more than the usage line: " << help.out;
        EXPECT_EQ(help.err, "");
        zt::ChildResult h = zt::run_program({path, "-h"}, env, work.path());
        EXPECT_EQ(h.exit_code, 0);
        EXPECT_EQ(h.out, help.out);
        zt::ChildResult bad = zt::run_program({path, "--no-such-option"}, env, work.path());
        EXPECT_EQ(bad.exit_code, 2) << bad.out << bad.err;
        EXPECT_EQ(bad.err.rfind(name + ": unknown option --no-such-option", 0), 0u) << bad.err;
        EXPECT_EQ(bad.out, "");
    }
    // An argument that a script cannot take is named before any work too.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad_arguments = {
        {{"demo", "x"}, "demo: unexpected argument x"},
        {{"setup", "clang"}, "setup: unexpected argument clang"},
        {{"soak", "60s"}, "soak: 60s is no whole number"},
        {{"soak", "60", "1", "2"}, "soak: unexpected argument 2"},
        {{"sequence", "-1"}, "sequence: unknown option -1"},
        {{"stress", "0"}, "stress: 0 is no whole number above 0"},
        {{"stress", "30", "eight"}, "stress: eight is no whole number above 0"},
        {{"fuzz", "xml", "5m"}, "fuzz: 5m is no whole number of seconds"},
        {{"fuzz", "nosuch"}, "fuzz: no harness 'nosuch'"},
        {{"test", "--bogus", "-L", "tools"}, "test: unknown option --bogus (it takes the options of ctest)"},
        {{"layers", "nothing", "x"}, "layers: unknown command nothing"},
    };
    for (const auto& [args, complaint] : bad_arguments) {
        SCOPED_TRACE(complaint);
        std::vector<std::string> argv = {source + "/scripts/" + args[0]};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        zt::ChildResult r = zt::run_program(argv, {"JOBS=0", "FUZZ_NOBUILD=1"}, work.path());
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_EQ(r.err.rfind(complaint, 0), 0u) << r.err;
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
