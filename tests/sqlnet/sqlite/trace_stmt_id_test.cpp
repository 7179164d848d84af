// The network statement id in the driver server's event trace: while the
// binary trace log's statement category is on, the begin records of the
// driver statement calls made for a statement packet carry the packet's
// statement id, and every type-4 record is one of the wrappers' kinds.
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

// The begin records of the trace (type 4, escape, code 101 to 105) as
// "code:trace number:network statement id". Any other type-4 record must
// be a text (100) or summary (108) record.
std::vector<std::string> begin_records(const std::string& file) {
    std::string s = zt::Installation::read(file);
    std::vector<std::string> out;
    auto be16 = [&](size_t at) { uint16_t v; memcpy(&v, s.data() + at, 2); return ntohs(v); };
    auto be32 = [&](size_t at) { uint32_t v; memcpy(&v, s.data() + at, 4); return int32_t(ntohl(v)); };
    for (size_t at = 0; at + 12 <= s.size();) {
        uint16_t type = be16(at + 8), length = be16(at + 10);
        size_t payload = at + 12;
        if (payload + length > s.size()) break;
        if (type == 4) {
            bool escaped = be16(payload) == 0x7fff && length >= 8;
            uint16_t code = be16(payload + (escaped ? 8 : 0));
            if (escaped && code >= 101 && code <= 105) {
                EXPECT_EQ(length, 32);
                out.push_back(length < 32 ? "short"
                                          : std::to_string(code) + ":" + std::to_string(be32(payload + 20)) + ":" +
                                                std::to_string(be32(payload + 24)));
            } else {
                EXPECT_TRUE(code == 100 || code == 108) << code;
            }
        }
        at = payload + length;
    }
    return out;
}

TEST(SqlTraceStmtId, TheDriverStatementOfAPacketNamesItsStatementId) {
    zt::Installation root{zt::Installation::USERS};
    zt::DbsClient c = zt::DbsClient::socketpair(std::string(ZELK_BIN_DIR) + "/dbs_server",
                                                root.env({"KREV=sql 0200 th 0"}));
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
    // The packet's open, execute and fetch carry its id; the close at the
    // detach, after the packet, none.
    EXPECT_EQ(begin_records(root.file("krev." + std::to_string(pid))),
              (std::vector<std::string>{"101:1:41", "102:1:41", "103:1:41", "105:1:0"}))
        << root.log("dbs_server");
}

}  // namespace
