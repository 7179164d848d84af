// Reference checks through the internal queries of the query processor,
// over SQLite: the query of one reference is made once per session and run
// again with new binds (its SELECT is opened once), for request 12 and for
// a restricted delete alike, and closed when the session ends. (Cascades
// through them: update_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using zt::RowImage;

std::string cus_dd(int rule) {
    return "table ttcus001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn custno string 6\n"
           "index 1 unique custno\nref_in ttord001.custno " + std::to_string(rule) + "\n";
}
std::string ord_dd(int rule) {
    return "table ttord001 refmode 3\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn ordno string 6\n"
           "column custno string 6\nindex 1 unique ordno\nref_out custno ttcus001.custno " + std::to_string(rule) + "\n";
}
enum { RESTRICT = 0x90, INS = 1, DEL = 2 };
const zt::DubLayout kCus = {{4}, {4}, {6}};
const zt::DubLayout kOrd = {{4}, {4}, {6}, {6}};

struct RefsQuery : sqt::Sqlite {
    zt::DbsClient k;
    int32_t s = 0;
    void SetUp() override {
        sqt::Sqlite::SetUp();
        // A server of its own whose driver log shows every statement's text.
        root.write("lib/defaults/db_resource", "dbslog: 400\ndbslog_name: " + root.file("dbs.log") + "\n");
        k = start();
        s = open(&k);
        ASSERT_EQ(send_dd(cus_dd(RESTRICT), s, &k), 0);
        ASSERT_EQ(send_dd(ord_dd(RESTRICT), s, &k), 0);
        ASSERT_EQ(k.table(s, "ttcus001", 0, sqt::T_CRTBL).err, 0);
        ASSERT_EQ(k.table(s, "ttord001", 0, sqt::T_CRTBL).err, 0);
        std::vector<std::string> cus, ord;
        for (int i = 1; i <= 3; ++i) cus.push_back(zt::dub(i, INS, 0, RowImage().i32(0).i32(0).str("C" + std::to_string(i), 6).bytes));
        ord.push_back(zt::dub(4, INS, 0, RowImage().i32(0).i32(0).str("O1", 6).str("C1", 6).bytes));
        ASSERT_EQ(k.update(s, {{"ttcus001", 0, zt::dub_image(kCus, cus), 3}, {"ttord001", 0, zt::dub_image(kOrd, ord), 1}}).err, 0);
        ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    }
    void TearDown() override {
        k.detach();
        k.finish();
        sqt::Sqlite::TearDown();
    }
    // How often the driver log shows a SELECT of the order table.
    size_t selects_of_orders() {
        std::string text = zt::TempDir::read(root.file("dbs.log"));
        size_t n = 0;
        for (size_t at = text.find("SQL> SELECT"); at != std::string::npos; at = text.find("SQL> SELECT", at + 1))
            if (text.substr(at, text.find('\n', at) - at).find("ttord001000") != std::string::npos) ++n;
        return n;
    }
};

TEST_F(RefsQuery, AReferenceCheckReusesItsCachedQuery) {
    const std::string c1 = "C1    ", c2 = "C2    ", c3 = "C3    ";
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(k.read_eq(s, "ttcus001", 0, 3, c1).err, 605) << round;
        EXPECT_EQ(k.read_eq(s, "ttcus001", 0, 3, c2).err, 0) << round;
        EXPECT_EQ(k.read_eq(s, "ttcus001", 0, 3, c3).err, 0) << round;
    }
    EXPECT_EQ(selects_of_orders(), 1u) << zt::TempDir::read(root.file("dbs.log"));
    // A restricted delete asks through the same query; another customer goes.
    zt::UpdateReply r = k.update(s, {{"ttcus001", 0, zt::dub_image(kCus, {zt::dub(1, DEL, 0x100000, RowImage().i32(0).i32(0).str("C1", 6).bytes)}), 1}});
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 605);
    r = k.update(s, {{"ttcus001", 0, zt::dub_image(kCus, {zt::dub(1, DEL, 0x100000, RowImage().i32(0).i32(0).str("C2", 6).bytes)}), 1}});
    EXPECT_EQ(r.err, 0) << r.action_err;
    ASSERT_EQ(k.transaction(s, sqt::D_COMMIT).err, 0);
    EXPECT_EQ(sql("SELECT trim(t_custno) FROM ttcus001000 ORDER BY 1"), (std::vector<std::string>{"C1", "C3"}));
    // The queries go with the session's end; a session opened after it
    // makes its own.
    for (int mode : {1, 2}) {
        ASSERT_EQ(k.close_session(s, mode), 0) << mode;
        s = open(&k);
        ASSERT_GT(s, 0);
        EXPECT_EQ(k.read_eq(s, "ttcus001", 0, 3, c1).err, 605) << mode;
        EXPECT_EQ(k.read_eq(s, "ttcus001", 0, 3, c3).err, 0) << mode;
    }
    EXPECT_EQ(selects_of_orders(), 3u);
}

}  // namespace
