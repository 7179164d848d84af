// Storage parameters and their FILEINFO children: put, clear, get and the
// validity of the index-th file.
#include <string>

#include "doc_fixture.h"

namespace {

// Follows the FILEINFO children of a storage parameter, which hold the path, size, protection and
// validity of its files. SetUp gives both option sets the same parameter without any file, and the
// tests then add files through Put or by hand. Put and Clear take a set number, with 1 for every
// set, whereas Get and the validity setters work on the active set 10. Counting the children per
// set shows which sets a call has changed.
class StorageTest : public ot::DocTest {
protected:
    void SetUp() override {
        DocTest::SetUp();
        load(ot::kTwoSets);
        dbadmStorageParamAdd(1, "ttqiv.dba.data", 2000, 850, 2047);
        out();
    }
    // Counts every child, which equals the number of files because Add itself writes none.
    static int files(int id) { return xmlGetNumChilds(param(id, "STORAGE_PARAMETER", "ttqiv.dba.data")); }
    char value[DBADM_VALUE_SIZE] = {};
};

TEST_F(StorageTest, GetNeedsAFileinfoAndReadsItsSize) {
    int size = -1;
    // The parameter exists, but without a FILEINFO there is neither path nor size to return, so
    // the getter fails.
    EXPECT_EQ(dbadmStorageParamGet(&size, "ttqiv.dba.data", value), 1);
    EXPECT_NE(out().find("\tNo first FILEINFO node found\n"), std::string::npos);

    // What the installer supplies.
    xmlNode* file = xmlNewElement(param(10, "STORAGE_PARAMETER", "ttqiv.dba.data"), dbadmXmlContext, "FILEINFO");
    xmlSetAttribute(file, dbadmXmlContext, "VALUE", "/data/qiv_dbs");
    xmlSetAttribute(file, dbadmXmlContext, "SIZE", "300");
    EXPECT_EQ(dbadmStorageParamGet(&size, "ttqiv.dba.data", value), 0);
    EXPECT_EQ(size, 300);
    EXPECT_STREQ(value, "/data/qiv_dbs");
    EXPECT_EQ(dbadmStorageParamGet(nullptr, "ttqiv.dba.data", value), 0);

    // The leading number counts and the rest is ignored: "12MB" gives 12. A text without digits
    // gives 0 and still succeeds, so a caller has to check the range itself.
    for (auto [text, expected] : {std::pair{"12MB", 12}, {"MB", 0}, {"", 0}, {"-5", -5}}) {
        xmlSetAttribute(file, dbadmXmlContext, "SIZE", text);
        EXPECT_EQ(dbadmStorageParamGet(&size, "ttqiv.dba.data", value), 0) << text;
        EXPECT_EQ(size, expected) << text;
    }
    // Too large for a 32-bit int, whose limit is 2147483647: the getter reports failure and does
    // not return a wrapped number.
    xmlSetAttribute(file, dbadmXmlContext, "SIZE", "99999999999");
    EXPECT_EQ(dbadmStorageParamGet(&size, "ttqiv.dba.data", value), 1);
}

TEST_F(StorageTest, PutReusesTheFileOfTheSameValue) {
    EXPECT_EQ(dbadmStorageParamPut("/d/a", 1, "ttqiv.dba.data", 300, 0), 0);
    EXPECT_NE(out().find("\tPut to all '2' Option Sets\n"), std::string::npos);
    EXPECT_EQ(dbadmStorageParamPut("/d/a", 1, "ttqiv.dba.data", 400, 1), 0);
    EXPECT_EQ(dbadmStorageParamPut("/d/b", 10, "ttqiv.dba.data", 500, 0), 0);
    // The second Put found /d/a again and updated it, so set 10 has /d/a and /d/b, and set 11 has
    // /d/a alone.
    EXPECT_EQ(files(10), 2);
    EXPECT_EQ(files(11), 1);
    xmlNode* a = xmlFindFirst(param(11, "STORAGE_PARAMETER", "ttqiv.dba.data"), "FILEINFO");
    EXPECT_EQ(attr(a, "SIZE"), "400");
    EXPECT_EQ(attr(a, "PROTECTED"), "TRUE");
    EXPECT_EQ(attr(a, "VALID"), "TRUE");
}

TEST_F(StorageTest, PutStopsAtTheFirstSetWithoutTheParameter) {
    dbadmStorageParamDelete(11, "ttqiv.dba.data");
    // Set 11 still has a storage parameter, but under another name, so Put has to compare names
    // and not take the first one it meets.
    dbadmStorageParamAdd(11, "ttqiv.dba.index", 1, 1, 1);
    EXPECT_EQ(dbadmStorageParamPut("/d/a", 1, "ttqiv.dba.data", 300, 0), 1);
    EXPECT_EQ(files(10), 1);  // the set visited before stays changed
    EXPECT_EQ(xmlFindFirst(set(11), "FILEINFO"), nullptr);
    EXPECT_EQ(dbadmStorageParamPut("/d/a", 10, "missing", 300, 0), 1);
}

TEST_F(StorageTest, ClearRemovesTheFilesOfOneProtection) {
    dbadmStorageParamPut("/d/kept", 1, "ttqiv.dba.data", 1, 1);
    dbadmStorageParamPut("/d/gone1", 1, "ttqiv.dba.data", 1, 0);
    dbadmStorageParamPut("/d/gone2", 1, "ttqiv.dba.data", 1, 0);
    out();
    // The last argument selects the files by protection: 0 removes the two unprotected ones. They
    // are neighbours, so the walk has to go on correctly after removing a node.
    EXPECT_EQ(dbadmStorageParamClear("ttqiv.dba.data", 1, 0), 0);
    std::string printed = out();
    EXPECT_NE(printed.find("\tClear all '2' Option Sets\n"), std::string::npos);
    EXPECT_NE(printed.find("\tClear '/d/gone2'\n"), std::string::npos);
    EXPECT_EQ(files(10), 1);
    EXPECT_EQ(files(11), 1);
    EXPECT_EQ(dbadmStorageParamClear("ttqiv.dba.data", 11, 1), 0);
    EXPECT_NE(out().find("\tClear a single Option Set\n"), std::string::npos);
    EXPECT_EQ(files(11), 0);
    EXPECT_EQ(files(10), 1);
    EXPECT_EQ(dbadmStorageParamClear("missing", 10, 1), 1);
}

TEST_F(StorageTest, ValidityOfTheIndexthFile) {
    dbadmStorageParamPut("/d/a", 10, "ttqiv.dba.data", 1, 0);
    // The index counts from zero, so 1 asks for a second file that does not exist yet.
    EXPECT_EQ(dbadmSetStorageParamValid("ttqiv.dba.data", 1), 1);
    EXPECT_NE(out().find("<<dbadmSetStorageParamValid, return value is: FAIL\n"), std::string::npos);

    dbadmStorageParamPut("/d/b", 10, "ttqiv.dba.data", 1, 0);
    EXPECT_EQ(dbadmSetStorageParamValid("ttqiv.dba.data", 1), 0);
    EXPECT_NE(out().find("<<dbadmSetStorageParamValid, return value is: SUCCESS\n"), std::string::npos);
    xmlNode* first = xmlFindFirst(param(10, "STORAGE_PARAMETER", "ttqiv.dba.data"), "FILEINFO");
    EXPECT_EQ(attr(first, "VALID"), "TRUE");
    EXPECT_EQ(attr(xmlGetRSib(first), "VALID"), "FALSE");
    // The general setter hands its last argument on as the file index, so 0 marks the first file,
    // which the call before had left valid.
    EXPECT_EQ(dbadmValidationFailed("ttqiv.dba.data", DBADM_PARAM_STORAGE, 0), 0);
    EXPECT_EQ(attr(first, "VALID"), "FALSE");
}

}  // namespace
