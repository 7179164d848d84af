// Failure rules that override the next matching calls, and the call log.
#include <cstring>

#include "sim_fixture.h"
#include "standins/informix/esql.h"

namespace {

using it::Sim;

TEST_F(Sim, ARuleFailsTheNextMatchingCallOnce) {
    fail_next(31, "CREATE DATABASE", 1, "Disk full.");
    EXPECT_EQ(ok("sysmaster", "select count(*) from sysdatabases"), "3\n");
    it::Sql r = sql("sysmaster", "CREATE DATABASE 'zelkdb'");
    EXPECT_TRUE(r.null);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "Disk full.");
    EXPECT_EQ(ok("sysmaster", "select count(*) from sysdatabases"), "3\n") << "the failed call did nothing";
    EXPECT_EQ(ok("sysmaster", "CREATE DATABASE 'zelkdb'"), "Database created.\n");
}

// A pattern is looked for in the call's own arguments: not in the
// connection, and for SQL only in the statement.
TEST_F(Sim, APatternMatchesTheCallsOwnArguments) {
    fail_next(31, "informix");
    fail_next(31, "sysutils");
    EXPECT_EQ(sql("sysutils", "connect to 'sysmaster@ol_zelk'").status, 0);
    EXPECT_EQ(sql("sysmaster", "select name from sysdatabases where name='sysutils'").status, 1);
    EXPECT_EQ(sql("sysmaster", "select username from sysusers where username='informix'").status, 1);
    fail_next(22, "qiv_idx");
    infOnwStatus st{};
    EXPECT_EQ(onw_create_dbspace(&conn, "qiv_dbs", "/tmp/data", 1024, 0, 0, 0, 0, 1, 0, &st), 0);
    EXPECT_EQ(onw_create_dbspace(&conn, "qiv_idx", "/tmp/x", 1024, 0, 0, 0, 0, 1, 0, &st), -1);
}

TEST_F(Sim, RulesSetResultStatusAndMessage) {
    infOnwStatus st{};
    int32_t mode = 7;

    // The mode cannot be obtained, without a status.
    SimRule rule;
    rule.ordinal = 8;
    rule.has_result = true;
    rule.result = 0;
    rule.status = 0;
    std::string error;
    ASSERT_TRUE(sim_admin_fail(rule, &error)) << error;
    EXPECT_EQ(onw_server_mode(&conn, &mode, &st), 0);
    EXPECT_EQ(st.status, 0);
    EXPECT_EQ(mode, INF_MODE_UNKNOWN);
    EXPECT_EQ(onw_server_mode(&conn, &mode, &st), 1);

    // The tolerated failure of a dbspace that is there already, twice.
    fail_next(22, "qiv_phy", 1, "Space already exists.", 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(onw_create_dbspace(&conn, "qiv_phy", "/p", 5632, 0, 0, 0, 0, 1, 0, &st), -1);
        EXPECT_STREQ(st.message, "Space already exists.");
    }
    EXPECT_EQ(onw_create_dbspace(&conn, "qiv_phy", "/p", 5632, 0, 0, 0, 0, 1, 0, &st), 0);

    // An off-line call that fails with the default result.
    fail_next(17, "");
    EXPECT_EQ(onw_offline(&conn, 120, &st), -1);
    EXPECT_EQ(st.status, 1);
    onw_server_mode(&conn, &mode, &st);
    EXPECT_EQ(mode, INF_MODE_ONLINE);

    // An SQL call with its status clear answers with the rule's message.
    fail_next(31, "drop database", 0, "Something else.");
    it::Sql r = sql("sysmaster", "drop database 'zelkdb'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.answer, "Something else.");

    // The client's connect gets the rule's SQL code and text.
    rule = SimRule();
    rule.ordinal = 64;
    rule.has_result = true;
    rule.result = -25596;
    rule.message = "injected";
    ASSERT_TRUE(sim_admin_fail(rule, &error)) << error;
    esqlUser* user = esql_user_new("zelkdb", "grppw");
    EXPECT_EQ(esql_connect(1, nullptr, "sysmaster", nullptr, user, 0), -25596);
    EXPECT_EQ(*esql_sqlcode(), -25596);
    EXPECT_STREQ(esql_comm_area()->sqlerrm, "injected");
    esql_user_free(&user);

    // Rules need an ordinal that can fail and a count.
    rule.ordinal = 281;
    EXPECT_FALSE(sim_admin_fail(rule, &error));
    rule.ordinal = 31;
    rule.count = 0;
    EXPECT_FALSE(sim_admin_fail(rule, &error));
}

TEST_F(Sim, TheCallLogShowsEveryCallWithPasswordsMasked) {
    infOnwStatus st{};
    int32_t mode = 0;
    onw_server_mode(&conn, &mode, &st);
    onw_create_dbspace(&conn, "qiv_dbs", "/data/qiv_dbs", 2048, 0, 0, 0, 0, 1, 0, &st);
    char* answer = onw_run_sql(&conn, "sysmaster", "select name\nfrom sysdatabases where name='x'", &st);
    onw_free_answer(answer);
    static const char entry[] = "INFORMIXSERVER=ol_zelk";
    esql_putenv(entry);
    esqlUser* user = esql_user_new("zelkdb", "grppw");
    esql_connect(1, nullptr, "sysmaster", nullptr, user, 0);
    esql_user_free(&user);
    esql_disconnect(3, nullptr, 0, 0);

    EXPECT_EQ(call_log(),
              "8 | ol_zelk | dbhost | 9088 | informix | ***\n"
              "22 | ol_zelk | dbhost | 9088 | informix | *** | qiv_dbs | /data/qiv_dbs | 2048 | 0 | 0 | 0 | 0 | 1 | 0\n"
              "31 | ol_zelk | dbhost | 9088 | informix | *** | sysmaster | select name from sysdatabases where "
              "name='x'\n"
              "3\n"
              "407 | INFORMIXSERVER=ol_zelk\n"
              "871 | zelkdb | ***\n"
              "64 | 1 | (null) | sysmaster | (null) | zelkdb | 0\n"
              "873 | zelkdb\n"
              "66 | 3 | (null) | 0 | 0\n");
    EXPECT_EQ(call_log().find("pw"), std::string::npos);
}

}  // namespace
