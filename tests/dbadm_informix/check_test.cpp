// Discovery and the connection check against the simulated server.
#include <unistd.h>

#include <fstream>

#include "dbadm_informix/inf_fixture.h"

namespace {

// Runs the program through a Site and judges it by what it leaves behind: the rewritten document,
// the exit status, the printed messages and the log of server calls. discover() leaves
// inf_config.dat in the installation, and run() then passes in a document built from Params; a
// check that is to get past the configuration step therefore needs discovery first. Where a test
// changes the server, its sim() commands come between the two. The table-driven tests build a new
// Site for each row, so no row inherits another's server state or files.
const char kDefaultConfig[] =
    "C|MULTIPROCESSOR|0|A|7|31|3|\nC|SINGLE_CPU_VP|1|A|7|31|3|\nC|LOGSMAX|100|A|7|31|3|\n"
    "C|OPTCOMPIND|0|A|7|31|1|\nC|LOGSIZE|5120|A|7|31|2|\nC|SHMVIRTSIZE|32768|A|7|31|2|\n"
    "C|FILLFACTOR|60|A|7|31|2|\nC|LOCKS|50000|A|7|31|2|\nC|ttqiv.inf.ltapedev|nul|B|7|31|2|\n"
    "C|ttqiv.inf.tapedev|nul|B|7|31|2|\nC|DBSPACETEMP|qiv_tmp|A|7|31|2|\nC|ttqiv.inf.dbasetype|0|B|7|31|1|\n"
    "C|ttqiv.inf.logtype|0|B|1|\n";

// The leading space is needed: document() appends this text directly to the ACTION element's name,
// and without it the two words would run together.
const char kCheck[] = " DBADM_DATABASE_CHECK=\"\"";

TEST(InfDiscovery, WritesConfigFileAndTwoEqualOptionSets) {
    it::Site site;
    std::string doc = site.discover();
    EXPECT_EQ(site.inst.read(site.config_path()), kDefaultConfig);
    EXPECT_EQ(it::attribute(doc, "OPTION_SET_HELP_ID"), "5201");
    EXPECT_EQ(it::attribute(doc, "STORAGE_FILE_HELP_ID"), "5206");
    EXPECT_EQ(it::attribute(doc, "RESOURCE_HELP_ID"), "5207");
    size_t second = doc.find("ID=\"11\"");
    ASSERT_NE(second, std::string::npos);
    std::string local = doc.substr(doc.find("ID=\"10\""), second), remote = doc.substr(second);
    const char* order[] = {"ttqiv.inf.port",   "ttqiv.inf.dbloc", "ttqiv.inf.clloc",
                           "ttqiv.inf.sysadm", "ttqiv.inf.cur_user", "ttqiv.inf.dbgrp",
                           "ttqiv.inf.host",   "ttqiv.inf.infdir", "ttqiv.inf.infsvr"};
    for (const std::string& set : {local, remote}) {
        size_t at = 0;
        for (const char* name : order) {
            // The search resumes at the previous match, so the names must follow one another in
            // the order of the table, not merely be present.
            size_t next = set.find(std::string("NAME=\"") + name + "\"", at);
            ASSERT_NE(next, std::string::npos) << name;
            at = next;
        }
    }
    // Nine names in two sets make 18, so a single extra, missing or repeated parameter changes the
    // count.
    EXPECT_EQ(it::count(doc, "NAME=\"ttqiv.inf."), 18u);
}

TEST(InfDiscovery, UnwritableConfigFileFails) {
    it::Site site;
    mkdir(site.config_path().c_str(), 0755);  // the file cannot replace a directory
    // Calls inst.run() directly because Site::discover() expects exit code 0.
    zt::ChildResult r = site.inst.run({"-x", "new.xml"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find("Error in generating inf_config.dat file "), std::string::npos) << r.out;
}

TEST(InfCheck, DefaultServerPassesAndExposesChoices) {
    it::Site site;
    site.discover();
    int status = -1;
    std::string doc = site.run(site.doc(kCheck), &status);
    EXPECT_EQ(status, 0) << site.last_out;
    EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), "");
    EXPECT_EQ(it::attribute(doc, "DATABASE_EXISTS"), "FALSE");
    // The class B records; the last takes the type of the one before it.
    for (const char* name : {"ttqiv.inf.ltapedev", "ttqiv.inf.tapedev", "ttqiv.inf.dbasetype", "ttqiv.inf.logtype"})
        EXPECT_NE(doc.find(std::string("NAME=\"") + name + "\""), std::string::npos) << name;
    // Nine of the thirteen default records are class A and stay out of the document; the four of
    // class B each become an element.
    EXPECT_EQ(it::count(doc, "<CONFIGURATION_PARAMETER"), 4u);
    // The logtype record has five fields where the others have seven. Its type is carried over
    // from the dbasetype record, whose last field 1 appears as YENO.
    std::string logtype = doc.substr(doc.find("NAME=\"ttqiv.inf.logtype\"") - 200, 400);
    EXPECT_NE(logtype.find("TYPE=\"YENO\""), std::string::npos) << logtype;
    EXPECT_EQ(it::count(doc, "<STORAGE_PARAMETER"), 5u);
    EXPECT_NE(doc.find("NAME=\"ttqiv.dba.log_physi\""), std::string::npos);
    // The administrator's password never reaches the output or the call log.
    EXPECT_EQ(site.last_out.find("adminpw"), std::string::npos);
    EXPECT_EQ(site.inst.read(site.call_log()).find("adminpw"), std::string::npos);
}

// The group parameter also names the database to look for, so only p.group changes between the two
// checks. Finding sysutils but not sysutil shows that the whole name is compared.
TEST(InfCheck, ExistingDatabaseIsFound) {
    it::Site site;
    site.discover();
    it::Params p;
    p.group = "sysutils";  // exists on every server
    std::string doc = site.run(site.doc(kCheck, p));
    EXPECT_EQ(it::attribute(doc, "DATABASE_EXISTS"), "TRUE");
    p.group = "sysutil";  // a prefix of it does not
    doc = site.run(site.doc(kCheck, p));
    EXPECT_EQ(it::attribute(doc, "DATABASE_EXISTS"), "FALSE");
}

// The check on servers set up by infsim commands: its outcome code and
// message ("" for success).
TEST(InfCheck, ServerOutcomes) {
    using Commands = std::vector<std::vector<std::string>>;
    // The version rows fix the limit between 7.23, refused, and 7.24, accepted. Modes 2 to 6 pass,
    // while 0 and 8 are refused with different codes, 5201 and 5204. The rows with fail 14 break
    // the mode change itself, which the call log lists as call 14, so their messages name the mode
    // the server started from.
    struct Case {
        Commands sim;
        std::string code, message;
    } cases[] = {
        {{{"set", "version", "7.24"}}, "", ""},
        {{{"set", "version", "9.40"}}, "", ""},
        {{{"set", "version", "7.23"}}, "5207", "Invalid Informix Version"},
        {{{"set", "version", "6.99"}}, "5207", "Invalid Informix Version"},
        {{{"set", "mode", "2"}}, "", ""},  // quiescent: brought on-line first
        {{{"set", "mode", "3"}}, "", ""},
        {{{"set", "mode", "4"}}, "", ""},
        {{{"set", "mode", "5"}}, "", ""},
        {{{"set", "mode", "6"}, {"set", "warmup", "0"}}, "", ""},  // off-line
        {{{"set", "mode", "5"}, {"fail", "14"}}, "5202", "Mode Change Error: From Intermediate to Online"},
        {{{"set", "mode", "0"}}, "5201", "Server Mode Unknown"},
        {{{"set", "mode", "8"}}, "5204", "Error: Invalid Server Mode"},
        {{{"set", "mode_known", "0"}}, "5204",
         "Error: Can&apos;t get Informix Server Mode - check your ISA configuration "},
        {{{"set", "dba", "informix", "0"}}, "5208", "User does not have DBA privileges"},
        // Started from off-line, the server still warms up when its users are asked.
        {{{"set", "mode", "1"}}, "5205", "Error in getting Username from SMI tables"},
        {{{"set", "mode", "1"}, {"fail", "14"}}, "5202", "Mode Change Error: From Offline to Online"},
        {{{"fail", "8"}}, "5200", "Error in getting server Mode"},
        {{{"fail", "31", "connect to", "1", "default", "1", "No route to sysmaster"}}, "5205",
         "No route to sysmaster"},
        {{{"fail", "6"}}, "5206", "Error in getting Major version"},
        {{{"fail", "7"}}, "5206", "Error in getting Minor version"},
        {{{"fail", "31", "sysusers"}}, "5205", "Error in getting Username from SMI tables"},
    };
    for (const Case& c : cases) {
        it::Site site;
        site.discover();
        // Failures are set up only after discovery, because discover() itself expects success.
        for (const auto& command : c.sim) site.sim(command);
        int status = -1;
        std::string doc = site.run(site.doc(kCheck), &status);
        // Reads two words of the first command, so each row needs at least one command of two
        // words or more.
        SCOPED_TRACE(c.sim[0][0] + " " + c.sim[0][1] + " " + c.message);
        EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), c.code);
        // attribute() returns the text between the quotes as it stands in the XML, without
        // decoding entities. That is why the expected apostrophe in the table is written as an
        // entity.
        EXPECT_EQ(it::attribute(doc, "ERROR_MESSAGE"), c.message);
        // attribute() also returns an empty string when the attribute is absent, so the exit
        // status confirms success independently.
        EXPECT_EQ(status, c.code.empty() ? 0 : 1);
    }
}

TEST(InfCheck, QuiescentServerIsBroughtOnlineWithTwentySeconds) {
    it::Site site;
    site.discover();
    site.sim({"set", "mode", "2"});
    site.run(site.doc(kCheck));
    std::string log = site.inst.read(site.call_log());
    // Tells a call that was never made from one made with other arguments, which the next check
    // catches. The log shows the administrator's password as ***.
    EXPECT_NE(log.find("14 |"), std::string::npos) << log;
    EXPECT_NE(log.find("14 | ol_zelk | dbhost | 9088 | informix | *** | 0 | 20\n"), std::string::npos) << log;
}

TEST(InfCheck, NamesThatAreNotIdentifiersSendNothing) {
    struct Case {
        // document() inserts these values into the XML unescaped, so an edit may use an apostrophe
        // but not a double quote, an ampersand or a less-than sign.
        void (*edit)(it::Params*);
        const char* first;  // the step's own message, printed before the final one
    } cases[] = {
        {[](it::Params* p) { p->server = "ol_zelk' or '1'='1"; }, "Error in Getting Informix Server"},
        {[](it::Params* p) { p->group = "zelk;drop database x"; }, "Error in Getting Zelk Group ID/Database Name"},
        {[](it::Params* p) { p->group = "9zelk"; }, "Error in Getting Zelk Group ID/Database Name"},
        {[](it::Params* p) { p->admin = "informix'--"; }, "Error in Getting Informix Admin login/passwd"},
        {[](it::Params* p) { p->admin = std::string(129, 'a'); }, "Error in Getting Informix Admin login/passwd"},
    };
    for (const Case& c : cases) {
        it::Site site;
        site.discover();
        it::Params p;
        c.edit(&p);
        int status = -1;
        std::string doc = site.run(site.doc(kCheck, p), &status);
        SCOPED_TRACE(c.first);
        EXPECT_EQ(status, 1);
        // The document keeps the last message posted, which is the general one for the whole step.
        // The specific message has to be looked for in the printed output.
        EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), "5008");
        EXPECT_EQ(it::attribute(doc, "ERROR_MESSAGE"), "Error in Getting Connection Parameters");
        EXPECT_NE(site.last_out.find(c.first), std::string::npos);
        EXPECT_EQ(site.inst.read(site.call_log()), "1 | 1\n");  // the library's initialisation only
    }
}

// Each connection parameter missing in turn: its own message, then the
// step's, and nothing sent.
TEST(InfCheck, MissingConnectionParameters) {
    // Six of the nine parameters in the option set; the two locales are covered under the validate
    // action in validate_test.cpp.
    const struct {
        const char* name;
        const char* first;
    } cases[] = {
        {"ttqiv.inf.dbgrp", "5007 Error in Getting Zelk Group ID/Database Name"},
        {"ttqiv.inf.infsvr", "5008 Error in Getting Informix Server"},
        {"ttqiv.inf.port", "5008 Error in Getting Port number"},
        {"ttqiv.inf.host", "5008 Error in Getting Host Name"},
        {"ttqiv.inf.sysadm", "5007 Error in Getting Informix Admin login/passwd"},
        {"ttqiv.inf.infdir", "5008 Error in Getting Informix Path"},
    };
    for (const auto& c : cases) {
        it::Site site;
        site.discover();
        std::string doc = site.doc(kCheck);
        it::remove_element(&doc, c.name);
        site.run(doc);
        // Compares the complete list, so an additional message or a different order fails as well.
        EXPECT_EQ(site.posted(), (std::vector<std::string>{c.first, "5008 Error in Getting Connection Parameters"}));
        // run() deletes the call log before starting the program, so nothing logged during
        // discovery can appear here.
        EXPECT_EQ(site.calls(), "1 | 1\n");
    }
}

TEST(InfCheck, EditedConfigFile) {
    it::Site site;
    site.discover();
    {
        // Append mode keeps the default records, whose closing line break lets the first new
        // record start on its own line. The enclosing block closes the stream, which flushes the
        // text before the check reads the file.
        std::ofstream out(site.config_path(), std::ios::app);
        out << "C|NETTYPE|soctcp|A|7|31|2|\nC|ttqiv.inf.extra|42|B|7|31|3|\nC|ttqiv.inf.unended|1|B|7|31|1|";
    }
    std::string doc = site.run(site.doc(kCheck));
    EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), "");
    EXPECT_EQ(doc.find("NETTYPE"), std::string::npos);
    // The last record has no line break at its end; it is left out without failing the check.
    EXPECT_EQ(doc.find("ttqiv.inf.unended"), std::string::npos);
    size_t extra = doc.find("NAME=\"ttqiv.inf.extra\"");
    ASSERT_NE(extra, std::string::npos);
    // Cuts out the single element around the name, so that the type and default value cannot be
    // matched in a neighbouring one.
    std::string element = doc.substr(doc.rfind('<', extra), doc.find("/>", extra) - doc.rfind('<', extra));
    EXPECT_NE(element.find("TYPE=\"INT\""), std::string::npos) << element;
    EXPECT_NE(element.find("DEFAULTVALUE=\"42\""), std::string::npos) << element;
}

// An unknown type number, an empty line and a type that is not a number each fail the whole check,
// even though the valid default records come before them.
TEST(InfCheck, BrokenConfigFileFails) {
    struct Case {
        const char* text;
    } cases[] = {{"C|ttqiv.inf.x|1|B|7|31|9|\n"}, {"\n"}, {"C|ttqiv.inf.x|1|B|7|31|zz|\n"}};
    for (const Case& c : cases) {
        it::Site site;
        site.discover();
        {
            std::ofstream out(site.config_path(), std::ios::app);
            out << c.text;
        }
        int status = -1;
        std::string doc = site.run(site.doc(kCheck), &status);
        EXPECT_EQ(status, 1) << c.text;
        EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), "5209") << c.text;
        EXPECT_EQ(it::attribute(doc, "ERROR_MESSAGE"), "Error in Reading from inf_config.dat file") << c.text;
    }
    // The constructor creates the tmp directory, so only the file is missing, and the message
    // speaks of opening rather than reading.
    it::Site site;  // no file at all
    std::string doc = site.run(site.doc(kCheck));
    EXPECT_EQ(it::attribute(doc, "ERROR_MESSAGE"), "Error in opening Config User-Data file");
}

}  // namespace
