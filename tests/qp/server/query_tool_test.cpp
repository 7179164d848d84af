// The command-line client's query line: tokens from the script, the reply
// printed decoded.
#include <gtest/gtest.h>

#include "support/child.h"
#include "support/installation.h"

namespace {

// Runs the built dbsclient program on a small script against dbs_server_bare and looks for its
// decoded replies as one unbroken block, so their order and the closing server line count as well.
TEST(QueryTool, QueryLinesPrintTheirReplies) {
    zt::Installation dir;
    dir.write("script",
              "init\n"
              "open shell\n"
              "# select from kunde (company 3) with a fetch: the dictionary is asked for\n"
              "query 1 0 1 200 170 i16:3 1 name:kunde 1 178 203 206\n"
              "# session and query ids share one table; the reply goes by the query's state\n"
              "query 1 2 1 206\n"
              "query 1 7 0 206\n"
              "# an undefined token\n"
              "query 1 2 1 190 206\n");
    // The replies answer errors: --errors-ok keeps exit code 0.
    zt::ChildResult r = zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", "--errors-ok", "--server",
                                         std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare", dir.file("script")},
                                        dir.env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The first query asks for a new handle and gets 2, which the later lines pass back in. Handle
    // 7 was never created, and its reply carries the handle alone.
    EXPECT_NE(r.out.find("query: handle=2 missing kunde:3\n"
                         "query: handle=2 missing kunde:3\n"
                         "query: handle=7\n"
                         "query: handle=2 error=511 text='Version of client versus server not correct'\n"
                         "server: exit 0\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
