// Messages, help identifiers and result attributes over small request
// trees: what lands in the document and what is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dbadm/dbadm.h"
#include "xml/xml.h"

namespace {

// These tests call the framework's document functions directly on small trees and compare the
// attributes they write, the values they return and the text they print. The functions work on
// global state, namely the XML context, the root node and the call flags, so a test must call
// load() before anything else, and TearDown() clears that state again. Results are read back with
// attr() and the captured output with out().
const char kTwoSets[] =
    "<RDBMS_INSTALLATION QHV=\"C:\\zelk\\inst\" OPTION_SET_HELP_ID=\"\">"
    "<ACTION/><DB_ERROR ERROR_CODE=\"\" ERROR_MESSAGE=\"\"/><PRIVATE_ATTRIBUTES KEEP=\"1\"/>"
    "<OPTION_SET NAME=\"ttqiv.dba.local\" ID=\"10\" CURRENT=\"FALSE\" STORAGE_HELP_ID=\"\"/>"
    "<OPTION_SET NAME=\"ttqiv.dba.remote\" ID=\"11\" CURRENT=\"FALSE\" STORAGE_HELP_ID=\"\"/>"
    "</RDBMS_INSTALLATION>";

// The framework's state over one tree read from text; stdout is captured.
class DbadmDocument : public ::testing::Test {
protected:
    // Output is captured only once the tree has been read and the root looked up, so a parse error
    // ends the load with no capture left open.
    void load(const char* text) {
        dbadmXmlContext = xmlCreateContext();
        char error[XML_ERROR_BUFFER];
        first = xmlReadFromBuffer(text, static_cast<int32_t>(strlen(text)), dbadmXmlContext, error);
        ASSERT_NE(first, nullptr) << error;
        xmlIdRoot = xmlFindFirstInList(first, nullptr, "RDBMS_INSTALLATION");
        dbadmCallFlags = 0;
        testing::internal::CaptureStdout();
        capturing = true;
    }
    // Ends the capture, so it can be used once after each load(). The flush pushes out text still
    // held in the stdio buffer, and clearing the flag keeps TearDown() from ending the capture a
    // second time.
    std::string out() {
        fflush(stdout);
        capturing = false;
        return testing::internal::GetCapturedStdout();
    }
    // Ends a capture the test did not collect, because Google Test allows one stdout capture at a
    // time and the next load() would fail. The globals outlive the fixture, so they are reset here
    // as well.
    void TearDown() override {
        if (capturing) out();
        DeleteContext(dbadmXmlContext);
        dbadmXmlContext = nullptr;
        xmlIdRoot = nullptr;
        dbadmCallFlags = 0;
    }
    // An attribute of the first element of that name ("<none>" when missing).
    std::string attr(const char* element, const char* name, int nth = 0) {
        // nth counts steps to the right sibling without comparing names, so the elements asked for
        // must stand next to each other, as the two option sets in kTwoSets do.
        xmlNode* node = xmlFindFirst(xmlIdRoot, element);
        while (node && nth-- > 0) node = xmlGetRSib(node);
        const char* value = node ? xmlGetAttribute(node, name) : nullptr;
        return value ? value : "<none>";
    }

    xmlNode* first = nullptr;
    bool capturing = false;
};

TEST_F(DbadmDocument, MessagePutKeepsTheLastAndPrintsEach) {
    load(kTwoSets);
    EXPECT_EQ(dbadmMessagePut("5008", "Error in Getting Informix Server"), 0);
    // Markup characters come back from the tree unchanged, and the second call replaces both texts
    // of the first.
    EXPECT_EQ(dbadmMessagePut("5205", "a <b> & \"c\""), 0);
    EXPECT_EQ(attr("DB_ERROR", "ERROR_CODE"), "5205");
    EXPECT_EQ(attr("DB_ERROR", "ERROR_MESSAGE"), "a <b> & \"c\"");
    // An absent text leaves the attribute as it is and prints as the
    // platform prints an absent string.
    EXPECT_EQ(dbadmMessagePut(nullptr, "only the message"), 0);
    EXPECT_EQ(attr("DB_ERROR", "ERROR_CODE"), "5205");
    EXPECT_EQ(attr("DB_ERROR", "ERROR_MESSAGE"), "only the message");
    // The whole output is compared, which fixes the order too: the entry and exit trace lines come
    // before the severity, code and message.
    EXPECT_EQ(out(),
              ">>dbadmMessagePut\n<<dbadmMessagePut\n"
              "Severity: 3\nError code: 5008\nError message: Error in Getting Informix Server\n"
              ">>dbadmMessagePut\n<<dbadmMessagePut\n"
              "Severity: 3\nError code: 5205\nError message: a <b> & \"c\"\n"
              ">>dbadmMessagePut\n<<dbadmMessagePut\n"
              "Severity: 3\nError code: (null)\nError message: only the message\n");
}

TEST_F(DbadmDocument, MessageLogAppendsRecords) {
    load(kTwoSets);
    EXPECT_EQ(dbadmMessageLog("first", 2), 0);
    EXPECT_EQ(dbadmMessageLog("second", 4), 0);
    EXPECT_EQ(dbadmMessageLog(nullptr, 1), 0);  // nothing written
    // The null text reported success but added no element, hence two children after three calls.
    // Reading the records by name gives both texts joined by a space.
    xmlNode* error = xmlFindFirst(xmlIdRoot, "DB_ERROR");
    EXPECT_EQ(xmlGetNumChilds(error), 2);
    char text[64];
    ASSERT_EQ(xmlGetDataElement(error, "ERROR_LOG_RECORD", text, sizeof text), 0);
    EXPECT_STREQ(text, "first second");
    EXPECT_NE(out().find("<<dbadmMessageLog\nSeverity: 4\nError log: second\n"), std::string::npos);
}

TEST_F(DbadmDocument, MissingElementsFail) {
    load("<RDBMS_INSTALLATION><ACTION/></RDBMS_INSTALLATION>");
    char buffer[DBADM_VALUE_SIZE];
    // The tree has no DB_ERROR, PRIVATE_ATTRIBUTES or OPTION_SET element, and every call must
    // return 1 instead of creating the one it needs.
    EXPECT_EQ(dbadmMessagePut("1", "m"), 1);
    EXPECT_EQ(dbadmMessageLog("t", 3), 1);
    EXPECT_EQ(dbadmPrivateAttributePut("A", "1"), 1);
    EXPECT_EQ(dbadmPrivateAttributeGet("A", buffer), 1);
    EXPECT_EQ(dbadmPrivateAttributeDelete("A"), 1);
    EXPECT_EQ(dbadmHelpIdPutValue(DBADM_HELP_STORAGE, 5205), 1);  // no option set
    std::string printed = out();
    // The exit trace line still follows the error, so the function leaves by its normal end even
    // when the node is not found.
    EXPECT_NE(printed.find(">>dbadmMessagePut\nFatal error: Find on node 'DB_ERROR' failed\n<<dbadmMessagePut\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Fatal error: Find on node 'PRIVATE_ATTRIBUTES' failed\n"), std::string::npos);
    EXPECT_NE(printed.find("Get Option Set failed\n"), std::string::npos);
    // The message itself is not printed when it could not be stored in the document.
    EXPECT_EQ(printed.find("Severity"), std::string::npos);
}

TEST_F(DbadmDocument, HelpIdentifiers) {
    load(kTwoSets);
    EXPECT_EQ(dbadmHelpIdPutValue(DBADM_HELP_OPTION_SET, 5201), 0);
    EXPECT_EQ(dbadmHelpIdPutValue(DBADM_HELP_STORAGE, 5205), 0);
    EXPECT_EQ(dbadmHelpIdPutValue(DBADM_HELP_PARAM_FILE, -7), 0);
    // The flags are compared as a whole, so three calls of different kinds must leave this one bit
    // and no other.
    EXPECT_EQ(dbadmCallFlags, DBADM_CALLED_HELP_ID_PUT);
    EXPECT_EQ(attr("RDBMS_INSTALLATION", "OPTION_SET_HELP_ID"), "5201");
    // The option set identifier goes on the root alone, the other two on both sets although
    // neither set is current. PARAM_FILE_HELP_ID is not in the source text, so it must be created,
    // and the negative number is written with its sign.
    for (int set = 0; set < 2; ++set) {
        EXPECT_EQ(attr("OPTION_SET", "STORAGE_HELP_ID", set), "5205");
        EXPECT_EQ(attr("OPTION_SET", "PARAM_FILE_HELP_ID", set), "-7");
        EXPECT_EQ(attr("OPTION_SET", "OPTION_SET_HELP_ID", set), "<none>");
    }
    // Kinds outside the known ones are refused.
    EXPECT_EQ(dbadmHelpIdPutValue(0, 1), 1);
    EXPECT_EQ(dbadmHelpIdPutValue(9, 1), 1);
    EXPECT_NE(out().find("\tAdd to all '2' Option Sets\n"), std::string::npos);

    // The failure a back end posts when a help identifier cannot be written.
    EXPECT_EQ(dbadmHelpIdError(), 0);
    EXPECT_EQ(attr("DB_ERROR", "ERROR_CODE"), "1300");
    EXPECT_EQ(attr("DB_ERROR", "ERROR_MESSAGE"), "5005");
}

TEST_F(DbadmDocument, ResultAttributes) {
    load(kTwoSets);
    EXPECT_EQ(dbadmRdbmsPutValue("Informix"), 0);
    EXPECT_EQ(dbadmRdbmsPutValue(nullptr), 1);
    EXPECT_EQ(attr("RDBMS_INSTALLATION", "RDBMS"), "Informix");
    // Storing the database type leaves the call flags untouched, unlike the driver string and
    // storage file calls below.
    EXPECT_EQ(dbadmCallFlags, 0);

    EXPECT_EQ(dbadmDriverStringPutValue(nullptr), 1);  // the contract bit is set all the same
    EXPECT_EQ(dbadmCallFlags, DBADM_CALLED_DRIVER_STRING_PUT);
    EXPECT_EQ(dbadmDriverStringPutValue("INFORMIXDIR=/opt,INFORMIXSERVER=s"), 0);
    EXPECT_EQ(attr("RDBMS_INSTALLATION", "TABLE_DEF"), "INFORMIXDIR=/opt,INFORMIXSERVER=s");

    // Joined with '/' whatever the root's separators are.
    EXPECT_EQ(dbadmStorageFilePutValue(), 0);
    // The bits add up: the driver string's bit is still set after the storage file call.
    EXPECT_EQ(dbadmCallFlags, DBADM_CALLED_DRIVER_STRING_PUT | DBADM_CALLED_STORAGE_FILE_PUT);
    EXPECT_EQ(attr("RDBMS_INSTALLATION", "STORAGE_FILE_NAME"), "C:\\zelk\\inst/lib/informix/inf_storage_param");
    // An empty QHV is accepted and gives a path that starts at the slash. A missing QHV is an
    // error, as StorageFileNeedsTheRootsQhv shows.
    EXPECT_EQ(dbadmAttributeSet("QHV", ""), 0);
    EXPECT_EQ(dbadmStorageFilePutValue(), 0);
    EXPECT_EQ(attr("RDBMS_INSTALLATION", "STORAGE_FILE_NAME"), "/lib/informix/inf_storage_param");

    // Only 1 counts as true; 2 and -1 are written as FALSE, so the flag is not treated as a C
    // truth value.
    struct {
        int flag;
        const char* text;
    } flags[] = {{1, "TRUE"}, {0, "FALSE"}, {2, "FALSE"}, {-1, "FALSE"}};
    for (const auto& f : flags) {
        EXPECT_EQ(dbadmDatabaseExists(f.flag), 0);
        EXPECT_EQ(attr("RDBMS_INSTALLATION", "DATABASE_EXISTS"), f.text) << f.flag;
        EXPECT_EQ(dbadmDatabaseValidateConf(f.flag), 0);
        EXPECT_EQ(attr("RDBMS_INSTALLATION", "DATABASE_VALIDATE_CONF"), f.text) << f.flag;
    }
}

TEST_F(DbadmDocument, StorageFileNeedsTheRootsQhv) {
    load("<RDBMS_INSTALLATION><ACTION/></RDBMS_INSTALLATION>");
    EXPECT_EQ(dbadmStorageFilePutValue(), 1);
    EXPECT_EQ(attr("RDBMS_INSTALLATION", "STORAGE_FILE_NAME"), "<none>");
    // The flag records that the call was made, not that it succeeded, so it is set although
    // nothing was written.
    EXPECT_EQ(dbadmCallFlags, DBADM_CALLED_STORAGE_FILE_PUT);
}

TEST_F(DbadmDocument, PrivateAttributes) {
    load(kTwoSets);
    char buffer[DBADM_VALUE_SIZE];
    EXPECT_EQ(dbadmPrivateAttributePut("STATE", "step 1"), 0);
    EXPECT_EQ(dbadmPrivateAttributePut("STATE", "step 2"), 0);  // replaced in place
    EXPECT_EQ(dbadmPrivateAttributeGet("STATE", buffer), 0);
    EXPECT_STREQ(buffer, "step 2");
    xmlNode* priv = xmlFindFirst(xmlIdRoot, "PRIVATE_ATTRIBUTES");
    // KEEP and one STATE: the second put did not add a duplicate.
    EXPECT_EQ(xmlGetNumAttributes(priv), 2);
    EXPECT_EQ(dbadmPrivateAttributeDelete("STATE"), 0);
    EXPECT_EQ(dbadmPrivateAttributeDelete("STATE"), 1);
    EXPECT_EQ(dbadmPrivateAttributeGet("STATE", buffer), 1);
    // The buffer still held "step 2" from the earlier read, so this shows that a failed read
    // empties it.
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(attr("PRIVATE_ATTRIBUTES", "KEEP"), "1");
    std::string printed = out();
    EXPECT_NE(printed.find(">>dbadmPrivateAttributeDelete\n\tFound node 'PRIVATE_ATTRIBUTES'\n"
                           "\tFound attribute 'STATE'\n<<dbadmPrivateAttributeDelete\n"),
              std::string::npos)
        << printed;
}

TEST_F(DbadmDocument, RootAttributes) {
    load("<RDBMS_INSTALLATION MULTI_BYTE=\"1\" LOCALE=\"de_DE\"/>");
    char buffer[DBADM_VALUE_SIZE];
    EXPECT_EQ(dbadmAttributeGet("LOCALE", buffer), 0);
    EXPECT_STREQ(buffer, "de_DE");
    EXPECT_EQ(dbadmAttributeGet("RDBMS", buffer), 1);
    EXPECT_EQ(dbadmMultibyteInstall(), 1);
    // Only the exact text "1" switches multibyte on. Reading the value as a number would let "01"
    // and "1 " through.
    for (const char* value : {"TRUE", "01", "", "1 "}) {
        dbadmAttributeSet("MULTI_BYTE", value);
        EXPECT_EQ(dbadmMultibyteInstall(), 0) << value;
    }
    xmlDeleteAttribute(xmlIdRoot, "MULTI_BYTE");
    EXPECT_EQ(dbadmMultibyteInstall(), 0);
}

}  // namespace
