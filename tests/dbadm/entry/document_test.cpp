// dbadm's two modes end to end: the fresh document of -x byte for byte, the
// failures of reading a document, the action loop and the written form of
// the document it writes back.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dbadm/entry/dbadm_program.h"

namespace {

// Compared only after without_error has blanked the DB_ERROR values. The layout follows the
// writer's rule: an element's attributes stand one per line, one tab deeper than the element. "/>"
// gets its own line when there are no children, while ">" joins the last attribute when there are.
// ACTION has no attributes, so it stays on one line. There is no OPTION_SET because discovery
// fails in this run.
const char kFresh[] =
    "<?xml version=\"1.0\"?>\n"
    "<!-- Zelk Software Installer DBADM Input file for '<svr>'-->\n"
    "<RDBMS_INSTALLATION\n"
    "\tQHV=\"\"\n\tRDBMS=\"\"\n\tLOCALE=\"\"\n\tMULTI_BYTE=\"\"\n\tDATABASE_EXISTS=\"\"\n"
    "\tDATABASE_VALIDATE_CONF=\"\"\n\tTABLE_DEF=\"\"\n\tSTORAGE_FILE_NAME=\"\"\n\tOPTION_SET_HELP_ID=\"\"\n"
    "\tUNICODE_SUPPORTED=\"FALSE\"\n\tUNICODE_ENABLED=\"FALSE\"\n\tZERO_WIDTH_FACTOR=\"0\">\n"
    "\t<ACTION/>\n"
    "\t<DB_ERROR\n\t\tERROR_CODE=\"\"\n\t\tERROR_MESSAGE=\"\"\n\t/>\n"
    "\t<PRIVATE_ATTRIBUTES/>\n"
    "</RDBMS_INSTALLATION>\n";

// The written form of dt::request with the remaining ACTION attributes.
std::string written(const std::string& action, const std::string& db_error = "\t<DB_ERROR\n\t\tERROR_CODE=\"\"\n\t\tERROR_MESSAGE=\"\"\n\t/>\n") {
    // Both arguments go in verbatim, so they need the leading tab and final newline of a child of
    // the root. QHV is empty and CURRENT is TRUE here, which fits only a request built with its
    // default arguments.
    return "<?xml version=\"1.0\"?>\n<RDBMS_INSTALLATION\n\tQHV=\"\"\n\tRDBMS=\"\">\n" + action + db_error +
           "\t<PRIVATE_ATTRIBUTES/>\n"
           "\t<OPTION_SET\n\t\tNAME=\"ttqiv.dba.local\"\n\t\tID=\"10\"\n\t\tCURRENT=\"TRUE\"\n\t/>\n"
           "</RDBMS_INSTALLATION>\n";
}

// The document with the values of DB_ERROR cleared: what the back end posts
// there is its own affair; these tests check the framework around it.
std::string without_error(std::string doc) {
    // Each value runs to the next quote, which is enough because the writer turns a quote inside a
    // value into &quot;. The captured tabs are put back by $1, so a wrong indent still shows up in
    // the comparison.
    static const std::regex posted("ERROR_CODE=\"[^\"]*\"\n(\t+)ERROR_MESSAGE=\"[^\"]*\"");
    return std::regex_replace(doc, posted, "ERROR_CODE=\"\"\n$1ERROR_MESSAGE=\"\"");
}

TEST(DbadmDiscovery, WritesTheFreshDocument) {
    dt::Installation inst;
    // This text is not XML, so the run also shows that -x does not parse what was there before.
    inst.write_doc("new.xml", "an older document that is replaced\n");
    // The simulated server keeps its state outside tmp, which stays missing:
    // discovery fails without a place for the server's configuration.
    zt::ChildResult r = inst.run({"-x", "new.xml"}, {"DBADM_INF_SIM_STATE=" + inst.root() + "/log/infsim.db"});
    // Discovery fails, yet the fresh document is still written; exit code 1 does not mean an
    // untouched file.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(without_error(inst.read(inst.doc("new.xml"))), kFresh);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind(">>dbadm main\n\tOpen file\n\tMain processing\n>>dbadmXmlCreateRoot\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(">>dbadmDiscovery\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("<<dbadm main\n")) << r.out;
}

// One case for each stage, in the order they are reached: the parse, the root element, the active
// option set, its ID. RDBMS_INSTALLATIONS shows that a longer name does not pass for the root.
TEST(DbadmProcessing, DocumentFailuresLeaveItAlone) {
    struct Case {
        std::string text;
        int exit_code;
        std::string line;  // the last line printed
    } cases[] = {
        {"<RDBMS_INSTALLATION><ACTION>", 10, "Parsing of input file 'doc.xml' failed with error 'Line: "},
        {"<?xml version=\"1.0\"?>\n<OTHER><RDBMS_INSTALLATIONS/></OTHER>\n", 11,
         "Fatal error: Find on node 'RDBMS_INSTALLATION' failed\n"},
        {dt::request("", "", "true"), 12, "Failed to get active Option Set\n"},  // exact text only
        {"<RDBMS_INSTALLATION><OPTION_SET NAME=\"x\" CURRENT=\"TRUE\"/></RDBMS_INSTALLATION>", 13,
         "Failed to get active Option Set ID\n"},
    };
    for (const Case& c : cases) {
        dt::Installation inst;
        inst.write_doc("doc.xml", c.text);
        zt::ChildResult r = inst.run({"-C", "doc.xml"});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.text;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        // The closing trace line is missing because the process ends at the failure and never gets
        // as far as the write-back.
        EXPECT_EQ(r.out.find("<<dbadm main"), std::string::npos);
        // None of these texts is in the writer's layout, so even a rewrite with the same content
        // would be noticed.
        EXPECT_EQ(inst.read(inst.doc("doc.xml")), c.text);
    }
}

// The three attributes carry different values ("", "x", "ignored") to show that the name alone
// selects the action.
TEST(DbadmProcessing, DoNothingActionsAreTakenAndRemoved) {
    dt::Installation inst;
    inst.write_doc("doc.xml", dt::request(" DBADM_DATABASE_VALIDATE_STORAGE=\"\" DBADM_DATABASE_LOAD_START=\"x\""
                                          " DBADM_DATABASE_COMPLETE=\"ignored\""));
    zt::ChildResult r = inst.run({"-C", "doc.xml", "production"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(inst.read(inst.doc("doc.xml")), written("\t<ACTION/>\n"));
    size_t a = r.out.find("\tAction 'DBADM_DATABASE_VALIDATE_STORAGE' found\n<<dbadmActionGet\n"
                          "\tDispatching ValidateStorage...\n");
    size_t b = r.out.find("\tDispatching DatabaseLoadStart...\n");
    size_t c = r.out.find("\tDispatching DatabaseLoadComplete...\n");
    // npos is the largest size_t, so a < b < c already rules it out for a and b; only c needs its
    // own test.
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << r.out;
    // Running out of attributes is the normal end of the loop, hence the failed lookup in a run
    // that exits with 0.
    EXPECT_NE(r.out.find("\tFind attribute in node ACTION failed\n<<dbadmActionGet\n"), std::string::npos);
}

// DBADM_DATABASE_CHECKS is a known name plus one letter and DBADM_DATABASE is only the start of
// several, so matching by prefix in either direction would fail here.
TEST(DbadmProcessing, UnknownActionEndsTheRunAndStays) {
    // Names match whole and case-sensitively.
    for (const char* name : {"BOGUS", "dbadm_database_complete", "DBADM_DATABASE_CHECKS", "DBADM_DATABASE"}) {
        dt::Installation inst;
        // The known action comes second and would end the run with exit code 1 if it were
        // dispatched, so exit code 0 also shows that the loop stopped before it.
        std::string actions = std::string(" ") + name + "=\"\" DBADM_DATABASE_VALIDATE_CONF=\"\"";
        inst.write_doc("doc.xml", dt::request(actions));
        zt::ChildResult r = inst.run({"-C", "doc.xml"});
        EXPECT_EQ(r.exit_code, 0) << name;
        EXPECT_NE(r.out.find(std::string("ACTION attribute '") + name + "' does not match any known actions\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Dispatching"), std::string::npos);
        EXPECT_EQ(inst.read(inst.doc("doc.xml")),
                  written(std::string("\t<ACTION\n\t\t") + name + "=\"\"\n\t\tDBADM_DATABASE_VALIDATE_CONF=\"\"\n\t/>\n"));
    }
}

// A failing action is removed from ACTION like a successful one, and those after it stay. In the
// first case LOAD_START succeeds, VALIDATE_CONF fails, and only COMPLETE is left.
TEST(DbadmProcessing, FailingActionEndsTheLoopAndTheDocumentIsWritten) {
    struct Case {
        std::string actions;
        std::string dispatched;  // the failing action's line
        std::string remaining;   // ACTION as written back
    } cases[] = {
        {" DBADM_DATABASE_LOAD_START=\"\" DBADM_DATABASE_VALIDATE_CONF=\"\" DBADM_DATABASE_COMPLETE=\"\"",
         "\tDispatching ValidateConf...\n", "\t<ACTION\n\t\tDBADM_DATABASE_COMPLETE=\"\"\n\t/>\n"},
        // Without a server every step fails.
        {" DBADM_DATABASE_ADD=\"\" DBADM_DATABASE_UNINSTALL=\"\"", "\tDispatching DatabaseAdd...\n",
         "\t<ACTION\n\t\tDBADM_DATABASE_UNINSTALL=\"\"\n\t/>\n"},
        {" DBADM_DATABASE_UNINSTALL=\"\"", "\tDispatching DatabaseRemove...\n", "\t<ACTION/>\n"},
        {" DBADM_DATABASE_VALIDATE=\"\"", "\tDispatching ValidateInput...\n", "\t<ACTION/>\n"},
    };
    for (const Case& c : cases) {
        dt::Installation inst;
        inst.write_doc("doc.xml", dt::request(c.actions));
        zt::ChildResult r = inst.run({"-C", "doc.xml"});
        EXPECT_EQ(r.exit_code, 1) << c.actions;
        EXPECT_NE(r.out.find(c.dispatched), std::string::npos) << r.out;
        // Matters for the DBADM_DATABASE_VALIDATE case, whose action has two halves:
        // ValidateInput, then GenerateStorage.
        EXPECT_EQ(r.out.find(">>dbadmGenerateStorage"), std::string::npos);  // not after a failed first half
        EXPECT_TRUE(r.out.ends_with("<<dbadm main\n")) << r.out;
        EXPECT_EQ(without_error(inst.read(inst.doc("doc.xml"))), written(c.remaining)) << c.actions;
    }
}

TEST(DbadmProcessing, ConnectionCheckWritesTheResourceFileEvenWhenItFails) {
    dt::Installation inst;
    std::string text = dt::request(" DBADM_DATABASE_CHECK=\"\"");
    // Replaces the six characters of the empty attribute. The resource file is placed below the
    // QHV of the document, so an empty one would not lead to this root.
    text.replace(text.find("QHV=\"\""), 6, "QHV=\"" + inst.root() + "\"");
    inst.write_doc("doc.xml", text);
    zt::ChildResult r = inst.run({"-C", "doc.xml"});
    EXPECT_EQ(r.exit_code, 1);  // the check fails without a server
    EXPECT_NE(r.out.find("\tDispatching ValidateConnect...\n>>dbadmValidateConnect\n"), std::string::npos) << r.out;
    // The installation starts with only log and docs, so lib/defaults is made during the run.
    EXPECT_EQ(inst.read(inst.root() + "/lib/defaults/db_resource.jzdb"), "rds_full:100\n");
}

// ACTION is empty, so no action runs, but the document is still written back in the writer's own
// layout.
TEST(DbadmProcessing, WrittenFormEscapesAndIndents) {
    dt::Installation inst;
    inst.write_doc("doc.xml",
                   "<?xml version=\"1.0\"?>\n"
                   "<RDBMS_INSTALLATION RDBMS='a&lt;b &amp; c&gt;\"d&apos;'>"
                   "<ACTION/><DB_ERROR ERROR_CODE=\"5000\" ERROR_MESSAGE=\"x\">"
                   "<ERROR_LOG_RECORD>1 &lt; 2 &amp; \"q\"</ERROR_LOG_RECORD></DB_ERROR>"
                   "<OPTION_SET ID=\"10\" CURRENT=\"TRUE\"><EMPTY/><DEEP><DEEPER A=\"\"/></DEEP></OPTION_SET>"
                   "</RDBMS_INSTALLATION>");
    zt::ChildResult r = inst.run({"-C", "doc.xml"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Entities are decoded on reading and escaped again on writing, so the bare quote in the
    // single-quoted RDBMS value comes back as &quot;. DEEPER sits three levels down: its attribute
    // gets four tabs and its "/>" three. The absent PRIVATE_ATTRIBUTES is not added.
    EXPECT_EQ(inst.read(inst.doc("doc.xml")),
              "<?xml version=\"1.0\"?>\n"
              "<RDBMS_INSTALLATION\n\tRDBMS=\"a&lt;b &amp; c&gt;&quot;d&apos;\">\n"
              "\t<ACTION/>\n"
              "\t<DB_ERROR\n\t\tERROR_CODE=\"5000\"\n\t\tERROR_MESSAGE=\"x\">\n"
              "\t\t<ERROR_LOG_RECORD>1 &lt; 2 &amp; &quot;q&quot;</ERROR_LOG_RECORD>\n"
              "\t</DB_ERROR>\n"
              "\t<OPTION_SET\n\t\tID=\"10\"\n\t\tCURRENT=\"TRUE\">\n"
              "\t\t<EMPTY/>\n"
              "\t\t<DEEP>\n\t\t\t<DEEPER\n\t\t\t\tA=\"\"\n\t\t\t/>\n\t\t</DEEP>\n"
              "\t</OPTION_SET>\n"
              "</RDBMS_INSTALLATION>\n");
}

}  // namespace
