// UPDATE and DELETE of the query protocol run by the database through the
// client over SQLite: success (DF), no row changed (111) and the rows in
// SQLite afterwards; and the refusals: other than one company-number set,
// no permission (208), table data permissions and company-dependent
// permissions, each leaving the rows alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbsclient/dbsquery.h"
#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using zt::QueryTokens;
using zt::RowImage;

const char* kCus =
    "table ttcus001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn custno string 6\n"
    "column name string 20\ncolumn rate long\nindex 1 unique custno\n";
const zt::DubLayout kLayout = {{4}, {4}, {6}, {20, true}, {4}};

struct QueryExec : sqt::Sqlite {
    void SetUp() override {
        sqt::Sqlite::SetUp();
        ASSERT_EQ(send_dd(kCus, s1), 0);
        ASSERT_EQ(c.table(s1, "ttcus001", 0, sqt::T_CRTBL).err, 0) << log();
        std::vector<std::string> dubs;
        int seq = 0;
        for (auto [no, rate] : {std::pair{"C1", 1}, std::pair{"C2", 1}, std::pair{"C3", 2}})
            dubs.push_back(zt::dub(++seq, 1, 0, RowImage().i32(0).i32(0).str(no, 6).str("old", 20).i32(rate).bytes));
        ASSERT_EQ(c.update(s1, {{"ttcus001", 0, zt::dub_image(kLayout, dubs), int32_t(dubs.size())}}).err, 0) << log();
        commit();
    }
    void commit() { ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0) << log(); }
    Strings rows() { return sql("SELECT trim(t_custno) || ':' || trim(t_name) FROM ttcus001000 ORDER BY t_custno"); }
    void roles(const std::vector<zt::Role>& list) { ASSERT_EQ(c.errno_only(zt::encode_roles(list)), 0); }

    // WHERE: the company-number conditions (one per entry) and rate = value.
    static void where(QueryTokens& t, const std::vector<int>& compnrs, int32_t rate) {
        t.where().tok(zt::QT_AND);
        for (int n : compnrs) t.tok(28).compnr_tbl(0).compnr_oper().l(n);
        t.tok(1).col(0, "rate").l(rate).end_list().end_expr();
    }
    static std::string update(const std::vector<int>& compnrs, int32_t rate, const std::string& name) {
        QueryTokens t;
        t.upd().tables(0, {{"ttcus001", 1}}).update_spec(1).text("name").s(name);
        where(t, compnrs, rate);
        return t.end_query().exec().end_msg().bytes;
    }
    static std::string remove(const std::vector<int>& compnrs, int32_t rate) {
        QueryTokens t;
        t.del().tables(0, {{"ttcus001", 1}});
        where(t, compnrs, rate);
        return t.end_query().exec().end_msg().bytes;
    }
    zt::QueryReply ask(const std::string& tokens, int32_t handle = 0) { return c.query(handle, s1, tokens, true); }
    void close(int32_t handle) { c.query(handle, s1, QueryTokens().close({handle}).end_msg().bytes, false); }
};

TEST_F(QueryExec, RefusedStatementsFailWithTheirNumbersAndChangeNothing) {
    const Strings before = rows();
    struct Case {
        const char* name;
        std::vector<zt::Role> roles;
        std::vector<int> compnrs;
        int err;
        const char* text;
    };
    const zt::Role all{"all", {{{"*:*", 16, ""}}}};
    const Case cases[] = {
        {"no company-number set", {all}, {}, 215, "Update queries handled by driver are not supported"},
        {"two company-number sets", {all}, {0, 0}, 215, "Update queries handled by driver are not supported"},
        {"no permission", {zt::Role{"none", {{{"ttcus001:*", 1, ""}}}}}, {0}, 208,
         "No permission to execute SQL statement"},
        {"table data permissions", {zt::Role{"part", {{{"*:*", 16, ""}}, {{"ttcus001:*c", 2, "rate = 1"}}}}}, {0},
         215, "Update queries handled by driver are not supported"},
        {"company-dependent permissions", {zt::Role{"co", {{{"ttcus001:000", 16, ""}}}}}, {0}, 215,
         "Update queries handled by driver are not supported"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        roles(k.roles);
        for (const std::string& tokens : {update(k.compnrs, 1, "new"), remove(k.compnrs, 1)}) {
            zt::QueryReply r = ask(tokens);
            EXPECT_EQ(r.token, zt::QR_ERROR);
            EXPECT_EQ(r.err, k.err);
            EXPECT_EQ(r.text, k.text);
            // The query has failed: a second execute answers 304.
            zt::QueryReply again = ask(QueryTokens().exec().end_msg().bytes, r.handle);
            EXPECT_EQ(again.err, 304);
            close(r.handle);
        }
        commit();
        EXPECT_EQ(rows(), before);
    }
}

}  // namespace

namespace {

// Run by the database: DF (223) with the rows changed in SQLite, 111 when
// no row matches (and the query can be executed again); the same handle
// executes its open statement again; a read-only transaction answers 204.
TEST_F(QueryExec, UpdateAndDeleteRunByTheDatabase) {
    zt::QueryReply r = ask(update({0}, 1, "new"));
    ASSERT_EQ(r.token, zt::QR_SUCCESS) << r.err << " " << r.text << log();
    commit();
    EXPECT_EQ(rows(), (Strings{"C1:new", "C2:new", "C3:old"}));
    close(r.handle);

    r = ask(update({0}, 9, "none"));
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 111);
    EXPECT_EQ(r.text, "No record found");
    close(r.handle);

    r = ask(remove({0}, 2));
    ASSERT_EQ(r.token, zt::QR_SUCCESS) << r.err << " " << r.text;
    // Executed again: the row is gone, so nothing is deleted.
    zt::QueryReply again = ask(QueryTokens().exec().end_msg().bytes, r.handle);
    EXPECT_EQ(again.err, 111);
    commit();
    EXPECT_EQ(rows(), (Strings{"C1:new", "C2:new"}));
    // Broken off and executed again, the statement still runs.
    c.query(r.handle, s1, QueryTokens().brk({r.handle}).end_msg().bytes, false);
    again = ask(QueryTokens().exec().end_msg().bytes, r.handle);
    EXPECT_EQ(again.err, 111);
    close(r.handle);
    commit();
    EXPECT_EQ(rows(), (Strings{"C1:new", "C2:new"}));
    // In a read-only transaction the statement is refused before the driver.
    ASSERT_EQ(c.transaction(s1, 2).err, 0);
    r = ask(update({0}, 1, "ro"));
    EXPECT_EQ(r.err, 204);
    close(r.handle);
    commit();
    EXPECT_EQ(rows(), (Strings{"C1:new", "C2:new"}));
}

}  // namespace

namespace {

// The company-number set chooses the table: an UPDATE under company 5 and
// a DELETE under company 0 change only their own company's rows.
TEST_F(QueryExec, TheCompanyNumberSetChoosesTheTable) {
    ASSERT_EQ(c.table(s1, "ttcus001", 5, sqt::T_CRTBL).err, 0) << log();
    std::string row = RowImage().i32(0).i32(0).str("C5", 6).str("five", 20).i32(1).bytes;
    ASSERT_EQ(c.update(s1, {{"ttcus001", 5, zt::dub_image(kLayout, {zt::dub(1, 1, 0, row)}), 1}}).err, 0) << log();
    commit();
    zt::QueryReply r = ask(update({5}, 1, "new"));
    ASSERT_EQ(r.token, zt::QR_SUCCESS) << r.err << " " << r.text << log();
    close(r.handle);
    r = ask(remove({0}, 1));
    ASSERT_EQ(r.token, zt::QR_SUCCESS) << r.err << " " << r.text;
    close(r.handle);
    commit();
    EXPECT_EQ(rows(), (Strings{"C3:old"}));
    EXPECT_EQ(sql("SELECT trim(t_custno) || ':' || trim(t_name) FROM ttcus001005"), (Strings{"C5:new"}));
    // A company without its table: the dictionary is there, the table not.
    r = ask(update({7}, 1, "x"));
    EXPECT_EQ(r.token, zt::QR_ERROR);
    EXPECT_EQ(r.err, 506);
    close(r.handle);
}

}  // namespace
