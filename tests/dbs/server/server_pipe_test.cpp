// The administrative commands on the message pipe of a running server
// (started over a socketpair, so its input is in the IPC wait loop).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbs/server/dbs_server.h"
#include "platform/ipc/msgpipe.h"
#include "server_fixture.h"
#include "support/child.h"

namespace {

// Sends one command and reads the answers: an optional text, then the record.
bool exchange(msg_pipe* p, dbs_admin_record* r, std::string* text) {
    if (SendZelkMsgToPipe(p, 1, r, sizeof *r) != 0) return false;
    char payload[MSG_PIPE_PAYLOAD_MAX];
    int type = 0;
    for (;;) {
        if (RcvZelkMsgFromPipe(&type, p, payload) != 0) return false;
        const int32_t length = p->count - MSG_PIPE_HEADER_SIZE;  // count holds the header too
        if (length == static_cast<int32_t>(sizeof *r)) break;
        *text = std::string(payload, strnlen(payload, length));
    }
    memcpy(r, payload, sizeof *r);
    return true;
}

TEST(ServerPipe, CommandsOfTheSameUserAreServed) {
    zt::ServerRun run(zt::Transport::Socketpair);
    ASSERT_EQ(run.client.init(zt::InitArgs{}).err, 519);  // started and serving
    const int pid = run.client.pid();
    const std::string err_file = run.err_file(pid);
    zt::ChildResult r = zt::run_in_child(
        [&] {
            msg_pipe* p = OpenZelkMsgPipe(pid);
            if (!p) return (void)printf("no pipe\n");
            dbs_admin_record rec = {};
            std::string text;
            rec.command = 3;
            strcpy(rec.argument, "777");
            strcpy(rec.user, "tester");
            rec.status = 1;
            if (!exchange(p, &rec, &text)) return (void)printf("exchange failed\n");
            printf("3:%d:%d:%s\n", rec.result, rec.status, rec.argument);
            CloseMsgPipe(p);
            p = OpenZelkMsgPipe(pid);
            rec = {};
            rec.command = 42;
            if (!p || !exchange(p, &rec, &text)) return (void)printf("exchange failed\n");
            printf("42:%s", text.c_str());
            CloseMsgPipe(p);
        },
        {"QHV_TMP=" + run.dir.path()});
    EXPECT_NE(r.out.find("3:1:0:" + err_file + "\n"), std::string::npos) << "out: " << r.out << " err: " << r.err << run.log();
    EXPECT_NE(r.out.find("42:Unsupported command (ignored).\n"), std::string::npos) << r.out;
    EXPECT_EQ(run.client.detach(), 0);
    EXPECT_EQ(run.client.finish(), 0);
}

// A client that connects to the server's pipe and sends nothing holds up
// nobody: the owner's command is answered while the silent client is still
// connected. The driver log names the user the record claims and the
// socket's real uid beside it.
TEST(ServerPipe, ASilentClientHoldsUpNobody) {
    zt::Installation logs;
    const std::string dbslog = logs.file("dbs.log");
    zt::ServerRun run(zt::Transport::Socketpair, {"DBSLOG=01000", "DBSLOG_NAME=" + dbslog});
    ASSERT_EQ(run.client.init(zt::InitArgs{}).err, 519);
    const int pid = run.client.pid();
    zt::ChildResult r = zt::run_in_child(
        [&] {
            msg_pipe* silent = OpenZelkMsgPipe(pid);
            msg_pipe* p = OpenZelkMsgPipe(pid);
            if (!silent || !p) return (void)printf("no pipe\n");
            dbs_admin_record rec = {};
            std::string text;
            rec.command = 3;
            strcpy(rec.argument, "0");
            strcpy(rec.user, "claimed");
            if (!exchange(p, &rec, &text)) return (void)printf("exchange failed\n");
            // The silent client's connection is still open and unanswered.
            char b = 0;
            const bool open = recv(silent->fd, &b, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
            printf("3:%d:%s\n", rec.result, open ? "silent still connected" : "silent dropped");
            CloseMsgPipe(p);
            CloseMsgPipe(silent);
        },
        {"QHV_TMP=" + run.dir.path()});
    EXPECT_NE(r.out.find("3:1:silent still connected\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(run.client.detach(), 0);
    EXPECT_EQ(run.client.finish(), 0);
    const std::string log = zt::TempDir::read(dbslog);
    EXPECT_NE(log.find("Command 3 (arg '0') issued by user claimed (peer uid " +
                       std::to_string(geteuid()) + ")"),
              std::string::npos)
        << log;
}

}  // namespace
