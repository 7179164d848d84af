// The seeds of the harnesses that read a peer's bytes on a connection,
// written by the encoders of the sending side: login requests and responses
// (login), message-pipe messages (msgpipe) and SQL-packet requests
// (sqlpacket, the client's encoder of tests/support/dbsclient/dbssql.h).
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbs/server/dbs_server.h"
#include "dbsclient/dbssql.h"
#include "fuzz_login_keys.h"
#include "platform/ipc/msgpipe.h"
#include "platform/login/login.h"
#include "platform/login/sspi.h"
#include "sqlnet/sqlnwtokentype.h"
#include "sqlnet/sqltokenstring.h"

// Captures what the sending side really puts on the wire and saves it as seeds for the harnesses
// that read a peer. Login and pipe messages are sent into one end of a local socket pair and
// collected at the other, while SQL-packet requests are assembled from token builders in memory.
// Each seed starts with a digit that picks the harness's mode, followed by the captured or built
// bytes. write_peer_seeds runs the three makers in turn, and put stores each list in its own
// folder, numbered by position.
void write_peer_seeds(const std::string& root);

namespace {

// The result of mkdir is ignored, so an existing folder is reused, and old seeds with higher
// numbers than the list now has stay there. A file that cannot be written is reported and the next
// one is tried.
void put(const std::string& dir, const std::vector<std::string>& seeds) {
    mkdir(dir.c_str(), 0775);
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(dir + "/seed-" + std::to_string(i), std::ios::binary | std::ios::trunc);
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
        if (!out) fprintf(stderr, "seed_writer: cannot write %s/seed-%zu\n", dir.c_str(), i);
    }
}

// What a stream socket received from the sends of fill.
template <typename Fill>
std::string stream_bytes(Fill fill) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
    LoginConnection c = {};
    c.socket = sv[0];
    // Nothing reads until fill returns, so its sends together must fit into the socket's buffer;
    // otherwise they would block for good.
    fill(&c);
    // Closing the sending end first lets the read below reach end of file; with it open, the loop
    // would wait forever after the last byte.
    close(sv[0]);
    std::string bytes;
    char buf[4096];
    for (ssize_t n; (n = read(sv[1], buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
    close(sv[1]);
    return bytes;
}

std::vector<std::string> login_seeds() {
    // The harness deciphers with these keys.
    const std::string keys = "/tmp/zelk-seed-keys-" + std::to_string(getpid());
    {
        // The inner block closes the file, so the keys are on disk before a send looks for them.
        // The process number in the name keeps parallel runs apart.
        std::ofstream out(keys, std::ios::trunc);
        out << zf::kLoginCipherKeys;
    }
    chmod(keys.c_str(), 0600);
    // Must come before the first login_send_request, because the scheme keys are read once per
    // process.
    setenv("ZELK_CIPHER_KEYS", keys.c_str(), 1);
    const std::string v1 = stream_bytes([](LoginConnection* c) { login_send_request(c, "usr", "pw", 1, "run it"); });
    const std::string v2 =
        stream_bytes([](LoginConnection* c) { login_send_request2(c, "admin", "s3cr3t", 2, "host1", "/opt/root"); });
    const std::string empty = stream_bytes([](LoginConnection* c) { login_send_request2(c, "", "", 3, "h", "/r"); });
    const std::string ok = stream_bytes([](LoginConnection* c) { login_send_response(c, 0, "welcome"); });
    const std::string refused = stream_bytes([](LoginConnection* c) { login_send_response(c, 3, "no such user"); });
    // The keys are no longer needed once the sends above are done. The variable stays set and now
    // names a file that is gone.
    unlink(keys.c_str());
    std::string v2_other = v2;
    v2_other[11] = 3;  // a version the daemon does not know: its length is skipped
    const unsigned char first[] = {0x4e, 0x54, 0x4c, 0x4d, 0x53, 0x53, 0x50, 0, 1, 0, 0, 0};
    const std::string tokens = stream_bytes([&](LoginConnection* c) {
        login_send_token(c, "ntlm", first, sizeof first);
        login_send_token(c, "negotiate", first, 0);
    });
    // The lengths 9 and 8 include the closing NUL of "kerberos" and "refused", whereas the token
    // is sent with its bare size.
    const std::string replies = stream_bytes([&](LoginConnection* c) {
        login_send_reply(c, SSPI_REPLY_PACKAGE, "kerberos", 9);
        login_send_reply(c, SSPI_REPLY_TOKEN, first, sizeof first);
        login_send_reply(c, SSPI_REPLY_ERROR, "refused", 8);
    });
    // Some seeds hold several messages, so that reading on after the first is covered too: the
    // request of unknown version is followed by a known one. The token and reply bytes are each
    // used under two modes.
    return {"0" + v1, "0" + v2, "2" + v2 + empty, "0" + v2_other + v1, "1" + ok, "3" + refused + ok,
            "4" + tokens, "6" + tokens, "5" + replies, "7" + replies};
}

// Messages as SendZelkMsgToPipe writes them, each after its two-byte length.
std::string pipe_messages(const std::vector<std::pair<int, std::string>>& messages) {
    std::string out;
    for (const auto& [type, payload] : messages) {
        int sv[2];
        // A sequenced-packet socket keeps message boundaries, so the single recv below returns
        // exactly one message, and a fresh pair serves each one.
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) abort();
        msg_pipe p = {};
        // Zero would be a valid descriptor, so the cleared structure needs -1 here to say that
        // there is none.
        p.event = -1;
        p.fd = sv[0];
        SendZelkMsgToPipe(&p, type, payload.data(), static_cast<int>(payload.size()));
        char buf[MSG_PIPE_MESSAGE_MAX];
        const ssize_t n = recv(sv[1], buf, sizeof buf, 0);
        close(sv[0]);
        close(sv[1]);
        if (n < 0) abort();
        // The high byte goes first: a message of 300 bytes is preceded by 1 and 44. The count is
        // what arrived, with anything the sender added to the payload.
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xff);
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// The record is cleared first, so the bytes behind the short texts are zero and the seeds come out
// the same on each run. snprintf cuts an argument that is too long for its field and still ends it
// with a NUL. The seed is the structure as it lies in memory, so it follows the layout and byte
// order of the machine that writes it.
std::string admin_record(int32_t command, const char* argument) {
    dbs_admin_record r = {};
    r.status = 1;
    r.command = command;
    snprintf(r.user, sizeof r.user, "%s", "tester");
    snprintf(r.argument, sizeof r.argument, "%s", argument);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

std::vector<std::string> msgpipe_seeds() {
    const std::string debug = admin_record(3, "0");
    const std::string resource = admin_record(7, "max_sql_input_binds=100");
    const std::string unknown = admin_record(42, "");
    const std::string combo = admin_record(DBS_ADMIN_COMBO | 3, "7");
    const std::string text = "Unsupported command (ignored).\n";
    // Beyond well-formed records, the seeds cover another message type, payloads too short to be a
    // record, an empty payload, a text sent with its NUL, and one of the largest payload size.
    return {"0" + pipe_messages({{1, debug}}),
            "0" + pipe_messages({{1, resource}, {1, unknown}, {1, combo}}),
            "0" + pipe_messages({{2, "other type"}, {1, "short"}, {1, std::string()}}),
            "1" + pipe_messages({{1, std::string(text.c_str(), text.size() + 1)}, {1, debug}}),
            "1" + pipe_messages({{1, debug}, {5, std::string(MSG_PIPE_PAYLOAD_MAX, 'p')}})};
}

using namespace zt::sqlt;
namespace p = zt::sqlp;
// Strings packets together into one request. The separate name keeps it apart from the Join that
// builds a join tree below.
constexpr auto request = zt::SqlTokens::Join;

// A request in the order of a peer whose words are byte order 1 and float
// format 1, after the harness's mode byte.
std::string peer_order(const zt::SqlTokens& r) {
    // The length is taken from wire after the conversion, not from r.
    SQLTokenString wire(static_cast<int32_t>(r.bytes.size()), r.bytes.data());
    wire.ConvertByteOrder(true, 2, 1, 1);
    return "3" + std::string(reinterpret_cast<const char*>(wire.Bytes()), static_cast<size_t>(wire.GetLength()));
}

std::vector<std::string> sqlpacket_seeds() {
    const zt::SqlTokens query = Filter(Compare(SQLNWTSCLessThan, {Col(0, 0)}, {Int(99)}), Table("i", 2));
    // Parameter 5 is the number that the BindParams packets of binds refer to.
    const zt::SqlTokens bound = Filter(Compare(SQLNWTSCLessThan, {Col(0, 0)}, {Param(5, SQLNWTTypeInteger)}),
                                       Table("is", 3));
    const zt::SqlTokens joined =
        Sort({{1, -1, true}}, Join(SQLNWTJoinTypeLeft, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Col(0, 1)}),
                                   Table("i", 2), Table("i", 1)));
    const zt::SqlTokens grouped =
        Group({{0, -1}}, {{SQLNWTCountStar, 0, 0, Null()}}, Union(true, Table("i", 1), Table("i", 2)));
    const zt::SqlTokens withReal = Filter(Compare(SQLNWTSCLessThan, {Col(0, 0)}, {Real(1.5)}), Table("i", 2));
    zt::SqlTokens broken;
    broken.bs4(100).token(SQLNWTPacketForStmt);
    // The order is the point of this seed: statement 1 is executed before it is attached and
    // fetched from before the next Exec, then runs normally, is broken off and closed, and is
    // attached and executed once more before it is destroyed.
    const zt::SqlTokens states = request({p::Prepare(1, query), p::Exec(1), p::Attach(1), p::Fetch(1, 10), p::Exec(1),
                                          p::Fetch(1, 2), p::Fetch(1, 10), p::Stmt(1, SQLNWTPacketBreak),
                                          p::Stmt(1, SQLNWTPacketClose), p::Attach(1), p::Exec(1), p::SkipRows(1, 1),
                                          p::Fetch(1, 9), p::Stmt(1, SQLNWTPacketDestroy)});
    // The integer parameter first gets a string and is executed, then gets the integer 2. The
    // later fetch asks for 9 rows with the maximum set to 2, and the last packet binds number 6,
    // which the tree does not use.
    const zt::SqlTokens binds = request(
        {p::Prepare(3, bound), p::Attach(3), p::BindParams(3, {{5, zt::sqlv::Str("x")}}), p::Exec(3),
         p::BindParams(3, {{5, zt::sqlv::Int(2)}}), p::Stmt(3, SQLNWTPacketSetTimeOut, zt::SqlTokens().bs4(30)),
         p::Stmt(3, SQLNWTPacketSetMaxRows, zt::SqlTokens().bs4(2)), p::Exec(3), p::Fetch(3, 9),
         p::BindParams(3, {{6, zt::sqlv::Array({zt::sqlv::Int(1), zt::sqlv::Null()})}})});
    // Statement 6 is prepared without being attached or executed; its projection asks for column 3
    // of a table named with a single letter.
    const zt::SqlTokens trees = request({p::Prepare(4, joined), p::Attach(4), p::Exec(4), p::Fetch(4, 5),
                                         p::Prepare(5, grouped), p::Attach(5), p::Exec(5), p::Fetch(5, 5),
                                         p::Prepare(6, Project(false, {Col(0, 3)}, Table("i", 0)))});
    const zt::SqlTokens missing =
        request({p::Prepare(7, Project(false, {Col(0, 0)}, Table("xa", 1))), p::Attach(7),
                 p::Prepare(8, Union(true, Table("xa", 0), Table("xb", 0))), p::Attach(8),
                 p::Driver(SQLNWTHandlePendingPackets), p::Exec(7), p::Fetch(7, 9), p::Exec(8), p::Fetch(8, 9),
                 p::Driver(SQLNWTLanguageLevel, zt::SqlTokens().bs4(0))});
    // Statement 9 is addressed before it is prepared. The broken packet stands last, so that the
    // packets ahead of it are read first.
    const zt::SqlTokens errors =
        request({zt::SqlTokens().bs4(3).token(9), p::Driver(99), p::Stmt(9, 77), p::Prepare(9, query), p::Attach(9),
                 p::Stmt(9, SQLNWTPacketBindParams, zt::SqlTokens().bs4(1).bs4(1).token(99)), p::Exec(9),
                 p::Fetch(9, 1), broken});
    const zt::SqlTokens real = request({p::Prepare(12, withReal), p::Attach(12), p::Exec(12), p::Fetch(12, 9),
                                        p::Stmt(12, SQLNWTPacketDestroy)});
    // Columns of every type the fetch encoder writes, rows with NULLs, and
    // the typed block road (integer, real and string columns alone).
    const zt::SqlTokens typed = request(
        {p::Prepare(13, Table("RDTVEWBM", 3)), p::Attach(13), p::Exec(13), p::Fetch(13, 2), p::Fetch(13, 9),
         p::Prepare(14, Table("iANs", 4)), p::Attach(14), p::Exec(14), p::Fetch(14, 9),
         p::Prepare(15, Table("iRs", 5)), p::Attach(15), p::Exec(15), p::Fetch(15, 2), p::Fetch(15, 9),
         p::Prepare(16, Project(false, {Real(2.5), Date(3), Timestamp(86400), Raw("ab"), Col(0, 0)}, Table("i", 3))),
         p::Attach(16), p::Exec(16), p::Fetch(16, 9)});
    // Trees of the other kinds: update, delete, a scalar subquery, a text's content.
    const zt::SqlTokens kinds = request(
        {p::Prepare(17, Update("is", 2, {{1, Str("u")}}, Compare(SQLNWTSCEquals, {Col(0, 0)}, {Int(1)}))),
         p::Attach(17), p::Exec(17), p::Prepare(18, Delete("i", 2, Compare(SQLNWTSCLessThan, {Col(0, 0)}, {Int(2)}))),
         p::Attach(18), p::Exec(18),
         p::Prepare(19, Project(false, {Col(0, 0), ScalarSubquery(Prepare(Filter(
                                                        Compare(SQLNWTSCEquals, {Col(0, 0)}, {Col(-1, 0)}), Table("i", 3))))},
                                Table("i", 2))),
         p::Attach(19), p::Exec(19), p::Fetch(19, 9),
         p::Prepare(20, Project(false, {TextContent(Col(0, 0), Str("t"), 3)}, Table("is", 1))), p::Attach(20),
         p::Exec(20), p::Fetch(20, 9)});
    // The request with the real number appears twice, in the native order under mode 2 and
    // converted by peer_order under mode 3, so both readings can be compared on the same packets.
    return {"0" + states.bytes, "0" + binds.bytes, "0" + trees.bytes, "0" + missing.bytes,
            "0" + errors.bytes, "2" + real.bytes, peer_order(real),
            "0" + typed.bytes, "0" + kinds.bytes};
}

}  // namespace

// The folder names are fixed here and root has to exist, as put creates just the last level.
// login_seeds changes the environment of the whole process, so anything run after it sees its key
// file setting.
void write_peer_seeds(const std::string& root) {
    put(root + "/login", login_seeds());
    put(root + "/msgpipe", msgpipe_seeds());
    put(root + "/sqlpacket", sqlpacket_seeds());
}
