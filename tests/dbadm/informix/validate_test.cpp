// Input validation and storage generation: the driver string and the
// driver files.
#include <sys/stat.h>

#include "dbadm/informix/inf_fixture.h"

namespace {

// These tests run the validate action on a generated document and check what it leaves behind: the
// driver string in TABLE_DEF, the storage file name, and the driver files under lib/informix. Each
// one changes a few connection values in Params, hands the document to process() and reads the
// results from the returned text and from disk. No discovery or database creation comes first.
const char kValidate[] = " DBADM_DATABASE_VALIDATE=\"\"";

TEST(InfValidate, DriverStringAndFiles) {
    it::Site site;
    it::Params p;
    // An empty client locale is accepted, and CLIENT_LOCALE is then left out of the driver string
    // instead of being written with no value.
    p.clloc = "";
    int status = -1;
    std::string doc = site.process(site.doc(kValidate, p), &status);
    EXPECT_EQ(status, 0) << site.last_out;
    EXPECT_EQ(it::attribute(doc, "TABLE_DEF"), "INFORMIXDIR=/opt/informix,INFORMIXSERVER=ol_zelk,DB_LOCALE=en_US.819");
    EXPECT_NE(it::attribute(doc, "STORAGE_FILE_NAME"), "");
    // The files hold the scrambled password exactly as the document carried it. The comparison
    // works because stored() returns the same text for the same password throughout the process.
    EXPECT_EQ(site.inst.read(site.driver_file("inf_groups")), "zelkdb:" + it::stored("grppw") + "\n");
    EXPECT_EQ(site.inst.read(site.driver_file("inf_users")),
              "zelk01:zelk01:" + it::stored("userpw") + ":zelkdb\n");
    struct stat st;
    ASSERT_EQ(stat(site.driver_file("inf_users").c_str(), &st), 0);
    // The file contains a password, so only its owner may read or write it. The mask drops the
    // file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(site.inst.read(site.driver_file("inf_driver_param")), "*:*:T:group:0200:05\n*:*:I::0200:05\n");
    EXPECT_NE(site.inst.read(site.driver_file("inf_storage_param")), "");
}

TEST(InfValidate, BothLocales) {
    it::Site site;
    std::string doc = site.process(site.doc(kValidate));
    EXPECT_EQ(it::attribute(doc, "TABLE_DEF"),
              "INFORMIXDIR=/opt/informix,INFORMIXSERVER=ol_zelk,DB_LOCALE=en_US.819,CLIENT_LOCALE=en_US.819")
        << site.last_out;
}

TEST(InfValidate, RefusedValues) {
    // Each edit spoils one field of otherwise good parameters. Commas separate the entries of the
    // driver string and colons the fields of the driver files, so a value containing one would
    // change the structure: "/opt,INFORMIXSERVER=x" would read as a path followed by a second
    // server entry.
    struct Case {
        void (*edit)(it::Params*);
        const char* code;
        const char* message;
    } cases[] = {
        {[](it::Params* p) { p->server = "ol,zelk"; }, "5008", "Error in Getting Informix Server"},
        {[](it::Params* p) { p->infdir = "/opt,INFORMIXSERVER=x"; }, "5008", "Error in Getting Informix Path"},
        {[](it::Params* p) { p->group = "zelk:db"; }, "5007", "Error in getting database group user"},
        {[](it::Params* p) { p->user = ""; }, "5007", "Error in getting current user"},
    };
    for (const Case& c : cases) {
        it::Site site;
        it::Params p;
        c.edit(&p);
        int status = -1;
        std::string doc = site.process(site.doc(kValidate, p), &status);
        EXPECT_EQ(status, 1) << c.message;
        EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), c.code) << c.message;
        EXPECT_EQ(it::attribute(doc, "ERROR_MESSAGE"), c.message);
    }
}

TEST(InfValidate, StorageFileThatCannotBeMade) {
    it::Site site;
    site.inst.write_doc("../lib/informix", "");  // a file where the directory belongs
    int status = -1;
    std::string doc = site.process(site.doc(kValidate), &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(it::attribute(doc, "ERROR_CODE"), "5004");
    EXPECT_EQ(it::attribute(doc, "ERROR_MESSAGE"), "Error in creating storage file attribute");
    // The name must not be announced when the file could not be made. attribute() returns an empty
    // string for both a missing and an empty attribute, so either passes.
    EXPECT_EQ(it::attribute(doc, "STORAGE_FILE_NAME"), "");
}

}  // namespace
