// Start-up, init, detach and the end of the process, through the client
// over a socketpair and over DB_MANUAL FIFOs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "server_fixture.h"
#include "support/child.h"

namespace {

using zt::ServerRun;
using zt::Transport;

class ServerStart : public ::testing::TestWithParam<Transport> {};

TEST_P(ServerStart, InitWithProtocol9Gives511ThenDetachAnswers0) {
    ServerRun run(GetParam());
    ASSERT_TRUE(run.client.ok());
    zt::InitArgs a;
    a.protocol = 9;
    zt::InitReply r = run.client.init(a);
    EXPECT_EQ(r.err, 511);
    EXPECT_EQ(run.client.detach(), 0);
    EXPECT_EQ(run.client.finish(), 0);
    EXPECT_NE(run.log().find("Different SQL protocol versions of client (9) and server (10)"), std::string::npos)
        << run.log();
}

TEST_P(ServerStart, ValidInitGivesTheReplyAnd519WithoutCompanyNumbers) {
    ServerRun run(GetParam());
    zt::InitArgs a;
    a.langs = {{"nl", 'b'}, {"en", 'a'}};
    zt::InitReply r = run.client.init(a);
    EXPECT_EQ(r.err, 519);  // a fresh installation: no company-number request seen
    EXPECT_EQ(r.pid, run.client.pid());
    EXPECT_EQ(r.flags, 0x40);
    EXPECT_EQ(r.protocol, 10);
    EXPECT_EQ(r.schedule, 3);
    EXPECT_EQ(r.max_sessions, 0);
    // The session opens but the server holds no specification.
    zt::SessionReply s = run.client.open_session("shell");
    EXPECT_EQ(s.id, 1);
    EXPECT_EQ(s.err, 519);
    // A second init without a detach detaches first and says so.
    EXPECT_EQ(run.client.init(a).err, 519);
    EXPECT_EQ(run.client.open_session("again").id, 1);
    EXPECT_EQ(run.client.detach(), 0);
    EXPECT_EQ(run.client.finish(), 0);
    EXPECT_NE(run.log().find("Init request without a detach"), std::string::npos) << run.log();
}

TEST_P(ServerStart, EndOfInputExits0AndRemovesAnEmptyErrFile) {
    ServerRun run(GetParam());
    const int pid = run.client.pid();
    EXPECT_EQ(run.client.finish(), 0);
    struct stat st;
    if (GetParam() == Transport::Socketpair) {
        EXPECT_NE(stat(run.err_file(pid).c_str(), &st), 0) << "an empty error file stays";
    } else {
        // The manual start writes its line there, so the file stays.
        EXPECT_EQ(zt::TempDir::read(run.err_file(pid)), "Started db driver manually\n");
    }
}

TEST_P(ServerStart, SigtermDetachesAndExits0) {
    ServerRun run(GetParam());
    EXPECT_EQ(run.client.open_session("before init").id, 1);
    kill(run.client.pid(), SIGTERM);
    EXPECT_TRUE(run.client.at_end());
    EXPECT_EQ(run.client.finish(), 0);
}

// Whether the process has ended (a zombie waiting for its parent), within
// about ms milliseconds.
bool ended_within(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return true;
        usleep(10000);
    }
    return false;
}

TEST_P(ServerStart, SigtermInTheMiddleOfARequestDetachesAndExits0) {
    ServerRun run(GetParam());
    EXPECT_EQ(run.client.init(zt::InitArgs{}).err, 519);
    EXPECT_EQ(run.client.open_session("before").id, 1);
    // A session request without its name's end: the server waits for more.
    ASSERT_TRUE(run.client.send(std::string("\x02half a na", 10)));
    usleep(100000);
    EXPECT_FALSE(ended_within(run.client.pid(), 50));
    kill(run.client.pid(), SIGTERM);
    EXPECT_TRUE(ended_within(run.client.pid(), 10000)) << "the writer is still open";
    EXPECT_EQ(run.client.finish(), 0);
    EXPECT_EQ(run.log().find("Input ended inside request"), std::string::npos) << run.log();
}

// Servers killed (-9) leave their error files; the next server that starts
// removes the empty ones of processes that are gone and keeps the rest.
TEST(ServerStartFiles, AStartRemovesTheEmptyErrorFilesOfDeadServersOnly) {
    ServerRun run(Transport::Socketpair);
    EXPECT_EQ(run.client.finish(), 0);
    const std::string server = std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare";
    auto killed = [&] {
        zt::DbsClient c = zt::DbsClient::socketpair(server, run.env);
        c.init(zt::InitArgs{});
        const int pid = c.pid();
        kill(pid, SIGKILL);
        c.finish();
        return pid;
    };
    const int empty = killed(), with_text = killed(), linked = killed();
    ASSERT_EQ(zt::TempDir::read(run.err_file(empty)), "");
    {
        std::ofstream f(run.err_file(with_text), std::ios::app);
        f << "what the server said before it died\n";
    }
    // A link under a dead server's name, and the empty file of a process
    // that lives (this one).
    ASSERT_EQ(unlink(run.err_file(linked).c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", run.err_file(linked).c_str()), 0);
    const std::string live = run.err_file(getpid());
    std::ofstream(live).close();

    zt::DbsClient next = zt::DbsClient::socketpair(server, run.env);
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(next.init(zt::InitArgs{}).err, 519);
    struct stat st;
    EXPECT_NE(stat(run.err_file(empty).c_str(), &st), 0) << "the empty file of a dead server";
    EXPECT_EQ(zt::TempDir::read(run.err_file(with_text)), "what the server said before it died\n");
    EXPECT_EQ(lstat(run.err_file(linked).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(stat(live.c_str(), &st), 0) << "the file of a live process";
    EXPECT_EQ(stat(run.err_file(next.pid()).c_str(), &st), 0) << "the new server's own";
    EXPECT_EQ(next.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, ServerStart, ::testing::Values(Transport::Socketpair, Transport::Fifo),
                         [](const auto& info) { return std::string(zt::transport_name(info.param)); });

TEST(ServerManual, MissingRequestFileEndsWithExit1) {
    zt::TempDir dir;
    zt::ChildResult r = zt::run_program({std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare"},
                                        {"DB_MANUAL=none", "QHV_TMP=" + dir.path(), "QHV_LOG=" + dir.path()});
    EXPECT_EQ(r.exit_code, 1);
    // The error output is the server's .err file, which keeps its text.
    zt::ChildResult cat = zt::run_program({"/bin/sh", "-c", "cat " + dir.path() + "/dbs_server*.err"});
    EXPECT_NE(cat.out.find("Could not start db driver manually"), std::string::npos) << cat.out;
}

TEST(ServerManual, RegularFilesServeAScriptedBatch) {
    zt::Installation dir;
    std::string script = zt::encode_init(zt::InitArgs{}) + zt::encode_open_session("batch") + zt::encode_detach();
    dir.write("client.to.dbs.b1", script);
    zt::ChildResult r = zt::run_program({std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare"},
                                        dir.env({"DB_MANUAL=b1"}));
    EXPECT_EQ(r.exit_code, 0);
    std::string out = zt::TempDir::read(dir.file("dbs.to.client.b1"));
    // init reply 4+4+4+4+1+4, open session 4+4, detach 4.
    ASSERT_EQ(out.size(), 21u + 8u + 4u);
    EXPECT_EQ(out.substr(17, 4), std::string("\0\0\x02\x07", 4));  // 519
    EXPECT_EQ(out.substr(21, 4), std::string("\0\0\0\x01", 4));    // session 1
    EXPECT_EQ(out.substr(29, 4), std::string(4, '\0'));            // detach: 0
}

}  // namespace

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The reply file of a manual start is never written through a link that
// another user planted in the temporary directory: the server refuses to
// start, and the file the link names keeps its bytes. A reply file the
// server makes, its error file and its driver log are private whatever
// the umask (they may hold row values and SQL).
TEST(ServerManual, FilesInTheSharedTmpDirectoryArePrivate) {
    zt::Installation dir;
    dir.write("victim", "keep me");
    dir.write("client.to.dbs.b2", zt::encode_detach());
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("dbs.to.client.b2").c_str()), 0);
    zt::ChildResult r = zt::run_program({std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare"}, dir.env({"DB_MANUAL=b2"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(zt::TempDir::read(dir.file("victim")), "keep me");

    dir.write("lib/defaults/db_resource", "dbslog: 040\ndbslog_name: " + dir.file("dbs.log") + "\n");
    dir.write("client.to.dbs.b3", zt::encode_init(zt::InitArgs{}) + zt::encode_detach());
    mode_t old = umask(0);
    r = zt::run_program({std::string(ZELK_TEST_BIN_DIR) + "/dbs_server_bare"}, dir.env({"DB_MANUAL=b3"}));
    umask(old);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(mode_of(dir.file("dbs.to.client.b3")), 0600u);
    EXPECT_EQ(mode_of(dir.file("dbs.log")), 0600u);
    zt::ChildResult ls = zt::run_program({"/bin/sh", "-c", "stat -c %a " + dir.path() + "/dbs_server_bare*.err"});
    EXPECT_EQ(ls.out, "600\n600\n") << "the error files of both runs";
}

}  // namespace
