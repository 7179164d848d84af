// The SQL call: the statements the administration tool sends, the catalog
// they read, splitting, failures and the warm-up after a start.
#include <cstring>

#include "sim_fixture.h"

namespace {

// Nine statements parted by semicolons, with none at the end. The roles test expects one "Table
// altered." line for each, so its count must follow a change here.
const char ALTER_BATCH[] =
    "ALTER TABLE syscoldepend MODIFY NEXT SIZE 5856;ALTER TABLE syscolumns MODIFY NEXT SIZE 6720;"
    "ALTER TABLE sysconstraints MODIFY NEXT SIZE 26528;ALTER TABLE sysdistrib MODIFY NEXT SIZE 6944;"
    "ALTER TABLE sysfragments MODIFY NEXT SIZE 4352;ALTER TABLE sysindices MODIFY NEXT SIZE 17600;"
    "ALTER TABLE sysobjstate MODIFY NEXT SIZE 23328;ALTER TABLE systabauth MODIFY NEXT SIZE 2720;"
    "ALTER TABLE systables MODIFY NEXT SIZE 1472";

// A server with the product's data dbspace.
class Sql : public it::Sim {
protected:
    // The base SetUp must run first: it points the simulator at this test's own state file and
    // fills conn, which the calls below use. If a dbspace cannot be created, the fatal assertion
    // keeps the test body from running.
    void SetUp() override {
        it::Sim::SetUp();
        infOnwStatus st{};
        ASSERT_EQ(onw_create_dbspace(&conn, "qiv_dbs", "/data/qiv_dbs", 2048000, 0, 0, 0, 0, 1, 0, &st), 0);
        ASSERT_EQ(onw_create_dbspace(&conn, "qiv_tmp", "/data/qiv_tmp", 307200, 0, 0, 0, 1, 1, 0, &st), 0);
    }
    // A plain failure has no answer at all, status 1 and a message containing the given text. The
    // message is matched as a substring, so callers may pass just its telling part, such as
    // "temporary".
    void expect_failure(const char* database, const char* text, const char* message) {
        it::Sql r = sql(database, text);
        EXPECT_TRUE(r.null) << text;
        EXPECT_EQ(r.status, 1) << text;
        EXPECT_NE(r.message.find(message), std::string::npos) << text << ": " << r.message;
    }
};

// The part after the @ has to name the connected server, ol_zelk, and the part before it an
// existing database. Each is broken once on its own, and the two failures carry different
// messages. Success gives an empty answer, not a null one.
TEST_F(Sql, ConnectChecksDatabaseAndServer) {
    EXPECT_EQ(ok("sysutils", "connect to 'sysmaster@ol_zelk'"), "");
    expect_failure("sysutils", "connect to 'sysmaster@other'", "Cannot connect");
    expect_failure("sysmaster", "connect to 'zelkdb@ol_zelk'", "Database not found");
}

TEST_F(Sql, DatabaseLifeAndTheExistenceQuery) {
    // The leading database statement switches to sysmaster, where sysdatabases can be read, and
    // adds nothing to the answer. What comes back is therefore the select's output alone: empty
    // when the database is missing, its name and a newline when it is there.
    const char* exists = "database sysmaster; select name from sysdatabases where name='zelkdb'";
    // The tool passes the database itself, which need not exist yet.
    EXPECT_EQ(ok("zelkdb", exists), "");
    EXPECT_EQ(ok("sysmaster", "CREATE DATABASE 'zelkdb' IN qiv_dbs WITH LOG"), "Database created.\n");
    EXPECT_EQ(ok("zelkdb", exists), "zelkdb\n");
    EXPECT_EQ(ok("sysmaster", "connect to 'zelkdb@ol_zelk'"), "");
    expect_failure("sysmaster", "CREATE DATABASE 'zelkdb' IN qiv_dbs", "already exists");
    EXPECT_EQ(ok("sysmaster", "drop database 'zelkdb'"), "Database dropped.\n");
    EXPECT_EQ(ok("zelkdb", exists), "");
    expect_failure("sysmaster", "drop database 'zelkdb'", "Database not found");
    expect_failure("sysutils", "drop database sysmaster", "system database");
    expect_failure("sysmaster", "CREATE DATABASE 'x' IN nosuch", "Space not found.");
    // The dbspace exists, but SetUp created it as temporary, so the refusal differs from the one
    // for an unknown space.
    expect_failure("sysmaster", "CREATE DATABASE 'x' IN qiv_tmp", "temporary");
}

TEST_F(Sql, CreateDatabaseLogModes) {
    struct Case {
        const char* clause;
        const char* flags;  // is_logging|is_buff_log|is_ansi
    } cases[] = {
        {"WITH LOG MODE ANSI", "1|0|1"},
        {"WITH BUFFERED LOG", "1|1|0"},
        {"WITH LOG", "1|0|0"},
        {"", "0|0|0"},
    };
    // Each round drops the database again, since the next one creates the same name and would
    // otherwise fail with "already exists". The owner is the login that ran the create, so a full
    // row reads, for example, 1|0|1|informix.
    for (const Case& c : cases) {
        std::string create = std::string("CREATE DATABASE 'zelkdb' IN qiv_dbs ") + c.clause;
        EXPECT_EQ(ok("sysmaster", create.c_str()), "Database created.\n");
        EXPECT_EQ(ok("sysmaster", "select is_logging, is_buff_log, is_ansi, owner from sysdatabases "
                                  "where name='zelkdb'"),
                  std::string(c.flags) + "|informix\n")
            << c.clause;
        ok("sysmaster", "DROP DATABASE 'zelkdb'");
    }
    // The unfinished clause must be rejected, not taken for a plain WITH LOG.
    expect_failure("sysmaster", "CREATE DATABASE 'zelkdb' WITH LOG MODE", "Syntax error");
}

TEST_F(Sql, RolesGrantsAndSystemTables) {
    ok("sysmaster", "CREATE DATABASE 'zelkdb' IN qiv_dbs WITH LOG");
    EXPECT_EQ(ok("zelkdb", "create role 'zelkdbr';"), "Role created.\n");
    EXPECT_EQ(ok("zelkdb", "grant dba to 'zelkdb';"), "Permission granted.\n");
    EXPECT_EQ(ok("zelkdb", "grant 'zelkdbr' to 'zelk01';"), "Permission granted.\n");
    EXPECT_EQ(ok("zelkdb", "grant connect to 'zelk01';"), "Permission granted.\n");
    EXPECT_EQ(ok("zelkdb", "grant resource to 'zelk01';"), "Permission granted.\n");
    // A lower privilege never replaces a higher one.
    EXPECT_EQ(ok("zelkdb", "grant connect to 'zelkdb'"), "Permission granted.\n");
    // D marks a DBA, R the resource privilege and G a role. zelk01 got connect first and resource
    // second, so it has risen to R; zelkdb stays at D although connect was granted to it last.
    EXPECT_EQ(ok("zelkdb", "select username, usertype from sysusers order by username"),
              "informix|D\nzelk01|R\nzelkdb|D\nzelkdbr|G\n");
    EXPECT_EQ(ok("zelkdb", "select rolename, grantee from sysroleauth"), "zelkdbr|zelk01\n");
    // sysusers shows the current database's users only.
    EXPECT_EQ(ok("sysmaster", "select username from sysusers"), "informix\n");
    expect_failure("zelkdb", "create role 'zelkdbr';", "already exists");
    expect_failure("zelkdb", "grant 'norole' to 'zelk01'", "Role not found.");
    expect_failure("zelkdb", "grant connect to 'zelkdbr'", "role");

    std::string answer = ok("zelkdb", ALTER_BATCH);
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += "Table altered.\n";
    EXPECT_EQ(answer, nine);
    // Rows come in tabid order, not in the order of the list. sysviews is not part of the batch
    // and so shows the size it had before, 16.
    EXPECT_EQ(ok("zelkdb", "select tabname, nextsize from systables where tabname in ('systables', 'syscolumns', "
                           "'sysviews') order by tabid"),
              "systables|1472\nsyscolumns|6720\nsysviews|16\n");
    expect_failure("zelkdb", "ALTER TABLE nosuch MODIFY NEXT SIZE 16", "Table not found.");
}

TEST_F(Sql, WithoutDbaRightsNothingChanges) {
    // Created while the login is still informix, which makes helper a user without rights in it.
    // The switch of login below lasts for this test, as the next one gets a new fixture.
    ok("sysmaster", "CREATE DATABASE 'zelkdb' IN qiv_dbs");
    set({"admin", "helper", "helperpw"});
    conn.login = const_cast<char*>("helper");
    conn.password = const_cast<char*>("helperpw");
    expect_failure("zelkdb", "create role 'r'", "No DBA permission");
    expect_failure("zelkdb", "grant dba to 'helper'", "No DBA permission");
    expect_failure("zelkdb", "ALTER TABLE systables MODIFY NEXT SIZE 32", "No DBA permission");
    expect_failure("sysmaster", "drop database 'zelkdb'", "No DBA permission");
    // A query that finds no rows succeeds with an empty answer, so lacking DBA rights shows here
    // as "" and not as a failure.
    EXPECT_EQ(ok("sysmaster", "select username from sysusers where usertype='D' and username='helper'"), "");
}

TEST_F(Sql, SplitsOutsideQuotesAndStopsAtTheFirstFailure) {
    // The semicolon inside the quotes belongs to the name, so this is three statements. The first
    // takes effect and stays, the second fails and turns the whole answer null, and the third is
    // not run: the query below finds a;b but no c.
    it::Sql r = sql("sysmaster", "CREATE DATABASE 'a;b' IN qiv_dbs; bogus statement; CREATE DATABASE 'c'");
    EXPECT_TRUE(r.null);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message, "Syntax error");
    EXPECT_EQ(ok("sysmaster", "select name from sysdatabases where name in ('a;b', 'c')"), "a;b\n");
    // A doubled quote stands for one quote, double quotes delimit a string too, and the empty
    // statements between semicolons are skipped. The answers of the two selects are joined in
    // order.
    EXPECT_EQ(ok("sysmaster", "select 'it''s;'; ; select \"x;\" ;"), "it's;\nx;\n");
    // A failing statement leaves nothing behind.
    expect_failure("sysmaster", "CREATE DATABASE 'c' IN nosuch", "Space not found.");
    EXPECT_EQ(ok("sysmaster", "select count(*) from sysdatabases where name='c'"), "0\n");
}

TEST_F(Sql, OnlyTheCatalogCanBeRead) {
    EXPECT_EQ(ok("sysmaster", "select name from sysdatabases order by name"), "sysadmin\nsysmaster\nsysutils\n");
    // Each row holds the database, the statement and the expected message. Tables outside the
    // catalog are reported as not found, also behind a main. or temp. prefix or in the second half
    // of a union. sysdatabases is visible from sysmaster but not from sysutils, and an unclosed
    // quote is a syntax error.
    const char* refused[][3] = {
        {"sysmaster", "select * from admins", "Table not found."},
        {"sysmaster", "select * from db_users", "Table not found."},
        {"sysmaster", "select * from main.failure_rules", "Table not found."},
        {"sysmaster", "select * from sqlite_schema", "Table not found."},
        {"sysmaster", "select * from temp.cur", "Table not found."},
        {"sysutils", "select name from sysdatabases", "Table not found."},
        {"sysmaster", "delete from sysdatabases", "Syntax error"},
        {"sysmaster", "select * from nosuch", "Table not found."},
        {"sysmaster", "select from where", "Syntax error"},
        {"sysmaster", "select 1 union select password from admins", "Table not found."},
        {"nosuch", "select 1", "Database not found"},
        {nullptr, "select 1", "Database not found"},
        {"sysmaster", "select 'open", "Syntax error"},
    };
    for (const auto& c : refused) expect_failure(c[0], c[1], c[2]);
}

// The fixture's server starts out on-line, so it has to be taken to quiescent mode first; the same
// select would otherwise succeed.
TEST_F(Sql, ServerMustBeOnline) {
    infOnwStatus st{};
    onw_quiescent(&conn, 0, 20, 0, &st);
    expect_failure("sysmaster", "select 1", "not on-line");
}

TEST_F(Sql, WarmUpAfterAStartFromOffline) {
    set({"warmup", "2"});
    infOnwStatus st{};
    ASSERT_EQ(onw_offline(&conn, 120, &st), 0);
    ASSERT_EQ(onw_online(&conn, 0, 120, &st), 0);
    // Other catalog queries are served while it warms up.
    EXPECT_EQ(ok("sysmaster", "select count(*) from sysdatabases"), "3\n");
    // The setting counts queries on sysusers: with 2, two of them fail and the third is served.
    // The count(*) query above uses up none of them. expect_failure does not fit here, because
    // this failure carries 27002 in the answer as well as in the message.
    for (int i = 0; i < 2; ++i) {
        it::Sql r = sql("sysmaster", "select * from sysusers");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.answer.find("27002"), std::string::npos);
        EXPECT_NE(r.message.find("27002"), std::string::npos);
    }
    EXPECT_EQ(ok("sysmaster", "select * from sysusers"), "informix|D|5\n");
    // From quiescent mode the server is on-line at once.
    ASSERT_EQ(onw_quiescent(&conn, 0, 20, 0, &st), 0);
    // The warm-up setting is still 2, yet the next sysusers query succeeds at once. Only the way
    // up from off-line starts the count again in this test.
    ASSERT_EQ(onw_online(&conn, 0, 20, &st), 0);
    EXPECT_EQ(ok("sysmaster", "select username from sysusers where usertype='D' and username='informix'"),
              "informix\n");
}

}  // namespace
