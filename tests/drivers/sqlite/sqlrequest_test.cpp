// Statements through the driver server's SQL request over SQLite, each
// compared with SQLite's own answer: a filtered, sorted select with a
// parameter, a join, a GROUP BY, and an UPDATE and a DELETE with their row
// counts (the table leaves are query-processor fetches); the record time
// of a table without its own rcd_utc column.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "dbsclient/dbssql.h"
#include "dbsclient/dub_image.h"
#include "drivers/sqlite/sqlite_fixture.h"
#include "sqlnet/sqlnwtokentype.h"

namespace {

using Strings = std::vector<std::string>;
using namespace zt::sqlt;
namespace p = zt::sqlp;
using zt::RowImage;

const char* kCst =
    "table ttcst001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn custno string 6\n"
    "column name string 12\nindex 1 unique custno\n";
const char* kOrd =
    "table ttord001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn ordno string 6\n"
    "column custno string 6\ncolumn amount long\nindex 1 unique ordno\n";
const zt::DubLayout kCstLayout = {{4}, {4}, {6}, {12, true}};
const zt::DubLayout kOrdLayout = {{4}, {4}, {6}, {6}, {4}};

// Texts come blank-padded to their columns.
std::string Unpadded(const std::string& s) {
    std::string out;
    for (char ch : s)
        if (ch != ' ') out += ch;
    return out;
}
Strings Unpadded(Strings v) {
    for (std::string& s : v) s = Unpadded(s);
    return v;
}

zt::SqlTokens Request(const std::vector<zt::SqlTokens>& packets) {
    zt::SqlTokens r;
    for (const zt::SqlTokens& x : packets) r.add(x);
    return r;
}

struct SqlRequest : sqt::Sqlite {
    void SetUp() override {
        sqt::Sqlite::SetUp();
        ASSERT_EQ(send_dd(kCst, s1), 0) << log();
        ASSERT_EQ(send_dd(kOrd, s1), 0) << log();
        ASSERT_EQ(c.table(s1, "ttcst001", 0, sqt::T_CRTBL).err, 0) << log();
        ASSERT_EQ(c.table(s1, "ttord001", 0, sqt::T_CRTBL).err, 0) << log();
        std::vector<std::string> cst, ord;
        const char* names[] = {"Apple", "Pear", "Plum"};
        for (int i = 0; i < 3; ++i)
            cst.push_back(zt::dub(i + 1, 1, 0,
                                  RowImage().i32(0).i32(0).str("c" + std::to_string(i + 1), 6).str(names[i], 12).bytes));
        for (int i = 0; i < 7; ++i)
            ord.push_back(zt::dub(i + 1, 1, 0,
                                  RowImage().i32(0).i32(0).str("o" + std::to_string(i + 1), 6)
                                      .str("c" + std::to_string(i % 3 + 1), 6).i32((i + 1) * 10).bytes));
        zt::UpdateReply u = c.update(s1, {{"ttcst001", 0, zt::dub_image(kCstLayout, cst), 3},
                                          {"ttord001", 0, zt::dub_image(kOrdLayout, ord), 7}});
        ASSERT_EQ(u.err, 0) << u.action_err << " " << log();
        ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0) << log();
    }
    // Prepares, attaches, binds, executes and fetches statement 1; its rows
    // by the column kinds, "v|v" each.
    Strings Select(const zt::SqlTokens& tree, const std::string& kinds,
                   const std::vector<std::pair<int32_t, zt::SqlTokens>>& params = {}) {
        std::vector<zt::SqlTokens> packets = {p::Prepare(1, tree), p::Attach(1, s1)};
        if (!params.empty()) packets.push_back(p::BindParams(1, params));
        packets.push_back(p::Exec(1));
        packets.push_back(p::Fetch(1, 100));
        packets.push_back(p::Stmt(1, SQLNWTPacketDestroy));
        std::vector<zt::SqlReply> r = zt::DecodeSqlReplies(c.sql_packet(Request(packets).bytes));
        Strings out;
        for (const zt::SqlReply& x : r) {
            if (x.token == SQLNWTDiagRec) ADD_FAILURE() << x.sqlstate << " " << x.code << " " << x.text << "\n" << log();
            if (x.token != SQLNWTResultSet) continue;
            for (const std::vector<std::string>& row : zt::DecodeSqlRows(x.rows, x.count, kinds)) {
                std::string line;
                for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i];
                out.push_back(line);
            }
        }
        return out;
    }
    // The row count of a data-changing statement, or the diagnostic's code.
    int32_t Change(const zt::SqlTokens& tree) {
        std::vector<zt::SqlReply> r = zt::DecodeSqlReplies(
            c.sql_packet(Request({p::Prepare(2, tree), p::Attach(2, s1), p::Exec(2), p::Stmt(2, SQLNWTPacketDestroy)})
                             .bytes));
        for (const zt::SqlReply& x : r) {
            if (x.token == SQLNWTNrRowsProcessed) return x.count;
            if (x.token == SQLNWTDiagRec) return -x.code;
        }
        return -1;
    }
};

TEST_F(SqlRequest, ASelectWithAFilterASortAndAParameter) {
    // amount > :1 ORDER BY amount DESC, projected to ordno and amount
    zt::SqlTokens tree = Sort({{1, -1, true}},
                              Project(false, {Col(0, 0), Col(0, 2)},
                                      Filter(Compare(SQLNWTSCGreaterThan, {Col(0, 2)}, {Param(1, SQLNWTTypeInteger)}),
                                             Table("ttord001", 0))));
    Strings got = Select(tree, "si", {{1, zt::sqlv::Int(30)}});
    Strings want = sql("SELECT trim(t_ordno) || '|' || t_amount FROM ttord001000 WHERE t_amount > 30 "
                       "ORDER BY t_amount DESC");
    EXPECT_EQ(want.size(), 4u);
    EXPECT_EQ(Unpadded(got), Unpadded(want)) << log();
}

TEST_F(SqlRequest, AJoinAndAGroupBy) {
    // orders joined with their customers: ordno, name
    zt::SqlTokens join = Project(false, {Col(0, 0), Col(0, 5)},
                                 Join(SQLNWTJoinTypeInner, Compare(SQLNWTSCEquals, {Col(0, 1)}, {Col(0, 4)}),
                                      Table("ttord001", 0), Table("ttcst001", 0)));
    Strings got = Unpadded(Select(join, "ss"));
    std::sort(got.begin(), got.end());
    Strings want = sql("SELECT t_ordno || '|' || t_name FROM ttord001000 o JOIN ttcst001000 c ON o.t_custno = "
                       "c.t_custno ORDER BY 1");
    EXPECT_EQ(want.size(), 7u);
    EXPECT_EQ(Unpadded(got), Unpadded(want)) << log();
    // custno, COUNT(*), SUM(amount) GROUP BY custno
    zt::SqlTokens group = Sort({{0, -1, false}}, Group({{1, -1}}, {{SQLNWTColumnId, 1, -1, zt::SqlTokens()}, {SQLNWTCountStar, -1, -1, zt::SqlTokens()}, {SQLNWTSum, -1, -1, Col(0, 2)}},
                                                        Table("ttord001", 0)));
    got = Select(group, "sii");
    want = sql("SELECT t_custno || '|' || COUNT(*) || '|' || SUM(t_amount) FROM ttord001000 GROUP BY t_custno ORDER BY 1");
    EXPECT_EQ(Unpadded(got), Unpadded(want)) << log();
}

// A table without a dictionary is asked for (513 inside the agent); after
// request 8 brought it, the replay prepares the statement again and runs it.
TEST_F(SqlRequest, AMissingDictionaryIsAskedForAndTheStatementRunsAfterRequest8) {
    const char* kNew = "table ttnew001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn k long\nindex 1 unique k\n";
    std::vector<zt::SqlReply> r = zt::DecodeSqlReplies(
        c.sql_packet(Request({p::Prepare(3, Table("ttnew001", 0)), p::Attach(3, s1), p::Exec(3), p::Fetch(3, 9)}).bytes));
    ASSERT_EQ(r.size(), 1u) << log();
    EXPECT_EQ(r[0].token, SQLNWTMissingDDs);
    ASSERT_EQ(r[0].tables.size(), 1u);
    ASSERT_EQ(send_dd(kNew, s1), 0) << log();
    ASSERT_EQ(c.table(s1, "ttnew001", 0, sqt::T_CRTBL).err, 0) << log();
    sql("INSERT INTO ttnew001000 (t_Refcntd, t_Refcntu, t_k) VALUES (0, 0, 4), (0, 0, 2)");
    r = zt::DecodeSqlReplies(c.sql_packet(Request({p::Driver(SQLNWTHandlePendingPackets)}).bytes));
    ASSERT_EQ(r.size(), 2u) << log();
    ASSERT_EQ(r[0].token, SQLNWTResultSet);
    EXPECT_EQ(r[0].count, 2);
    EXPECT_EQ(r[1].token, SQLNWTEndOfSet);
}

TEST_F(SqlRequest, AnUpdateAndADeleteAnswerTheirRowCounts) {
    EXPECT_EQ(Change(Update("ttord001", 0, {{2, Int(5)}}, Compare(SQLNWTSCLessThan, {Col(0, 2)}, {Int(35)}))), 3)
        << log();
    // the statement started the session's transaction: committed, the
    // database shows the change
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0) << log();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ttord001000 WHERE t_amount = 5"), Strings{"3"});
    EXPECT_EQ(Change(Delete("ttord001", 0, Compare(SQLNWTSCEquals, {Col(0, 2)}, {Int(5)}))), 3) << log();
    EXPECT_EQ(Change(Delete("ttord001", 0, Compare(SQLNWTSCEquals, {Col(0, 2)}, {Int(5)}))), 0) << log();
    ASSERT_EQ(c.transaction(s1, sqt::D_COMMIT).err, 0) << log();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ttord001000"), Strings{"4"});
}

// A table without an rcd_utc column of its own reads the record time 0.
TEST_F(SqlRequest, TheRecordTimeOfATableWithoutItsOwnColumnIsZero) {
    zt::SqlTokens tree = Sort({{0, -1, false}}, Project(false, {Col(0, 0), Col(0, 3)}, Table("ttord001", 0)));
    Strings got = Unpadded(Select(tree, "sl"));
    EXPECT_EQ(got, (Strings{"o1|0", "o2|0", "o3|0", "o4|0", "o5|0", "o6|0", "o7|0"})) << log();
}

}  // namespace

namespace {

// A statement waits for another session's lock no longer than its own
// deadline: the delete of a server with a 30-second lock wait and a
// time-out of 1 second answers 313 ("Query time out error") soon, and
// deletes nothing.
TEST_F(SqlRequest, ALockWaitEndsAtTheStatementsDeadline) {
    ASSERT_EQ(c.read_eq(s1, "ttord001", 0, 1, "o1    ").err, 0);  // the first server holds the write lock
    lock_timeout = "30";
    zt::DbsClient k = start();
    int32_t s2 = open(&k);
    ASSERT_GT(s2, 0);
    ASSERT_EQ(send_dd(kOrd, s2, &k), 0);
    const zt::SqlTokens tree = Delete("ttord001", 0, Compare(SQLNWTSCEquals, {Col(0, 2)}, {Int(10)}));
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    std::vector<zt::SqlReply> r = zt::DecodeSqlReplies(
        k.sql_packet(Request({p::Prepare(2, tree), p::Attach(2, s2), p::Stmt(2, SQLNWTPacketSetTimeOut, zt::SqlTokens().bs4(1)),
                              p::Exec(2), p::Stmt(2, SQLNWTPacketDestroy)})
                         .bytes));
    clock_gettime(CLOCK_MONOTONIC, &t1);
    int32_t code = 0;
    for (const zt::SqlReply& x : r)
        if (x.token == SQLNWTDiagRec) code = x.code;
    EXPECT_EQ(code, 313) << log();
    EXPECT_LT(t1.tv_sec - t0.tv_sec, 10) << "the wait ended at the deadline, not at the lock time-out";
    k.transaction(s2, sqt::D_ABORT);
    k.detach();
    k.finish();
    ASSERT_EQ(c.transaction(s1, sqt::D_ABORT).err, 0);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ttord001000"), Strings{"7"});
}

}  // namespace
