// Dictionary transfer through the client: 513 with the missing tables, request
// 8 from the dictionary builder, the completeness rules of references, and
// the refusals of a description.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dd_builder.h"
#include "dbsclient/dd_server_run.h"
#include "support/child.h"
#include "support/installation.h"

namespace {

// Runs a driver server for each test and talks to it through the client: a read shows which
// dictionaries the server lacks, send_dd supplies one, and a further read shows whether it is
// satisfied. The members c and session are references into run, so run must stay declared before
// them, and session shows the id that run holds after start. Tests mostly compare a read with 513
// alone, because any other result means that the dictionary stage was passed.
struct DdServer : ::testing::Test {
    zt::DdServerRun run;
    zt::DbsClient& c = run.c;
    int32_t& session = run.session;

    void SetUp() override {
        run.start("dd");
        ASSERT_TRUE(c.ok());
        // Every read passes this session id, so a test without a valid one stops here instead of
        // failing later for another reason.
        ASSERT_GT(session, 0);
    }
    void TearDown() override { run.stop(); }
    int32_t send_dd(const std::string& text, int32_t id = -1) { return run.send_dd(text, id); }
    zt::ReadReply read(const std::string& table, int compnr = 0) {
        return c.read_eq(session, table, compnr, 0, std::string(4, '\0'));
    }
    std::string log() { return run.log(); }
};

// Writes a description that is valid by itself, with both counter columns and a unique first index
// on k. The refusal tests can therefore put one defect in rest, and rest may add columns, indexes
// and references after the index line.
std::string table(const std::string& name, const std::string& rest) {
    return "table " + name + "\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\nindex 1 unique k\n" + rest;
}

TEST_F(DdServer, UnknownTableAsksForItsDictionaryThenProceeds) {
    zt::ReadReply r = read("ttcus001");
    EXPECT_EQ(r.err, 513);
    EXPECT_EQ(r.missing, (std::vector<zt::Missing>{{"ttcus001", 0}}));
    ASSERT_EQ(send_dd(table("ttcus001", "column name string 20\n")), 0);
    r = read("ttcus001");
    EXPECT_NE(r.err, 513);
    EXPECT_TRUE(r.missing.empty());
    // Another company number is served by a copy, without asking.
    EXPECT_NE(read("ttcus001", 5).err, 513);
}

// A description with an unresolved reference is accepted with 0; the gap shows only at the read,
// which names the referring table. The second description states the same reference from the other
// side, and the read then gets past 513.
TEST_F(DdServer, CascadingIncomingReferenceNeedsTheReferringTable) {
    ASSERT_EQ(send_dd(table("ttaaa001", "ref_in ttbbb001.k 0x40\n")), 0);  // delete rule 2: cascade
    zt::ReadReply r = read("ttaaa001");
    EXPECT_EQ(r.err, 513);
    EXPECT_EQ(r.missing, (std::vector<zt::Missing>{{"ttbbb001", 0}}));
    ASSERT_EQ(send_dd(table("ttbbb001", "ref_out k ttaaa001.k 0x40\n")), 0);
    EXPECT_NE(read("ttaaa001").err, 513);
}

// Unlike the cascading case above, nothing is sent between the two reads: having been asked for
// once is enough for the second read to go on.
TEST_F(DdServer, AnAbsentReferencedTableIsAskedForOnce) {
    ASSERT_EQ(send_dd(table("ttddd001", "ref_out k ttccc001.k 4\n")), 0);
    zt::ReadReply r = read("ttddd001");
    EXPECT_EQ(r.err, 513);
    EXPECT_EQ(r.missing, (std::vector<zt::Missing>{{"ttccc001", 0}}));
    EXPECT_NE(read("ttddd001").err, 513);  // not sent: taken as not needed
}

// Each table both refers to the other and is referred to by it, so following references from
// either one leads back to it. Both are sent before the first read, so the check finds the whole
// cycle present.
TEST_F(DdServer, ReferenceCycleIsCheckedWithoutEndlessRecursion) {
    ASSERT_EQ(send_dd(table("ttcya001", "ref_in ttcyb001.k 0x48\nref_out k ttcyb001.k 0x48\n")), 0);
    ASSERT_EQ(send_dd(table("ttcyb001", "ref_in ttcya001.k 0x48\nref_out k ttcya001.k 0x48\n")), 0);
    EXPECT_NE(read("ttcya001").err, 513);
    EXPECT_NE(read("ttcyb001").err, 513);
}

TEST_F(DdServer, RefusedDescriptionsAnswer512WithTheirText) {
    EXPECT_EQ(send_dd("table ttbad001\ncolumn Refcntd long\ncolumn d string 10 mlf 2\nindex 1 unique d\n"), 512);
    EXPECT_EQ(send_dd("table ttbad002\ncolumn Refcntd long\ncolumn k long\n"), 512);
    // Accepted although d is multi-language: k is already unique through index 1, so k with d is
    // unique whatever d holds. The next description has c in place of k, so uniqueness would rest
    // on d, and it is refused.
    EXPECT_EQ(send_dd(table("ttbad003", "column d string 10 mlf 2\nindex 2 unique k d\n")), 0);
    EXPECT_EQ(send_dd(table("ttbad004", "column c long\ncolumn d string 10 mlf 2\nindex 2 unique c d\n")), 512);
    EXPECT_EQ(send_dd(table("ttbad005", "ref_out nope ttcus001.k 4\n")), 512);
    EXPECT_EQ(send_dd(table("ttbad006", "column k2 long\nindex 2 unique k2\ncombined cc k 9\n").replace(0, 0, "")), 512);
    // The description itself is valid here; the unknown session id 99 is what gets refused, with
    // 505 instead of 512.
    EXPECT_EQ(send_dd(table("ttbad007", ""), 99), 505);
    EXPECT_EQ(read("ttbad001").err, 513);  // nothing was kept of a refused one
    // The client only receives a number, so the reason for each refusal is looked up in the
    // server's log, taken after all of them have been sent.
    std::string text = log();
    EXPECT_NE(text.find("an MLF (ttbad001.d) is keypart of the primary index, which is not allowed"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Reference column Refcntu not found table 'ttbad002', mode 0."), std::string::npos);
    EXPECT_NE(text.find("the uniqueness of records in index 2 of table ttbad004 depends on MLF(s)"), std::string::npos);
    EXPECT_NE(text.find("Column nope not found for dd ttbad005"), std::string::npos);
    EXPECT_NE(text.find("Invalid session id 99 received."), std::string::npos);
    // The stream stayed in step through every refusal.
    EXPECT_EQ(send_dd(table("ttgood01", "")), 0);
}

}  // namespace

namespace {

// The command-line client sends a description file with "dd".
TEST(DdTool, DescriptionFileThroughTheScript) {
    zt::Installation dir;
    dir.write("cus.dd", "table ttcus001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\nindex 1 unique k\n");
    dir.write("bad.dd", "table ttbad001\ncolumn k nosuchtype\n");
    dir.write("script", "init\nopen shell\nread 1 ttcus001 0 0 ----\ndd 1 " + dir.file("cus.dd") +
                            "\nread 1 ttcus001 0 0 ----\ndd 1 " + dir.file("bad.dd") + "\ndetach\n");
    zt::ChildResult r = zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", "--server",
                                         std::string(ZELK_TEST_BIN_DIR) + "/dbs_dd_test_server", dir.file("script")},
                                        dir.env());
    // The script ends with a failing dd command, so the client reports failure although the
    // earlier commands worked.
    EXPECT_EQ(r.exit_code, 1);
    // After request 8 the read goes on; without roles the user may read no row.
    EXPECT_NE(r.out.find("errno=513 (Data dictionary not found) missing ttcus001:0\ndd: errno=0\n"
                         "read: errno=111 (No record found)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("line 6: " + dir.file("bad.dd") + ": line 2: unknown type nosuchtype"), std::string::npos)
        << r.err;
}

}  // namespace
