// The command line of dbadm: the version banner, the QHV check, the option
// scan and its usage line, and the opening of the document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbadm/entry/dbadm_program.h"

namespace {

std::string usage() { return "Usage: " + dt::Installation::program() + " -C|-x <file> [<environment name>]\n"; }

TEST(DbadmCommandLine, VersionBannerAlone) {
    dt::Installation inst;
    for (const char* arg : {"-V", "-v", "-Vanything"}) {
        zt::ChildResult r = inst.run({arg}, {"QHV"});  // no QHV check for the banner
        EXPECT_EQ(r.exit_code, 0) << arg;
        EXPECT_EQ(r.out, "") << arg;
        EXPECT_NE(r.err.find("Product version"), std::string::npos) << arg << r.err;
        EXPECT_EQ(r.err.find("Config spec:"), std::string::npos) << arg;
    }
    zt::ChildResult r = inst.run({"-V"}, {"CONFIGSPEC=PRINT"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Config spec:"), std::string::npos) << r.err;
}

TEST(DbadmCommandLine, NoQhv) {
    dt::Installation inst;
    zt::ChildResult r = inst.run({"-x", "a.xml"}, {"QHV"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, ">>dbadm main\nError: QHV not set\n");
}

// --help or -h alone: the usage line and what the options and exit codes
// are, on standard output, before any set-up (no trace, no QHV check).
TEST(DbadmCommandLine, HelpAlone) {
    dt::Installation inst;
    for (const char* arg : {"--help", "-h"}) {
        zt::ChildResult r = inst.run({arg}, {"QHV"});
        EXPECT_EQ(r.exit_code, 0) << arg;
        EXPECT_EQ(r.out.rfind(usage() + "Carries out the actions", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("3 an unknown option, 4 no file name"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "") << arg;
    }
}

// The usage line and exit code of each fault, and its name on the error
// stream.
TEST(DbadmCommandLine, OptionScanFailures) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        int usage_lines;
        std::string complaint;
    } cases[] = {
        {{"-V", "a.xml"}, 3, 1, "unknown option -V"},  // -V with more arguments is an option letter
        {{"-q", "a.xml"}, 3, 1, "unknown option -q"},
        {{"-"}, 3, 1, "unknown option -"},
        {{"--help", "x"}, 3, 1, "unknown option --help"},  // --help with more arguments too
        {{"-C", "a.xml", "-y", "b"}, 3, 1, "unknown option -y"},
        {{}, 4, 1, "no -C <file> or -x <file> given"},
        {{"production"}, 4, 1, "no -C <file> or -x <file> given"},  // an environment name alone
        {{"-x"}, 4, 2, "-x needs a file name"},         // the option ends the line: usage at once, then again
        {{"-C", "a.xml", "-x"}, 4, 2, "-x needs a file name"},  // the later option drops the earlier name
    };
    dt::Installation inst;
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        zt::ChildResult r = inst.run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << shown;
        std::string expected = ">>dbadm main\n";
        for (int i = 0; i < c.usage_lines; ++i) expected += usage();
        EXPECT_EQ(r.out, expected) << shown;
        EXPECT_EQ(r.err, "dbadm: " + c.complaint + "\n") << shown;
    }
}

TEST(DbadmCommandLine, FileNameForms) {
    dt::Installation inst;
    // The letter followed directly by the name, and a later option taking
    // over mode and name; the environment name is ignored.
    // The simulated server keeps its state outside tmp, which stays missing:
    // discovery fails.
    const std::vector<std::string> state = {"DBADM_INF_SIM_STATE=" + inst.root() + "/log/infsim.db"};
    zt::ChildResult r = inst.run({"-xjoined.xml"}, state);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(inst.read(inst.doc("joined.xml")).find("<RDBMS_INSTALLATION"), std::string::npos);

    r = inst.run({"-C", "missing.xml", "-x", "second.xml", "production", "-C", "ignored.xml"}, state);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(inst.read(inst.doc("second.xml")).find("<RDBMS_INSTALLATION"), std::string::npos);
    EXPECT_EQ(inst.read(inst.doc("ignored.xml")), "");
}

TEST(DbadmCommandLine, DocumentCannotBeOpened) {
    dt::Installation inst;
    struct Case {
        std::vector<std::string> args;
        std::string name;
    } cases[] = {
        {{"-C", "missing.xml"}, "missing.xml"},
        {{"-x", "no/such/dir.xml"}, "no/such/dir.xml"},
        {{"-x", "."}, "."},  // a directory is no document
    };
    for (const Case& c : cases) {
        zt::ChildResult r = inst.run(c.args);
        EXPECT_EQ(r.exit_code, 5) << c.name;
        EXPECT_EQ(r.out, ">>dbadm main\n\tOpen file\nCannot open XML file: " + c.name + "\n") << c.name;
    }
}

}  // namespace
