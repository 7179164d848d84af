// The requests through the client: reply layouts with dbs_errno in its
// place, session ids and reuse, transaction checks, refused input with the
// stream in step or the connection ended, and the checkpoint lines.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>

#include "dbsclient/dd_builder.h"
#include "server_fixture.h"

namespace {

using zt::ServerRun;
using zt::Transport;

class ServerRequests : public ::testing::TestWithParam<Transport> {
protected:
    ServerRequests() : run(GetParam()) { run.client.init(zt::InitArgs{}); }
    zt::DbsClient& c() { return run.client; }
    ServerRun run;
};

TEST_P(ServerRequests, SessionIdsStartAt1AndGoOnAt129OnASecondPage) {
    for (int i = 1; i <= 129; ++i) {
        char name[16];
        snprintf(name, sizeof name, "s%d", i);
        zt::SessionReply s = c().open_session(name);
        ASSERT_EQ(s.id, i);
    }
    // Discarded: the id is given again.
    EXPECT_EQ(c().close_session(5, 2), 0);
    EXPECT_EQ(c().open_session("again").id, 5);
    EXPECT_EQ(c().close_session(999, 0), 505);
    EXPECT_EQ(c().detach(), 0);
}

TEST_P(ServerRequests, ClosedSessionIsReusedWithItsId) {
    EXPECT_EQ(c().open_session("first").id, 1);
    EXPECT_EQ(c().close_session(1, 0), 0);
    EXPECT_EQ(c().open_session("second").id, 1);
    EXPECT_EQ(c().open_session("third").id, 2);
}

TEST_P(ServerRequests, NotActiveCheckAndCommitWithoutTransaction) {
    int32_t id = c().open_session("t").id;
    EXPECT_EQ(c().transaction(id, 0x8005).err, 0);  // D_NOTACTIVE, none started
    zt::TransactionReply commit = c().transaction(id, 1, 7, 8, 9);
    EXPECT_EQ(commit.err, 0);
    EXPECT_TRUE(commit.minus_one);  // not the no-references mode
    EXPECT_EQ(c().transaction(id, 2).err, 0);       // D_READONLY marks work
    EXPECT_EQ(c().transaction(id, 0x8005).err, 203);
    EXPECT_EQ(c().transaction(id, 0x8006).err, 203);  // a check before another command
    EXPECT_EQ(c().transaction(id, 3).err, 0);       // abort ends it
    EXPECT_EQ(c().transaction(id, 0x8005).err, 0);
    EXPECT_EQ(c().transaction(77, 1).err, 505);
}

TEST_P(ServerRequests, ReplyLayouts) {
    int32_t id = c().open_session("layout").id;
    // Table: argument, errno, the missing list.
    zt::TableReply t = c().table(id, "ART", 12, 8, 42);
    EXPECT_EQ(t.argument, 42);
    EXPECT_EQ(t.err, 513);
    EXPECT_EQ(t.missing, (std::vector<zt::Missing>{{"ART", 12}}));
    // Read by key: int16 0, errno, list.
    zt::ReadReply rd = c().read_eq(id, "CUS", 3, 0, "key");
    EXPECT_EQ(rd.row, "");
    EXPECT_EQ(rd.err, 513);
    EXPECT_EQ(rd.missing, (std::vector<zt::Missing>{{"CUS", 3}}));
    // Alter table: errno first, count, two entries, result.
    zt::AlterReply al = c().alter_table("ORD", 0x10005, 1, id, "data");
    EXPECT_EQ(al.err, 513);
    EXPECT_EQ(al.count, 1);
    EXPECT_EQ(al.missing[0], (zt::Missing{"ORD", 5}));
    EXPECT_EQ(al.missing[1], (zt::Missing{"", 0}));
    // Update: a table without its dictionary.
    zt::UpdateReply up = c().update(id, {{"INV", 1, std::string(10, 'x'), 1}});
    EXPECT_EQ(up.err, 513);
    EXPECT_EQ(up.missing, (std::vector<zt::Missing>{{"INV", 1}}));
    // An empty update runs what waits: INV still waits for its dictionary.
    up = c().update(id, {});
    EXPECT_EQ(up.err, 513);
    EXPECT_EQ(up.missing, (std::vector<zt::Missing>{{"INV", 1}}));
    // Blob: errno first; a read has flag and size, a size request the size.
    zt::BlobArgs b;
    b.session = id;
    b.table = "DOC";
    b.column = "body";
    b.length = 4;
    b.data = "abcd";
    zt::BlobReply br = c().blob(b);
    EXPECT_EQ(br.err, 526);
    EXPECT_EQ(br.size, 0);
    b.action = 113;
    EXPECT_EQ(c().blob(b).err, 526);
    b.action = 120;  // no such action: the request ends after it
    EXPECT_EQ(c().blob(b).err, 102);
    // Session command 2 keeps 15 of 20 bytes.
    zt::CommandReply sc = c().exec_session(id, 2, "abcdefghijklmnopqrst");
    EXPECT_EQ(sc.bytes, "abcdefghijklmno");
    EXPECT_EQ(sc.err, 0);
    // Driver command with an empty slot: the bytes come back.
    zt::CommandReply dc = c().driver_command(id, "ping");
    EXPECT_EQ(dc.bytes, "ping");
    EXPECT_EQ(dc.err, 0);
    // SQL packet: no error field.
    EXPECT_EQ(c().sql_packet("packet"), "");
    // Requests answered by dbs_errno alone.
    EXPECT_EQ(c().errno_only(zt::encode_auditcols(0, {})), 0);
    EXPECT_EQ(c().errno_only(zt::encode_auditcols(0, {{"ART:000:col", 2}})), 0);
    EXPECT_EQ(c().errno_only(zt::encode_compnr("spec", {})), 0);
    EXPECT_EQ(c().errno_only(zt::encode_compnr("spec", {{"ART", {{1, {2, 3}}}}})), 0);
    EXPECT_EQ(c().errno_only(zt::encode_roles({})), 0);  // no roles
    zt::Role role{"sales", {{{"ART:*", 2, "a > 1"}, {"ART:001", 1, ""}}, {{"CUS:002", 3, ""}}}};
    EXPECT_EQ(c().errno_only(zt::encode_roles({role, zt::Role{"empty", {}}})), 0);
    // The server refuses this dictionary.
    EXPECT_EQ(c().errno_only(zt::dbsclient::dd_encode_request8(
                  "table ART compnr 1\ncolumn nr long\ncolumn name string 20\nindex 1 unique nr\n", id)),
              512);
    // Still in step.
    EXPECT_EQ(c().detach(), 0);
    EXPECT_EQ(c().finish(), 0);
}

TEST_P(ServerRequests, ExecuteFailingWithoutACodeGives215) {
    int32_t id = c().open_session("x").id;
    EXPECT_EQ(c().exec_session(id, 3, "zz").err, 215);
    EXPECT_EQ(c().detach(), 0);
    EXPECT_EQ(c().finish(), 0);
    EXPECT_NE(run.log().find("Illegal com_code 3 for exec_session id 1."), std::string::npos) << run.log();
    EXPECT_NE(run.log().find("Msg type = 6 returned error without setting dbs_errno"), std::string::npos);
}

TEST_P(ServerRequests, RefusedFieldsKeepTheStreamInStep) {
    int32_t id = c().open_session("a-session-name-longer-than-15").id;
    EXPECT_EQ(id, 1);  // a long session name is cut, not refused
    // A table name over 8 characters: refused, execution skipped.
    zt::TableReply t = c().table(id, "TOOLONGNAME", 1, 8, 5);
    EXPECT_EQ(t.err, 102);
    EXPECT_EQ(t.argument, 5);
    // Negative lengths.
    c().send(zt::DbsEncoder().i8(15).str("T").i32(1).i32(0).i32(id).i32(-1).bytes);
    EXPECT_EQ(c().i32(), 102);
    EXPECT_EQ(c().i32(), 0);
    c().bytes(20);
    EXPECT_EQ(c().i32(), 0);
    zt::DbsEncoder neg;
    neg.i8(18).i32(id).i32(110).str("T").str("c").i16(1).i32(0).i16(0).i32(-5).raw(std::string(22, '\0'));
    c().send(neg.bytes);
    EXPECT_EQ(c().i32(), 102);
    EXPECT_EQ(c().i16(), 0);
    EXPECT_EQ(c().i32(), 0);
    // A blob flag that would make wire bytes an address.
    zt::BlobArgs b;
    b.session = id;
    b.action = 111;
    b.table = "DOC";
    b.column = "body";
    b.flag = 1;
    b.length = 100;
    EXPECT_EQ(c().blob(b).err, 102);
    // Over-long init strings.
    zt::InitArgs a;
    a.client_name = "much-too-long-client";
    EXPECT_EQ(c().init(a).err, 102);
    // A language the table cannot take would stop the process: refused.
    zt::InitArgs bad;
    bad.langs = {{"x:y", 'a'}};
    EXPECT_EQ(c().init(bad).err, 102);
    EXPECT_EQ(c().detach(), 0);
}

TEST_P(ServerRequests, UnknownTypeByteEndsTheConnection) {
    c().send(std::string(1, '\x10'));
    EXPECT_TRUE(c().at_end());
    EXPECT_EQ(c().finish(), 0);
    EXPECT_NE(run.log().find("Request type 16 names no request"), std::string::npos) << run.log();
}

// A block past the ceiling (16 MiB) is read and dropped: the request is
// answered, the log names the limit and its setting, the stream keeps step.
TEST_P(ServerRequests, LengthOverTheCeilingIsAnsweredAndTheConnectionGoesOn) {
    const int32_t n = 16 * 1024 * 1024 + 1;
    c().send(zt::DbsEncoder().i8(10).i32(n).raw(std::string(static_cast<size_t>(n), '\0')).bytes);
    EXPECT_EQ(c().i32(), 0);  // the SQL packet reply of a server without the SQL layer: an empty block
    EXPECT_EQ(c().open_session("after").id, 1);
    EXPECT_EQ(c().detach(), 0);
    EXPECT_EQ(c().finish(), 0);
    EXPECT_NE(run.log().find("Request type 10 refused: a block of 16777217 bytes is longer than the limit of 16777216 "
                             "bytes (setting dbs_wire_max)"),
              std::string::npos)
        << run.log();
}

// A server that died leaves the client no reply: each request fails at once
// with -1 (no zero read as success, no signal from the closed connection),
// and the first says why.
TEST_P(ServerRequests, ADeadServerFailsEveryRequestAtOnce) {
    int32_t id = c().open_session("gone").id;
    ASSERT_GT(id, 0);
    ASSERT_EQ(kill(c().pid(), SIGKILL), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c().table(id, "tt", 0, 4).err, -1);
    EXPECT_EQ(c().transaction(id, 1).err, -1);
    EXPECT_EQ(c().update(id, {}).err, -1);
    EXPECT_EQ(c().open_session("x").err, -1);
    EXPECT_EQ(c().detach(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "dbsclient: no reply from the server (pid " + std::to_string(c().pid()) +
                       "): it was ended by signal 9\n");
    EXPECT_FALSE(c().send("x"));
    EXPECT_EQ(c().finish(), -1);
}

TEST_P(ServerRequests, OneCheckpointLinePerRequest) {
    c().open_session("cp");
    c().transaction(1, 0x8005);
    c().detach();
    EXPECT_EQ(c().finish(), 0);
    std::string log = zt::TempDir::read(run.dir.file("chkpnt.log"));
    EXPECT_EQ(run.count_lines(log, "DBS request type"), 4) << log;
    EXPECT_EQ(run.count_lines(log, "DBS request type  0: retval = 519"), 1) << log;
    EXPECT_EQ(run.count_lines(log, "DBS request type  5: retval = 0"), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Transports, ServerRequests, ::testing::Values(Transport::Socketpair, Transport::Fifo),
                         [](const auto& info) { return std::string(zt::transport_name(info.param)); });

}  // namespace
