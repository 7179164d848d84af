// Database creation, removal and the client connection test against the
// simulated server.
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "dbadm/informix/inf_fixture.h"

namespace {

// These tests run the database actions against a simulated server and check three things: the
// rewritten request document, the log of calls the server received, and the state infsim reports
// afterwards. A test gets a ready document from prepared(), may edit it with set_attribute(), then
// passes it to run() or expect_failure(), which leave the log and the printed output to be
// inspected. Each AddSite has its own installation, so a test that needs an existing database must
// create it first through added(). The table-driven tests build a new site for each case, so one
// case's failure or leftover state cannot reach the next.
const char kCheck[] = " DBADM_DATABASE_CHECK=\"\"";

// The document after a connection check, with FILEINFO for every storage
// parameter (sizes in MB), DATABASE_EXISTS set and the action replaced.
struct AddSite : it::Site {
    // Runs discover() and a connection check first, because the storage parameters it fills in are
    // looked up in the document the check writes back. An empty exists leaves DATABASE_EXISTS out
    // altogether, which is a different input from "FALSE".
    std::string prepared(const std::string& exists, const std::string& action, const it::Params& p = {},
                         int data_mb = 900, int logic_mb = 300) {
        discover();
        std::string doc = process(doc_for(kCheck, p));
        EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), "") << last_out;
        const struct {
            const char* name;
            int size;
        } spaces[] = {{"ttqiv.dba.data", data_mb}, {"ttqiv.dba.index", 300}, {"ttqiv.dba.temporary", 5},
                      {"ttqiv.dba.log_logic", logic_mb}, {"ttqiv.dba.log_physi", 5}};
        for (const auto& s : spaces) {
            size_t at = doc.find(std::string("NAME=\"") + s.name + "\"");
            EXPECT_NE(at, std::string::npos) << s.name;
            size_t end = doc.find('>', at);
            // The chunk path is absolute and ends in the parameter's own name, for example
            // <root>/chunks/ttqiv.dba.index, which RelativeChunkPathIsRefused searches for.
            std::string file = "<FILEINFO VALID=\"TRUE\" VALUE=\"" + inst.root() + "/chunks/" + s.name +
                               "\" SIZE=\"" + std::to_string(s.size) + "\" PROTECTED=\"FALSE\"/>\n";
            // A self-closing element has no room for a child, so its "/>" is swapped for an
            // opening end, the FILEINFO and a closing tag. An element that is already open gets
            // FILEINFO as its first child.
            if (doc[end - 1] == '/')
                doc.replace(end - 1, 2, ">\n" + file + "</STORAGE_PARAMETER>");
            else
                doc.insert(end + 1, "\n" + file);
        }
        // The whole ACTION tag is replaced, so the check request that produced this document is
        // not run again along with the new action.
        size_t a = doc.find("<ACTION"), ae = doc.find('>', a);
        doc.replace(a, ae - a + 1, "<ACTION " + action + "=\"\"/>");
        size_t r = doc.find("<RDBMS_INSTALLATION");
        size_t re = doc.find('>', r);
        size_t ex = doc.find("DATABASE_EXISTS=\"", r);
        // Removes the old attribute with the space before it. DATABASE_EXISTS=" is 17 characters,
        // so ex + 17 is where the value starts, and the search from there finds the closing quote
        // even when the value is empty. The test against re keeps the match inside the root tag.
        if (ex != std::string::npos && ex < re) doc.erase(ex - 1, doc.find('"', ex + 17) - ex + 2);
        // The end of the tag is searched again because the erase above may have moved it, leaving
        // re out of date.
        if (!exists.empty()) doc.insert(doc.find('>', r), " DATABASE_EXISTS=\"" + exists + "\"");
        return doc;
    }
    // Runs -C on the document with extra environment; the call log starts afresh.
    std::string run(const std::string& doc, int* status, const std::vector<std::string>& extra = {}) {
        // The check made by prepared() and earlier runs write to the same log. Without this
        // removal, a test that expects a call to be absent could trip over a call from one of
        // them.
        unlink(call_log().c_str());
        inst.write_doc("doc.xml", doc);
        std::vector<std::string> env = {"DBADM_INF_SIM_LOG=" + call_log()};
        env.insert(env.end(), extra.begin(), extra.end());
        zt::ChildResult r = inst.run({"-C", "doc.xml"}, env);
        last_out = r.out;
        *status = r.exit_code;
        return inst.read(inst.doc("doc.xml"));
    }
    // Holds the calls of the latest run() only, so read it before starting another run or
    // preparing another document.
    std::string calls() const { return inst.read(call_log()); }
    // Runs the document, which must fail with code and message.
    void expect_failure(const std::string& doc, const std::string& code, const std::string& message) {
        // Starts at -1 so that a status that was not filled in cannot pass for the expected exit
        // code 1.
        int status = -1;
        std::string out = run(doc, &status);
        EXPECT_EQ(status, 1) << message;
        EXPECT_EQ(it::attribute(out, "ERROR_CODE"), code) << message;
        EXPECT_EQ(it::attribute(out, "ERROR_MESSAGE"), message) << last_out;
    }
    // A first, successful database creation.
    void added() {
        // ASSERT_EQ leaves only this helper when it fails; the calling test carries on and reports
        // its own failures as well.
        int status = -1;
        run(prepared("FALSE", "DBADM_DATABASE_ADD"), &status);
        ASSERT_EQ(status, 0) << last_out;
    }
    // prepared() has a local string named doc, which hides the inherited doc() even in its own
    // initializer. This forwarder gives the method a name that is still reachable there.
    std::string doc_for(const std::string& actions, const it::Params& p) const { return doc(actions, p); }
    // Calls infsim directly rather than through sim(), because sim() checks the exit code and
    // discards the output that is wanted here.
    std::string show() const {
        zt::ChildResult r = zt::run_program({ZELK_BIN_DIR "/infsim", "show"}, inst.env(), inst.root());
        return r.out;
    }
};


// Sets attribute attr of the element whose NAME is name, or of its first
// child with child set.
void set_attribute(std::string* doc, const std::string& name, const std::string& attr, const std::string& value,
                   const char* child = nullptr) {
    // Works on the text, not on a parsed tree. It returns void and edits through the pointer
    // because the ASSERT macros can only be used in functions that return void.
    size_t at = doc->find("NAME=\"" + name + "\"");
    ASSERT_NE(at, std::string::npos) << name;
    size_t start = doc->rfind('<', at);
    if (child) start = doc->find(std::string("<") + child, at);
    size_t end = doc->find('>', start);
    size_t v = start;
    // The character before a match must be white space, so that asking for VALUE does not stop at
    // the tail of FIXEDVALUE. When nothing fits, v becomes npos, which ends the loop and makes the
    // assertion below fail.
    do v = doc->find(attr + "=\"", v + 1);
    while (v < end && !isspace(static_cast<unsigned char>((*doc)[v - 1])));
    ASSERT_LT(v, end) << name << " " << attr << ": " << doc->substr(start, end - start);
    // Skips the attribute name, the equals sign and the opening quote, so that only the text
    // between the quotes is replaced.
    v += attr.size() + 2;
    doc->replace(v, doc->find('"', v) - v, value);
}

// Has no leading space, unlike kCheck: prepared() writes the space after <ACTION itself, while
// document() appends the action text directly to the tag name.
const char kAdd[] = "DBADM_DATABASE_ADD";
const char kRemove[] = "DBADM_DATABASE_UNINSTALL";

TEST(InfAdd, FreshServerCreatesDatabase) {
    AddSite site;
    int status = -1;
    std::string doc = site.run(site.prepared("FALSE", kAdd), &status);
    EXPECT_EQ(status, 0) << site.last_out;
    EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), "") << it::attribute(doc, "ERROR_MESSAGE");
    std::string state = site.show();
    // Sizes in the state are in KB: 900 MB is 900 * 1024 = 921600. The two log spaces are created
    // a tenth larger than requested, so 300 MB of logical logs, 307200 KB, needs a space of 307200
    // + 30720 = 337920 KB.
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
    // Thirty logs of 10240 KB make up exactly the requested 307200 KB; the extra tenth of the
    // space is not turned into more logs.
    EXPECT_EQ(it::count(state, " qiv_log 10240\n"), 30u);
    std::string calls = site.calls();
    // Both statements must stand next to each other, joined by a semicolon, which shows they were
    // sent as one text.
    EXPECT_NE(calls.find("ALTER TABLE syscoldepend MODIFY NEXT SIZE 5856;ALTER TABLE syscolumns"), std::string::npos);
    // The log shows *** in the password column, in line with the search for plain passwords
    // further down.
    EXPECT_NE(calls.find("14 | ol_zelk | dbhost | 9088 | informix | *** | 0 | 120\n"), std::string::npos);
    EXPECT_NE(calls.find("64 | 1 | (null) | zelkdb | (null) | zelk01 | 0\n"), std::string::npos) << calls;
    EXPECT_NE(site.inst.read(site.inst.root() + "/lib/defaults/db_resource").find("infenv_lock_timeout"),
              std::string::npos);
    // The three plain passwords from Params must show up neither in the call log nor in what the
    // program prints.
    for (const char* secret : {"adminpw", "grppw", "userpw"}) {
        EXPECT_EQ(calls.find(secret), std::string::npos) << secret;
        EXPECT_EQ(site.last_out.find(secret), std::string::npos) << secret;
    }
}

TEST(InfAdd, ExistingDatabaseOnlyCompletesUsers) {
    AddSite site;
    site.added();
    int status = -1;
    std::string doc = site.run(site.prepared("TRUE", kAdd), &status);
    std::string calls = site.calls();
    // The role exists already: the grants fail, the connection test decides.
    EXPECT_EQ(status, 0) << site.last_out;
    EXPECT_NE(calls.find("create role 'zelkdbr';"), std::string::npos);
    // These are the calls that configure the server and create spaces; StepFailures shows which
    // step each number belongs to. The leading newline ties the number to the start of a log line,
    // so the same digits in a later column do not match.
    for (const char* call : {"\n14 |", "\n17 |", "\n18 |", "\n22 |", "CREATE DATABASE"})
        EXPECT_EQ(calls.find(call), std::string::npos) << call;
    EXPECT_NE(calls.find("871 | zelk01"), std::string::npos);
}

TEST(InfAdd, DropRecreatesAnsiDatabaseAndRerunKeepsSpaces) {
    AddSite site;
    site.added();
    int status = -1;
    std::string doc = site.prepared("DROP", kAdd);
    // With FALSE here the database is created in ANSI log mode; the untouched document gives the
    // buffered log seen in FreshServerCreatesDatabase.
    set_attribute(&doc, "ttqiv.inf.dbasetype", "VALUE", "FALSE");
    // The variable is set to an empty value on purpose: its presence is enough for the run to send
    // no ALTER TABLE.
    doc = site.run(doc, &status, {"DISABLE_ALTER_SYSTABLES="});
    EXPECT_EQ(status, 0) << site.last_out << it::attribute(doc, "ERROR_MESSAGE");
    std::string calls = site.calls();
    EXPECT_NE(calls.find("DROP DATABASE 'zelkdb'"), std::string::npos);
    EXPECT_NE(calls.find("CREATE DATABASE 'zelkdb' IN qiv_dbs WITH LOG MODE ANSI\n"), std::string::npos) << calls;
    // Calls 26 and 27 move the physical log and add logical logs. The first creation did both, so
    // repeating them would, for example, leave 60 logical logs instead of the 30 counted below.
    for (const char* call : {"\n26 |", "\n27 |", "ALTER TABLE"}) EXPECT_EQ(calls.find(call), std::string::npos) << call;
    std::string state = site.show();
    EXPECT_NE(state.find("database: zelkdb owner=informix dbspace=qiv_dbs log=ansi"), std::string::npos) << state;
    EXPECT_EQ(it::count(state, " qiv_log 10240\n"), 30u);
}

TEST(InfRemove, DropsDatabase) {
    AddSite site;
    site.added();
    int status = -1;
    // The document claims the database exists both times. The second run therefore gets as far as
    // connecting, and its message comes from there and not from the flag.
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
    // The fail arguments start with a call number, optionally followed by text that picks out one
    // such call, so {"22", "qiv_idx"} fails the index space and lets the data space through.
    // Longer lists also supply the error code and the text that goes into the message. The first
    // case injects nothing and fails because DATABASE_EXISTS is missing.
    struct Case {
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
    for (const Case& c : cases) {
        AddSite site;
        it::Params p;
        // The group name doubles as the database name, so changing it here aims the removal at
        // another database.
        if (!c.group.empty()) p.group = c.group;
        std::string doc = site.prepared(c.exists, c.action, p);
        // The failure is set up only after prepared() has finished, since prepared() runs a check
        // of its own against the same simulated server and expects it to succeed.
        if (!c.fail.empty()) {
            std::vector<std::string> command = {"fail"};
            command.insert(command.end(), c.fail.begin(), c.fail.end());
            site.sim(command);
        }
        site.expect_failure(doc, c.code, c.message);
    }
}

TEST(InfAdd, RefusedInputSendsNothing) {
    // A null child changes the named element itself; "FILEINFO" changes the entry that prepared()
    // put inside it. The size 4194304 is a limit case: in MB it comes to 4194304 * 1024 =
    // 4294967296 KB, which is 2^32 and one more than 32 unsigned bits can hold.
    struct Case {
        const char *exists, *name, *attr, *value, *child;
        std::string code, message, absent;  // absent: a call that must not be made
    } cases[] = {
        {"FALSE", "ttqiv.dba.data", "SIZE", "0", "FILEINFO", "5010", "Error getting Data storage file", "\n22 |"},
        {"FALSE", "ttqiv.dba.data", "SIZE", "4194304", "FILEINFO", "5010", "Error getting Data storage file", "\n22 |"},
        {"TRUE", "ttqiv.inf.cur_user", "VALUE", "zelk01';drop", nullptr, "5007", "Error in getting current user",
         "\n31 |"},
        // The connection parameters decipher the group's password first.
        {"TRUE", "ttqiv.inf.dbgrp", "PASSWORD", "#", nullptr, "5008", "Error in Getting Connection Parameters",
         "\n871 |"},
    };
    for (const Case& c : cases) {
        AddSite site;
        std::string doc = site.prepared(c.exists, kAdd);
        // The bad value goes in after the check in prepared() has passed with good ones, so the
        // refusal is that of the add action.
        set_attribute(&doc, c.name, c.attr, c.value, c.child);
        site.expect_failure(doc, c.code, c.message);
        EXPECT_EQ(site.calls().find(c.absent), std::string::npos) << site.calls();
    }
}

TEST(InfAdd, RelativeChunkPathIsRefused) {
    AddSite site;
    std::string doc = site.prepared("FALSE", kAdd);
    size_t at = doc.find("/chunks/ttqiv.dba.index");
    // The value starts 7 characters after the start of VALUE=", and at marks the end of the
    // installation root. Replacing what lies between turns <root>/chunks/ttqiv.dba.index into
    // ../chunks/ttqiv.dba.index.
    size_t v = doc.rfind("VALUE=\"", at) + 7;
    doc.replace(v, at - v, "..");
    site.expect_failure(doc, "5010", "Error getting Index storage file");
    EXPECT_EQ(site.calls().find("qiv_idx"), std::string::npos);
}

TEST(InfAdd, MissingConfigurationParameterFails) {
    AddSite site;
    std::string doc = site.prepared("FALSE", kAdd);
    size_t at = doc.find("NAME=\"ttqiv.inf.logtype\"");
    ASSERT_NE(at, std::string::npos);
    size_t start = doc.rfind('<', at), end = doc.find("/>", at);
    // If the element had children, the first "/>" would belong to one of them and the erase would
    // leave broken markup, so the test stops here instead.
    ASSERT_LT(end, doc.find('<', at)) << "a childless element";
    doc.erase(start, end + 2 - start);
    site.expect_failure(doc, "5009", "Error in getting config param value");
}

}  // namespace
