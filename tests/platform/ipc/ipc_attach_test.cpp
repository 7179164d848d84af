// Attaching to the test server through lib/ipc_info over each transport,
// a started program that ends before it connects, and remote starts through
// the logon peers and the boot handshake.
#include <gtest/gtest.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ipc_fixture.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/host/local_stream.h"
#include "platform/host/spawn.h"
#include "platform/net/sock.h"
#include "platform/login/sspi_provider.h"
#include "support/login_peer.h"

namespace {

using zt::IpcRoot;

// Attaches clients to the test server and talks to it over the returned pair of streams, reading
// from the first and writing to the second. Local names start the server directly, over a
// socketpair or a named pipe; remote names go through a zt::LogonPeer that plays the logon daemon
// and starts the boot program. Most attaching runs in a child process, since the library may end
// the whole process when a connection is lost. The last tests go below ipc_attach, to the
// listening sockets and to the loss callbacks run at exit.
std::string get(al_stream* in) {
    char text[SGET_STRING_MAX];
    // A failed read and the end of the stream give the same marker, so a comparison in a test
    // fails with readable text.
    if (sget_string(text, in) < 0 || (in->flags & AL_S_EOF)) return "<end>";
    return text;
}

void put(al_stream* out, const std::string& text) {
    // The length includes the final zero, which marks the end of a message for the reader. Without
    // the flush the text could stay in the buffer while both sides wait.
    swrite(out, text.c_str(), static_cast<int32_t>(text.size()) + 1);
    sflush(out);
}

// Greets, echoes and ends the test server on a pair.
void talk(al_stream** pair, const std::string& hello) {
    // An empty hello means that the caller has already read the greeting.
    if (!hello.empty()) {
        EXPECT_EQ(get(pair[0]), hello);
    }
    put(pair[1], "ping");
    EXPECT_EQ(get(pair[0]), "echo:ping");
    put(pair[1], "pid");
    // The server answers with its own process id, which must match the one the client's library
    // holds for the peer.
    EXPECT_EQ(get(pair[0]), std::to_string(ipc_stream_peer_pid(pair[0])));
    put(pair[1], "quit");
    sclose(pair[0]);
    sclose(pair[1]);
}

TEST_F(IpcRoot, SocketTransportOverAnInheritedSocketpair) {
    in_child([&] {
        al_stream* pair[2];
        char a[] = "one", b[] = "two";
        char* args[] = {a, b};
        const int stray = open("/dev/null", O_RDONLY);  // not close-on-exec, yet not named
        ASSERT_GE(stray, 0);
        ASSERT_EQ(ipc_attach("echo", 2, args, pair), 0);
        EXPECT_TRUE(pair[0]->flags & AL_S_IPC_SOCKET);
        EXPECT_GT(ipc_stream_peer_pid(pair[0]), 0);
        EXPECT_EQ(get(pair[0]), "hello one two");
        // Only the standard descriptors and its end of the socketpair.
        put(pair[1], "fds");
        // The stray descriptor would be inherited by an ordinary exec. The answer lists only four,
        // so the start closes what it was not told to pass on.
        EXPECT_EQ(get(pair[0]), "0 1 2 3");
        talk(pair, "");
    });
}

TEST_F(IpcRoot, PipeTransportAcceptsTheStartedProgram) {
    in_child([&] {
        al_stream* pair[2];
        char a[] = "p";
        char* args[] = {a};
        ASSERT_EQ(ipc_attach("pecho", 1, args, pair), 0);
        EXPECT_TRUE(pair[0]->flags & AL_S_IPC_PIPE);
        talk(pair, "hello p");
        // The pipe directory is the installation's, closed to others.
        struct stat st;
        ASSERT_EQ(stat(root_.file("tmp/pipes").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0770u);
        char path[1024];
        // The first number appears in hexadecimal and the second padded to three digits, so 0x1a4
        // and 2 give "1a4.002".
        ASSERT_EQ(ipc_pipe_path(path, sizeof path, 0x1a4, 2), 0);
        EXPECT_EQ(std::string(path), root_.file("tmp/pipes/ZelkX1a4.002"));
    });
}

TEST_F(IpcRoot, ProgramThatEndsBeforeConnectingIsDetected) {
    in_child([&] {
        zt::LogCapture log;
        al_stream* pair[2];
        char a[] = "die";
        char* args[] = {a};
        // The attach must notice that the program has ended and fail, instead of waiting for a
        // connection that cannot come.
        EXPECT_EQ(ipc_attach("pecho", 1, args, pair), -1);
        EXPECT_TRUE(log.has("stopped without connecting to Named Pipe")) << log.all();
    });
    // Over the socket transport the client sees the connection end.
    zt::ChildResult r = zt::run_in_child(
        [] {
            al_stream* pair[2];
            char a[] = "die";
            char* args[] = {a};
            // The attach itself succeeds here, and the loss shows at the first read, which ends
            // the process with 1. The codes 5 and 6 tell the other outcomes apart: a failed
            // attach, or a read that returned.
            if (ipc_attach("echo", 1, args, pair) != 0) _exit(5);
            get(pair[0]);
            _exit(6);
        },
        env());
    EXPECT_EQ(r.exit_code, 1) << r.err;
}

TEST_F(IpcRoot, UnknownOrMissingServersFail) {
    in_child([&] {
        zt::LogCapture log;
        al_stream* pair[2];
        EXPECT_EQ(ipc_attach("nope", 0, nullptr, pair), -1);
        EXPECT_EQ(ipc_get_error_class(), IPC_ERR_NAME);
        EXPECT_TRUE(log.has("cannot get the hostname of the server"));
        // This name is known, unlike the one above, but the program it leads to does not exist, so
        // the message gives the full path.
        EXPECT_EQ(ipc_attach("missing", 0, nullptr, pair), -1);
        EXPECT_TRUE(log.has("missing path '" + root_.path() + "/bin/none' not executable")) << log.all();
    });
}

// A remote start: the boot program is started by the peer and reports what
// it read to a file.
class IpcRemote : public IpcRoot {
protected:
    void SetUp() override {
        IpcRoot::SetUp();
        record_ = root_.file("boot.record");
    }
    std::vector<std::string> boot_env() const { return {"IPC_BOOT_RECORD=" + record_}; }
    std::string record_;
};

TEST_F(IpcRemote, RemoteExecutionStartsTheBootProgram) {
    zt::LogonPeer peer(zt::LogonPeer::kRexec, zt::boot_peer_path());
    // Set in this process because the peer, not the client, starts the boot program.
    setenv("IPC_BOOT_RECORD", record_.c_str(), 1);
    in_child([&] {
        ipc_settings()->rexec_port = peer.port();
        // The name carries the remote user, the scrambled password, the remote installation
        // directory, the host and, after the exclamation mark, the server program. The peer's
        // texts below show that the password arrives unscrambled.
        const std::string name = ":ruser:" + zt::scrambled("secret") + ":/remote/root@127.0.0.1!" + zt::test_server_path();
        al_stream* pair[2];
        char a[] = "x";
        char* args[] = {a};
        ASSERT_EQ(ipc_attach(name.c_str(), 1, args, pair), 0);
        EXPECT_EQ(get(pair[0]), "hello x");
        put(pair[1], "hop");
        EXPECT_EQ(get(pair[0]), "127.0.0.1!" + zt::test_server_path());
        put(pair[1], "quit");
        sclose(pair[0]);
        sclose(pair[1]);
    }, {"IPC_BOOT_DEBUG=1"});
    unsetenv("IPC_BOOT_RECORD");
    // The peer has to finish before its texts and the record file are read.
    peer.join();
    ASSERT_EQ(peer.texts().size(), 3u);
    EXPECT_EQ(peer.texts()[0], "ruser");
    EXPECT_EQ(peer.texts()[1], "secret");
    EXPECT_EQ(peer.texts()[2], "/remote/root/bin/ipc_boot6.2");
    const std::string rec = zt::TempDir::read(record_);
    // debug, the count, then the arguments last first
    const std::string head = "debug\n10\nx\nzelk[ruser]@";
    EXPECT_EQ(rec.substr(0, head.size()), head) << rec;
    const std::string tail = "/SOCKET\n0\n0\nruser\nzelk\n/remote/root\n545\n";
    EXPECT_NE(rec.find(tail), std::string::npos) << rec;
    // The server path is the last line. The start is the record's size less the path and one byte
    // for the line end.
    EXPECT_EQ(rec.substr(rec.size() - zt::test_server_path().size() - 1), zt::test_server_path() + "\n") << rec;
}

TEST_F(IpcRemote, RemoteExecutionRefusalIsLoggedWhole) {
    zt::LogonPeer peer(zt::LogonPeer::kRexec, "");
    // The refusal arrives in three pieces, with the line end at the start of the third. The log
    // must join the first two into one message, hence the count of exactly 1 below.
    peer.rexec_error = {"Permission ", "denied", "\nrest"};
    in_child([&] {
        zt::LogCapture log;
        ipc_settings()->rexec_port = peer.port();
        const std::string name = ":u:" + zt::scrambled("pw") + ":/r@127.0.0.1!srv";
        al_stream* pair[2];
        EXPECT_EQ(ipc_attach(name.c_str(), 0, nullptr, pair), -1);
        EXPECT_EQ(log.count("Permission denied"), 1) << log.all();
        EXPECT_EQ(ipc_get_error_class(), IPC_ERR_REFUSED);
    });
}

TEST_F(IpcRemote, LoginDaemonStartsTheBootProgram) {
    zt::LogonPeer peer(zt::LogonPeer::kLogin, zt::boot_peer_path());
    // With no user or password in the name, the logon data come from this file: host, service with
    // port, remote directory and scrambled password.
    root_.write("lib/user/r/rzelk", "127.0.0.1 ZELK:" + std::to_string(peer.port()) + "!/rr " + zt::scrambled("lpw") + "\n");
    in_child([&] {
        al_stream* pair[2];
        ASSERT_EQ(ipc_attach(("127.0.0.1!" + zt::test_server_path()).c_str(), 0, nullptr, pair), 0);
        EXPECT_EQ(get(pair[0]), "hello");
        char host[IPC_NAME_SIZE];
        ipc_stream_control(IPC_CTL_PEER_HOST, host, pair[0]);
        EXPECT_STREQ(host, "127.0.0.1");
        put(pair[1], "quit");
        sclose(pair[0]);
        sclose(pair[1]);
    });
    peer.join();
    EXPECT_EQ(peer.version(), 1);
    EXPECT_EQ(peer.action(), 1);
    ASSERT_EQ(peer.texts().size(), 4u);
    // The boot program's path is built from the remote directory "/rr" in that file.
    EXPECT_EQ(peer.texts()[2], "/rr/bin/ipc_boot");
}

TEST_F(IpcRemote, SspiLoginStartsTheBootProgram) {
    zt::LogonPeer peer(zt::LogonPeer::kSspi, zt::boot_peer_path());
    root_.write("lib/user/r/rzelk", "127.0.0.1 SSPI:" + std::to_string(peer.port()) + "!/sr\n");
    const std::string keys = root_.file("sspi_keys");
    // The key file holds a user name and a key, here for the user running the test.
    root_.write("sspi_keys", std::string(getpwuid(geteuid())->pw_name) + " " + std::string(64, 'A') + "\n");
    chmod(keys.c_str(), 0600);
    setenv("ZELK_SSPI_KEYS", keys.c_str(), 1);  // the daemon's side
    in_child([&] {
        al_stream* pair[2];
        ASSERT_EQ(ipc_attach(("127.0.0.1!" + zt::test_server_path()).c_str(), 0, nullptr, pair), 0);
        EXPECT_EQ(get(pair[0]), "hello");
        put(pair[1], "quit");
        sclose(pair[0]);
        sclose(pair[1]);
    });
    unsetenv("ZELK_SSPI_KEYS");
    peer.join();
    EXPECT_TRUE(peer.sspi_proven()) << peer.sent();
    // Stops the test if nothing arrived, because back() on an empty vector is undefined.
    ASSERT_FALSE(peer.texts().empty());
    EXPECT_EQ(peer.texts().back(), "/sr/bin/ipc_boot");
}

TEST_F(IpcRemote, UnexpectedBootAnswerIsRefused) {
    zt::LogonPeer peer(zt::LogonPeer::kRexec, zt::boot_peer_path());
    // Makes the boot program give an answer outside the handshake. The client must fail with the
    // handshake class and quote the answer in its log.
    setenv("IPC_BOOT_ANSWER", "nope", 1);  // the peer starts the boot program
    in_child([&] {
        zt::LogCapture log;
        ipc_settings()->rexec_port = peer.port();
        const std::string name = ":u:" + zt::scrambled("pw") + ":/r@127.0.0.1!srv";
        al_stream* pair[2];
        EXPECT_EQ(ipc_attach(name.c_str(), 0, nullptr, pair), -1);
        EXPECT_EQ(ipc_get_error_class(), IPC_ERR_HANDSHAKE);
        EXPECT_TRUE(log.has("received from ipc_boot: 'nope'")) << log.all();
    });
    unsetenv("IPC_BOOT_ANSWER");
}

TEST_F(IpcRemote, ConnectionLostDuringTheHandshakeEndsTheClient) {
    zt::LogonPeer peer(zt::LogonPeer::kRexec, zt::boot_peer_path());
    zt::ChildResult r = zt::run_in_child(
        [&] {
            // A lambda passed to atexit cannot capture, so the pointer is static. The object is
            // never deleted and is still there when the handler prints it.
            static zt::LogCapture* log = new zt::LogCapture;
            atexit([] { fprintf(stderr, "%s", log->all().c_str()); });
            ipc_settings()->rexec_port = peer.port();
            const std::string name = ":u:" + zt::scrambled("pw") + ":/r@127.0.0.1!/no/such/server";
            al_stream* pair[2];
            ipc_attach(name.c_str(), 0, nullptr, pair);
            // Reached only if ipc_attach returns. The library is expected to leave through exit
            // with 1, which also runs the handler above; _exit would skip it.
            _exit(6);
        },
        env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("boot failed of user 'zelk' remote user 'u' server '127.0.0.1!/no/such/server' qhv '/r' boot "
                         "'/r/bin/ipc_boot'"),
              std::string::npos)
        << r.err;
}

}  // namespace

namespace {

TEST_F(IpcRoot, PipeSocketAcceptsOnlyTheExpectedProcess) {
    const std::string path = root_.file("tmp/probe");
    const int listen_fd = host_stream_listen(path.c_str());
    ASSERT_GE(listen_fd, 0);
    int fd = -1;
    pid_t server = 0;
    // Connecting works before anyone accepts, as the connection waits in the listener's queue.
    // Both ends are this process, so the reported server is its own id.
    ASSERT_EQ(host_stream_connect(path.c_str(), &fd, &server), 0);
    EXPECT_EQ(server, getpid());
    // This process is not the one expected: dropped, and the wait ends at its bound.
    EXPECT_EQ(host_stream_accept(listen_fd, getpid() + 1, -1, 50), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    close(fd);
    close(listen_fd);
}

}  // namespace

namespace {

TEST_F(IpcRoot, ServerConnectsBackToAUniqueSocket) {
    in_child([&] {
        char host[256];
        int port = 0;
        const int listen_fd = ListenUnique(host, &port);
        ASSERT_GE(listen_fd, 0);
        const std::string program = zt::test_server_path();
        // The program gets the client's process id, the connection flags, the host and port to
        // connect back to, and last the user argument "u", which its greeting repeats.
        std::vector<std::string> args = {program, std::to_string(getpid()), std::to_string(IPC_SOCKET | IPC_LOCAL_PROGRAM | IPC_CLIENT),
                                         host, std::to_string(port), "u"};
        std::vector<char*> argv;
        // argv points into the strings of args, so args must stay unchanged until the program is
        // started. The null added below ends the list.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(host_spawn(program.c_str(), argv.data(), nullptr, 0, &pid), 0);
        const int fd = AcceptUniqueSocket(listen_fd);
        ASSERT_GE(fd, 0);
        // Zero-filled, and the loop stores at most 63 bytes, so the text is terminated even if the
        // server sends more.
        char line[64] = "";
        int n = 0;
        while (n < 63 && read(fd, line + n, 1) == 1 && line[n]) ++n;
        EXPECT_STREQ(line, "hello u");
        // Five bytes: the word and its final zero, which the server needs to see the end of the
        // message.
        ASSERT_EQ(write(fd, "quit", 5), 5);
        close(fd);
        close(listen_fd);
        int status;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    });
}

void report_lost(al_stream*, void* argument) { printf("lost %s\n", static_cast<const char*>(argument)); }
int32_t nothing(intptr_t, void*, int32_t) { return 0; }
int32_t all(intptr_t, const void*, int32_t n) { return n; }
// The cookie is the connection itself, cast to an integer, so no separate lookup is needed.
int close_conn(intptr_t cookie) { return ipc_conn_close(reinterpret_cast<IpcConnection*>(cookie), nullptr); }

TEST(IpcExit, ExitAllRunsEveryServerConnectionsLossCallback) {
    zt::ChildResult r = zt::run_in_child([] {
        for (const char* name : {"a", "b"}) {
            // The stubs carry no data: reading yields 0 bytes and writing claims to have taken all
            // of them. No real peer is needed for the exit path.
            IpcConnection* c = ipc_conn_create(IPC_SERVER | IPC_SOCKET, nothing, all, close_conn);
            ipc_stream_set_lost_handler(c->input, report_lost, const_cast<char*>(name));
        }
        ipc_exit_all();
    });
    EXPECT_EQ(r.exit_code, 0);
    // Both callbacks run, in the order in which the connections were created, and the process
    // still ends with 0.
    EXPECT_EQ(r.out, "lost a\nlost b\n");
}

}  // namespace
