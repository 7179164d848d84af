// The login and SSPI clients against the test logon peers, byte for byte,
// and the daemon side of the login request against the client.
#include <gtest/gtest.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/env/env.h"
#include "platform/ipc/ipc.h"
#include "platform/login/login.h"
#include "platform/login/sspi.h"
#include "platform/net/sock.h"
#include "support/log_capture.h"
#include "support/login_peer.h"
#include "support/tempdir.h"

namespace {

// Runs the login and SSPI clients against a test peer that records what it receives and sends, and
// compares those bytes with messages put together here by hand. A test sets the peer's reply
// fields before it calls the client, and reads the peer's record after join(). Numbers travel as
// 16 bits with the high byte first, so u16(300) gives the bytes 1 and 44. The daemon-side
// functions are tested over a socket pair, with both ends held by one thread. Key files and
// environment variables are set up once for the suite, while the status and error text belong to
// one test.
std::string u16(unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// Strings travel with a closing NUL, so text("c") is two bytes.
std::string text(const std::string& t) { return t + std::string(1, '\0'); }

// gtest builds a new fixture object for each test, so status_ and error_ start fresh, while the
// directory and the environment last for the whole suite. The error class outlives a test, so
// SetUp() clears it.
class Login : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new zt::TempDir;
        setenv("ZELK_CIPHER_KEYS", dir_->file("cipher_keys").c_str(), 1);
        const std::string keys = dir_->file("sspi_keys");
        // The entry must carry the effective user's name: SspiExchangeByteForByte expects that
        // same name in the first token.
        dir_->write("sspi_keys", std::string(getpwuid(geteuid())->pw_name) + " " + std::string(64, '7') + "\n");
        chmod(keys.c_str(), 0600);
        setenv("ZELK_SSPI_KEYS", keys.c_str(), 1);
        sock_settings()->connect_retries = 0;
    }
    static void TearDownTestSuite() {
        // The variable goes before the directory does, so that it does not outlast the file it
        // names.
        unsetenv("ZELK_SSPI_KEYS");
        delete dir_;
    }
    void SetUp() override { ipc_set_error_class(0); }
    static zt::TempDir* dir_;
    int status_ = -1;
    // sspilogin() is passed this array without a size, so it has the full LOGIN_TEXT_MAX.
    char error_[LOGIN_TEXT_MAX] = "";
};
zt::TempDir* Login::dir_;

// The 3 is the same number the expected requests carry as their first field after the length. The
// check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::string deciphered(const std::string& t) {
    char out[LOGIN_TEXT_MAX];
    EXPECT_EQ(login_decrypt(3, t.c_str(), out, sizeof out), 0);
    return out;
}

// The enciphered user and password are not predicted. They are taken from what the peer parsed,
// deciphered to check their content, and then put back into the expected bytes.
TEST_F(Login, VersionOneRequestByteForByte) {
    zt::LogonPeer peer(zt::LogonPeer::kLogin, "");
    peer.login_message = "welcome";
    EXPECT_EQ(zelklogin_v1("u", "p", "127.0.0.1", peer.port(), 0, "c", &status_, error_, sizeof error_), 0);
    EXPECT_EQ(status_, 0);
    peer.join();
    ASSERT_EQ(peer.texts().size(), 4u);
    const std::string& euser = peer.texts()[0];
    const std::string& epass = peer.texts()[1];
    EXPECT_EQ(deciphered(euser), "u");
    EXPECT_EQ(deciphered(epass), "p");
    EXPECT_EQ(epass.find('p') == 0, false) << "the password travels enciphered";
    const std::string version = al_version_text();
    // The 10 takes in the NUL after the nine letters. The length field counts what follows it: the
    // two enciphered texts, 1 for "c", the version text, and 8 for two 16-bit fields and four
    // NULs.
    const std::string expected = std::string("ZelKLogin", 10) + u16(1) +
                                 u16(static_cast<unsigned>(euser.size() + epass.size() + 1 + version.size() + 8)) + u16(3) +
                                 text(euser) + text(epass) + u16(0) + text("c") + text(version);
    EXPECT_EQ(peer.received(), expected);
    // The reply's length of 10 is two bytes of status plus the eight of "welcome" and its NUL.
    EXPECT_EQ(peer.sent(), u16(1) + u16(10) + u16(0) + text("welcome"));
}

TEST_F(Login, VersionTwoLengthLeavesTheHostOut) {
    zt::LogonPeer peer(zt::LogonPeer::kLogin, "");
    EXPECT_EQ(zelklogin("pw", "/root", "127.0.0.1", peer.port(), "usr", 3, &status_, error_, sizeof error_), 0);
    peer.join();
    ASSERT_EQ(peer.texts().size(), 4u);
    const std::string& euser = peer.texts()[0];
    const std::string& epass = peer.texts()[1];
    EXPECT_EQ(peer.version(), 2);
    // The 5 is "/root" and the 7 is two 16-bit fields and three NULs. The host is sent, but its
    // ten bytes with the NUL are not counted, so a reader cannot take the length as the size of
    // the rest.
    EXPECT_EQ(peer.length(), static_cast<int>(euser.size() + epass.size() + 5 + 7));
    const std::string expected = std::string("ZelKLogin", 10) + u16(2) + u16(static_cast<unsigned>(peer.length())) + u16(3) +
                                 text(euser) + text(epass) + u16(3) + text("127.0.0.1") + text("/root");
    EXPECT_EQ(peer.received(), expected);
}

TEST_F(Login, ResponsesThatFail) {
    struct Case {
        int version, status;
        int want_status, want_class;
        const char* want_text;
    };
    // A reply of the wrong version gives status 7 and the client's own text, even though the
    // peer's status is 0. With the right version the daemon's status and text come through; status
    // 3 is classed as a refusal and 5 as a communication error.
    const Case cases[] = {
        {2, 0, 7, IPC_ERR_COMM, "Could not recv response block"},
        {1, 3, 3, IPC_ERR_REFUSED, "no such user"},
        {1, 5, 5, IPC_ERR_COMM, "no such user"},
    };
    for (const Case& c : cases) {
        zt::LogCapture log;
        zt::LogonPeer peer(zt::LogonPeer::kLogin, "");
        peer.login_version = c.version;
        peer.login_status = c.status;
        peer.login_message = "no such user";
        // The class left by the case before must not satisfy this one.
        ipc_set_error_class(0);
        EXPECT_EQ(zelklogin_v1("u", "secretpw", "127.0.0.1", peer.port(), 1, "cmd", &status_, error_, sizeof error_), -1);
        EXPECT_EQ(status_, c.want_status) << c.version << " " << c.status;
        EXPECT_EQ(ipc_get_error_class(), c.want_class);
        EXPECT_STREQ(error_, c.want_text);
        EXPECT_STREQ(login_last_error(), c.want_text);
        if (c.version == 2) {
            EXPECT_TRUE(log.has("Protocol mismatch (client expects: 1, daemon sends 2)")) << log.all();
        }
        EXPECT_FALSE(log.has("secretpw"));
    }
    // The arguments name port 1, yet the error is about action 7 and not about the connection.
    EXPECT_EQ(zelklogin("p", "/r", "127.0.0.1", 1, "u", 7, &status_, error_, sizeof error_), -1);
    EXPECT_STREQ(error_, "Illegal action code");
}

TEST_F(Login, DaemonPortDefaults) {
    EXPECT_EQ(login_daemon_port(LOGIN_KIND_LOGIN, 99), 99);
    // The built-in port is expected only where the machine's services database has no entry, since
    // an entry would take its place.
    if (!getservbyname("ZelkLogin", "tcp")) {
        EXPECT_EQ(login_daemon_port(LOGIN_KIND_LOGIN, 0), 7150);
    }
    if (!getservbyname("ZelkASM", "tcp")) {
        EXPECT_EQ(login_daemon_port(LOGIN_KIND_ASM, 0), 7250);
    }
}

TEST_F(Login, DaemonSideReadsWhatTheClientSends) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    LoginConnection client = {};
    client.socket = sv[0];
    // One thread plays both ends. The short request fits in the socket's buffer, so the send
    // returns before anything is read.
    ASSERT_EQ(login_send_request2(&client, "usr", "pw", 2, "h", "/root"), 0);
    LoginConnection daemon = {};
    daemon.socket = sv[1];
    LoginRequest r;
    ASSERT_EQ(login_parse_request(&daemon, &r), 0);
    EXPECT_EQ(r.version, 2);
    EXPECT_EQ(r.action, 2);
    EXPECT_STREQ(r.user, "usr");
    EXPECT_STREQ(r.password, "pw");
    EXPECT_STREQ(r.host, "h");
    EXPECT_STREQ(r.root, "/root");
    ASSERT_EQ(login_send_response(&daemon, 4, "msg"), 0);
    int status;
    char message[64];
    ASSERT_EQ(login_read_response(&client, &status, message, sizeof message), 0);
    EXPECT_EQ(status, 4);
    EXPECT_STREQ(message, "msg");
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Login, SspiExchangeByteForByte) {
    zt::LogonPeer peer(zt::LogonPeer::kSspi, "");
    const int fd = sspilogin("run me", &status_, "127.0.0.1", peer.port(), error_);
    ASSERT_GE(fd, 0) << error_;
    close(fd);
    peer.join();
    EXPECT_TRUE(peer.sspi_proven());
    const std::string user = getpwuid(geteuid())->pw_name;
    // The magic is eight letters and a NUL. The token length is four bytes of tag, one byte of
    // name length, the name and 16 bytes of nonce: 24 for a three-letter user.
    const std::string& in = peer.received();
    // magic, package, the first token: tag, user and a 16-byte nonce
    const std::string head = std::string("ZelKSSPI", 9) + text("negotiate") +
                             u16(static_cast<unsigned>(5 + user.size() + 16)) + "ZSP1" +
                             std::string(1, static_cast<char>(user.size())) + user;
    ASSERT_EQ(in.substr(0, head.size()), head);
    // the continuation: package and a 36-byte proof, then the command
    const std::string rest = in.substr(head.size() + 16);
    ASSERT_EQ(rest.size(), 10 + 2 + 36 + 7u);
    EXPECT_EQ(rest.substr(0, 12), text("negotiate") + u16(36));
    EXPECT_EQ(rest.substr(12, 4), "ZSP3");
    EXPECT_EQ(rest.substr(48), text("run me"));
    // the daemon's token reply and its confirmation
    EXPECT_EQ(peer.sent().substr(0, 8), u16(2) + u16(20) + "ZSP2");
    // The confirmation is the last four bytes, two zero numbers.
    EXPECT_EQ(peer.sent().substr(peer.sent().size() - 4), u16(0) + u16(0));
}

TEST_F(Login, SspiStartsOverWithTheProposedPackage) {
    zt::LogonPeer peer(zt::LogonPeer::kSspi, "");
    peer.sspi_propose = "ntlm";
    const int fd = sspilogin("cmd", &status_, "127.0.0.1", peer.port(), error_);
    ASSERT_GE(fd, 0) << error_;
    close(fd);
    peer.join();
    // The package name goes out with each token message: "negotiate" once, then after the proposal
    // "ntlm" with a new first token and again with the proof, and last the command.
    ASSERT_EQ(peer.texts().size(), 4u);
    EXPECT_EQ(peer.texts()[0], "negotiate");
    EXPECT_EQ(peer.texts()[1], "ntlm");
    EXPECT_EQ(peer.texts()[2], "ntlm");
    EXPECT_EQ(peer.texts()[3], "cmd");
    EXPECT_TRUE(peer.sspi_proven());
}

TEST_F(Login, SspiFailures) {
    {
        zt::LogonPeer peer(zt::LogonPeer::kSspi, "");
        // A refusal at the confirmation gives status 7; the refusal in the next block gives status
        // 2. In both the peer's text reaches the caller.
        peer.sspi_confirm = "not started";
        EXPECT_EQ(sspilogin("cmd", &status_, "127.0.0.1", peer.port(), error_), -1);
        EXPECT_EQ(status_, 7);
        EXPECT_STREQ(error_, "not started");
    }
    {
        zt::LogonPeer peer(zt::LogonPeer::kSspi, "");
        peer.sspi_refuse = "go away";
        EXPECT_EQ(sspilogin("cmd", &status_, "127.0.0.1", peer.port(), error_), -1);
        EXPECT_EQ(status_, 2);
        EXPECT_STREQ(error_, "go away");
    }
    {
        // A daemon's reply longer than any reply is refused, not read into the buffer.
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // Only the four header bytes are written and sv[1] stays open, so a client that went on to
        // read the announced 65535 bytes would wait for them instead of returning -1.
        const std::string big = u16(2) + u16(0xFFFF);
        ASSERT_EQ(write(sv[1], big.data(), big.size()), static_cast<ssize_t>(big.size()));
        LoginConnection c = {};
        c.socket = sv[0];
        int kind, length;
        unsigned char data[64];
        EXPECT_EQ(login_recv_reply(&c, &kind, data, sizeof data, &length), -1);
        close(sv[0]);
        close(sv[1]);
    }
    {
        // No key for this user: no first token.
        const char* saved = getenv("ZELK_SSPI_KEYS");
        // Copied because setenv() may invalidate the pointer from getenv(). The value is put back
        // afterwards since the suite sets it only once.
        const std::string keep = saved ? saved : "";
        setenv("ZELK_SSPI_KEYS", "/nonexistent/keys", 1);
        EXPECT_EQ(sspilogin("cmd", &status_, "127.0.0.1", 1, error_), -1);
        EXPECT_EQ(status_, 2);
        EXPECT_STREQ(error_, "Could not initialize SSPI");
        setenv("ZELK_SSPI_KEYS", keep.c_str(), 1);
    }
}

}  // namespace
