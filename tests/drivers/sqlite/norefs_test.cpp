// The SQLite driver in the server's no-references mode (the resource
// sqlite_no_references): row writes go to the driver's row slot, and the
// commit reply carries the commit list, one entry per changed table with
// its company numbers and changed rows, emptied by the reply and by an
// abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using zt::RowImage;

enum : uint32_t { INS = 1, DEL = 2, SET_ROW = 3, UPD = 4 };

const char* kPlain =
    "table ttcus001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn custno string 6\n"
    "column name string 20\nindex 1 unique custno\n";
const zt::DubLayout kCus = {{4}, {4}, {6}, {20, true}};

std::string cus(const std::string& no, const std::string& name) {
    return RowImage().i32(0).i32(0).str(no, 6).str(name, 20).bytes;
}

struct NoRefs : sqt::Sqlite {
    zt::DbsClient k;
    int32_t s = 0;
    void SetUp() override {
        sqt::Sqlite::SetUp();
        zt::InitReply init;
        k = start({"SQLITE_NO_REFERENCES=1"}, &init);
        ASSERT_TRUE(init.flags & 0x2) << init.flags;
        s = k.open_session("nr").id;
        ASSERT_GT(s, 0);
        ASSERT_EQ(k.errno_only(zt::dbsclient::dd_encode_request8(kPlain, s)), 0);
        ASSERT_EQ(k.table(s, "ttcus001", 0, sqt::T_CRTBL).err, 0) << log();
    }
    void TearDown() override {
        k.detach();
        k.finish();
        sqt::Sqlite::TearDown();
    }
    zt::UpdateReply run(const std::vector<std::string>& dubs) {
        return k.update(s, {{"ttcus001", 0, zt::dub_image(kCus, dubs), int32_t(dubs.size())}});
    }
};

TEST_F(NoRefs, CommitReplyCarriesTheChangedTablesOnceAndAnAbortEmptiesTheList) {
    zt::UpdateReply u = run({zt::dub(1, INS, 0, cus("C1", "Ann")), zt::dub(2, INS, 0, cus("C2", "Bob")),
                             zt::dub(3, SET_ROW, 0, cus("C2", "Bob")), zt::dub(4, UPD, 0, cus("C2", "Ben"))});
    ASSERT_EQ(u.err, 0) << u.action_err << " " << u.detail << log();
    zt::TransactionReply r = k.transaction(s, sqt::D_COMMIT, 7, 8, 9);
    ASSERT_EQ(r.err, 0) << log();
    ASSERT_TRUE(r.has_values);
    EXPECT_EQ(r.values[0], 7);
    ASSERT_EQ(r.commit_list.size(), 1u);
    EXPECT_EQ(r.commit_list[0].text, "ttcus001");
    EXPECT_EQ(r.commit_list[0].a, 0);
    EXPECT_EQ(r.commit_list[0].b, 0);
    EXPECT_EQ(r.commit_list[0].c, 3);  // two inserts and one update
    EXPECT_EQ(sql("SELECT trim(t_custno) || ':' || trim(t_name) FROM ttcus001000 ORDER BY t_custno"),
              (std::vector<std::string>{"C1:Ann", "C2:Ben"}));
    // Emptied by the reply: a commit without changes sends none.
    r = k.transaction(s, sqt::D_COMMIT);
    EXPECT_TRUE(r.commit_list.empty());
    // An abort forgets the changes of its transaction.
    ASSERT_EQ(run({zt::dub(1, DEL, 0, cus("C1", "Ann"))}).err, 0) << log();
    ASSERT_EQ(k.transaction(s, sqt::D_ABORT).err, 0);
    ASSERT_EQ(run({zt::dub(1, INS, 0, cus("C3", "Cid"))}).err, 0) << log();
    r = k.transaction(s, sqt::D_COMMIT);
    ASSERT_EQ(r.commit_list.size(), 1u);
    EXPECT_EQ(r.commit_list[0].c, 1);
    EXPECT_EQ(sql("SELECT trim(t_custno) FROM ttcus001000 ORDER BY t_custno"),
              (std::vector<std::string>{"C1", "C2", "C3"}));
}

}  // namespace
