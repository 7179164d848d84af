// The administration tool's whole road through the server, call by call as
// the back end makes them: the connection check from quiescent mode, the
// database creation with its dbspaces, logs, restart and on-line wait, the
// connection test of both users, and the removal.
#include <cstring>

#include "sim_fixture.h"
#include "standins/informix/esql.h"

namespace {

using it::Sim;

bool has(const std::string& answer, const char* text) { return answer.find(text) != std::string::npos; }

// Adds about a tenth, rounded down to a multiple of 8 after the 3 is added. For 5120 the extra is
// 515 / 8 * 8 = 512, giving 5632; for 30720 it is 3075 / 8 * 8 = 3072, giving 33792.
int32_t with_margin(int32_t size_kb) { return size_kb + (static_cast<int32_t>(size_kb * 0.1 + 3) / 8 * 8); }

TEST_F(Sim, CheckAddConnectAndRemove) {
    set({"mode", "2"});
    infOnwStatus st{};
    ASSERT_EQ(onw_initialise(1), 0);

    // Connection check.
    int32_t mode = 0;
    // This call reports success with 1, while the neighbouring onw_ actions return 0, so the
    // expected values must not be made uniform.
    ASSERT_EQ(onw_server_mode(&conn, &mode, &st), 1);
    ASSERT_EQ(mode, 2);
    ASSERT_EQ(onw_online(&conn, 0, 20, &st), 0);
    EXPECT_EQ(ok("sysutils", "connect to 'sysmaster@ol_zelk'"), "");
    EXPECT_FALSE(has(ok("zelkdb", "database sysmaster; select name from sysdatabases where name='zelkdb'"), "zelkdb"));
    // Major and minor are folded into one number for the comparison: 7 and 24 give 724. This holds
    // as long as the minor part stays below 100.
    EXPECT_GE(onw_major_version(&conn, &st) * 100 + onw_minor_version(&conn, &st), 724);
    EXPECT_TRUE(has(ok("sysmaster", "select username from sysusers where usertype='D' and username='informix'"),
                    "informix"));

    // Database creation.
    for (const char* p : {"TAPEDEV", "LTAPEDEV", "MULTIPROCESSOR", "LOCKS", "DBSPACETEMP"})
        ASSERT_EQ(onw_set_parameter(&conn, p, "1", &st), 0) << p;
    ASSERT_EQ(onw_create_dbspace(&conn, "qiv_dbs", "/d/dbs", 850 * 1024, 0, 0, 0, 0, 1, 0, &st), 0);
    ASSERT_EQ(onw_create_dbspace(&conn, "qiv_idx", "/d/idx", 300 * 1024, 0, 0, 0, 0, 1, 0, &st), 0);
    // The 1 in the eighth argument makes this a temporary dbspace; the other dbspaces here pass 0
    // there.
    ASSERT_EQ(onw_create_dbspace(&conn, "qiv_tmp", "/d/tmp", 5 * 1024, 0, 0, 0, 1, 1, 0, &st), 0);
    ASSERT_EQ(onw_quiescent(&conn, 0, 20, 0, &st), 0);
    ASSERT_EQ(onw_create_dbspace(&conn, "qiv_phy", "/d/phy", with_margin(5 * 1024), 0, 0, 0, 0, 1, 0, &st), 0);
    // The log takes 5120 KB of a dbspace created with 5632, so the margin stays free beside it.
    // The dbspace has to exist before the log can move into it.
    ASSERT_EQ(onw_move_physical_log(&conn, "qiv_phy", 5 * 1024, 300, &st), 0);
    ASSERT_EQ(onw_create_dbspace(&conn, "qiv_log", "/d/log", with_margin(30 * 1024), 0, 0, 0, 0, 1, 0, &st), 0);
    // Three logs of 10240 KB need 30720 KB, the size before the margin; the dbspace holds 33792.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(onw_add_logical_log(&conn, "qiv_log", 10240, &st), 0);
    ASSERT_EQ(onw_offline(&conn, 120, &st), 0);
    ASSERT_EQ(onw_online(&conn, 0, 120, &st), 0);
    int waited = 0;
    // The start from off-line is followed by a warm-up in which sysusers answers with 27002. The
    // loop counts failed polls, and the assertion ends the test at the tenth instead of polling
    // forever.
    for (;; ++waited) {
        it::Sql r = sql("sysmaster", "select * from sysusers");
        if (r.status == 0 && !has(r.answer, "27002")) break;
        ASSERT_LT(waited, 10);
    }
    // One poll fails and the second succeeds, so the loop leaves with 1. A 0 would mean the
    // restart had skipped the warm-up.
    EXPECT_EQ(waited, 1);
    EXPECT_EQ(ok("sysmaster", "CREATE DATABASE 'zelkdb' IN qiv_dbs WITH BUFFERED LOG"), "Database created.\n");
    ok("zelkdb", "ALTER TABLE syscoldepend MODIFY NEXT SIZE 5856;ALTER TABLE systables MODIFY NEXT SIZE 1472");
    for (const char* grant : {"create role 'zelkdbr';", "grant dba to 'zelkdb';", "grant 'zelkdbr' to 'zelk01';",
                              "grant connect to 'zelk01';", "grant resource to 'zelk01';"})
        ok("zelkdb", grant);

    // Connection test.
    static const char* const env[] = {"INFORMIXDIR=/opt/informix", "INFORMIXSERVER=ol_zelk",
                                      "DB_LOCALE=en_US.819", "CLIENT_LOCALE=en_US.819"};
    for (const char* entry : env) ASSERT_EQ(esql_putenv(entry), 0);
    const char* const users[][2] = {{"zelkdb", "grppw"}, {"zelk01", "userpw"}};
    // Both accounts were granted their rights above. The code is read ahead of the disconnect, so
    // the check concerns the connect.
    for (const auto& user : users) {
        esqlUser* record = esql_user_new(user[0], user[1]);
        esql_connect(1, nullptr, "zelkdb", nullptr, record, 0);
        esql_user_free(&record);
        EXPECT_EQ(*esql_sqlcode(), 0) << user[0];
        esql_disconnect(3, nullptr, 0, 0);
    }

    // Removal.
    EXPECT_EQ(ok("sysmaster", "connect to 'zelkdb@ol_zelk'"), "");
    EXPECT_TRUE(has(ok("sysmaster", "drop database 'zelkdb'"), "Database dropped."));

    // A rerun tolerates the dbspaces that are there.
    EXPECT_EQ(onw_create_dbspace(&conn, "qiv_dbs", "/d/dbs", 850 * 1024, 0, 0, 0, 0, 1, 0, &st), -1);
    EXPECT_NE(strstr(st.message, "Space already exists."), nullptr);
}

}  // namespace
