// The driver protocol's client side (the product shell's part), for tests,
// the command-line client and the benchmark: it starts a driver server over
// a socketpair or talks to one through DB_MANUAL files, encodes every
// request and decodes every reply. Written apart from the server's codec, so
// the two check each other.
//
//   zt::DbsClient c = zt::DbsClient::socketpair(ZELK_BIN_DIR "/dbs_server", {"QHV_TMP=" + tmp});
//   zt::InitReply r = c.init(zt::InitArgs{});
//   zt::SessionReply s = c.open_session("shell");
//   c.detach();
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

struct QueryReply;

// A request being built: big-endian integers, NUL-ended strings, raw bytes.
struct DbsEncoder {
    std::string bytes;
    DbsEncoder& i8(int v) { return bytes.push_back(static_cast<char>(v & 0xff)), *this; }
    DbsEncoder& i16(int v) { return i8(v >> 8).i8(v); }
    DbsEncoder& i32(int32_t v) { return i16(static_cast<int32_t>(static_cast<uint32_t>(v) >> 16)).i16(v); }
    DbsEncoder& str(const std::string& s) { return bytes.append(s).push_back(0), *this; }
    DbsEncoder& raw(const std::string& s) { return bytes.append(s), *this; }
};

struct Missing {
    std::string name;  // up to 8 characters
    int compnr = 0;
    bool operator==(const Missing& o) const { return name == o.name && compnr == o.compnr; }
};

struct InitArgs {
    int32_t client_value = 0;
    int float_format = 2;
    int number_format = 2;
    int32_t protocol = 10;
    std::string client_name = "shell";
    std::string tools_version = "tt7.6_a";
    std::string compnr_spec = "default";
    std::string root;
    bool no_refs = false;
    std::vector<std::pair<std::string, char>> langs;
};
struct InitReply {
    int32_t max_sessions = 0, pid = 0, flags = 0, protocol = 0;
    int schedule = 0;
    int32_t err = -1;
};
struct SessionReply {
    int32_t id = 0;
    int32_t err = -1;
};
struct TableReply {
    int32_t argument = 0;
    int32_t err = -1;
    std::vector<Missing> missing;
};
struct CommitEntry {
    std::string text;
    int a = 0, b = 0;
    int32_t c = 0;
};
struct TransactionReply {
    int32_t err = -1;
    bool has_values = false;       // a commit's values (no-references mode)
    bool minus_one = false;        // a commit's -1 outside that mode
    int32_t values[3] = {0, 0, 0};
    std::vector<CommitEntry> commit_list;
};
struct CommandReply {
    std::string bytes;
    int32_t err = -1;
};
struct ReadReply {
    std::string row;
    int32_t err = -1;
    std::vector<Missing> missing;
};
struct UpdateReply {
    int32_t err = -1;
    std::vector<Missing> missing;           // 513
    int32_t action_err = 0;                 // 520: the action's code, table, number, text
    std::string table;
    int compnr = 0;
    std::string detail;
};
struct AlterReply {
    int32_t err = -1;
    int32_t count = 0;
    std::vector<Missing> missing;           // the two entries
    int32_t result = 0;
};
struct BlobArgs {
    int32_t session = 0;
    int32_t action = 110;
    std::string table, column;
    int compnr = 0;
    int32_t offset = 0;
    int flag = 0;
    int32_t length = 0;
    std::string locator = std::string(22, '\0');
    std::string data;                       // flag 0 with length != 0: the data bytes
};
struct BlobReply {
    int32_t err = -1;
    int flag = 0;
    int32_t size = 0;
    std::string data;
};
struct UpdateTable {
    std::string name;
    int compnr = 0;
    std::string image;     // the rows packed
    int32_t rows = 0;
};

// Request 8 is built from a table description by dd_builder.h.
// One role of request 9: groups of permission entries (key, level, condition).
struct RoleEntry {
    std::string key;
    int level = 0;
    std::string condition;
};
struct Role {
    std::string name;
    std::vector<std::vector<RoleEntry>> groups;
};

// --- request encoders (type byte included) ---
std::string encode_roles(const std::vector<Role>& roles);
// The query request's head and its tokens (the query processor's format).
std::string encode_query(int32_t handle, int32_t session, const std::string& tokens);
std::string encode_init(const InitArgs& a);
std::string encode_detach();
std::string encode_open_session(const std::string& name);
std::string encode_close_session(int32_t id, int mode);
std::string encode_table(int32_t session, const std::string& table, int compnr, int32_t command, int32_t argument,
                         int32_t session_value);
std::string encode_transaction(int32_t session, int32_t command, int32_t v1 = 0, int32_t v2 = 0, int32_t v3 = 0);
std::string encode_exec_session(int32_t session, int32_t com_code, const std::string& bytes);
std::string encode_driver_command(int32_t session, const std::string& bytes);
std::string encode_sql_packet(const std::string& packet);
std::string encode_update(int32_t session, const std::vector<UpdateTable>& tables);
std::string encode_read_eq(int32_t session, const std::string& table, int compnr, int32_t mode, const std::string& key);
std::string encode_alter_table(const std::string& table, int32_t compnr, int32_t mode, int32_t session,
                               const std::string& data);
std::string encode_auditcols(int32_t mtime, const std::vector<std::pair<std::string, int32_t>>& entries);
std::string encode_compnr(const std::string& spec,
                          const std::vector<std::pair<std::string, std::vector<std::pair<int, std::vector<int>>>>>& set);
// A mapping set of request 13: per key (a table name or its first 5 or 2
// characters) groups of a physical number and its logical numbers.
using CompnrSet = std::vector<std::pair<std::string, std::vector<std::pair<int, std::vector<int>>>>>;
// One entry in text: "KEY=PHYS:LOG,LOG;PHYS:LOG", e.g. "tt=0:0,1;2:2".
// Appends it to set: true, or false with a message.
bool compnr_entry_parse(const std::string& text, CompnrSet* set, std::string* error);
std::string encode_blob(const BlobArgs& a);

class DbsClient {
public:
    // Starts server (a path) over a socketpair as the IPC socket transport
    // does; env entries "NAME=value" are set for it.
    static DbsClient socketpair(const std::string& server, const std::vector<std::string>& env = {},
                                const std::vector<std::string>& args = {});
    // Starts server with DB_MANUAL=tag and meets it at the two FIFOs under
    // tmp (created here, mode 0600, removed by close()). A name that exists
    // already is refused (error() names its owner), never reused.
    static DbsClient manual_fifo(const std::string& server, const std::string& tmp, const std::string& tag,
                                 const std::vector<std::string>& env = {});
    // Talks to a server already started with DB_MANUAL=tag (the client opens
    // the FIFOs, which must exist and be this user's own, mode 0600).
    static DbsClient attach_fifo(const std::string& tmp, const std::string& tag);

    DbsClient() = default;
    DbsClient(DbsClient&& o) noexcept;
    DbsClient& operator=(DbsClient&& o) noexcept;
    ~DbsClient();

    bool ok() const { return rfd_ >= 0 && wfd_ >= 0; }
    // Why a FIFO was not made or opened, naming what was there and its
    // owner; empty when the client has its connection or nothing was said.
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Raw traffic. A send on a connection that has ended fails at once.
    bool send(const std::string& bytes);
    bool eof() const { return eof_; }
    int32_t i8();
    int32_t i16();
    int32_t i32();
    std::string str();
    std::string bytes(int32_t n);
    // The same into s, whose buffer is kept from one reply to the next.
    void bytes_into(int32_t n, std::string& s);
    std::vector<Missing> missing_list(int32_t n);
    // True when the server closed its side (nothing more comes).
    bool at_end();
    // A reply that does not start or go on within ms (0: wait for ever)
    // ends the connection as the server's end does; timed_out() tells.
    void set_reply_timeout(int ms) { reply_timeout_ms_ = ms; }
    bool timed_out() const { return timed_out_; }
    // True when no byte of a reply is left unread (read or still waiting).
    bool idle();

    // One request each: send and decode the reply. A reply that the end of
    // the connection cut short (the server ended) has the error -1, and the
    // first one writes why to the error stream.
    InitReply init(const InitArgs& a);
    int32_t detach();
    SessionReply open_session(const std::string& name);
    int32_t close_session(int32_t id, int mode);
    TableReply table(int32_t session, const std::string& table, int compnr, int32_t command, int32_t argument = 0,
                     int32_t session_value = 0);
    TransactionReply transaction(int32_t session, int32_t command, int32_t v1 = 0, int32_t v2 = 0, int32_t v3 = 0);
    CommandReply exec_session(int32_t session, int32_t com_code, const std::string& bytes);
    CommandReply driver_command(int32_t session, const std::string& bytes);
    std::string sql_packet(const std::string& packet);
    void sql_packet(const std::string& packet, std::string& reply);
    UpdateReply update(int32_t session, const std::vector<UpdateTable>& tables);
    ReadReply read_eq(int32_t session, const std::string& table, int compnr, int32_t mode, const std::string& key);
    AlterReply alter_table(const std::string& table, int32_t compnr, int32_t mode, int32_t session,
                           const std::string& data);
    BlobReply blob(const BlobArgs& a);
    // Requests whose reply is dbs_errno alone (8, 9, 13, 14): the encoded request.
    int32_t errno_only(const std::string& request);
    // The query request (17) with its tokens; with body the reply's block
    // after the handle is read too (dbsquery.h).
    struct QueryReply query(int32_t handle, int32_t session, const std::string& tokens, bool body);

    // Closes both ends and waits for the server: its exit status, or -1
    // when a signal ended it (-2: no server process).
    int finish();

private:
    int rfd_ = -1, wfd_ = -1;
    pid_t pid_ = -1;
    bool eof_ = false;
    bool told_ = false;        // the end was reported
    int reply_timeout_ms_ = 0;
    bool timed_out_ = false;
    int reaped_status_ = -1;   // the server's wait status once reaped early
    // err, or -1 (reported once) when the connection has ended.
    int32_t cut(int32_t err);
    std::string fifo_in_, fifo_out_;  // FIFOs to remove
    std::string error_;               // why the FIFOs were not used
    std::string buf_;  // what the last read brought: bytes pos_ to end_
    size_t pos_ = 0, end_ = 0;
    bool fill();
};

}  // namespace zt
