// Input validation and storage generation: the driver string and the
// driver files.
#include <sys/stat.h>

#include "dbadm_informix/inf_fixture.h"

namespace {

// Runs the validate action on documents built from Params and checks both of its results: the
// TABLE_DEF string in the document and the driver files under lib/informix. No test runs discovery
// first. The tests of bad input change one value, or remove one element, and expect the matching
// code and message. The obstacle test instead blocks one output path at a time, to show which
// messages each failure posts.
const char kValidate[] = " DBADM_DATABASE_VALIDATE=\"\"";

TEST(InfValidate, DriverStringAndFiles) {
    it::Site site;
    it::Params p;
    // An empty client locale is allowed and simply drops CLIENT_LOCALE from the string, whereas a
    // missing element is an error.
    p.clloc = "";
    int status = -1;
    std::string doc = site.run(site.doc(kValidate, p), &status);
    EXPECT_EQ(status, 0) << site.last_out;
    EXPECT_EQ(it::attribute(doc, "TABLE_DEF"), "INFORMIXDIR=/opt/informix,INFORMIXSERVER=ol_zelk,DB_LOCALE=en_US.819");
    EXPECT_NE(it::attribute(doc, "STORAGE_FILE_NAME"), "");
    // The passwords under the installation's keys, never the scramble that
    // anybody can undo.
    EXPECT_EQ(site.inst.read(site.driver_file("inf_groups")), "zelkdb:" + zt::Installation::encipher("grppw") + "\n");
    // The exact comparison relies on encipher() giving the same text for the same password under
    // the key file that the Site constructor sets up.
    EXPECT_EQ(site.inst.read(site.driver_file("inf_users")),
              "zelk01:zelk01:" + zt::Installation::encipher("userpw") + ":zelkdb\n");
    // stored() scrambles a password once per process, so this is the very text the document
    // carried; a fresh scramble could differ and prove nothing.
    EXPECT_EQ(site.inst.read(site.driver_file("inf_users")).find(it::stored("userpw")), std::string::npos);
    // rfind() from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(zt::Installation::encipher("userpw").rfind("$1S$", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(site.driver_file("inf_users").c_str(), &st), 0);
    // The mask drops the file type bits; the file holds passwords, so only its owner may have
    // access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(site.inst.read(site.driver_file("inf_driver_param")), "*:*:T:group:0200:05\n*:*:I::0200:05\n");
    EXPECT_NE(site.inst.read(site.driver_file("inf_storage_param")), "");
}

TEST(InfValidate, BothLocales) {
    it::Site site;
    std::string doc = site.run(site.doc(kValidate));
    EXPECT_EQ(it::attribute(doc, "TABLE_DEF"),
              "INFORMIXDIR=/opt/informix,INFORMIXSERVER=ol_zelk,DB_LOCALE=en_US.819,CLIENT_LOCALE=en_US.819")
        << site.last_out;
}

TEST(InfValidate, RefusedValues) {
    // TABLE_DEF joins name=value pairs with commas, so a comma or equals sign inside a value would
    // read as another setting. A colon is refused in the group because it separates the fields of
    // inf_groups and inf_users.
    struct Case {
        void (*edit)(it::Params*);
        const char* code;
        const char* message;
    } cases[] = {
        {[](it::Params* p) { p->server = "ol,zelk"; }, "5008", "Error in Getting Informix Server"},
        {[](it::Params* p) { p->infdir = "/opt,INFORMIXSERVER=x"; }, "5008", "Error in Getting Informix Path"},
        {[](it::Params* p) { p->infdir = "/opt/inf=x"; }, "5008", "Error in Getting Informix Path"},
        {[](it::Params* p) { p->dbloc = "en_US=819"; }, "5008", "Error in Getting DB_LOCALE"},
        {[](it::Params* p) { p->clloc = "en_US.819,X=1"; }, "5008", "Error in Getting CLIENT_LOCALE"},
        {[](it::Params* p) { p->group = "zelk:db"; }, "5007", "Error in getting database group user"},
        {[](it::Params* p) { p->user = ""; }, "5007", "Error in getting current user"},
    };
    for (const Case& c : cases) {
        it::Site site;
        it::Params p;
        c.edit(&p);
        int status = -1;
        std::string doc = site.run(site.doc(kValidate, p), &status);
        EXPECT_EQ(status, 1) << c.message;
        EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), c.code) << c.message;
        EXPECT_EQ(it::attribute(doc, "ERROR_MESSAGE"), c.message);
    }
}

// A driver file that cannot be written: the messages posted, the last one
// stays in the document.
TEST(InfValidate, DriverFilesThatCannotBeMade) {
    struct Case {
        const char* obstacle;  // made a directory below lib/informix, or the folder itself a file
        std::vector<std::string> posted;
    } cases[] = {
        {nullptr, {"5022 Error in creating storage file", "5004 Error in creating storage file attribute"}},
        // Made, but not put in place: only the attribute's message.
        {"inf_storage_param", {"5004 Error in creating storage file attribute"}},
        {"inf_driver_param", {"5022 Error in creating driver_param file"}},
        {"inf_groups", {"5024 Error in creating groups file "}},
        {"inf_users", {"5024 Error in creating groups file "}},
    };
    for (const Case& c : cases) {
        it::Site site;
        if (c.obstacle) {
            // Writing a file x below the driver file's name turns that name into a directory.
            site.inst.write_doc(std::string("../lib/informix/") + c.obstacle + "/x", "");
        } else {
            site.inst.write_doc("../lib/informix", "");
        }
        int status = -1;
        std::string doc = site.run(site.doc(kValidate), &status);
        SCOPED_TRACE(c.obstacle ? c.obstacle : "lib/informix");
        EXPECT_EQ(status, 1);
        EXPECT_EQ(site.posted(), c.posted);
        // substr(5) removes the four-digit code and the space after it.
        EXPECT_EQ(it::attribute(doc, "ERROR_MESSAGE"), c.posted.back().substr(5));
        // Checked only where the storage file failed; the later obstacles strike after that step.
        if (c.posted.back().rfind("5004 ", 0) == 0) {
            EXPECT_EQ(it::attribute(doc, "STORAGE_FILE_NAME"), "");
        }
    }
}

TEST(InfValidate, MissingLocaleParameters) {
    for (const char* name : {"ttqiv.inf.dbloc", "ttqiv.inf.clloc"}) {
        it::Site site;
        std::string doc = site.doc(kValidate);
        it::remove_element(&doc, name);
        std::string out = site.run(doc);
        EXPECT_EQ(it::attribute(out, "ERROR_CODE"), "5008") << name;
        // The prefix "ttqiv.inf." is ten characters long, so index 10 is the first letter that
        // differs: d for dbloc, c for clloc.
        EXPECT_EQ(it::attribute(out, "ERROR_MESSAGE"),
                  std::string("Error in Getting ") + (name[10] == 'd' ? "DB_LOCALE" : "CLIENT_LOCALE"));
        EXPECT_EQ(it::attribute(out, "TABLE_DEF"), "");
    }
}

}  // namespace
