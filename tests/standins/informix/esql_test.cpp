// The ESQL/C client: its environment, user records, connections to the
// simulated server with the SQL codes of their failures, and message texts.
#include <cstddef>
#include <cstring>

#include "sim_fixture.h"
#include "standins/informix/esql.h"

namespace {

// A server with the product database, its group user zelkdb (DBA) and the
// product user zelk01 granted only once a test asks for it.
class Esql : public it::Sim {
protected:
    // The base class comes first because it prepares the server that the two statements run on.
    // The grant runs inside zelkdb and so has to follow its creation. The environment entry is
    // static and outlives this function, whether or not the client copies it.
    void SetUp() override {
        it::Sim::SetUp();
        static const char server_entry[] = "INFORMIXSERVER=ol_zelk";
        ASSERT_EQ(esql_putenv(server_entry), 0);
        ok("sysmaster", "CREATE DATABASE 'zelkdb' WITH LOG");
        ok("zelkdb", "grant dba to 'zelkdb'");
    }
    // Returns the code of the connection attempt after checking that the global SQL code agrees
    // with it. Freeing the record sets the pointer to null and must leave that code alone. A
    // successful connection stays open, so closing it is up to the caller.
    int32_t connect(const char* user, const char* password, const char* database) {
        esqlUser* record = esql_user_new(user, password);
        EXPECT_NE(record, nullptr);
        int32_t code = esql_connect(1, nullptr, database, nullptr, record, 0);
        esql_user_free(&record);
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(*esql_sqlcode(), code);
        return code;
    }
};

TEST_F(Esql, ConnectionsAndTheirFailures) {
    EXPECT_EQ(connect("zelkdb", "grppw", "zelkdb"), 0);
    EXPECT_EQ(esql_disconnect(3, nullptr, 0, 0), 0);
    // The account and password are right, but the user has no privilege in the database yet. The
    // same call succeeds after the grant, which separates this failure from a bad login.
    EXPECT_EQ(connect("zelk01", "userpw", "zelkdb"), ESQL_NO_CONNECT_PRIV);
    ok("zelkdb", "grant connect to 'zelk01'");
    EXPECT_EQ(connect("zelk01", "userpw", "zelkdb"), 0);
    EXPECT_EQ(connect("zelk01", "wrong", "zelkdb"), ESQL_BAD_USER);
    // The area carries the value that belongs in the %s of the message text: the user here, the
    // server name further down.
    EXPECT_STREQ(esql_comm_area()->sqlerrm, "zelk01");
    EXPECT_EQ(connect("nobody", "userpw", "zelkdb"), ESQL_BAD_USER);
    EXPECT_EQ(connect("informix", "adminpw", "zelkdb"), ESQL_BAD_USER) << "administrators are no OS accounts";
    EXPECT_EQ(connect("zelkdb", "grppw", "nosuch"), ESQL_NO_DATABASE);
    // Without a user record there is nobody to log in, which counts as a bad user, not as a crash.
    EXPECT_EQ(esql_connect(1, nullptr, "zelkdb", nullptr, nullptr, 0), ESQL_BAD_USER);

    // The server must be named and on-line; the client's environment comes
    // before the process's.
    static const char other[] = "INFORMIXSERVER=other";
    esql_putenv(other);
    EXPECT_EQ(connect("zelkdb", "grppw", "zelkdb"), ESQL_NO_SERVER);
    EXPECT_STREQ(esql_comm_area()->sqlerrm, "other");
    static const char back[] = "INFORMIXSERVER=ol_zelk";
    esql_putenv(back);
    infOnwStatus st{};
    onw_offline(&conn, 120, &st);
    // The name is right again, so this time it is the stopped server that fails, with the same
    // code as an unknown one.
    EXPECT_EQ(connect("zelkdb", "grppw", "zelkdb"), ESQL_NO_SERVER);

    // An entry needs an equals sign with a name before it.
    EXPECT_EQ(esql_putenv("=x"), -1);
    EXPECT_EQ(esql_putenv("NOEQUALS"), -1);
    EXPECT_EQ(esql_user_new(nullptr, "x"), nullptr);
}

TEST_F(Esql, MessageTextsAndTheCommunicationArea) {
    // Fixes the layout when compiling: a field added before sqlerrm stops the build.
    static_assert(offsetof(esqlSqlca, sqlerrm) == 4);
    // The same address, not just the same value, so the two ways of asking can never disagree.
    EXPECT_EQ(esql_sqlcode(), &esql_comm_area()->sqlcode);
    EXPECT_EQ(connect("zelk01", "wrong", "zelkdb"), ESQL_BAD_USER);

    char buffer[1024];
    int32_t length = 0;
    ASSERT_EQ(esql_message(ESQL_BAD_USER, buffer, sizeof buffer, &length), 0);
    EXPECT_STREQ(buffer, "Incorrect password or user %s is not known on the database server.");
    EXPECT_EQ(length, static_cast<int32_t>(strlen(buffer)));
    // Even a code without a particular meaning here, -1234, gets a text with a place for the
    // argument. The casts give the list one element type, which the loop needs.
    for (int32_t code : {int32_t(ESQL_NO_SERVER), int32_t(ESQL_NO_DATABASE), int32_t(ESQL_NO_CONNECT_PRIV), int32_t(-1234)}) {
        ASSERT_EQ(esql_message(code, buffer, sizeof buffer, &length), 0);
        EXPECT_NE(strstr(buffer, "%s"), nullptr) << code;
    }
    // Ten bytes are too few. The call fails and empties the buffer, which still held the text of
    // the loop, but it reports a length above 10 so that a caller can tell how much room is
    // needed.
    EXPECT_EQ(esql_message(ESQL_BAD_USER, buffer, 10, &length), -1);
    EXPECT_STREQ(buffer, "");
    EXPECT_GT(length, 10);
}

}  // namespace
