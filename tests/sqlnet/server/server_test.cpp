// The SQL-packet request end to end: a driver server with the agent over
// in-memory table leaves, reached through a socketpair and through
// DB_MANUAL FIFOs; the real server answers a table as not built yet.
#include <gtest/gtest.h>

#include <string>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dbssql.h"
#include "sqlnet/sqlnwtokentype.h"
#include "support/child.h"
#include "support/installation.h"

namespace {

using namespace zt::sqlt;
namespace p = zt::sqlp;
// A pointer to the function that joins packets into one block. The order in the braces is the
// order on the wire, so a statement's Prepare must stand before the packets that use it.
constexpr auto Request = zt::SqlTokens::Join;

TEST(SqlPacket, AParameterisedSortedJoinReachesTheAgentAndItsRowsComeBack) {
    // Both transports get the same packets and must give the same answers. The installation is
    // made anew for each pass, so the second starts from its own directory.
    for (bool fifo : {false, true}) {
        zt::Installation dir;
        const std::string server = std::string(ZELK_TEST_BIN_DIR) + "/dbs_sqlnet_test_server";
        zt::DbsClient c = fifo ? zt::DbsClient::manual_fifo(server, dir.path(), "q1", dir.env())
                               : zt::DbsClient::socketpair(server, dir.env());
        // A failed ASSERT leaves the whole test, so the FIFO pass does not run once the socketpair
        // pass has failed here.
        ASSERT_TRUE(c.ok());
        zt::InitArgs a;
        a.client_value = 9;
        ASSERT_EQ(c.init(a).err, 519);  // no company numbers: initialised all the same
        // Rows of the join (c0 = c1) where c0 < :1, ordered by c0 descending.
        zt::SqlTokens tree = Sort({{0, -1, true}},
                                  Filter(Compare(SQLNWTSCLessThan, {Col(0, 0)}, {Param(1, SQLNWTTypeInteger)}),
                                         Join(SQLNWTJoinTypeInner, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Col(0, 1)}),
                                              Table("i", 4), Table("i", 3))));
        // The tree holds only the marker :1, and its value travels apart in BindParams. With :1 =
        // 3 the filter keeps c0 = 0, 1 and 2, which the descending sort returns as 2, 1, 0.
        std::string reply = c.sql_packet(Request({p::Driver(SQLNWTLanguageLevel, zt::SqlTokens().bs4(0)),
                                                 p::Prepare(1, tree), p::Attach(1),
                                                 p::BindParams(1, {{1, zt::sqlv::Int(3)}}), p::Exec(1),
                                                 p::Fetch(1, 10)})
                                            .bytes);
        std::vector<zt::SqlReply> r = zt::DecodeSqlReplies(reply);
        // Six packets give three replies: the language level, the rows and the end of the set.
        // Prepare, Attach, BindParams and Exec add none when they succeed.
        ASSERT_EQ(r.size(), 3u) << fifo;
        EXPECT_EQ(r[0].token, SQLNWTLanguageLevel);
        EXPECT_EQ(r[0].level, 9);
        ASSERT_EQ(r[1].token, SQLNWTResultSet);
        // One kind letter per column, here two integers. The values are decoded to text, hence the
        // string comparisons below.
        auto rows = zt::DecodeSqlRows(r[1].rows, r[1].count, "ii");
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"2", "2"}));
        EXPECT_EQ(rows[2], (std::vector<std::string>{"0", "0"}));
        EXPECT_EQ(r[2].token, SQLNWTEndOfSet);
        // A second request finds the statement again; a bad packet is skipped.
        zt::SqlTokens scope9;
        scope9.bs4(3).token(9);
        // Neither Prepare nor Attach is repeated: statement 1 keeps its tree across requests and
        // only the value changes. With :1 = 1 just c0 = 0 passes, so one row is expected.
        r = zt::DecodeSqlReplies(c.sql_packet(
            Request({scope9, p::Stmt(1, SQLNWTPacketBreak), p::BindParams(1, {{1, zt::sqlv::Int(1)}}), p::Exec(1),
                     p::Fetch(1, 10), p::Stmt(1, SQLNWTPacketDestroy)})
                .bytes));
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].count, 1);
        EXPECT_EQ(c.detach(), 0);
    }
}

TEST(SqlPacket, TheDriverServerAsksForTheDictionaryOfAnUnknownTable) {
    zt::Installation dir;
    zt::DbsClient c = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server", dir.env());
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.init(zt::InitArgs()).err, 519);
    // Prepare alone is enough to draw the answer; nothing is executed or fetched.
    std::vector<zt::SqlReply> r = zt::DecodeSqlReplies(c.sql_packet(p::Prepare(3, Table("tccom010", 0)).bytes));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].token, SQLNWTMissingDDs);
    ASSERT_EQ(r[0].tables.size(), 1u);
    // Only the first eight characters are compared, so anything after the name in the entry does
    // not matter.
    EXPECT_EQ(r[0].tables[0].substr(0, 8), "tccom010");
    EXPECT_EQ(c.detach(), 0);
}

TEST(SqlPacket, TheCommandLineClientSendsHexPacketsAndPrintsTheReplies) {
    zt::Installation dir;
    // Statement 2 may fetch five rows but has two, so its end of set comes in the same request.
    // Statement 3's tree is the lone token 307, which the server refuses by number.
    zt::SqlTokens request = Request({p::Prepare(2, Table("i", 1)), p::Attach(2), p::Exec(2), p::Fetch(2, 5),
                                     p::Prepare(3, zt::SqlTokens().token(307))});
    dir.write("script", "init\nsqlhex " + request.hex() + "\ndetach\n");
    // The reply of statement 3 is a diagnostic: --errors-ok keeps exit code 0.
    zt::ChildResult r = zt::run_program({std::string(ZELK_BIN_DIR) + "/dbsclient", "--errors-ok", "--server",
                                         std::string(ZELK_TEST_BIN_DIR) + "/dbs_sqlnet_test_server", dir.file("script")},
                                        dir.env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The pattern stops at "rows=", leaving the row bytes unchecked.
    EXPECT_NE(r.out.find("sql: token=200 stmt=2 count=2 rows="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sql: token=201 stmt=2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sql: token=29 stmt=3 state=30 sqlstate=QP511 code=511 text='Database driver cannot handle "
                         "SQL statement (unknown network token 307)'\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
