// Server names, lib/ipc_info, the remote-information file and the
// process-wide remote information; the connection record's two closes.
#include <gtest/gtest.h>

#include <cstring>

#include "ipc_fixture.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_transport.h"

namespace {

using zt::IpcRoot;

// One record serves all three parses, so each check also shows what a parse does with fields left
// from the one before.
TEST_F(IpcRoot, NameFormsFillTheRecord) {
    in_child([&] {
        IpcAttachRecord r;
        ASSERT_EQ(ipc_parse_name("H!srv", &r, 1), 0);
        EXPECT_EQ(r.flags, 0x220);
        EXPECT_STREQ(r.host, "H");
        EXPECT_STREQ(r.name, "srv");
        // The record started uninitialised, so the empty user shows that parts absent from the
        // name are set as well.
        EXPECT_STREQ(r.user, "");

        // The long form is :user:scrambled password:root@host!name. Here it splits into u, secret,
        // /opt/r, H and /bin/srv, with the password stored in plain form.
        const std::string name = ":u:" + zt::scrambled("secret") + ":/opt/r@H!/bin/srv";
        ASSERT_EQ(ipc_parse_name(name.c_str(), &r, 1), 0);
        EXPECT_EQ(r.flags, 0x220);
        EXPECT_STREQ(r.user, "u");
        EXPECT_STREQ(r.password, "secret");
        EXPECT_STREQ(r.root, "/opt/r");
        EXPECT_STREQ(r.host, "H");
        EXPECT_STREQ(r.name, "/bin/srv");
        EXPECT_STREQ(r.program, "");

        // A host longer than its field is refused and nothing stays behind.
        const std::string long_name = ":u:" + zt::scrambled("secret") + ":/r@" + std::string(200, 'h') + "!/x";
        // The record still holds u and secret from the successful parse, so the empty fields below
        // prove that a refusal clears them.
        EXPECT_EQ(ipc_parse_name(long_name.c_str(), &r, 1), -1);
        EXPECT_STREQ(r.password, "");
        EXPECT_STREQ(r.user, "");
    });
}

// The file is written before the child starts, because the lookup reads it once per process.
TEST_F(IpcRoot, IpcInfoLookup) {
    // Covers the format's edges: a comment, an empty line, leading blanks, a carriage return, and
    // a last line without a newline. Lines of three and six words are accepted, while the four
    // words of "four a b c" are not.
    root_.write("lib/ipc_info",
                "# comment\n"
                "\n"
                "dup d /lib/none.so\n"
                "dup s ${QHV}/bin/drv\n"
                "four a b c\n"
                "  pipe x x x P /p/prog\r\n"
                "bad q /x\n"
                "last S ${QHV_BIN}/srv");
    in_child([&] {
        zt::LogCapture log;
        IpcAttachRecord r;
        // With 0 as the last argument the d line for dup is passed over and the s line wins; with
        // 1 the first line, d, is taken.
        ASSERT_EQ(ipc_parse_name("dup", &r, 0), 0);
        EXPECT_EQ(r.flags, 0x120);
        // ${QHV} is replaced by the value the fixture puts in the environment, the temporary root.
        EXPECT_EQ(std::string(r.program), root_.path() + "/bin/drv");
        ASSERT_EQ(ipc_parse_name("dup", &r, 1), 0);
        EXPECT_EQ(r.flags, 0x1100);
        EXPECT_STREQ(r.program, "/lib/none.so");

        // In the six-word form the protocol and program are the last two words, and the carriage
        // return is not part of the program.
        ASSERT_EQ(ipc_parse_name("pipe", &r, 1), 0);
        EXPECT_EQ(r.flags, 0x140);
        EXPECT_STREQ(r.program, "/p/prog");

        ASSERT_EQ(ipc_parse_name("last", &r, 1), 0);
        // ${QHV_BIN} yields the bin directory under the root although the fixture's env() does not
        // list it.
        EXPECT_EQ(std::string(r.program), root_.path() + "/bin/srv");

        EXPECT_EQ(ipc_parse_name("four", &r, 1), -1);
        EXPECT_EQ(log.count("File " + root_.path() + "/lib/ipc_info, line 5, tag \"four\" - Unexpected number of "
                                                     "entries (4)."),
                  1)
            << log.all();
        // A malformed line is dropped, so its tag is then reported as not listed as well.
        EXPECT_TRUE(log.has("Server 'four' not listed in ipc_info file."));
        EXPECT_EQ(ipc_parse_name("bad", &r, 1), -1);
        EXPECT_TRUE(log.has("Unknown protocol 'q'."));
        EXPECT_EQ(ipc_parse_name("nope", &r, 1), -1);
        EXPECT_TRUE(log.has("Server 'nope' not listed in ipc_info file."));
    });
}

// The file's name ends in the USER value of the fixture's environment, zelk, and each host below
// shows one form of line.
TEST_F(IpcRoot, RemoteInformationLines) {
    const std::string pw = zt::scrambled("pw");
    root_.write("lib/user/r/rzelk",
                "# hosts\n"
                "hostA SSPI!/opt/root\n"
                "hostB /opt/root\n"
                "hostC ZELK:7151!/r np\n"
                "hostD /r dom " + pw + "\n"
                "hostE /r dom\\u2 " + pw + "\n"
                "hostF /r osu " + pw + " YES no\n"
                "hostG zelk:7152!/r " + pw + "\n"
                "hostH\n"
                "hostH /r a b c\n");
    in_child([&] {
        zt::LogCapture log;
        IpcRemoteInfo i;
        // The host is matched without regard to case, and the record gets the spelling of the
        // file, hostA.
        ASSERT_EQ(ipc_read_remote_info(&i, "HOSTA"), 0);
        EXPECT_EQ(i.protocol, IPC_PROTO_SSPI);
        EXPECT_STREQ(i.root, "/opt/root");
        EXPECT_STREQ(i.host, "hostA");
        EXPECT_STREQ(i.password, "");

        // A root with neither a protocol nor a password is not enough, so the line counts as an
        // error.
        EXPECT_EQ(ipc_read_remote_info(&i, "hostB"), -1);
        EXPECT_TRUE(log.has("Host 'hostB' not listed (or error in format line) in "));

        ASSERT_EQ(ipc_read_remote_info(&i, "hostC"), 0);
        EXPECT_EQ(i.protocol, IPC_PROTO_SSPI);
        // The line says 7151, but this form comes back as SSPI with port 512; the written port is
        // not kept.
        EXPECT_STREQ(i.port, "512");
        EXPECT_TRUE(log.has("The used protocol is Unified Logon. This protocol is obsolete"));

        ASSERT_EQ(ipc_read_remote_info(&i, "hostD"), 0);
        EXPECT_STREQ(i.domain_user, "dom\\zelk");
        EXPECT_STREQ(i.password, "pw");
        ASSERT_EQ(ipc_read_remote_info(&i, "hostE"), 0);
        EXPECT_STREQ(i.domain_user, "dom\\u2");

        ASSERT_EQ(ipc_read_remote_info(&i, "hostF"), 0);
        EXPECT_STREQ(i.os_user, "osu");
        // The two trailing words become flags: YES gives 1 and no gives 0.
        EXPECT_EQ(i.remote_flag1, 1);
        EXPECT_EQ(i.remote_flag2, 0);

        ASSERT_EQ(ipc_read_remote_info(&i, "hostG"), 0);
        EXPECT_EQ(i.protocol, IPC_PROTO_LOGIN);
        // With a password and zelk:7152 the protocol is LOGIN, and here the written port is kept.
        EXPECT_STREQ(i.port, "7152");
        EXPECT_STREQ(i.password, "pw");
        EXPECT_FALSE(log.has("pw\n")) << "no password in a message";

        // A line of the host alone, or of five words, is reported and passed over.
        EXPECT_EQ(ipc_read_remote_info(&i, "hostH"), -1);
        EXPECT_TRUE(log.has("tag \"hostH\" - Unexpected number of entries (1).")) << log.all();
        EXPECT_TRUE(log.has("tag \"hostH\" - Unexpected number of entries (5).")) << log.all();
    });
}

TEST_F(IpcRoot, MissingRemoteFileIsReported) {
    in_child([&] {
        zt::LogCapture log;
        IpcRemoteInfo i;
        // Marks every byte, so the check of host[0] can tell an untouched record from one that was
        // cleared.
        memset(&i, 'x', sizeof i);
        EXPECT_EQ(ipc_read_remote_info(&i, "h"), -1);
        EXPECT_TRUE(log.has("cannot stat '" + root_.path() + "/lib/user/rzelk'.")) << log.all();
        EXPECT_EQ(i.host[0], 'x') << "nothing filled";
    });
}

// Arguments checked with success are kept for the process and answer for their own host; other
// hosts are still looked up in the file.
TEST_F(IpcRoot, StoredRemoteArgumentsGoOnlyToTheirHost) {
    root_.write("lib/user/r/rzelk", "other /file/root " + zt::scrambled("filepw") + "\n");
    in_child([&] {
        const char* message = nullptr;
        const std::string long_root(300, 'r');
        // A root of 300 characters does not fit. The call returns -1 and points message at the
        // reason.
        EXPECT_EQ(ipc_check_remote_args("h1", "7150", long_root.c_str(), "os", nullptr, nullptr, 1, 0, &message), -1);
        EXPECT_STREQ(message, "invalid qhv");
        EXPECT_EQ(ipc_remote_args_set(), 0) << "a failed check sets nothing";
        // The port has 11 digits, one of the lengths refused before anything is stored.
        EXPECT_EQ(ipc_check_remote_args("h1", "12345678901", "/r", "os", nullptr, nullptr, 1, 0, &message), -1);
        EXPECT_STREQ(message, "invalid port number");

        ASSERT_EQ(ipc_check_remote_args("h1", "7150", "/r", "os", nullptr, nullptr, 1, 1, &message), 0);
        EXPECT_EQ(ipc_remote_args_set(), 1);
        IpcRemoteInfo i;
        // H1 finds the arguments stored for h1, so case does not matter here either. The file has
        // no line for that host.
        ASSERT_EQ(ipc_read_remote_info(&i, "H1"), 0);
        EXPECT_STREQ(i.root, "/r");
        EXPECT_STREQ(i.port, "7150");
        EXPECT_EQ(i.protocol, 1);
        EXPECT_EQ(i.remote_flag2, 1);
        // The stored arguments do not hide the file: other gets its root and password from there.
        ASSERT_EQ(ipc_read_remote_info(&i, "other"), 0);
        EXPECT_STREQ(i.root, "/file/root");
        EXPECT_STREQ(i.password, "filepw");
    });
}

TEST(IpcLines, NextLineAndTransportArguments) {
    const char text[] = "  a b\r\nsecond\n\nlast\0";
    char line[16];
    // Each call copies one line without its leading blanks and line end, and returns where the
    // next begins, so the result is fed back in.
    const char* p = ipc_next_line(text, line, sizeof line);
    EXPECT_STREQ(line, "a b");
    p = ipc_next_line(p, line, sizeof line);
    EXPECT_STREQ(line, "second");
    p = ipc_next_line(p, line, sizeof line);
    // An empty line is delivered as an empty string, not skipped. The end of the text shows only
    // in the returned pointer standing at the zero.
    EXPECT_STREQ(line, "");
    p = ipc_next_line(p, line, sizeof line);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(*p, 0);

    char a0[] = "prog", a1[] = "12", a2[] = "33", a3[] = "x", a4[] = "y", a5[] = "arg", a6[] = "4098";
    char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
    int count = 0, skipped = 0;
    // Of 6 arguments, the 4 after the program name are skipped, leaving 2: the program's place and
    // arg, now at index 1.
    char** rest = ipc_skip_transport_args(6, argv, &count, &skipped);
    EXPECT_EQ(skipped, 4);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(rest[1], "arg");
    // Only argv[2] changes, so it is what decides whether anything is skipped.
    argv[2] = a6;  // in-process flags: nothing to skip
    rest = ipc_skip_transport_args(6, argv, &count, &skipped);
    EXPECT_EQ(skipped, 0);
    // With nothing to skip, the caller's own array comes back.
    EXPECT_EQ(rest, argv);
}

// A loop needs an entry whose host and name both match in full. The path "a!x,bb!y" contains the
// text b!y, yet it is no loop for b and y, so a plain substring search would be wrong.
TEST(IpcLines, HopPathLoop) {
    EXPECT_TRUE(ipc_hop_loop("a!x,b!y", "b", "y"));
    EXPECT_TRUE(ipc_hop_loop("a!x,b!y", "a", "x"));
    EXPECT_FALSE(ipc_hop_loop("a!x,b!y", "b", "yy"));
    EXPECT_FALSE(ipc_hop_loop("a!x,bb!y", "b", "y"));
    EXPECT_FALSE(ipc_hop_loop("", "b", "y"));
}

int closed;
void closer(IpcConnection*) { ++closed; }
// The cookie of both streams is the connection, so closing either one arrives here; ipc_conn_close
// calls closer on the second close only.
int close_cb(intptr_t cookie) { return ipc_conn_close(reinterpret_cast<IpcConnection*>(cookie), closer); }
int32_t no_read(intptr_t, void*, int32_t) { return 0; }
// Reports all bytes as taken, so a flush has nothing left to retry.
int32_t no_write(intptr_t, const void*, int32_t n) { return n; }

TEST(IpcConnections, SecondCloseReleasesTheConnection) {
    IpcConnection* c = ipc_conn_create(IPC_CLIENT | IPC_SOCKET, no_read, no_write, close_cb);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->input->flags & (AL_S_IPC | AL_S_IPC_SOCKET), AL_S_IPC | AL_S_IPC_SOCKET);
    EXPECT_EQ(ipc_stream_connection(c->output), c);
    // Starts as "x" so that the empty result proves the control call wrote it.
    char host[IPC_NAME_SIZE] = "x";
    EXPECT_EQ(ipc_stream_control(IPC_CTL_PEER_HOST, host, c->input), 0);
    EXPECT_STREQ(host, "");
    // Held apart from the record, which the second close releases.
    al_stream* out = c->output;
    closed = 0;
    sclose(c->input);
    EXPECT_EQ(closed, 0);
    // The record may still be read here because only one stream is closed; after the next sclose,
    // c must not be touched.
    EXPECT_TRUE(c->flags & IPC_HALF_CLOSED);
    sclose(out);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(ipc_stream_control(IPC_CTL_SUSPEND_LOSS, nullptr, nullptr), -1);
}

// The two descriptors differ, so the result shows which one is used: both streams give 7, never 8,
// and an in-process connection gives -1 even with read_fd set.
TEST(IpcConnections, TheDescriptorOfAStreamIsItsConnectionsReadDescriptor) {
    const struct {
        int32_t transport;
        int want;
    } cases[] = {{IPC_SOCKET, 7}, {IPC_PIPE, 7}, {IPC_INPROC, -1}};
    for (const auto& k : cases) {
        IpcConnection* c = ipc_conn_create(IPC_CLIENT | k.transport, no_read, no_write, close_cb);
        ASSERT_NE(c, nullptr);
        c->read_fd = 7;
        c->write_fd = 8;
        EXPECT_EQ(sfileno(c->input), k.want) << k.transport;
        EXPECT_EQ(sfileno(c->output), k.want) << k.transport;
        // The test never opened 7 and 8, so they are taken out before the closes can act on them.
        c->read_fd = c->write_fd = -1;
        al_stream* out = c->output;
        sclose(c->input);
        sclose(out);
    }
}

}  // namespace
