// Delayed-lock checks of a table whose dictionary defines column groups:
// another session's change conflicts with this client's change only in the
// same group, and a column in no group is not compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using zt::RowImage;

enum : uint32_t { INS = 1, SET_ROW = 3, UPD = 4 };

const char* kGroups =
    "table ttgrp001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k string 4\n"
    "column a string 4\ncolumn b string 4\ncolumn c string 4\ncolumn x string 4\n"
    "index 1 unique k\nrelation a b\nrelation c\n";
const zt::DubLayout kLayout = {{4}, {4}, {4}, {4}, {4}, {4}, {4}};

std::string row(const std::string& a, const std::string& b, const std::string& c, const std::string& x) {
    return RowImage().i32(0).i32(0).str("K1", 4).str(a, 4).str(b, 4).str(c, 4).str(x, 4).bytes;
}

struct Groups : sqt::Sqlite {
    int32_t s2 = 0, s3 = 0;
    void SetUp() override {
        sqt::Sqlite::SetUp();
        ASSERT_EQ(send_dd(kGroups, s1), 0);
        ASSERT_EQ(c.table(s1, "ttgrp001", 0, sqt::T_CRTBL).err, 0) << log();
        s2 = open();
        s3 = open();
        ASSERT_GT(s2, 0);
        ASSERT_GT(s3, 0);
    }
    zt::UpdateReply run(int32_t session, const std::vector<std::string>& dubs) {
        zt::UpdateReply r = c.update(session, {{"ttgrp001", 0, zt::dub_image(kLayout, dubs), int32_t(dubs.size())}});
        if (r.err == 0) EXPECT_EQ(c.transaction(session, sqt::D_COMMIT).err, 0);
        else c.transaction(session, sqt::D_ABORT);
        return r;
    }
    // Session 2 changes the stored row from old to now.
    void other_changes(const std::string& old_row, const std::string& now) {
        ASSERT_EQ(run(s2, {zt::dub(1, SET_ROW, 0, old_row), zt::dub(2, UPD, 0, now)}).err, 0) << log();
    }
    // The stored row's a, b, c and x, read by key in a transaction of its
    // own (a third session).
    Strings stored() {
        zt::ReadReply r = c.read_eq(s3, "ttgrp001", 0, 0, "K1  ");
        EXPECT_EQ(c.transaction(s3, sqt::D_COMMIT).err, 0);
        if (r.err != 0 || r.row.size() != 28) return {"error " + std::to_string(r.err)};
        std::string out;
        for (int at = 12; at < 28; at += 4) {
            std::string v = r.row.substr(size_t(at), 4);
            v.erase(v.find_last_not_of(' ') + 1);
            out += (at > 12 ? "," : "") + v;
        }
        return {out};
    }
};

TEST_F(Groups, AChangeConflictsOnlyInsideItsGroupAndAColumnInNoGroupIsNotCompared) {
    const std::string base = row("a0", "b0", "c0", "x0");
    ASSERT_EQ(run(s1, {zt::dub(1, INS, 0, base)}).err, 0) << log();
    // B changed by the other session; this client changes A of the same group.
    other_changes(base, row("a0", "b1", "c0", "x0"));
    zt::UpdateReply r = run(s1, {zt::dub(1, SET_ROW, 0, base), zt::dub(2, UPD, 0, row("a1", "b0", "c0", "x0"))});
    EXPECT_EQ(r.err, 520);
    EXPECT_EQ(r.action_err, 201);
    EXPECT_EQ(stored(), Strings{"a0,b1,c0,x0"});
    // C of another group changed by the other session: A goes in, C stays.
    const std::string seen = row("a0", "b1", "c0", "x0");
    other_changes(seen, row("a0", "b1", "c1", "x0"));
    r = run(s1, {zt::dub(1, SET_ROW, 0, seen), zt::dub(2, UPD, 0, row("a1", "b1", "c0", "x0"))});
    EXPECT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    EXPECT_EQ(stored(), Strings{"a1,b1,c1,x0"});
    // X lies in no group: it is not compared, so the other session's change
    // of it is no conflict; this client's change of it is written all the
    // same (dropping it would lose the change without a word).
    const std::string now = row("a1", "b1", "c1", "x0");
    other_changes(now, row("a1", "b1", "c1", "x2"));
    r = run(s1, {zt::dub(1, SET_ROW, 0, now), zt::dub(2, UPD, 0, row("a1", "b1", "c1", "x1"))});
    EXPECT_EQ(r.err, 0) << r.action_err << " " << r.detail << log();
    EXPECT_EQ(stored(), Strings{"a1,b1,c1,x1"});
}

}  // namespace
