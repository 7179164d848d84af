// Database creation, removal and the client connection test against the
// simulated server.
#include <fstream>

#include "dbadm_informix/inf_fixture.h"

namespace {

// Runs the tool on prepared request documents against a simulated server and judges it by the
// returned document, the exit status, the server's state and the log of calls. A test takes a
// Site, gets a document from prepared, may damage the document or tell the simulator to fail, and
// then runs the tool. Simulator settings have to be made before the run they are meant for.
// Several tests check that a call is absent from the log, which shows how far the tool got before
// it stopped.
const char kAdd[] = "DBADM_DATABASE_ADD";
const char kRemove[] = "DBADM_DATABASE_UNINSTALL";

TEST(InfAdd, FreshServerCreatesDatabase) {
    it::Site site;
    int status = -1;
    std::string doc = site.run(site.prepared("FALSE", kAdd), &status);
    EXPECT_EQ(status, 0) << site.last_out;
    EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), "") << it::attribute(doc, "ERROR_MESSAGE");
    std::string state = site.show();
    // The texts end in a blank or a line end, so that a size such as 921600 cannot match the
    // beginning of a longer number.
    for (const char* line : {
             "database: zelkdb owner=informix dbspace=qiv_dbs log=buffered\n",
             "dbspace: qiv_dbs temporary=0 size=921600 ",   // 900 MB
             "dbspace: qiv_tmp temporary=1 size=5120 ",
             "dbspace: qiv_phy temporary=0 size=5632 ",     // 5120 + 512
             "physical_log: qiv_phy 5120\n",
             "dbspace: qiv_log temporary=0 size=337920 ",   // 307200 + 30720
             "role: zelkdb zelkdbr\n", "role_member: zelkdb zelkdbr zelk01\n", "user: zelkdb zelk01 R\n",
             "onconfig_call: 3 MULTIPROCESSOR=0\n", "onconfig_call: 11 DBSPACETEMP=qiv_tmp\n"})
        EXPECT_NE(state.find(line), std::string::npos) << line << state;
    // Thirty logs of 10240 make up the 307200 in the size of qiv_log above; the other 30720 is
    // room for three more.
    EXPECT_EQ(it::count(state, " qiv_log 10240\n"), 30u);
    std::string calls = site.calls();
    EXPECT_NE(calls.find("ALTER TABLE syscoldepend MODIFY NEXT SIZE 5856;ALTER TABLE syscolumns"), std::string::npos);
    EXPECT_NE(calls.find("14 | ol_zelk | dbhost | 9088 | informix | *** | 0 | 120\n"), std::string::npos);
    EXPECT_NE(calls.find("64 | 1 | (null) | zelkdb | (null) | zelk01 | 0\n"), std::string::npos) << calls;
    EXPECT_NE(site.inst.read(site.inst.root() + "/lib/defaults/db_resource").find("infenv_lock_timeout"),
              std::string::npos);
    // Passwords could surface in two places, the simulator's record of the calls and the tool's
    // own output, so both are searched.
    for (const char* secret : {"adminpw", "grppw", "userpw"}) {
        EXPECT_EQ(calls.find(secret), std::string::npos) << secret;
        EXPECT_EQ(site.last_out.find(secret), std::string::npos) << secret;
    }
}

TEST(InfAdd, ExistingDatabaseOnlyCompletesUsers) {
    it::Site site;
    site.added();
    int status = -1;
    std::string doc = site.run(site.prepared("TRUE", kAdd), &status);
    std::string calls = site.calls();
    // The role exists already: the grants fail, the connection test decides.
    EXPECT_EQ(status, 0) << site.last_out;
    EXPECT_NE(calls.find("create role 'zelkdbr';"), std::string::npos);
    // The line end before a number ties it to the start of a log entry, so the same digits in
    // another field do not count. CREATE DATABASE must be absent too, although added() has created
    // the database: the log has to cover the second run alone.
    for (const char* call : {"\n14 |", "\n17 |", "\n18 |", "\n22 |", "CREATE DATABASE"})
        EXPECT_EQ(calls.find(call), std::string::npos) << call;
    EXPECT_NE(calls.find("871 | zelk01"), std::string::npos);
}

TEST(InfAdd, DropRecreatesAnsiDatabaseAndRerunKeepsSpaces) {
    it::Site site;
    site.added();
    int status = -1;
    std::string doc = site.prepared("DROP", kAdd);
    // This switches the log mode: the database that was created with a buffered log comes back as
    // ANSI.
    it::set_attribute(&doc, "ttqiv.inf.dbasetype", "VALUE", "FALSE");
    // The environment variable makes the tool leave out the ALTER TABLE statements, which the
    // search below confirms.
    doc = site.run(doc, &status, {"DISABLE_ALTER_SYSTABLES="});
    EXPECT_EQ(status, 0) << site.last_out << it::attribute(doc, "ERROR_MESSAGE");
    std::string calls = site.calls();
    EXPECT_NE(calls.find("DROP DATABASE 'zelkdb'"), std::string::npos);
    EXPECT_NE(calls.find("CREATE DATABASE 'zelkdb' IN qiv_dbs WITH LOG MODE ANSI\n"), std::string::npos) << calls;
    // The first run has already moved the physical log and added the logical logs, so neither call
    // may be repeated.
    for (const char* call : {"\n26 |", "\n27 |", "ALTER TABLE"}) EXPECT_EQ(calls.find(call), std::string::npos) << call;
    std::string state = site.show();
    EXPECT_NE(state.find("database: zelkdb owner=informix dbspace=qiv_dbs log=ansi"), std::string::npos) << state;
    // Still thirty: if the rerun had added its logs again, there would be sixty.
    EXPECT_EQ(it::count(state, " qiv_log 10240\n"), 30u);
}

TEST(InfRemove, DropsDatabase) {
    it::Site site;
    site.added();
    int status = -1;
    std::string doc = site.run(site.prepared("TRUE", kRemove), &status);
    EXPECT_EQ(status, 0) << site.last_out;
    EXPECT_EQ(site.show().find("database: zelkdb"), std::string::npos);
    // Gone: a second removal fails to connect, with the library's message.
    doc = site.run(site.prepared("TRUE", kRemove), &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), "5205");
    EXPECT_EQ(it::attribute(doc, "ERROR_MESSAGE"), "Database not found or no system permission.");
}

// One injected failure per step: the action's code and message.
TEST(InfAdd, StepFailures) {
    struct Case {
        // The call's number comes first, then a text that picks out one such call, as in 22 with
        // qiv_dbs. In the longer rows the error follows: -951 returns as the SQLCODE, and the last
        // text ends up in the message.
        std::vector<std::string> fail;  // infsim fail arguments; empty: none
        const char* action;
        std::string exists, code, message;
        std::string group = "";  // the database, when not the default one
    } cases[] = {
        {{}, kAdd, "", "5018", "Error in getting DB_EXISTS param"},
        {{"18", "TAPEDEV"}, kAdd, "FALSE", "5210", "Error in Adding onconfig Param"},
        {{"18", "LOCKS"}, kAdd, "FALSE", "5210", "Error in Changing onconfig Param"},
        {{"22", "qiv_dbs"}, kAdd, "FALSE", "5211", "Error creating Data storage space"},
        {{"22", "qiv_idx"}, kAdd, "FALSE", "5211", "Error creating Index storage space"},
        {{"22", "qiv_tmp"}, kAdd, "FALSE", "5211", "Error creating temp storage space"},
        {{"15"}, kAdd, "FALSE", "5212", "Error in starting server in quiscent mode"},
        {{"22", "qiv_phy"}, kAdd, "FALSE", "5211", "Error creating Physical Storage space"},
        {{"26"}, kAdd, "FALSE", "5213", "Error in moving physical log from rootdbs to specified DBSPACE"},
        {{"22", "qiv_log"}, kAdd, "FALSE", "5211", "Error creating Logical logs storage space"},
        {{"27"}, kAdd, "FALSE", "5214", "Error in adding Logical Log"},
        {{"17"}, kAdd, "FALSE", "5202", "Error in bringing server to Offline mode"},
        {{"14"}, kAdd, "FALSE", "5202", "Error in bringing server to On-Line mode"},
        {{"31", "CREATE DATABASE"}, kAdd, "FALSE", "5205", "Error in Creating Database"},
        {{"31", "DROP DATABASE"}, kAdd, "DROP", "5205", "Error in Dropping database"},
        {{"31", "ALTER TABLE"}, kAdd, "FALSE", "5205", "Error in alter systables"},
        // A failed grant: the connection test still runs and decides.
        {{"31", "grant connect"}, kAdd, "FALSE", "5218",
         "Informix ESQL connection test failed. Connection settings INFORMIXDIR=/opt/informix "
         "INFORMIXSERVER=ol_zelk DATABASE=zelkdb USER=zelk01 . Error information SQLCODE=-387 MESSAGE= "
         "No connect permission. (zelkdb) "},
        // The library's message text is filled in, never used as a format.
        {{"64", "zelk01", "1", "-951", "1", "zelk01 %n%s"}, kAdd, "FALSE", "5218",
         "Informix ESQL connection test failed. Connection settings INFORMIXDIR=/opt/informix "
         "INFORMIXSERVER=ol_zelk DATABASE=zelkdb USER=zelk01 . Error information SQLCODE=-951 MESSAGE= "
         "Incorrect password or user zelk01 %n%s is not known on the database server. "},
        {{"31", "connect to", "1", "default", "1", "No route to zelkdb"}, kRemove, "TRUE", "5205",
         "No route to zelkdb"},
        {{"31", "drop database"}, kRemove, "TRUE", "5205", "Error in dropping database", "sysutils"},
    };
    // Every row gets a new Site, so a failure set for one step cannot reach the next row.
    for (const Case& c : cases) {
        it::Site site;
        it::Params p;
        // Only the last row names a group; the others keep the default from Params.
        if (!c.group.empty()) p.group = c.group;
        std::string doc = site.prepared(c.exists, c.action, p);
        // The first row injects nothing: its empty exists value has to cause the failure by
        // itself.
        if (!c.fail.empty()) {
            std::vector<std::string> command = {"fail"};
            command.insert(command.end(), c.fail.begin(), c.fail.end());
            site.sim(command);
        }
        site.expect_failure(doc, c.code, c.message);
    }
}

TEST(InfAdd, RefusedInputSendsNothing) {
    // child names the element below the parameter whose attribute is replaced; nullptr means the
    // parameter itself. The size 4194304 is refused because sizes are multiplied by 1024, as 900
    // becomes 921600 in the first test: the product would be 4294967296, which is 2 to the power
    // of 32 and no longer fits in 32 bits.
    struct Case {
        const char *exists, *name, *attr, *value, *child;
        std::string code, message, absent;  // absent: a call that must not be made
    } cases[] = {
        {"FALSE", "ttqiv.dba.data", "SIZE", "0", "FILEINFO", "5010", "Error getting Data storage file", "\n22 |"},
        {"FALSE", "ttqiv.dba.data", "SIZE", "4194304", "FILEINFO", "5010", "Error getting Data storage file", "\n22 |"},
        {"FALSE", "ttqiv.dba.temporary", "SIZE", "0", "FILEINFO", "5010", "Error getting Temp storage file",
         "| qiv_tmp |"},
        {"FALSE", "ttqiv.dba.log_physi", "SIZE", "-1", "FILEINFO", "5010", "Error getting Physical Storage file",
         "| qiv_phy |"},
        {"FALSE", "ttqiv.dba.log_logic", "VALUE", "", "FILEINFO", "5010", "Error getting Logical Log storage file",
         "| qiv_log |"},
        {"TRUE", "ttqiv.inf.cur_user", "VALUE", "zelk01';drop", nullptr, "5007", "Error in getting current user",
         "\n31 |"},
        // The connection parameters decipher the group's password first.
        {"TRUE", "ttqiv.inf.dbgrp", "PASSWORD", "#", nullptr, "5008", "Error in Getting Connection Parameters",
         "\n871 |"},
    };
    for (const Case& c : cases) {
        it::Site site;
        std::string doc = site.prepared(c.exists, kAdd);
        it::set_attribute(&doc, c.name, c.attr, c.value, c.child);
        site.expect_failure(doc, c.code, c.message);
        // Steps before the refused one may have made calls of their own, so the search is for the
        // call that the bad value would have led to.
        EXPECT_EQ(site.calls().find(c.absent), std::string::npos) << site.calls();
    }
}

TEST(InfAdd, RelativeChunkPathIsRefused) {
    it::Site site;
    std::string doc = site.prepared("FALSE", kAdd);
    size_t at = doc.find("/chunks/ttqiv.dba.index");
    // Finds the start of the path by going back to the attribute that holds it; 7 is the length of
    // VALUE=" with its quote.
    size_t v = doc.rfind("VALUE=\"", at) + 7;
    // Replaces everything before /chunks with two dots, which makes the path
    // ../chunks/ttqiv.dba.index and thus relative.
    doc.replace(v, at - v, "..");
    site.expect_failure(doc, "5010", "Error getting Index storage file");
    EXPECT_EQ(site.calls().find("qiv_idx"), std::string::npos);
}

TEST(InfAdd, MissingConfigurationParameterFails) {
    it::Site site;
    std::string doc = site.prepared("FALSE", kAdd);
    it::remove_element(&doc, "ttqiv.inf.logtype");
    site.expect_failure(doc, "5009", "Error in getting config param value");
}

// Database creation reads the configuration data file again, as it is now.
TEST(InfAdd, ConfigFileReadAgain) {
    struct Case {
        const char* appended;  // nullptr: the file is removed
        std::string code, message;
        const char* call;  // a call that must be made ("" for none)
        const char* absent;  // a call that must not be made, or nullptr
    } cases[] = {
        {nullptr, "5209", "Error in opening Config User-Data file", "", "\n18 |"},
        // The tape records before the bad line are set, the class A records are not.
        {"\n", "5209", "Error in Parsing Config Data File record", "| TAPEDEV | nul\n", "| MULTIPROCESSOR |"},
        {"C|NETTYPE|soctcp|A|7|31|2|\n", "", "", "| NETTYPE | soctcp\n", nullptr},
        // A last line without a line end is not applied.
        {"C|NETTYPE|soctcp|A|7|31|2|", "", "", "| DBSPACETEMP | qiv_tmp\n", "NETTYPE"},
    };
    for (const Case& c : cases) {
        it::Site site;
        std::string doc = site.prepared("FALSE", kAdd);
        // The document is prepared first and the file changed afterwards, so the tool has to read
        // it at run time. The temporary stream closes at the end of its statement, which puts the
        // text on disk before the run.
        if (c.appended)
            std::ofstream(site.config_path(), std::ios::app) << c.appended;
        else
            unlink(site.config_path().c_str());
        int status = -1;
        std::string out = site.run(doc, &status);
        SCOPED_TRACE(c.appended ? c.appended : "(removed)");
        EXPECT_EQ(it::attribute(out, "ERROR_CODE"), c.code);
        EXPECT_EQ(it::attribute(out, "ERROR_MESSAGE"), c.message) << site.last_out;
        EXPECT_EQ(status, c.code.empty() ? 0 : 1);
        // An empty text is found at position 0 of any string, so this check holds by itself for
        // the row that expects no call.
        EXPECT_NE(site.calls().find(c.call), std::string::npos) << site.calls();
        if (c.absent) {
            EXPECT_EQ(site.calls().find(c.absent), std::string::npos);
        }
    }
}

// A failed grant keeps its message and skips the resource; the connection
// test decides the result.
TEST(InfAdd, FailedGrants) {
    struct Case {
        const char* pattern;
        std::string grant_error;
        std::string code, message;  // the document's final message
    } cases[] = {
        {"create role", "Error in Creating Role", "5218", ""},
        {"grant dba", "Error in granting dba  to the group user", "5218", ""},
        {"grant 'zelkdbr'", "Error in granting role to user", "5218", ""},
        {"grant connect", "Error in granting connect to user ", "5218", ""},
        {"grant resource", "Error in granting resource to user ", "5205", "Error in granting resource to user "},
    };
    for (const Case& c : cases) {
        it::Site site;
        std::string doc = site.prepared("FALSE", kAdd);
        site.sim({"fail", "31", c.pattern});
        int status = -1;
        std::string out = site.run(doc, &status);
        SCOPED_TRACE(c.pattern);
        // The document keeps just the last error, while posted() lists them in order. The grant's
        // error has to be looked up there because the connection test may replace it.
        std::vector<std::string> posted = site.posted();
        ASSERT_FALSE(posted.empty()) << site.last_out;
        EXPECT_EQ(posted[0], "5205 " + c.grant_error);
        EXPECT_EQ(it::attribute(out, "ERROR_CODE"), c.code);
        // The message is left unchecked for the rows that end in 5218, where it is the long text
        // of the connection test.
        if (!c.message.empty()) {
            EXPECT_EQ(it::attribute(out, "ERROR_MESSAGE"), c.message);
        }
        // Without the resource grant the user can still connect, so the run ends with status 0
        // even though the document keeps error 5205. The other failed grants make the connection
        // test fail, and the status is 1.
        EXPECT_EQ(status, c.code == "5218" ? 1 : 0);
        // A result other than 0 from access means that the resource file was not written.
        EXPECT_NE(access((site.inst.root() + "/lib/defaults/db_resource").c_str(), F_OK), 0);
    }
}

TEST(InfAdd, ResourceThatCannotBeWrittenFails) {
    it::Site site;
    std::string doc = site.prepared("FALSE", kAdd);
    // A directory in the place of the file cannot be opened for writing, whatever rights the test
    // runs with.
    mkdir((site.inst.root() + "/lib/defaults/db_resource").c_str(), 0755);
    int status = -1;
    std::string out = site.run(doc, &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(it::attribute(out, "ERROR_CODE"), "5019");
    EXPECT_EQ(it::attribute(out, "ERROR_MESSAGE"), "Error in adding resource");
    // Unlike a failed grant, this error ends the run before the connection test.
    EXPECT_EQ(site.calls().find("\n871 |"), std::string::npos);
}

TEST(InfAdd, GroupThatCannotConnectFails) {
    it::Site site;
    std::string doc = site.prepared("FALSE", kAdd);
    // Changes the password on the server side alone, so the one in the document no longer fits.
    site.sim({"set", "account", "zelkdb", "otherpw"});
    site.expect_failure(doc, "5218",
                        "Informix ESQL connection test failed. Connection settings INFORMIXDIR=/opt/informix "
                        "INFORMIXSERVER=ol_zelk DATABASE=zelkdb USER=zelkdb . Error information SQLCODE=-951 "
                        "MESSAGE= Incorrect password or user zelkdb is not known on the database server. ");
    EXPECT_EQ(site.calls().find("871 | zelk01"), std::string::npos);  // the product user is not tried
}

// Any other DATABASE_EXISTS prepares the server but creates no database.
TEST(InfAdd, OtherRoadPreparesServerOnly) {
    it::Site site;
    std::string doc = site.prepared("MAYBE", kAdd);
    int status = -1;
    std::string out = site.run(doc, &status);
    std::string calls = site.calls();
    EXPECT_NE(calls.find("| qiv_dbs |"), std::string::npos);
    EXPECT_NE(calls.find("\n14 |"), std::string::npos);
    EXPECT_EQ(calls.find("CREATE DATABASE"), std::string::npos);
    EXPECT_EQ(site.show().find("database: zelkdb"), std::string::npos);
    // The connection test still runs, and it fails because there is no database to connect to.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(it::attribute(out, "ERROR_CODE"), "5218");
}

// A server that never finishes warming up fails the restart once the wait
// is used up.
TEST(InfAdd, ServerThatNeverWarmsUpFails) {
    it::Site site;
    std::string doc = site.prepared("FALSE", kAdd);
    site.sim({"set", "warmup", "100000"});
    // a short on-line wait: 5 attempts, 20 ms apart
    site.expect_failure(doc, "5202", "Error in bringing server to On-Line mode",
                        {"DBADM_INF_ONLINE_ATTEMPTS=5", "DBADM_INF_ONLINE_PAUSE_MS=20"});
    std::string calls = site.calls();
    // Each attempt sends this query once, so the count shows that the limit of 5 was kept: neither
    // an early end nor an extra try.
    EXPECT_EQ(it::count(calls, "select * from sysusers"), 5u) << calls;
    EXPECT_EQ(calls.find("CREATE DATABASE"), std::string::npos);
}

TEST(InfRemove, UnusableConnectionParametersSendNothing) {
    it::Site site;
    it::Params p;
    std::string doc = site.prepared("TRUE", kRemove, p);
    // The semicolon makes the server name unacceptable, so the tool has to stop before it uses the
    // name.
    it::set_attribute(&doc, "ttqiv.inf.infsvr", "VALUE", "ol_zelk;x");
    site.expect_failure(doc, "5008", "Error in Getting Connection Parameters");
    // Two errors are posted under the same code: the exact cause first, then the general message
    // that stays in the document.
    EXPECT_EQ(site.posted().front(), "5008 Error in Getting Informix Server");
    // Compares the whole log and not a part of it, so one additional call of any kind would fail
    // the test.
    EXPECT_EQ(site.calls(), "1 | 1\n");
}

}  // namespace
