// The four kinds of parameter: what the adders write, how the getters read
// and the validity setters mark, and deletion.
#include <cstring>
#include <string>

#include "doc_fixture.h"
#include "platform/cipher/cipher.h"
#include "support/child.h"

namespace {

// Covers authentication, connection, configuration and storage parameters from writing through
// reading and marking to deletion. SetUp loads two option sets with set 10 active, so a value
// written under number 1 lands in both, while getters and validity setters work on set 10.
// Comparing the two sets afterwards shows whether a call stayed within its target. The value
// buffers are members and start out empty for each test.
class ParamTest : public ot::DocTest {
protected:
    void SetUp() override {
        DocTest::SetUp();
        load(ot::kTwoSets);
    }
    // The getters are given no buffer length, so whatever is passed to them must hold
    // DBADM_VALUE_SIZE bytes.
    char value[DBADM_VALUE_SIZE] = {};
    char current[DBADM_VALUE_SIZE] = {};
    char dflt[DBADM_VALUE_SIZE] = {};
};

TEST_F(ParamTest, AddersWriteTheirElementsInWrittenOrder) {
    // This array has no nullptr at its end: the empty text has to stop the adder before "never",
    // or it would read past the array. The levels list ends with nullptr instead.
    const char* const list[] = {"en_US.819", "de_DE.819", "", "never"};
    const char* const levels[] = {"LOW", "HIGH", nullptr};
    EXPECT_EQ(dbadmAuthParamAdd("informix", "ttqiv.inf.sysadm", DBADM_AUTH_DBA), 0);
    EXPECT_EQ(dbadmAuthParamAdd(nullptr, "ttqiv.inf.other", 3), 0);
    EXPECT_EQ(dbadmConnectParamAdd(nullptr, "ttqiv.inf.port"), 0);
    EXPECT_EQ(_dbadmConnectParamAdd("en_US.819", list, 11, "ttqiv.inf.dbloc", DBADM_CONNECT_DROPDOWN), 0);
    EXPECT_EQ(dbadmConfigParamAdd("", 10, "ttqiv.inf.logtype", "0", "", "", 1, DBADM_CONFIG_YENO), 0);
    EXPECT_EQ(dbadmConfigParamDropdownAdd("HIGH", 10, "ttqiv.inf.level", "LOW", levels, "", 0), 0);
    EXPECT_EQ(dbadmStorageParamAdd(10, "ttqiv.dba.data", 2000, 850, 2047), 0);
    // Put fills in a storage parameter that exists already, so it has to follow the Add for the
    // same name and set.
    EXPECT_EQ(dbadmStorageParamPut("/data/qiv_dbs", 10, "ttqiv.dba.data", 300, 1), 0);
    EXPECT_EQ(doc(), ot::fixture("params_written.xml"));
}

TEST_F(ParamTest, AuthAndConnectAddersAppendEveryTimeConfigAndStorageReuse) {
    dbadmConnectParamAdd("a", "p");
    dbadmConnectParamAdd("b", "p");
    EXPECT_EQ(xmlGetNumChilds(set(10)), 2);

    dbadmStorageParamAdd(1, "s", 1, 2, 3);
    dbadmStorageParamAdd(1, "s", 4, 5, 6);
    // Two connection parameters named p and a single storage parameter s: the second Add changed s
    // in place, which is why DEFAULTSIZE reads 4 and not 1.
    EXPECT_EQ(xmlGetNumChilds(set(11)), 3);
    EXPECT_EQ(attr(param(11, "STORAGE_PARAMETER", "s"), "DEFAULTSIZE"), "4");

    const char* const levels[] = {"LOW", "HIGH", nullptr};
    dbadmConfigParamDropdownListAdd("", 10, "c", "LOW", levels, "", 0);
    dbadmConfigParamDropdownListAdd("", 10, "c", "LOW", levels, "", 0);
    xmlNode* c = param(10, "CONFIGURATION_PARAMETER", "c");
    EXPECT_EQ(attr(c, "TYPE"), "DROPDOWNLIST");
    // The parameter itself is reused, but each call appends its two levels, giving 2 + 2 entries.
    EXPECT_EQ(xmlGetNumChilds(c), 4);  // the list is appended again
}

TEST_F(ParamTest, ConfigValueAndFixedValueFollowTheFourTexts) {
    // VALUE is the current text, or the default when the current one is empty or null. FIXEDVALUE
    // is TRUE when all four texts are equal and not empty: with "4" everywhere it is TRUE, but an
    // empty current text makes it FALSE although VALUE still becomes 4.
    struct Case {
        const char *current, *dflt, *minimum, *maximum, *value, *fixed;
    } cases[] = {
        {"", "4", "4", "4", "4", "FALSE"},   // the empty current value differs
        {"4", "4", "4", "4", "4", "TRUE"},
        {"4", "4", "", "", "4", "FALSE"},    // no limits: never fixed
        {"7", "4", "1", "9", "7", "FALSE"},
        {nullptr, nullptr, nullptr, nullptr, "", "FALSE"},
    };
    for (const Case& t : cases) {
        ASSERT_EQ(dbadmConfigParamAdd(t.current, 10, "c", t.dflt, t.minimum, t.maximum, 0, DBADM_CONFIG_INT), 0);
        xmlNode* c = param(10, "CONFIGURATION_PARAMETER", "c");
        EXPECT_EQ(attr(c, "VALUE"), t.value) << (t.current ? t.current : "null");
        EXPECT_EQ(attr(c, "FIXEDVALUE"), t.fixed) << (t.current ? t.current : "null");
        EXPECT_EQ(attr(c, "ADVANCED"), "FALSE");
    }
    // All rows wrote to the same name, so set 10 must still hold a single parameter.
    EXPECT_EQ(xmlGetNumChilds(set(10)), 1);

    std::string before = doc();
    // Types 0 and 7 are refused before anything is touched, so the document must stay identical,
    // the existing c included.
    EXPECT_EQ(dbadmConfigParamAdd("1", 10, "c", "1", "", "", 0, 0), 1);
    EXPECT_EQ(dbadmConfigParamAdd("1", 10, "c", "1", "", "", 0, 7), 1);
    EXPECT_EQ(doc(), before);
    // A dropdown has no limits: the "z" passed as minimum is dropped and an empty text is stored.
    EXPECT_EQ(dbadmConfigParamAdd("x", 10, "c", "y", "z", "", 0, DBADM_CONFIG_DROPDOWN), 0);
    EXPECT_EQ(attr(param(10, "CONFIGURATION_PARAMETER", "c"), "MINIMUM"), "");
}

TEST_F(ParamTest, GettersReadTheActiveSetOnly) {
    dbadmConfigParamAdd("5", 1, "c", "4", "1", "9", 1, DBADM_CONFIG_UINT);
    // Number 1 first gave both sets the value 5; this call changes set 11 alone, so a getter that
    // looked there would return 6.
    dbadmConfigParamAdd("6", 11, "c", "4", "1", "9", 1, DBADM_CONFIG_UINT);
    char minimum[DBADM_VALUE_SIZE], maximum[DBADM_VALUE_SIZE];
    EXPECT_EQ(dbadmConfigParamGet("c", value, current, dflt, minimum, maximum), 0);
    EXPECT_STREQ(value, "5");
    EXPECT_STREQ(current, "5");
    EXPECT_STREQ(dflt, "4");
    EXPECT_STREQ(minimum, "1");
    EXPECT_STREQ(maximum, "9");
    // Every output after value may be null when the caller does not need it.
    EXPECT_EQ(dbadmConfigParamGet("c", value, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(dbadmConfigParamGet("missing", value, nullptr, nullptr, nullptr, nullptr), 1);

    dbadmConnectParamAdd("only remote", "r");
    // Leaves r in set 11 alone. The getter has to fail then, not fall back to a set that is not
    // active.
    xmlDeleteList(param(10, "CONNECT_PARAMETER", "r"), nullptr, dbadmXmlContext);
    EXPECT_EQ(dbadmConnectParamGet("r", value), 1);
}

TEST_F(ParamTest, ValuesAreCutTo1024CharactersOnReading) {
    std::string longer(2000, 'v');
    dbadmConnectParamAdd(longer.c_str(), "p");
    // A value that had to be cut still counts as success, so the caller gets no sign of the loss.
    EXPECT_EQ(dbadmConnectParamGet("p", value), 0);
    EXPECT_EQ(std::string(value), longer.substr(0, 1024));
}

TEST_F(ParamTest, AuthGetDeciphersTheStoredPasswordAndKeepsItAsStored) {
    char stored[DBADM_VALUE_SIZE], plain[DBADM_VALUE_SIZE];
    char enciphered[64];
    ASSERT_EQ(pw_encrypt(0, "s3cret", enciphered, sizeof enciphered, 0), PW_SCRAMBLE_LENGTH);
    dbadmAuthParamAdd("zelkdb", "ttqiv.inf.dbgrp", DBADM_AUTH_GROUP);
    // dbadmAuthParamAdd takes no password, so the test stores the enciphered text itself, in the
    // active set where the getter looks.
    xmlSetAttribute(param(10, "AUTHENTICATION_PARAMETER", "ttqiv.inf.dbgrp"), dbadmXmlContext, "PASSWORD",
                    enciphered);
    out();
    EXPECT_EQ(dbadmAuthParamGet(plain, "ttqiv.inf.dbgrp", value, stored), 0);
    EXPECT_STREQ(value, "zelkdb");
    EXPECT_STREQ(stored, enciphered);
    EXPECT_STREQ(plain, "s3cret");
    EXPECT_EQ(dbadmAuthParamGet(nullptr, "ttqiv.inf.dbgrp", value, nullptr), 0);
    EXPECT_EQ(out().find("s3cret"), std::string::npos);  // never printed

    // A text the cipher cannot read: the getter fails and the document keeps it.
    xmlSetAttribute(param(10, "AUTHENTICATION_PARAMETER", "ttqiv.inf.dbgrp"), dbadmXmlContext, "PASSWORD", "short");
    EXPECT_EQ(dbadmAuthParamGet(plain, "ttqiv.inf.dbgrp", value, stored), 1);
    EXPECT_NE(out().find("Decryption failed\n"), std::string::npos);
    // plain held "s3cret" from the first call; a failed call must empty it and not leave the old
    // password behind.
    EXPECT_STREQ(plain, "");
    EXPECT_EQ(attr(param(10, "AUTHENTICATION_PARAMETER", "ttqiv.inf.dbgrp"), "PASSWORD"), "short");
}

TEST_F(ParamTest, ValidationFailedMarksTheParameterOfItsKind) {
    // Three kinds share the name n, so the kind argument alone decides which element is marked.
    dbadmConnectParamAdd("", "n");
    dbadmConfigParamAdd("", 1, "n", "", "", "", 0, DBADM_CONFIG_CHAR);
    dbadmAuthParamAdd("", "n", DBADM_AUTH_CURRENT_USER);
    EXPECT_EQ(dbadmValidationFailed("n", DBADM_PARAM_CONNECT, 0), 0);
    EXPECT_EQ(dbadmValidationFailed("n", DBADM_PARAM_CONFIG, 0), 0);
    EXPECT_EQ(dbadmValidationFailed("n", DBADM_PARAM_AUTH, 0), 0);
    EXPECT_EQ(dbadmValidationFailed("n", 4, 0), 1);
    EXPECT_EQ(dbadmValidationFailed("other", DBADM_PARAM_CONNECT, 0), 1);
    for (const char* element : {"CONNECT_PARAMETER", "CONFIGURATION_PARAMETER", "AUTHENTICATION_PARAMETER"}) {
        EXPECT_EQ(attr(param(10, element, "n"), "VALID"), "FALSE") << element;
        // Marking reaches the active set only: the parameters in set 11 keep the TRUE they were
        // written with.
        EXPECT_EQ(attr(param(11, element, "n"), "VALID"), "TRUE") << element;
    }
}

TEST_F(ParamTest, DeletionRemovesOneParameterAndLeavesItsSiblings) {
    const char* const levels[] = {"LOW", "HIGH", nullptr};
    dbadmConfigParamAdd("", 1, "a", "", "", "", 0, DBADM_CONFIG_CHAR);
    dbadmConfigParamDropdownAdd("", 1, "b", "LOW", levels, "", 0);
    dbadmConfigParamAdd("", 1, "c", "", "", "", 0, DBADM_CONFIG_CHAR);
    dbadmStorageParamAdd(10, "b", 1, 1, 1);  // another kind of the same name stays
    out();
    EXPECT_EQ(dbadmConfigParamDelete(1, "b"), 0);
    std::string printed = out();
    EXPECT_NE(printed.find("\tDelete from all '2' Option Sets\n"), std::string::npos);
    EXPECT_NE(printed.find("\tSibling name 'OPTION_SET' matches target, value of 'NAME' is 'ttqiv.dba.remote'\n"),
              std::string::npos);
    // The parameter was added with an empty current value, so the value printed is its default,
    // LOW.
    EXPECT_NE(printed.find("\tDeleting parameter of type 'CONFIGURATION_PARAMETER' named 'b' with value 'LOW'\n"),
              std::string::npos);
    for (int id : {10, 11}) {
        EXPECT_EQ(param(id, "CONFIGURATION_PARAMETER", "b"), nullptr);
        EXPECT_NE(param(id, "CONFIGURATION_PARAMETER", "a"), nullptr);
        EXPECT_NE(param(id, "CONFIGURATION_PARAMETER", "c"), nullptr);
    }
    // The dropdown entries are children of b and have to disappear with it.
    EXPECT_EQ(xmlFindFirst(xmlIdRoot, "DROPDOWN"), nullptr);
    EXPECT_EQ(dbadmStorageParamDelete(11, "b"), 0);  // a set without it is no failure
    EXPECT_NE(out().find("\tDelete from single Option Set\n"), std::string::npos);
    EXPECT_NE(param(10, "STORAGE_PARAMETER", "b"), nullptr);
    EXPECT_EQ(dbadmStorageParamDelete(10, "b"), 0);
    EXPECT_EQ(param(10, "STORAGE_PARAMETER", "b"), nullptr);
}

TEST_F(ParamTest, GettersAndValiditySettersEndTheProcessWithoutAnActiveSet) {
    xmlIdOsActive = nullptr;
    // The plus sign turns each lambda into a plain function pointer. Without it the two would have
    // different types and the braced list could not be looped over.
    for (auto body : {+[] { char v[DBADM_VALUE_SIZE]; dbadmConnectParamGet("p", v); },
                      +[] { dbadmSetStorageParamValid("p", 0); }}) {
        zt::ChildResult r = zt::run_in_child(body);
        EXPECT_EQ(r.exit_code, DBADM_EXIT_ACTIVE_UNSET);
        EXPECT_NE(r.out.find("\tFatal: Value of xmlIdOsActive not set!\n"), std::string::npos);
    }
}

}  // namespace
