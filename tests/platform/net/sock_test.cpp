// Sockets: connecting by address and name, refused connects with and
// without retries, connect time-outs, the unique-socket rendezvous and its
// peer check, options, and sending and receiving with time-outs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/sock.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/socket_pair.h"

namespace {

using zt::LogCapture;

// A loopback listener on a port the system chose.
struct Listener {
    int fd = -1;
    int port = 0;
    // The time-out test passes 0 to get the shortest queue.
    explicit Listener(int backlog = 8) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        // The address was bound with port 0, so the port the kernel picked has to be read back.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        EXPECT_EQ(listen(fd, backlog), 0);
    }
    ~Listener() { close(fd); }
};

// A loopback port where nobody listens (bound once, then freed).
int free_port() {
    // The port is copied into the result before the destructor closes the listener.
    Listener l;
    return l.port;
}

sockaddr_in loopback(int port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// The steady clock does not jump when the system time is set, so the time limits checked with it
// hold.
long long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// F_GETFD fails on a descriptor that is not open and changes nothing on one that is.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }
bool nonblocking(int fd) { return fcntl(fd, F_GETFL) & O_NONBLOCK; }
// Reads an integer socket option; v starts at 0, so a failed query looks like an option that is
// off.
int option(int fd, int level, int name) {
    int v = 0;
    socklen_t len = sizeof v;
    getsockopt(fd, level, name, &v, &len);
    return v;
}

class SockTest : public ::testing::Test {
protected:
    // sock_settings() points at settings shared by the whole process. Tests shorten delays and
    // change retry counts there, so each one puts the old values back for the next.
    void SetUp() override { saved = *sock_settings(); }
    void TearDown() override { *sock_settings() = saved; }
    SockSettings saved;
};

TEST_F(SockTest, ConnectsByAddressAndNameWithTheOptionFlags) {
    Listener l;
    char text[] = "127.0.0.1";
    char* host = text;
    // The host goes in by address because SOCK_OFFICIAL_NAME lets the call point it at another
    // name.
    int s = sock_connect(&host, SOCK_OFFICIAL_NAME | SOCK_NODELAY | SOCK_KEEPALIVE, -l.port);  // negative: absolute
    ASSERT_GE(s, 0);
    EXPECT_EQ(host, text);  // a dotted address stays
    EXPECT_EQ(option(s, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(option(s, SOL_SOCKET, SO_KEEPALIVE), 1);
    char peer[32];
    EXPECT_EQ(sock_peer_address(s, peer, sizeof peer), 9);
    EXPECT_STREQ(peer, "127.0.0.1");
    EXPECT_EQ(sock_peer_address(s, peer, 9), -1);  // no room for the NUL
    EXPECT_EQ(sock_peer_address(s, peer, 10), 9);
    sock_shutdown_close(s);

    char name[] = "localhost";
    host = name;
    s = sock_connect(&host, SOCK_OFFICIAL_NAME, l.port);
    ASSERT_GE(s, 0);
    // Pointers are compared here, not texts: the call has to redirect host, even if the official
    // name reads the same.
    EXPECT_NE(host, name);  // the official name, without a domain part
    EXPECT_EQ(strchr(host, '.'), nullptr);
    EXPECT_STRNE(host, "");
    sock_close(s);
}

TEST_F(SockTest, BadHostsAndPortsAreRefused) {
    LogCapture log;
    char text[] = "127.0.0.1";
    char* host = text;
    // Port 0 counts as not given, and without a service name there is nothing left to connect to.
    EXPECT_EQ(sock_connect(&host, 0, 0), -1);
    EXPECT_EQ(log.count("Unknown service \"<NULL>\" and port not specified"), 1) << log.all();
    // The top-level domain .invalid is reserved and resolves to nothing.
    char bad[] = "no-such-host.invalid";
    host = bad;
    EXPECT_EQ(sock_connect(&host, 0, 7150), -1);
    EXPECT_TRUE(log.has("gethostbyname( no-such-host.invalid ) failed: error")) << log.all();
    EXPECT_EQ(ConnectUniqueSocket("no-such-host.invalid", 7150), -1);
    EXPECT_TRUE(log.has("gethostbyname for address 'no-such-host.invalid': error")) << log.all();
}

TEST_F(SockTest, ARefusedConnectIsRetriedOnlyWithTheRetryFlag) {
    // Three retries with a pause of 30 ms each give the lower bound of 90 ms checked below.
    sock_settings()->connect_retries = 3;
    sock_settings()->retry_delay_ms = 30;
    const int port = free_port();
    char text[] = "127.0.0.1";
    char* host = text;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sock_connect(&host, 0, port), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    // Less than one retry delay, so no pause was made without SOCK_RETRY.
    EXPECT_LT(elapsed_ms(t0), 30);
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sock_connect(&host, SOCK_RETRY, port), -1);
    EXPECT_GE(elapsed_ms(t0), 90);  // the first attempt and 3 retries
    EXPECT_LT(elapsed_ms(t0), 1000);
}

TEST_F(SockTest, ARetriedConnectReachesAServerThatStartsLate) {
    // 50 retries 20 ms apart cover about a second, while the server starts listening after about
    // 60 ms, so roughly the third or fourth retry gets through.
    sock_settings()->connect_retries = 50;
    sock_settings()->retry_delay_ms = 20;
    const int port = free_port();
    pid_t child = fork();
    // The child leaves through _exit, so it does not run the exit work of the test program it was
    // forked from. Its codes tell failures apart: 2 for the listener, 3 for the accept or the
    // write.
    if (child == 0) {
        usleep(60000);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = loopback(port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) _exit(2);
        int c = accept(fd, nullptr, nullptr);
        _exit(c >= 0 && write(c, "k", 1) == 1 ? 0 : 3);
    }
    char text[] = "127.0.0.1";
    char* host = text;
    int s = sock_connect(&host, SOCK_RETRY, port);
    EXPECT_GE(s, 0);
    char c = 0;
    int timed_out = 0;
    // The byte proves that the connection reached the child's server.
    EXPECT_EQ(SockRecv(s, &c, 1, 5, &timed_out), 1);
    EXPECT_EQ(c, 'k');
    sock_close(s);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SockTest, AConnectWithATimeOutRestoresTheModeOrKeepsItNonBlocking) {
    Listener l;
    sockaddr_in a = loopback(l.port);
    // Starts at -1 so that a 0 afterwards must have been written by the call.
    int timed_out = -1;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without an option the socket is blocking again after the timed connect; with
    // SOCK_NONBLOCKING it stays non-blocking.
    EXPECT_EQ(sock_wait_connect(s, &a, 0, 5, &timed_out), 0);
    EXPECT_EQ(timed_out, 0);
    EXPECT_FALSE(nonblocking(s));
    close(s);
    s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(sock_wait_connect(s, &a, SOCK_NONBLOCKING, 5, &timed_out), 0);
    EXPECT_TRUE(nonblocking(s));
    close(s);
    // A refused connect with a time-out is no time-out.
    sockaddr_in none = loopback(free_port());
    s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Both failures return -1, so timed_out is what tells a refusal from a missing answer.
    EXPECT_EQ(sock_wait_connect(s, &none, 0, 5, &timed_out), -1);
    EXPECT_EQ(timed_out, 0);
    close(s);
    // A failed switch of blocking mode fails the connect.
    EXPECT_EQ(sock_wait_connect(-1, &a, 0, 5, &timed_out), -1);
}

TEST_F(SockTest, AConnectThatGetsNoAnswerTimesOut) {
    // A listener that accepts nothing: once its queue is full, connects
    // wait for an answer that does not come.
    Listener l(0);
    sockaddr_in a = loopback(l.port);
    std::vector<int> fillers;
    int timed_out = 0, s = -1, r = 0;
    // A backlog of 0 may still let a connect or two complete, so the loop goes on until the first
    // time-out, with 8 tries as its limit. r then holds the result of the last connect.
    for (int i = 0; i < 8 && !timed_out; ++i) {
        s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        r = sock_wait_connect(s, &a, 0, 0, &timed_out);
        // The descriptors are kept to the end of the test, so the filled queue is not disturbed
        // while connects are tried.
        fillers.push_back(s);
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(timed_out, 1);
    for (int fd : fillers) close(fd);
}

TEST_F(SockTest, TheUniqueSocketRendezvous) {
    char host[256];
    int port = 0;
    const int l = ListenUnique(host, &port);
    ASSERT_GE(l, 0);
    EXPECT_STREQ(host, "127.0.0.1");  // loopback only
    EXPECT_GT(port, 0);
    // The kernel completes this connect from the listen queue, so one thread can connect first and
    // accept afterwards.
    const int c = ConnectUniqueSocket(host, port);
    ASSERT_GE(c, 0);
    const int s = AcceptUniqueSocket(l);
    ASSERT_GE(s, 0);
    int timed_out = -1;
    EXPECT_EQ(SockSend(c, "ping", 4, -1, &timed_out), 4);
    char buf[8] = {};
    // Fewer bytes than asked for are a full success: 4 of 8. The zeroed rest of buf ends the
    // string for the comparison.
    EXPECT_EQ(SockRecv(s, buf, sizeof buf, -1, &timed_out), 4);
    EXPECT_STREQ(buf, "ping");
    close(c);
    close(s);
    close(l);
}

TEST_F(SockTest, AnAcceptWithNobodyComingTimesOut) {
    sock_settings()->accept_timeout_ms = 50;
    LogCapture log;
    char host[256];
    int port = 0;
    const int l = ListenUnique(host, &port);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(AcceptUniqueSocket(l), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // One millisecond below the limit leaves room for rounding, as elapsed_ms cuts off fractions.
    EXPECT_GE(elapsed_ms(t0), 49);
    EXPECT_TRUE(log.has("accept() failed: error")) << log.all();
    close(l);
}

TEST_F(SockTest, AnAcceptRefusesAPeerOfAnotherUser) {
    // Only a privileged process can switch the child to another user.
    if (geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Bounds the wait in the accept, which must end without a usable peer.
    sock_settings()->accept_timeout_ms = 300;
    LogCapture log;
    char host[256];
    int port = 0;
    const int l = ListenUnique(host, &port);
    pid_t child = fork();
    if (child == 0) {
        // The group has to change first; after setuid the process no longer has the right to
        // change it.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
        int s = ConnectUniqueSocket("127.0.0.1", port);
        char c;
        // A read of 0 means the other side closed the connection without sending anything.
        _exit(s >= 0 && read(s, &c, 1) == 0 ? 0 : 3);  // dropped at once
    }
    EXPECT_EQ(AcceptUniqueSocket(l), -1);  // the one that came was refused
    int status = 0;
    waitpid(child, &status, 0);
    // Exit code 0 confirms that the peer did connect and was dropped, so the failed accept was not
    // merely a peer that stayed away.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(log.has("Refused unique socket peer 127.0.0.1")) << log.all();
    close(l);
}

using Pair = zt::SocketPair;

TEST_F(SockTest, ReceivesTimeOutOnASilentPeerAndFailOnAClosedOne) {
    Pair p;
    char buf[4];
    int timed_out = 0;
    // A request for 0 bytes succeeds at once, even with a silent peer and no time to wait.
    EXPECT_EQ(SockRecv(p.a, buf, 0, 0, &timed_out), 0);
    EXPECT_EQ(SockRecv(p.a, buf, sizeof buf, 0, &timed_out), -1);
    EXPECT_EQ(timed_out, 1);
    close(p.b);
    // recv itself reports a closed peer as 0 bytes; SockRecv turns that into -1 with timed_out at
    // 0, so callers need not handle a zero for it.
    EXPECT_EQ(SockRecv(p.a, buf, sizeof buf, 0, &timed_out), -1);
    EXPECT_EQ(timed_out, 0);
    close(p.a);
}

TEST_F(SockTest, ASendThatCannotCompleteInTimeClosesTheSocket) {
    Pair p;
    // 16 << 20 is 16777216 bytes, meant to exceed what the socket buffers hold, so the send cannot
    // finish while the peer reads nothing.
    std::vector<char> big(16 << 20, 'x');
    int timed_out = 0;
    EXPECT_EQ(SockSend(p.a, big.data(), static_cast<int>(big.size()), 0, &timed_out), -1);
    EXPECT_EQ(timed_out, 1);
    // SockSend has closed the descriptor, so the test must not close p.a again: the number could
    // belong to another file by then.
    EXPECT_FALSE(is_open(p.a));
    close(p.b);
}

TEST_F(SockTest, ASendToAPeerThatWentFailsWithoutASignal) {
    Pair p;
    // Writing to a closed peer raises SIGPIPE by default, which would end the test program;
    // reaching the checks shows it was held back.
    close(p.b);
    LogCapture log;
    int timed_out = 0;
    EXPECT_EQ(SockSend(p.a, "x", 1, 1, &timed_out), -1);
    EXPECT_EQ(timed_out, 0);
    EXPECT_TRUE(log.messages().empty()) << log.all();  // the peer going is no fault here
    close(p.a);
}

TEST_F(SockTest, TimeOutsAndClosedPeersAreLoggedToTheLogFileOnly) {
    zt::TempDir d;
    zt::ChildResult r = zt::run_in_child([&] {
        zt::log_to_file(d.path(), "sock");
        Pair p;
        std::vector<char> big(16 << 20, 'x');
        int timed_out = 0;
        SockSend(p.a, big.data(), static_cast<int>(big.size()), 0, &timed_out);
        char buf[4];
        close(p.b);
        // A second pair is needed because the send that timed out has closed p.a.
        Pair q;
        close(q.b);
        // The peer is closed, so this ends without waiting for the second. An orderly close sets
        // no error number, hence "error 0" in the log.
        SockRecv(q.a, buf, sizeof buf, 1, &timed_out);
    });
    EXPECT_TRUE(r.err.empty()) << r.err;  // not on the error stream
    EXPECT_EQ(zt::log_blocks(d.file("sock.log")),
              (std::vector<zt::LogBlock>{{"Error", "ipc", "SockSend: timeout after 0 seconds."},
                                         {"Error", "ipc", "SockRecv: recv failed (error 0)"}}));
}

TEST_F(SockTest, OptionsAreAppliedInTurnAndAFailureStopsThem) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SOCK_BLOCKING and SOCK_NONBLOCKING are given together to fix which one prevails.
    EXPECT_EQ(sock_set_options(SOCK_NONBLOCKING | SOCK_BLOCKING | SOCK_LINGER, s), 0);
    EXPECT_TRUE(nonblocking(s));  // non-blocking wins
    linger lg = {};
    socklen_t len = sizeof lg;
    getsockopt(s, SOL_SOCKET, SO_LINGER, &lg, &len);
    EXPECT_EQ(lg.l_onoff, 1);
    // The linger time is in seconds.
    EXPECT_EQ(lg.l_linger, 5);
    EXPECT_EQ(sock_set_options(SOCK_BLOCKING, s), 0);
    EXPECT_FALSE(nonblocking(s));
    EXPECT_EQ(sock_set_reuseaddr(s), 0);
    EXPECT_EQ(option(s, SOL_SOCKET, SO_REUSEADDR), 1);
    // Success is 1 here, while sock_set_options answers 0. Inheriting means that the close-on-exec
    // flag is cleared.
    EXPECT_EQ(sock_set_inherit(s, 1), 1);
    EXPECT_FALSE(fcntl(s, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(sock_set_inherit(s, 0), 1);
    EXPECT_TRUE(fcntl(s, F_GETFD) & FD_CLOEXEC);
    close(s);
    LogCapture log;
    // The descriptor is closed, so the first option fails. A single log message shows that
    // SOCK_KEEPALIVE was not tried after it.
    EXPECT_EQ(sock_set_options(SOCK_BLOCKING | SOCK_KEEPALIVE, s), -1);
    EXPECT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.has("ioctlsocket: error")) << log.all();
}

}  // namespace
