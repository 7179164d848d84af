// The command-line client: a script of requests, each reply printed
// decoded, over a socketpair and over DB_MANUAL FIFOs.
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
    "open: session=1 errno=519\n"
    "session: bytes='abcdefghijklmno' errno=0\n"
    "table: argument=42 errno=513 missing ART:12\n"
    "detach: errno=0\n"
    "server: exit 0\n";

void check(const std::vector<std::string>& extra) {
    zt::Installation dir;
    dir.write("script", script);
    std::vector<std::string> argv = {std::string(ZELK_BIN_DIR) + "/dbsclient", "--server",
                                     std::string(ZELK_BIN_DIR) + "/dbs_server_bare"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!extra.empty()) argv.push_back(dir.path());
    argv.push_back(dir.file("script"));
    zt::ChildResult r = zt::run_program(argv, dir.env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("init: max_sessions=0 pid=", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("flags=0x40 protocol=10 schedule=3 errno=519\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(expected_tail), std::string::npos) << r.out;
}

TEST(DbsclientTool, ScriptOverASocketpair) { check({}); }

TEST(DbsclientTool, ScriptThroughFifos) { check({"--fifo", "tool", "--tmp"}); }

TEST(DbsclientTool, BadLineStopsWithExit1) {
    zt::TempDir dir;
    dir.write("script", "init\nfrobnicate\ndetach\n");
    zt::ChildResult r = zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", dir.file("script")},
                                        {"QHV_TMP=" + dir.path()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("line 2: unknown request 'frobnicate'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("detach:"), std::string::npos);
}

TEST(DbsclientTool, CompnrLineSendsMappingsSoInitAndOpenSucceed) {
    zt::Installation dir;
    dir.write("script", "compnr default tt=0:0,1;2:2 art=5:7\ninit\nopen shell\ndetach\n");
    zt::ChildResult r = zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", "--server",
                                         std::string(ZELK_BIN_DIR) + "/dbs_server_bare", dir.file("script")},
                                        dir.env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("compnr: errno=0\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("schedule=3 errno=0\nopen: session=1 errno=0\n"), std::string::npos) << r.out;
    // A mapping that is not KEY=PHYS:LOG stops the script.
    dir.write("script", "compnr default tt=0:x\ninit\n");
    r = zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", "--server",
                         std::string(ZELK_BIN_DIR) + "/dbs_server_bare", dir.file("script")},
                        dir.env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("line 1: bad number 'x' in 'tt=0:x'"), std::string::npos) << r.err;
}

}  // namespace
