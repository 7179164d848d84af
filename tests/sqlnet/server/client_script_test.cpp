// The command-line client's SQL statement packets: items given by kind,
// framed into one request by sqlsend, the rows decoded by column kinds.
#include <gtest/gtest.h>

#include <string>

#include "support/child.h"
#include "support/installation.h"

namespace {

// The test server's init answers an error of its own (no company numbers):
// --errors-ok keeps the exit code to the lines that could not run.
zt::ChildResult RunScript(const zt::Installation& dir, const std::string& script) {
    dir.write("script", script);
    return zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", "--errors-ok", "--server",
                            std::string(ZELK_TEST_BIN_DIR) + "/dbs_sqlnet_test_server", dir.file("script")},
                           dir.env());
}

TEST(SqlClientScript, StatementPacketsAreSentTogetherAndTheirRowsDecoded) {
    zt::Installation dir;
    // rows of the in-memory table "is" of company 1 where c0 >= :1 (= 1)
    zt::ChildResult r = RunScript(dir,
                            "init\n"
                            "sqlstmt 5 11 b4:0 t:304 t:415 b2:1 t:540 b2:0 b2:0 t:541 b4:1 t:102 b4:0 b4:1 "
                            "t:308 m:is\\0\\0\\0\\0\\0\\0 b2:1 t:1003\n"
                            "sqlstmt 5 12 b4:1\nsqlstmt 5 13 b4:1 b4:1 t:102 b4:1\nsqlstmt 5 16\nsqlstmt 5 17 b4:9\n"
                            "sqlsend is\n"
                            "sqlsend\n"
                            "detach\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("sql: token=200 stmt=5 count=1\nsql: row 1|t\nsql: token=201 stmt=5\n"), std::string::npos)
        << r.out;
    // an empty request has no reply
    EXPECT_EQ(r.out.find("sql: token=201 stmt=5\nsql:"), std::string::npos) << r.out;
}

TEST(SqlClientScript, AnItemOfNoKindIsAnError) {
    zt::Installation dir;
    zt::ChildResult r = RunScript(dir, "init\nsqlstmt 1 11 x:3\ndetach\n");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("bad SQL item 'x:3'"), std::string::npos) << r.err;
}

}  // namespace
