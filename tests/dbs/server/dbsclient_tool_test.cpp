// The command-line client: a script of requests, each reply printed
// decoded (an error with its text), over a socketpair and over DB_MANUAL
// FIFOs; its exit code, its command line, the check of the installation
// root; and the server program started without a client.
#include <gtest/gtest.h>

#include "support/child.h"
#include "support/installation.h"
#include "support/tempdir.h"

namespace {

const char* const script =
    "# a session and its commands\n"
    "init protocol=10\n"
    "open shell\n"
    "session 1 2 abcdefghijklmnopqrst\n"
    "table 1 ART 12 8 42\n"
    "detach\n";

const char* const expected_tail =
    "open: session=1 errno=519 (No company number specified or illegal company number)\n"
    "session: bytes='abcdefghijklmno' errno=0\n"
    "table: argument=42 errno=513 (Data dictionary not found) missing ART:12\n"
    "detach: errno=0\n"
    "server: exit 0\n";

std::string client() { return std::string(ZELK_BIN_DIR) + "/dbsclient"; }

// The script through the client; --errors-ok keeps exit code 0 although
// requests answer errors.
void check(const std::vector<std::string>& extra) {
    zt::Installation dir;
    dir.write("script", script);
    std::vector<std::string> argv = {client(), "--errors-ok", "--server",
                                     std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!extra.empty()) argv.push_back(dir.path());
    argv.push_back(dir.file("script"));
    zt::ChildResult r = zt::run_program(argv, dir.env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("init: max_sessions=0 pid=", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("flags=0x40 protocol=10 schedule=3 errno=519 (No company number specified or illegal "
                         "company number)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(expected_tail), std::string::npos) << r.out;
}

TEST(DbsclientTool, ScriptOverASocketpair) { check({}); }

TEST(DbsclientTool, ScriptThroughFifos) { check({"--fifo", "tool", "--tmp"}); }

// Without the switch, a request that answered an error makes the exit
// code 1 once the whole script ran.
TEST(DbsclientTool, AFailedRequestGivesExit1) {
    zt::Installation dir;
    dir.write("script", script);
    zt::ChildResult r = zt::run_program(
        {client(), "--server", std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare", dir.file("script")}, dir.env());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(expected_tail), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("dbsclient: 3 request(s) answered an error"), std::string::npos) << r.err;
    dir.write("script", "compnr default tt=0:0\ninit\nopen shell\ndetach\n");
    r = zt::run_program({client(), "--server", std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare", dir.file("script")},
                        dir.env());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// A missing or empty root is named before a server starts; options that
// are not known, or lack their value, are named as such.
TEST(DbsclientTool, CommandLineAndRootAreCheckedFirst) {
    zt::TempDir empty;
    empty.write("script", "init\ndetach\n");
    struct Case {
        std::vector<std::string> env;
        std::string message;
    } const roots[] = {
        {{"QHV"}, "dbsclient: no installation root: QHV is not set; lay one out with mkroot"},
        {{"QHV=" + empty.path()}, "dbsclient: no installation root at " + empty.path() + "; lay one out with mkroot\n"},
        {{"QHV=" + empty.file("missing")}, "no installation root at " + empty.file("missing") + ";"},
    };
    for (const Case& c : roots) {
        zt::ChildResult r = zt::run_program({client(), empty.file("script")}, c.env);
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;  // no server, no reply
    }
    struct Usage {
        std::vector<std::string> args;
        std::string message;
    } const usages[] = {
        {{"--bogus", empty.file("script")}, "dbsclient: unknown option --bogus\n"},
        {{empty.file("script"), "-q"}, "dbsclient: unknown option -q\n"},
        {{"--server"}, "dbsclient: --server needs a value\n"},
        {{"--fifo", "t", empty.file("script")}, "dbsclient: --fifo and --attach need --tmp\n"},
        {{"--tmp", empty.file("script"), empty.file("script")},
         "dbsclient: --tmp needs --fifo or --attach (it is the folder of their FIFOs)\n"},
        {{"--tmp=" + empty.path(), empty.file("script")},
         "dbsclient: --tmp needs --fifo or --attach (it is the folder of their FIFOs)\n"},
        {{"--server="}, "dbsclient: no SCRIPT\n"},
    };
    for (const Usage& u : usages) {
        std::vector<std::string> argv = {client()};
        argv.insert(argv.end(), u.args.begin(), u.args.end());
        zt::ChildResult r = zt::run_program(argv, {"QHV=" + empty.path()});
        EXPECT_EQ(r.exit_code, 2) << u.message;
        EXPECT_EQ(r.err.rfind(u.message + "usage: dbsclient", 0), 0u) << r.err;
    }
    // Without a SCRIPT, the error comes first, with the usage line only.
    for (const std::vector<std::string>& args : {std::vector<std::string>{client()}, {client(), "--errors-ok"}}) {
        zt::ChildResult r = zt::run_program(args, {"QHV=" + empty.path()});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "dbsclient: no SCRIPT\n"
                         "usage: dbsclient [--server PATH] [--fifo TAG | --attach TAG] [--tmp DIR] [--errors-ok] SCRIPT\n"
                         "(dbsclient --help prints the whole usage)\n");
        EXPECT_EQ(r.out, "");
    }
}

// The server started by hand, without what a client sets up (DB_MANUAL or
// the transport arguments), says so instead of waiting for ever.
TEST(DbsServerProgram, StartedByHandSaysWhoStartsIt) {
    zt::Installation dir;
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"x"}, {"1", "2", "3"}, {"1", "2", "3", "4"}}) {
        args.insert(args.begin(), std::string(ZELK_BIN_DIR) + "/dbs_server");
        zt::ChildResult r = zt::run_program(args, dir.env({"DB_MANUAL"}));
        EXPECT_EQ(r.exit_code, 2) << args.size();
        const std::string how = "started by its client, for example dbsclient; see the section Running of "
                                "README.md at the top of the source tree\n";
        EXPECT_EQ(r.err, args.size() == 1 ? "dbs_server is " + how
                                          : "dbs_server: unexpected argument " + args[1] + ": it is " + how);
        EXPECT_EQ(r.out, "");
    }
}

TEST(DbsclientTool, BadLineStopsWithExit1) {
    zt::Installation dir;
    dir.write("script", "init\nfrobnicate\ndetach\n");
    zt::ChildResult r = zt::run_program({client(), dir.file("script")}, dir.env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("line 2: unknown request 'frobnicate'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("detach:"), std::string::npos);
}

TEST(DbsclientTool, CompnrLineSendsMappingsSoInitAndOpenSucceed) {
    zt::Installation dir;
    dir.write("script", "compnr default tt=0:0,1;2:2 art=5:7\ninit\nopen shell\ndetach\n");
    zt::ChildResult r = zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", "--server",
                                         std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare", dir.file("script")},
                                        dir.env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("compnr: errno=0\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("schedule=3 errno=0\nopen: session=1 errno=0\n"), std::string::npos) << r.out;
    // A mapping that is not KEY=PHYS:LOG stops the script.
    dir.write("script", "compnr default tt=0:x\ninit\n");
    r = zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", "--server",
                         std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare", dir.file("script")},
                        dir.env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("line 1: bad number 'x' in 'tt=0:x'"), std::string::npos) << r.err;
}

}  // namespace
