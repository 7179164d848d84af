// Requests against the server's ceiling of a block (dbs_wire_max): one past
// it is read and dropped, answered with an error that names the limit and
// the setting, and the requests after it are served; a block longer than its
// length field carries is refused by the client before it is sent; a length
// claimed ahead of its bytes commits no memory for them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dbssql.h"
#include "sqlnet/sqlnwtokentype.h"
#include "support/installation.h"

namespace {

using namespace zt::sqlt;
namespace p = zt::sqlp;

constexpr int32_t kLimit = 4096;

struct WireLimit : ::testing::Test {
    zt::Installation dir;
    zt::DbsClient c;
    void Start(const std::vector<std::string>& extra) {
        std::vector<std::string> env = dir.env();
        env.insert(env.end(), extra.begin(), extra.end());
        c = zt::DbsClient::socketpair(std::string(ZELK_TEST_BIN_DIR) + "/dbs_sqlnet_test_server", env);
        ASSERT_TRUE(c.ok());
        ASSERT_EQ(c.init(zt::InitArgs()).err, 519);  // no company numbers: initialised all the same
    }
    // Statement id's query over the leaf "i", then a Close of another id whose
    // extra bytes bring the request to size bytes.
    static std::string Request(int32_t id, size_t size) {
        zt::SqlTokens r = zt::SqlTokens::Join(
            {p::Prepare(id, Table("i", 2)), p::Attach(id), p::Exec(id), p::Fetch(id, 10)});
        const size_t close = p::Stmt(99, SQLNWTPacketClose).bytes.size();
        EXPECT_GE(size, r.bytes.size() + close);
        std::string pad(size - r.bytes.size() - close, '\0');
        return r.bytes + p::Stmt(99, SQLNWTPacketClose, zt::SqlTokens{pad}).bytes;
    }
    std::vector<zt::SqlReply> Send(const std::string& request) { return zt::DecodeSqlReplies(c.sql_packet(request)); }
};

TEST_F(WireLimit, AnSqlRequestPastTheLimitIsAnsweredAndTheNextOneServed) {
    Start({"DBS_WIRE_MAX=" + std::to_string(kLimit)});
    // at the limit: served
    std::vector<zt::SqlReply> r = Send(Request(1, kLimit));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].token, SQLNWTResultSet);
    EXPECT_EQ(r[0].count, 3);
    EXPECT_EQ(r[1].token, SQLNWTEndOfSet);
    // one byte past it, for a new statement and for one that is registered
    // (statement 1, executed): one record each, the packets not run
    struct Case {
        int32_t id, state;
    } cases[] = {{2, SQLNWTStmtNotCreated}, {1, SQLNWTStmtExecuted}};
    for (const Case& k : cases) {
        r = Send(Request(k.id, kLimit + 1));
        ASSERT_EQ(r.size(), 1u) << c.eof();
        EXPECT_EQ(r[0].token, SQLNWTDiagRec);
        EXPECT_EQ(r[0].stmt, k.id);
        EXPECT_EQ(r[0].state, k.state);
        EXPECT_EQ(r[0].sqlstate, "QP999");
        EXPECT_EQ(r[0].code, 102);
        EXPECT_EQ(r[0].text, "SQL request of 4097 bytes refused: longer than the limit of 4096 bytes (setting "
                             "dbs_wire_max)");
    }
    // far past it, a driver packet first: statement 0
    const std::string far = p::Driver(SQLNWTLanguageLevel, zt::SqlTokens().bs4(0)).bytes + Request(3, 200000);
    r = Send(far);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stmt, 0);
    EXPECT_NE(r[0].text.find(std::to_string(far.size()) + " bytes"), std::string::npos) << r[0].text;
    // statement 1 is as it was; statement 2 was never prepared
    r = Send(zt::SqlTokens::Join({p::Stmt(1, SQLNWTPacketBreak), p::Exec(1), p::Fetch(1, 10), p::Exec(2)}).bytes);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].token, SQLNWTResultSet);
    EXPECT_EQ(r[0].count, 3);
    // the other requests with a block past the limit answer 102 and the
    // connection goes on
    EXPECT_EQ(c.alter_table("i", 0, 0, 1, std::string(kLimit + 1, 'x')).err, 102);
    zt::BlobArgs blob;
    blob.action = 111;
    blob.table = "i";
    blob.column = "c";
    blob.length = kLimit + 1;
    blob.data = std::string(kLimit + 1, 'y');
    EXPECT_EQ(c.blob(blob).err, 102);
    // an update whose row image is past it, for a table without a
    // dictionary and one after it: refused, the stream in step
    zt::UpdateReply u = c.update(1, {zt::UpdateTable{"i", 0, std::string(kLimit + 1, 'z'), 1},
                                     zt::UpdateTable{"j", 0, std::string(kLimit * 2, 'z'), 2}});
    EXPECT_NE(u.err, 0);
    EXPECT_EQ(Send(Request(4, 300)).size(), 2u);
    // a block longer than its length field carries cannot be said: the
    // client refuses it before a byte is sent, and the connection is as it was
    try {
        c.driver_command(1, std::string(70000, 'x'));
        ADD_FAILURE() << "a driver command of 70000 bytes was sent";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "dbsclient: a driver command of 70000 bytes: its length field carries at most 65535");
    }
    EXPECT_THROW(c.read_eq(1, "i", 0, 0, std::string(65536, 'k')), std::length_error);
    EXPECT_THROW(zt::SqlTokens().mem(std::string(65536, 'm')), std::length_error);
    EXPECT_EQ(Send(Request(5, 300)).size(), 2u);
    EXPECT_EQ(c.detach(), 0);
    EXPECT_EQ(c.finish(), 0);
}

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A header that claims the whole ceiling, 16 MiB, followed by a few bytes:
// the server's memory grows by what came, not by what was claimed, for an
// SQL packet block and for the row image of an update (of a table without
// a dictionary, whose image waits for it).
TEST_F(WireLimit, AClaimedLengthCommitsNoMemoryAheadOfItsBytes) {
    const int32_t claimed = 16 * 1024 * 1024;
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "SQL packet");
        Start({});
        const int32_t session = c.open_session("rss").id;
        ASSERT_GT(session, 0);
        // a request served first, so the memory it takes is counted before
        ASSERT_EQ(Send(Request(1, 300)).size(), 2u);
        const long before = ResidentKb(c.pid());
        ASSERT_GT(before, 0);
        zt::DbsEncoder header;
        if (update) header.i8(11).i32(session).i16(1).raw(std::string("j\0\0\0\0\0\0\0", 8)).i16(0).i32(claimed).i32(1);
        else header.i8(10).i32(claimed);
        ASSERT_TRUE(c.send(header.bytes + std::string(1000, '\0')));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long after = ResidentKb(c.pid());
        EXPECT_LT(after - before, 4 * 1024) << before << " kB before, " << after << " kB after";
        c.finish();  // the input ends inside the request
    }
}

}  // namespace
