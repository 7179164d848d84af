// The remote-file client against the test file server: the bytes on the
// wire, connection sharing per host and logon name, the credential form,
// caps on what the server sends, and unreachable servers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/last_error.h"
#include "platform/path/path.h"
#include "platform/res/debug_level.h"
#include "platform/stream/fs_client.h"
#include "platform/stream/sopen.h"
#include "support/file_server.h"
#include "support/tempdir.h"

namespace {

// Runs the remote-file client against a test server and compares requests and replies byte for
// byte. be16, be32 and txt build the expected bytes: numbers go high byte first, so 0x701 is sent
// as 07 01, and texts end with a zero byte. A request starts with a 16-bit operation number: 100
// opens, 101 closes, 102 reads, 103 writes and 127 ends the connection. Remote names have the form
// host!path, and the fixture points the path into a temporary directory, so the results can also
// be checked as local files.
std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string txt(const std::string& t) { return t + std::string(1, '\0'); }

std::vector<std::string> traces;
void keep_trace(const char* line) { traces.push_back(line); }

// Exactly 32 characters, which the client accepts; anything shorter is refused.
const std::string password(32, 'p');

class RemoteClient : public ::testing::Test {
protected:
    void SetUp() override {
        traces.clear();
        strm_set_trace_hook(keep_trace);
    }
    // googletest calls this even after a failed ASSERT, so the process-wide trace level and hook
    // do not leak into the next test.
    void TearDown() override {
        hub.uninstall();
        debug_level = 0;
        strm_set_trace_hook(nullptr);
    }
    // on("pc1", "f") gives "pc1!" followed by the full path of f in the temporary directory.
    std::string on(const char* host, const std::string& rel) const { return std::string(host) + "!" + dir.file(rel); }

    // Declared before hub, so that hub is destroyed first, while the directory it serves still
    // exists.
    zt::TempDir dir;
    zt::FileServerHub hub;
};

TEST_F(RemoteClient, WriteThenReadByteForByte) {
    const std::string path = dir.file("f");
    al_stream* s = sopen(on("pc1", "f").c_str(), "w", -1);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->flags & AL_S_REMOTE);
    EXPECT_EQ(s->buffer_size, 4088);
    EXPECT_EQ(last_explode_path(), "pc1!" + path);
    EXPECT_EQ(swrite(s, "hello", 5), 5);
    EXPECT_EQ(sclose(s), 0);
    zt::FileServer& server = hub.server(0);
    // The open carries the flags and the creation mode 0666. In the write, the first 5 is the
    // descriptor the server handed out and the second is the byte count; the two are equal only by
    // chance.
    EXPECT_EQ(server.received(), be16(100) + txt(path) + be16(0x701) + be16(0666) +  // open "w"
                                     be16(103) + be16(5) + be32(5) + "hello" +    // write
                                     be16(101) + be16(5));                        // close
    // The open is answered with the path, error 0 and descriptor 5, the write with error 0 and the
    // count 5, and the close with error 0 alone.
    EXPECT_EQ(server.sent(), txt(path) + be16(0) + be16(5) + be16(0) + be32(5) + be16(0));
    EXPECT_EQ(zt::TempDir::read(path), "hello");

    // Dropping the record lets the expected bytes below start at the second open. The connection
    // itself stays up, as the single server counted later confirms.
    server.clear_record();
    s = sopen(on("pc1", "f").c_str(), "r", -1);
    ASSERT_NE(s, nullptr);
    char buf[100];
    EXPECT_EQ(sread(s, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(sclose(s), 0);
    // No creation mode follows the flags of a read. The caller wants 100 bytes and the first read
    // brings 5, so the client asks again for the remaining 4088 - 5 = 4083 and takes the answer of
    // 0 bytes as the end.
    EXPECT_EQ(server.received(), be16(100) + txt(path) + be16(0x404) + be16(102) + be16(6) + be32(4088) +
                                     be16(102) + be16(6) + be32(4083) + be16(101) + be16(6));
    EXPECT_EQ(server.sent(), txt(path) + be16(0) + be16(6) + be16(0) + be32(5) + "hello" + be16(0) + be32(0) +
                                 be16(0));
    EXPECT_EQ(hub.servers(), 1u);

    host_close_all();
    // Waiting for the server to finish makes its record complete before it is compared. The one
    // addition is the 127 at the end, so sclose alone does not end a connection.
    server.join();
    EXPECT_TRUE(server.ended());
    EXPECT_EQ(server.received(), be16(100) + txt(path) + be16(0x404) + be16(102) + be16(6) + be32(4088) +
                                     be16(102) + be16(6) + be32(4083) + be16(101) + be16(6) + be16(127));
}

TEST_F(RemoteClient, SeekAndServerErrors) {
    dir.write("f", "0123456789");
    al_stream* s = sopen(on("pc1", "f").c_str(), "r+", -1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sseek(s, 7, 0), 7);
    EXPECT_EQ(sgetc(s), '7');
    EXPECT_EQ(sclose(s), 0);
    // The server's error number becomes errno and the last error.
    EXPECT_EQ(sopen(on("pc1", "missing").c_str(), "r", -1), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(al_last_error, ENOENT);
    // The failed open was counted too, so the error came from the server and not from a check in
    // the client.
    EXPECT_EQ(hub.server(0).count(100), 2);
}

TEST_F(RemoteClient, OneConnectionPerHostAndLogonName) {
    const std::string pw2(32, 'q');
    std::vector<al_stream*> open;
    // Five names need only three connections: a and b share the one without a logon, c and d share
    // the one for u1, and e goes to another host.
    for (std::string name : {on("pc1", "a"), on("pc1", "b"), ":u1:" + password + ":/root@" + on("pc1", "c"),
                             ":u1:" + pw2 + ":/other@" + on("pc1", "d"), on("pc2", "e")}) {
        al_stream* s = sopen(name.c_str(), "w", -1);
        ASSERT_NE(s, nullptr) << name;
        open.push_back(s);
    }
    EXPECT_EQ(open[0]->remote_node, open[1]->remote_node);
    EXPECT_NE(open[0]->remote_node, open[2]->remote_node);
    // d gives another password but the same logon name, so it joins the existing connection. The
    // attach texts below confirm that its password was never sent.
    EXPECT_EQ(open[2]->remote_node, open[3]->remote_node);
    EXPECT_STREQ(open[2]->remote_node->logon, "u1");
    EXPECT_STREQ(open[4]->remote_node->host, "pc2");
    EXPECT_EQ(host_node(("{a}{b}" + on("pc1", "z")).c_str()), open[0]->remote_node);  // options passed over
    EXPECT_EQ(hub.attach_texts(),
              (std::vector<std::string>{"pc1!fs6.2", ":u1:" + password + ":/root@pc1!fs6.2", "pc2!fs6.2"}));
    EXPECT_TRUE(hub.attach_args()[0].empty());
    for (al_stream* s : open) EXPECT_EQ(sclose(s), 0);
    for (const char* f : {"a", "b", "c", "d", "e"}) EXPECT_EQ(access(dir.file(f).c_str(), F_OK), 0) << f;
}

TEST_F(RemoteClient, ServerProgramAndGroupFromTheEnvironment) {
    setenv("FS_SERVER", "fsx", 1);
    setenv("ZELK_SCM_GRP", "grp1", 1);
    al_stream* s = sopen(on("{nolog}pc3", "f").c_str(), "w", -1);
    // sopen has already read the variables while connecting. Clearing them before the ASSERT keeps
    // them out of later tests even when it fails.
    unsetenv("FS_SERVER");
    unsetenv("ZELK_SCM_GRP");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sclose(s), 0);
    // Only the program name is replaced; the "6.2" is still appended, and the {nolog} option is
    // not part of the text.
    EXPECT_EQ(hub.attach_texts(), std::vector<std::string>{"pc3!fsx6.2"});
    EXPECT_EQ(hub.attach_args()[0], (std::vector<std::string>{"-set", "ZELK_SCM_GRP=grp1"}));
}

TEST_F(RemoteClient, CredentialFormsThatAreRefused) {
    struct Case {
        std::string name;
        int err;
    } cases[] = {
        {":u1:short:/root@" + on("pc1", "f"), EINVAL},                       // password under 32 characters
        {":" + std::string(257, 'u') + ":" + password + ":/r@" + on("pc1", "f"), ENAMETOOLONG},
        {":u1:" + password + ":/r@" + on(std::string(32, 'h').c_str(), "f"), ENAMETOOLONG},  // host too long
        {":u1:" + password + ":/r" + on("pc1", "f"), EINVAL},  // no at sign: refused before exploding
    };
    debug_level = STRM_TRACE_STEPS;
    for (const Case& c : cases) {
        traces.clear();
        errno = 0;
        EXPECT_EQ(sopen(c.name.c_str(), "r", -1), nullptr) << c.name;
        // Only the last name has no at sign. sopen refuses it itself and writes a single line; for
        // the other names host_node is asked directly, so that errno shows the exact reason.
        if (c.err == EINVAL && c.name.find('@') == std::string::npos) {
            EXPECT_EQ(errno, EINVAL);
            ASSERT_EQ(traces.size(), 1u);
            // Even in a name that cannot be parsed, the password must be replaced by asterisks
            // before it is traced.
            EXPECT_EQ(traces[0], "sopen(:u1:****:/r" + on("pc1", "f") +
                                     ") failed.\nValid format ':user:passwd:qhv@machine!file_path' or "
                                     "'machine!file_path'.");
        } else {
            EXPECT_EQ(host_node(c.name.c_str()), nullptr);
            EXPECT_EQ(errno, c.err) << c.name;
        }
    }
    // All the names were turned down before any attempt to connect, so no password left the
    // client.
    EXPECT_TRUE(hub.attach_texts().empty());
    EXPECT_EQ(get_explode_fname((":u1:" + password).c_str()), 0);
}

TEST_F(RemoteClient, PasswordsAreMaskedAndNeverKept) {
    debug_level = STRM_TRACE_STEPS | STRM_TRACE_OPENS;
    dir.write("f", "x");
    const std::string name = ":u1:" + password + ":/root@" + on("pc1", "f");
    al_stream* s = sopen(name.c_str(), "r", -1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sclose(s), 0);
    // The user, password and suffix up to the at sign are dropped from the path that is kept.
    EXPECT_EQ(last_explode_path(), on("pc1", "f"));
    struct stat st;
    EXPECT_EQ(stream_stat_with_explode(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1);
    EXPECT_EQ(last_explode_path(), on("pc1", "f"));
    EXPECT_EQ(stream_access(name.c_str(), 4), 0);
    ASSERT_FALSE(traces.empty());
    // Finding no password would prove little if no line named the file at all, so at least one
    // line must show the masked form.
    bool shown = false;
    for (const std::string& t : traces) {
        EXPECT_EQ(t.find(password), std::string::npos) << t;
        shown = shown || t.find(":u1:****:/root@") != std::string::npos;
    }
    EXPECT_TRUE(shown);
    // The attach text is where the real password has to appear, as the server needs it for the
    // logon.
    EXPECT_EQ(hub.attach_texts(), std::vector<std::string>{":u1:" + password + ":/root@pc1!fs6.2"});
}

TEST_F(RemoteClient, RepliesBeyondWhatWasAskedAreErrors) {
    dir.write("f", "0123456789");
    al_stream* s = sopen(on("pc1", "f").c_str(), "r", -1);
    ASSERT_NE(s, nullptr);
    zt::FileServer& server = hub.server(0);
    // A read of 4 answered with 8 bytes: an error, and nothing is stored.
    server.override_next(102, be16(0) + be32(8) + "ABCDEFGH");
    char buf[8];
    // The filler shows whether the rejected reply wrote anything into the buffer, including the
    // four bytes that were asked for.
    memset(buf, '#', sizeof buf);
    // The callback is called directly, with the stream's address as its handle. Going through
    // sread would ask for a whole buffer, and then 8 bytes would not be too many.
    EXPECT_EQ(r_read(reinterpret_cast<intptr_t>(s), buf, 4), -1);
    EXPECT_EQ(errno, EPROTO);
    EXPECT_EQ(std::string(buf, 8), "########");
    // The connection is out of step: nothing more is sent on it.
    int before = server.count(102);
    // Through the buffered layer the same failure appears as a count of 0, so only the error flag
    // sets it apart from the end of the file.
    EXPECT_EQ(sread(s, buf, 4), 0);
    EXPECT_TRUE(s->flags & AL_S_ERR);
    EXPECT_EQ(errno, EPROTO);
    // This call uses the same shared connection by name, so it has to fail as well without sending
    // a request.
    EXPECT_EQ(stream_access(on("pc1", "f").c_str(), 0), -1);
    EXPECT_EQ(server.count(102), before);
    EXPECT_EQ(server.count(105), 0);
    // The close cannot be sent to the server any more, and sclose has to report that.
    EXPECT_NE(sclose(s), 0);
}

TEST_F(RemoteClient, TextsLongerThanTheBufferAreErrors) {
    dir.write("f", "x");
    // An open whose reply names a path too long for the exploded path: the
    // server's descriptor is closed again.
    al_stream* probe = sopen(on("pc1", "f").c_str(), "r", -1);
    ASSERT_NE(probe, nullptr);
    // The probe stream has made the connection, so server 0 exists and its next reply can be
    // replaced. The probe stays open until the end, so the one close counted below belongs to the
    // refused open.
    zt::FileServer& server = hub.server(0);
    // The reply claims success with descriptor 9 and a path of 300 characters. Without the extra
    // close, that descriptor would stay open on the server.
    server.override_next(100, txt(std::string(300, 'p')) + be16(0) + be16(9));
    EXPECT_EQ(sopen(on("pc1", "f").c_str(), "r", -1), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(server.count(101), 1);
    // A volume name longer than the caller's buffer: ERANGE, and the
    // connection stays in step.
    char name[4];
    int type = -1;
    EXPECT_EQ(stream_drive_info(on("pc1", "").c_str(), &type, name, sizeof name, nullptr), -1);
    EXPECT_EQ(errno, ERANGE);
    char big[16];
    uint32_t serial = 0;
    EXPECT_EQ(stream_drive_info(on("pc1", "").c_str(), &type, big, sizeof big, &serial), 0);
    EXPECT_STREQ(big, "TESTVOL");
    EXPECT_EQ(type, 3);
    EXPECT_EQ(serial, 0x1234ABCDu);
    EXPECT_EQ(sclose(probe), 0);
}

TEST_F(RemoteClient, UnreachableServers) {
    hub.refuse(true);
    dir.write("local", "here");
    EXPECT_EQ(sopen(on("pc1", "f").c_str(), "r", -1), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(stream_access(on("pc1", "f").c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(stream_mkdir(on("pc1", "d").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    // A logical name goes on to its next alternative.
    al_stream* s = sopen((on("pc1", "f") + ";" + dir.file("local")).c_str(), "r", -1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->flags & AL_S_REMOTE);
    EXPECT_EQ(sclose(s), 0);
    EXPECT_EQ(last_explode_path(), dir.file("local"));
    // The four calls to pc1 each tried to attach, so a refused connection is not remembered and
    // the next call tries again.
    EXPECT_EQ(hub.attach_texts().size(), 4u);
    // Callbacks of a remote stream without connection.
    char buf[4];
    // A zeroed stream has no remote node, so both callbacks must notice that before they use it
    // and report EBADF.
    al_stream bare = {};
    EXPECT_EQ(r_read(reinterpret_cast<intptr_t>(&bare), buf, 4), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(r_close(reinterpret_cast<intptr_t>(&bare)), -1);
    EXPECT_EQ(al_last_error, EBADF);
}

}  // namespace
