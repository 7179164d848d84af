// Option sets: creation, the active set and its number, and the walk over
// the sets an operation addresses.
#include "doc_fixture.h"
#include "support/child.h"

namespace {

// Checks how option sets are created, how the active one is chosen, and which sets an adder
// reaches. Each test builds its document with create or load, calls the tool's functions, then
// looks at the tree, the captured output or the return code. load picks the active set once, so a
// test that changes CURRENT afterwards has to ask dbadmOptionSetGetActive again to see the effect.
class OptionSetTest : public ot::DocTest {};

TEST_F(OptionSetTest, CreatesTheLocalAndTheRemoteSetAndRefusesOtherNumbers) {
    create();
    // The flags are compared as a whole below, not bit by bit, so bits left by earlier calls have
    // to be cleared first.
    dbadmCallFlags = 0;
    EXPECT_EQ(dbadmOptionSetCreate(12), 1);
    EXPECT_EQ(dbadmCallFlags, DBADM_CALLED_OPTION_SET_CREATE);  // set also when refused
    EXPECT_EQ(xmlFindFirst(xmlIdRoot, "OPTION_SET"), nullptr);
    EXPECT_EQ(dbadmOptionSetCreate(10), 0);
    EXPECT_EQ(dbadmOptionSetCreate(11), 0);
    EXPECT_EQ(doc(), ot::fixture("created.xml"));
}

TEST_F(OptionSetTest, CreationWithoutARootEndsTheProcess) {
    // The fatal path ends the process, so it runs in a child. The root is unset here because the
    // test calls neither create nor load.
    zt::ChildResult r = zt::run_in_child([] { dbadmOptionSetCreate(10); });
    EXPECT_EQ(r.exit_code, DBADM_EXIT_ROOT_UNSET);
    EXPECT_EQ(r.out, ">>dbadmOptionSetCreate\n\tFatal: Value of xmlIdRoot not set!\n");
}

TEST_F(OptionSetTest, ActiveSetIsTheFirstWithCurrentExactlyTrue) {
    // Set a fails on case alone; b and c both qualify, and b wins by standing first.
    load("<RDBMS_INSTALLATION>"
         "<OPTION_SET NAME=\"a\" ID=\"10\" CURRENT=\"true\"/>"
         "<OPTION_SET NAME=\"b\" ID=\"123456789\" CURRENT=\"TRUE\"/>"
         "<OPTION_SET NAME=\"c\" ID=\"12\" CURRENT=\"TRUE\"/>"
         "</RDBMS_INSTALLATION>");
    ASSERT_NE(xmlIdOsActive, nullptr);
    EXPECT_EQ(attr(xmlIdOsActive, "NAME"), "b");
    int number = 0;
    EXPECT_EQ(dbadmOptionSetActiveId(&number), 0);
    EXPECT_EQ(number, 1234567);  // seven characters count

    xmlSetAttribute(xmlIdOsActive, dbadmXmlContext, "CURRENT", "FALSE");
    xmlSetAttribute(set(12), dbadmXmlContext, "CURRENT", "True");
    EXPECT_EQ(dbadmOptionSetGetActive(), nullptr);
}

TEST_F(OptionSetTest, NumberOneAddressesEverySetAndOtherNumbersOneSet) {
    load(ot::kTwoSets);
    // Drops what has been printed so far, so that the next search sees the output of one call.
    out();
    EXPECT_EQ(_dbadmConnectParamAdd("", nullptr, 11, "ttqiv.inf.host", DBADM_CONNECT_PLAIN), 0);
    EXPECT_NE(out().find("\tAdd to a single Option Set\n"), std::string::npos);
    EXPECT_EQ(param(10, "CONNECT_PARAMETER", "ttqiv.inf.host"), nullptr);
    EXPECT_NE(param(11, "CONNECT_PARAMETER", "ttqiv.inf.host"), nullptr);

    EXPECT_EQ(dbadmStorageParamAdd(1, "ttqiv.dba.data", 2000, 850, 2047), 0);
    EXPECT_NE(out().find("\tAdd to all '2' Option Sets\n"), std::string::npos);
    EXPECT_NE(param(10, "STORAGE_PARAMETER", "ttqiv.dba.data"), nullptr);
    EXPECT_NE(param(11, "STORAGE_PARAMETER", "ttqiv.dba.data"), nullptr);

    EXPECT_EQ(dbadmStorageParamAdd(12, "ttqiv.dba.index", 2000, 300, 2047), 1);
    EXPECT_NE(out().find("Get Option Set failed\n"), std::string::npos);
}

TEST_F(OptionSetTest, WalkCountsEverySiblingButChangesOnlyOptionSets) {
    load("<RDBMS_INSTALLATION><ACTION/>"
         "<OPTION_SET NAME=\"a\" ID=\"10\" CURRENT=\"TRUE\"/><NOTE/>"
         "<OPTION_SET NAME=\"b\" ID=\"11\" CURRENT=\"FALSE\"/>"
         "</RDBMS_INSTALLATION>");
    out();
    EXPECT_EQ(dbadmConnectParamAdd("x", "p"), 0);
    // The three are set a, NOTE and set b. ACTION stands before the first option set and is not
    // counted.
    EXPECT_NE(out().find("\tAdd to all '3' Option Sets\n"), std::string::npos);
    EXPECT_EQ(xmlGetNumChilds(xmlFindFirst(xmlIdRoot, "NOTE")), 0);
    EXPECT_NE(param(11, "CONNECT_PARAMETER", "p"), nullptr);

    // Without any option set nothing is addressed.
    xmlDeleteList(set(10), nullptr, dbadmXmlContext);
    // The deletion ran from set 10 to the end of its siblings, so set 11 went with it.
    EXPECT_EQ(dbadmConnectParamAdd("x", "p"), 1);
    EXPECT_NE(out().find("Get Option Set failed\n"), std::string::npos);
}

}  // namespace
