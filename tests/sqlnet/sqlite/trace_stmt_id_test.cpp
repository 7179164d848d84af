// The network statement id in the driver server's event trace: while the
// binary trace log's statement category is on, a driver statement opened
// for a statement packet is followed in the trace by a record naming the
// packet's statement id.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "dbsclient/dbssql.h"
#include "dbsclient/dd_builder.h"
#include "sqlnet/sqlnwtokentype.h"
#include "support/installation.h"

namespace {

using namespace zt::sqlt;
namespace p = zt::sqlp;

const char* kEmp =
    "table ttemp001\ncolumn Refcntd long\ncolumn Refcntu long\ncolumn empno long\ncolumn name string 10\n"
    "index 1 unique empno\n";

// The 32-bit words at 4 and 8 of the trace's type-4 records of code 106.
std::vector<std::pair<int32_t, int32_t>> net_stmt_records(const std::string& file) {
    std::string s = zt::Installation::read(file);
    std::vector<std::pair<int32_t, int32_t>> out;
    auto be16 = [&](size_t at) { uint16_t v; memcpy(&v, s.data() + at, 2); return ntohs(v); };
    auto be32 = [&](size_t at) { uint32_t v; memcpy(&v, s.data() + at, 4); return int32_t(ntohl(v)); };
    for (size_t at = 0; at + 12 <= s.size();) {
        uint16_t type = be16(at + 8), length = be16(at + 10);
        size_t payload = at + 12;
        if (payload + length > s.size()) break;
        if (type == 4 && length >= 12 && be16(payload) == 106) out.push_back({be32(payload + 4), be32(payload + 8)});
        at = payload + length;
    }
    return out;
}

TEST(SqlTraceStmtId, TheDriverStatementOfAPacketNamesItsStatementId) {
    zt::Installation root{zt::Installation::USERS};
    zt::DbsClient c = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server",
                                                root.env({"KREV=sql 0200"}));
    ASSERT_TRUE(c.ok());
    c.init(zt::InitArgs{});
    ASSERT_EQ(c.errno_only(zt::encode_roles({zt::Role{"all", {{{"*:*", 16, ""}}}}})), 0);
    int32_t session = c.open_session("sq").id;
    ASSERT_GT(session, 0) << root.log("dbs_server");
    ASSERT_EQ(c.errno_only(zt::dbsclient::dd_encode_request8(kEmp, session)), 0) << root.log("dbs_server");
    ASSERT_EQ(c.table(session, "ttemp001", 0, 4).err, 0) << root.log("dbs_server");
    zt::SqlTokens r;
    for (const zt::SqlTokens& x : {p::Prepare(41, Project(false, {Col(0, 0)}, Table("ttemp001", 0))),
                                   p::Attach(41, session), p::Exec(41), p::Fetch(41, 10)})
        r.add(x);
    std::vector<zt::SqlReply> replies = zt::DecodeSqlReplies(c.sql_packet(r.bytes));
    for (const zt::SqlReply& x : replies) EXPECT_NE(x.token, SQLNWTDiagRec) << x.text;
    pid_t pid = c.pid();
    EXPECT_EQ(c.detach(), 0);
    EXPECT_EQ(c.finish(), 0);
    auto found = net_stmt_records(root.file("krev." + std::to_string(pid)));
    ASSERT_FALSE(found.empty()) << root.log("dbs_server");
    for (const auto& f : found) {
        EXPECT_GT(f.first, 0);  // the trace number
        EXPECT_EQ(f.second, 41);
    }
}

}  // namespace
