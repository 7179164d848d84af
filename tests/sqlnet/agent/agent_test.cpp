// The agent server through its entry: the statement state machine, replies
// and diagnostic records, the missing-dictionaries reply with the replay of
// the pending packets, and protocol errors that leave the agent running.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsclient/dbssql.h"
#include "sql/common/sqloutofmemory.h"
#include "sqlnet/sqlnetagentserver.h"
#include "sqlnet/sqlnetagentstatics.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqltokenstring.h"
#include "support/child.h"
#include "support/memrowsource/memrowsource.h"
#include "support/log_capture.h"

extern int (*test_leaf_missing)(const char* name);

namespace {

using namespace zt::sqlt;
namespace p = zt::sqlp;

std::set<std::string> missing;
int Missing(const char* name) { return missing.count(name) ? 1 : 0; }

// One request through the entry: its reply's bytes.
std::string SendBytes(const zt::SqlTokens& request) {
    dbs_desc.client_float_format = 2;
    dbs_desc.client_number_format = 2;
    const char* reply = nullptr;
    int32_t n = -1;
    SQLNetAgentServerPacketsHandler(request.bytes.data(), static_cast<int32_t>(request.bytes.size()), &reply, &n);
    return std::string(reply, static_cast<size_t>(n));
}

// Its replies.
std::vector<zt::SqlReply> Send(const zt::SqlTokens& request) { return zt::DecodeSqlReplies(SendBytes(request)); }

// Replies as short texts: "rows 1 [0 1]", "end 1", "count 1 3", "diag 1 33 QP511 511 text",
// "missing a/1 b/0", "level 9".
std::string Text(const std::vector<zt::SqlReply>& replies) {
    std::string out;
    for (const zt::SqlReply& r : replies) {
        if (!out.empty()) out += "; ";
        switch (r.token) {
        case SQLNWTResultSet: {
            out += "rows " + std::to_string(r.stmt) + " [";
            auto rows = zt::DecodeSqlRows(r.rows, r.count, "i");
            for (size_t i = 0; i < rows.size(); i++) out += (i ? " " : "") + rows[i][0];
            out += "]";
            break;
        }
        case SQLNWTEndOfSet: out += "end " + std::to_string(r.stmt); break;
        case SQLNWTNrRowsProcessed: out += "count " + std::to_string(r.stmt) + " " + std::to_string(r.count); break;
        case SQLNWTDiagRec:
            out += "diag " + std::to_string(r.stmt) + " " + std::to_string(r.state) + " " + r.sqlstate + " " +
                   std::to_string(r.code) + " " + r.text;
            break;
        case SQLNWTMissingDDs:
            out += "missing";
            for (const std::string& t : r.tables) out += " " + t;
            break;
        case SQLNWTLanguageLevel: out += "level " + std::to_string(r.level); break;
        }
    }
    return out;
}

zt::SqlTokens Request(const std::vector<zt::SqlTokens>& packets) {
    zt::SqlTokens r;
    for (const zt::SqlTokens& x : packets) r.add(x);
    return r;
}

zt::SqlTokens Query(int32_t rowsLessThan = 99) {
    return Filter(Compare(SQLNWTSCLessThan, {Col(0, 0)}, {Int(rowsLessThan)}), Table("i", 2));  // 0 1 2
}

TEST(Agent, StatementsMoveThroughTheirStates) {
    EXPECT_EQ(Text(Send(Request({
                  p::Prepare(1, Query()), p::Exec(1),  // state 0: ignored
                  p::Attach(1), p::Fetch(1, 10),      // before Exec: ignored
                  p::Exec(1), p::Fetch(1, 2), p::Fetch(1, 10), p::Fetch(1, 10),
                  p::Stmt(1, SQLNWTPacketClose),       // executed: ignored
                  p::Stmt(1, SQLNWTPacketBreak), p::Stmt(1, SQLNWTPacketClose),
                  p::Exec(1),                          // closed: needs an Attach first
                  p::Attach(1), p::Exec(1), p::SkipRows(1, 1), p::Fetch(1, 0), p::Fetch(1, 10),
                  p::Stmt(1, SQLNWTPacketDestroy), p::Fetch(1, 10)}))),
              "rows 1 [0 1]; rows 1 [2]; end 1; end 1; count 1 1; rows 1 [1 2]; end 1");

    // A body longer than its handler reads does not disturb the next packet.
    zt::SqlTokens longBreak = p::Stmt(2, SQLNWTPacketBreak, zt::SqlTokens().bs4(7).mem("extra"));
    EXPECT_EQ(Text(Send(Request({p::Prepare(2, Query()), p::Attach(2), longBreak, p::Exec(2), p::Fetch(2, 5),
                                 p::Stmt(2, SQLNWTPacketDestroy)}))),
              "rows 2 [0 1 2]; end 2");
}

// A time-out whose deadline lies beyond the 32-bit seconds is the farthest
// one: the statement runs as without one.
TEST(Agent, ALongTimeOutStillAnswersTheRows) {
    for (int32_t seconds : {INT32_MAX, 1 << 30, 1}) {
        EXPECT_EQ(Text(Send(Request({p::Prepare(15, Query()), p::Attach(15),
                                     p::Stmt(15, SQLNWTPacketSetTimeOut, zt::SqlTokens().bs4(seconds)), p::Exec(15),
                                     p::Fetch(15, 9), p::Stmt(15, SQLNWTPacketDestroy)}))),
                  "rows 15 [0 1 2]; end 15")
            << seconds;
    }
}

// The rows of a table leaf alone come in typed blocks (integer, real and
// string columns without NULLs) or one by one (under a deadline, or with
// columns of other types or NULLs): the same bytes either way.
TEST(Agent, RowsInBlocksAndOneByOneAreTheSameBytes) {
    const struct {
        const char* table;
        int64_t blockRows;
    } cases[] = {{"iRs", 7}, {"sRi", 7}, {"i", 7}, {"RDTVEWBM", 0}, {"iANs", 0}};
    for (const auto& c : cases) {
        auto run = [&](bool deadline, int64_t* blockRows) {
            std::vector<zt::SqlTokens> packets = {p::Prepare(21, Table(c.table, 6)), p::Attach(21)};
            if (deadline) packets.push_back(p::Stmt(21, SQLNWTPacketSetTimeOut, zt::SqlTokens().bs4(1000)));
            for (const zt::SqlTokens& x : {p::Exec(21), p::Fetch(21, 2), p::Fetch(21, 3), p::Fetch(21, 9),
                                           p::Stmt(21, SQLNWTPacketBreak), p::Stmt(21, SQLNWTPacketClose),
                                           p::Attach(21), p::Exec(21), p::Fetch(21, 9),
                                           p::Stmt(21, SQLNWTPacketDestroy)})
                packets.push_back(x);
            const int64_t before = MemRowSource::typedBlockRows;
            const std::string reply = SendBytes(Request(packets));
            *blockRows = MemRowSource::typedBlockRows - before;
            return reply;
        };
        int64_t inBlocks = 0, underDeadline = 0;
        const std::string blocks = run(false, &inBlocks);
        EXPECT_EQ(blocks, run(true, &underDeadline)) << c.table;
        EXPECT_EQ(inBlocks, 2 * c.blockRows) << c.table;
        EXPECT_EQ(underDeadline, 0) << c.table;
        EXPECT_EQ(zt::DecodeSqlReplies(blocks).size(), 6u) << c.table;  // four result sets, two ends
    }
    // The values as the peer reads them.
    auto replies = Send(Request({p::Prepare(22, Table("iRs", 1)), p::Attach(22), p::Exec(22), p::Fetch(22, 9)}));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(zt::DecodeSqlRows(replies[0].rows, replies[0].count, "ids"),
              (std::vector<std::vector<std::string>>{{"0", "0.250000", "t"}, {"1", "1.250000", "t"}}));
}

TEST(Agent, BindingsAndDiagnosticRecords) {
    zt::SqlTokens tree = Filter(Compare(SQLNWTSCLessThan, {Col(0, 0)}, {Param(5, SQLNWTTypeInteger)}), Table("i", 2));
    EXPECT_EQ(Text(Send(Request({p::Prepare(3, tree), p::Attach(3),
                                 p::BindParams(3, {{5, zt::sqlv::Str("x")}}),  // another type
                                 p::Exec(3),                                  // state 2: ignored
                                 p::BindParams(3, {{5, zt::sqlv::Int(2)}}), p::Exec(3), p::Fetch(3, 9),
                                 p::BindParams(3, {{6, zt::sqlv::Int(2)}})}))),  // executed: ignored
              "diag 3 34 QP010 312 SQL: Invalid parameter type; rows 3 [0 1]; end 3");
    EXPECT_EQ(Text(Send(Request({p::Stmt(3, SQLNWTPacketBreak), p::BindParams(3, {{6, zt::sqlv::Int(2)}}),
                                 p::Stmt(3, SQLNWTPacketDestroy)}))),
              "diag 3 34 QP511 511 Unexpected ParamId 6 in SQLNetAgentStatement::BindParam");

    // An unknown token and an invalid tree: records for a statement not created.
    zt::SqlTokens t307;
    t307.token(307);
    EXPECT_EQ(Text(Send(Request({p::Prepare(4, t307), p::Prepare(4, Project(false, {Col(0, 3)}, Table("i", 0))),
                                 p::Attach(4)}))),
              "diag 4 30 QP511 511 Database driver cannot handle SQL statement (unknown network token 307); "
              "diag 4 30 QP999 0 column reference outside its row");

    // A second Prepare under one id hides the first until it is destroyed.
    EXPECT_EQ(Text(Send(Request({p::Prepare(5, Query()), p::Prepare(5, Query(1)), p::Attach(5), p::Exec(5),
                                 p::Fetch(5, 9), p::Stmt(5, SQLNWTPacketDestroy), p::Attach(5), p::Exec(5),
                                 p::Fetch(5, 9), p::Stmt(5, SQLNWTPacketDestroy)}))),
              "rows 5 [0]; end 5; rows 5 [0 1 2]; end 5");
}

// A row that cannot be encoded (a text over 65535 bytes) fails the fetch:
// the reply keeps the packets before it and gets the diagnostic record, no
// part of a result set.
TEST(Agent, ARowRefusedInAFetchLeavesNoPartOfTheResultSet) {
    const std::string half(40000, 'a');
    zt::SqlTokens longText = Project(false, {Binary(510, Binary(510, Col(0, 0), Str(half)), Str(half))}, Table("s", 2));
    zt::SqlTokens shortText = Project(false, {Binary(510, Col(0, 0), Str("x"))}, Table("s", 2));
    const std::vector<zt::SqlReply> replies = Send(Request({p::Prepare(12, Query()), p::Attach(12), p::Exec(12),
                                                            p::Fetch(12, 2), p::Prepare(13, longText), p::Attach(13),
                                                            p::Exec(13), p::Fetch(13, 5), p::Prepare(14, shortText),
                                                            p::Attach(14), p::Exec(14), p::Fetch(14, 1)}));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(Text({replies[0]}), "rows 12 [0 1]");
    EXPECT_EQ(replies[1].token, SQLNWTDiagRec);
    EXPECT_EQ(replies[1].sqlstate, "22001") << replies[1].text;
    EXPECT_EQ(replies[2].token, SQLNWTResultSet);
    EXPECT_EQ(zt::DecodeSqlRows(replies[2].rows, replies[2].count, "s"), (std::vector<std::vector<std::string>>{{"tx"}}));
    Send(Request({p::Stmt(12, SQLNWTPacketDestroy), p::Stmt(13, SQLNWTPacketDestroy), p::Stmt(14, SQLNWTPacketDestroy)}));
}

TEST(Agent, MissingDictionariesAreAskedForAndThePacketsReplayed) {
    test_leaf_missing = Missing;
    missing = {"xa", "xb"};
    zt::SqlTokens request = Request({p::Prepare(6, Project(false, {Col(0, 0)}, Table("xa", 1))), p::Attach(6),
                                     p::Exec(6), p::Fetch(6, 9),
                                     p::Prepare(7, Union(true, Project(false, {Col(0, 0)}, Table("xa", 0)),
                                                       Project(false, {Col(0, 0)}, Table("xb", 0))))});
    // Each name once, the tables of later packets included; nothing else runs.
    EXPECT_EQ(Text(Send(request)), "missing xa/1 xb/0");
    missing.clear();
    EXPECT_EQ(Text(Send(Request({p::Driver(SQLNWTHandlePendingPackets), p::Attach(7), p::Exec(7), p::Fetch(7, 9)}))),
              "rows 6 [0 1]; end 6; rows 7 [0 0]; end 7");
    // The saved packets ran: a second replay runs nothing.
    EXPECT_EQ(Text(Send(p::Driver(SQLNWTHandlePendingPackets))), "");

    // Still missing during a replay: saved again, and the request goes on.
    missing = {"xc"};
    EXPECT_EQ(Text(Send(Request({p::Prepare(8, Table("xc", 0)), p::Attach(8)}))), "missing xc/0");
    EXPECT_EQ(Text(Send(Request({p::Driver(SQLNWTHandlePendingPackets), p::Driver(SQLNWTLanguageLevel,
                                                                                    zt::SqlTokens().bs4(0))}))),
              "missing xc/0; level " + std::to_string(dbs_desc.client_value));
    missing.clear();
    EXPECT_EQ(Text(Send(Request({p::Driver(SQLNWTHandlePendingPackets), p::Exec(8), p::Fetch(8, 9)}))),
              "rows 8 [0]; end 8");
    test_leaf_missing = nullptr;
    Send(Request({p::Stmt(6, SQLNWTPacketDestroy), p::Stmt(7, SQLNWTPacketDestroy), p::Stmt(8, SQLNWTPacketDestroy)}));
}

TEST(Agent, ProtocolErrorsAreLoggedAndTheAgentGoesOn) {
    zt::SqlTokens scope9, scope2, truncated;
    scope9.bs4(3).token(9);
    scope2.bs4(6).token(2).token(11);
    truncated.bs4(100).token(1);
    EXPECT_EQ(Text(Send(Request({scope9, scope2, p::Driver(99), p::Stmt(9, 77), p::Prepare(9, Query()),
                                 p::Attach(9), p::Stmt(9, SQLNWTPacketBindParams, zt::SqlTokens().bs4(1).bs4(1).token(99)),
                                 p::Exec(9), p::BindParams(9, {}), p::Exec(9), p::Fetch(9, 1), truncated, p::Fetch(9, 9)}))),
              "diag 9 30 QP511 511 Unknown packet type 77; "
              "diag 9 34 QP511 511 Unexpected parameter type 99; rows 9 [0]");
    // The agent still answers.
    EXPECT_EQ(Text(Send(Request({p::Fetch(9, 9), p::Stmt(9, SQLNWTPacketDestroy)}))), "rows 9 [1 2]; end 9");
}

// The agent's new-handler is the layer's out-of-memory handler: the driver
// error number, the log message and std::bad_alloc, for operator new and
// for NULL blocks alike (in a child: it sets the process's new-handler).
TEST(Agent, RunningOutOfMemoryGoesThroughTheLayersHandler) {
    zt::ChildResult r = zt::run_in_child([] {
        SQLNetAgentInitStatics();
        if (std::get_new_handler() == SQLNetAgentOutOfMemory) printf("[installed]");
        zt::LogCapture log;
        for (int block = 0; block < 2; ++block) {
            dbs_errno = 0;
            try {
                if (block) SQLCheckAlloc(nullptr);
                else std::get_new_handler()();  // what operator new does when memory runs out
            } catch (const std::bad_alloc&) {
                printf("[bad_alloc %d]", int(dbs_errno));
            }
        }
        printf("[logged %d]", log.count("Out of memory!"));
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "[installed][bad_alloc 501][bad_alloc 501][logged 2]");
}

}  // namespace

namespace {

// One request from a peer of the given byte-order and float-format words,
// its bytes in the peer's order; the replies read back in this machine's.
std::vector<zt::SqlReply> SendFromPeer(const zt::SqlTokens& request, int16_t byteOrder, int16_t floatFormat) {
    SQLTokenString wire(static_cast<int32_t>(request.bytes.size()), request.bytes.data());
    const bool swap = byteOrder != 2;
    const int format = floatFormat >= 1 && floatFormat <= 4 ? floatFormat : 2;  // 0: none to write
    wire.ConvertByteOrder(swap, 2, format, 1);
    dbs_desc.client_float_format = floatFormat;
    dbs_desc.client_number_format = byteOrder;
    const char* reply = nullptr;
    int32_t n = -1;
    SQLNetAgentServerPacketsHandler(reinterpret_cast<const char*>(wire.Bytes()), wire.GetLength(), &reply, &n);
    SQLTokenString back(n, reply);
    back.ConvertByteOrder(swap, format, 2, 0);
    dbs_desc.client_float_format = 2;
    dbs_desc.client_number_format = 2;
    return zt::DecodeSqlReplies(std::string(reinterpret_cast<const char*>(back.Bytes()), static_cast<size_t>(n)));
}

}  // namespace

// Bytes are swapped whenever the peer's byte-order word is not 2 (0
// included); a float-format word other than 2 converts doubles, and one
// without a conversion refuses a request holding a double before any byte
// of it changes.
TEST(Agent, ThePeersByteOrderAndFloatFormatWords) {
    const std::string want = "rows 11 [0 1]; end 11";
    for (int16_t order : {0, 1, 2, 3}) {
        zt::SqlTokens request = Request({p::Prepare(11, Query(2)), p::Attach(11), p::Exec(11), p::Fetch(11, 9),
                                         p::Stmt(11, SQLNWTPacketDestroy)});
        EXPECT_EQ(Text(SendFromPeer(request, order, 2)), want) << order;
    }
    zt::SqlTokens withReal = Filter(Compare(SQLNWTSCLessThan, {Col(0, 0)}, {Real(1.5)}), Table("i", 2));
    zt::SqlTokens request = Request({p::Prepare(12, withReal), p::Attach(12), p::Exec(12), p::Fetch(12, 9),
                                     p::Stmt(12, SQLNWTPacketDestroy)});
    EXPECT_EQ(Text(SendFromPeer(request, 2, 1)), "rows 12 [0 1]; end 12");  // IEEE high byte first
    zt::LogCapture log;
    EXPECT_EQ(Text(SendFromPeer(request, 2, 0)), "");
    bool said = false;
    for (const std::string& m : log.messages()) said = said || m.find("Unexpected float format 0") != std::string::npos;
    EXPECT_TRUE(said);
}
