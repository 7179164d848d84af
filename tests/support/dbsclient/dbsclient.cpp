// The driver protocol's client: process start, raw traffic, encoders and
// decoders.
#include "dbsclient/dbsclient.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/host/private_file.h"

namespace zt {

namespace {

enum { IPC_SOCKET_FLAGS = 0x0020 };  // the socket transport, a local program

// Returns the child's pid to the caller, or -1 when fork fails. A server that cannot be started is
// not reported here: the child then ends with status 127, which finish() returns.
pid_t spawn(const std::string& server, const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int keep_fd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Applied in order in the child alone, so a later entry wins over an earlier one. "A=b=c" sets
    // A to "b=c", as the first '=' splits; an entry without '=' removes that variable.
    for (const std::string& e : env) {
        size_t eq = e.find('=');
        if (eq == std::string::npos) unsetenv(e.c_str());
        else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // Takes close-on-exec off in the child's copy only, so this one descriptor survives execv
    // while the parent's copy keeps its flag.
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    std::vector<char*> list;
    for (const std::string& a : argv) list.push_back(const_cast<char*>(a.c_str()));
    list.push_back(nullptr);
    execv(server.c_str(), list.data());
    // _exit and not exit: the child must not run the parent's exit handlers or flush its copied
    // stdio buffers a second time.
    _exit(127);
}

// The length of a block as its field carries it: a longer block cannot be
// said (the server would read the rest as further requests), so it is
// refused before anything is sent.
int32_t field_length(size_t n, size_t max, const char* what) {
    if (n > max)
        throw std::length_error(std::string("dbsclient: ") + what + " of " + std::to_string(n) +
                                " bytes: its length field carries at most " + std::to_string(max));
    return static_cast<int32_t>(n);
}
// The 16-bit length uses the whole unsigned range; the 32-bit one stops at the signed maximum, so
// the cast in field_length cannot turn negative.
constexpr size_t MAX16 = 0xffff, MAX32 = 0x7fffffff;

// Table names in update images take exactly eight bytes: "abc" gets five zero bytes behind it, a
// longer name is cut. missing_list() undoes the same padding when it decodes.
std::string missing_bytes(const std::string& name) {
    std::string n = name.substr(0, 8);
    n.resize(8, '\0');
    return n;
}

}  // namespace

// --- encoders -----------------------------------------------------------------

std::string encode_init(const InitArgs& a) {
    DbsEncoder e;
    e.i8(0).i32(a.client_value).i16(a.float_format).i16(a.number_format).i32(a.protocol);
    e.str(a.client_name).str(a.tools_version).str(a.compnr_spec);
    // An extra string before the root, sent only in this mode. Otherwise the root follows
    // compnr_spec directly, with no empty string holding the place.
    if (a.no_refs) e.str("NO REFS");
    e.str(a.root).i32(static_cast<int32_t>(a.langs.size()));
    for (const auto& l : a.langs) e.str(l.first).i8(l.second);
    return e.bytes;
}
// Nothing here is counted: empty strings close each group and each role. A key must therefore not
// be empty, nor a group, since either would read as an end mark.
std::string encode_roles(const std::vector<Role>& roles) {
    DbsEncoder e;
    e.i8(9);
    for (const Role& r : roles) {
        // The length is one more than the name's size: "adm" is announced as 4. The closing entry
        // follows the same rule, with 1 for an empty name.
        e.i16(static_cast<int>(r.name.size()) + 1).str(r.name);
        for (const auto& group : r.groups) {
            for (const RoleEntry& x : group)
                e.str(x.key).i16(x.level).i16(static_cast<int>(x.condition.size())).raw(x.condition);
            e.str("");  // ends the group
        }
        e.str("");  // ends the role (alone: a role without groups)
    }
    return e.i16(1).str("").bytes;
}
// The tokens go in as they are, with no length in front, so the caller must pass them already
// encoded and complete.
std::string encode_query(int32_t handle, int32_t session, const std::string& tokens) {
    return DbsEncoder().i8(17).i32(handle).i32(session).raw(tokens).bytes;
}
std::string encode_detach() { return std::string(1, '\1'); }
std::string encode_open_session(const std::string& name) { return DbsEncoder().i8(2).str(name).bytes; }
std::string encode_close_session(int32_t id, int mode) { return DbsEncoder().i8(3).i32(id).i8(mode).bytes; }
std::string encode_table(int32_t session, const std::string& table, int compnr, int32_t command, int32_t argument,
                         int32_t session_value) {
    return DbsEncoder().i8(4).i32(session).str(table).i16(compnr).i32(command).i32(argument).i32(session_value).bytes;
}
std::string encode_transaction(int32_t session, int32_t command, int32_t v1, int32_t v2, int32_t v3) {
    return DbsEncoder().i8(5).i32(session).i32(command).i32(v1).i32(v2).i32(v3).bytes;
}
std::string encode_exec_session(int32_t session, int32_t com_code, const std::string& bytes) {
    // field_length throws while the request is still being built, so send() is not reached and the
    // connection stays in step.
    return DbsEncoder().i8(6).i32(session).i32(com_code).i16(field_length(bytes.size(), MAX16, "an exec-session block")).raw(bytes).bytes;
}
std::string encode_driver_command(int32_t session, const std::string& bytes) {
    return DbsEncoder().i8(7).i32(session).i16(field_length(bytes.size(), MAX16, "a driver command")).raw(bytes).bytes;
}
std::string encode_sql_packet(const std::string& packet) {
    return DbsEncoder().i8(10).i32(field_length(packet.size(), MAX32, "an SQL packet block")).raw(packet).bytes;
}
std::string encode_update(int32_t session, const std::vector<UpdateTable>& tables) {
    DbsEncoder e;
    // The number of tables comes first; each table then carries its own byte count, and the row
    // count only if that is not 0.
    e.i8(11).i32(session).i16(static_cast<int>(tables.size()));
    for (const UpdateTable& t : tables) {
        // An empty image is its byte count 0 alone.
        e.raw(missing_bytes(t.name)).i16(t.compnr).i32(field_length(t.image.size(), MAX32, "an update image"));
        if (!t.image.empty()) e.i32(t.rows).raw(t.image);
    }
    return e.bytes;
}
std::string encode_read_eq(int32_t session, const std::string& table, int compnr, int32_t mode, const std::string& key) {
    return DbsEncoder().i8(12).i32(session).str(table).i16(compnr).i32(mode).i16(field_length(key.size(), MAX16, "a key row")).raw(key).bytes;
}
std::string encode_alter_table(const std::string& table, int32_t compnr, int32_t mode, int32_t session,
                               const std::string& data) {
    // compnr takes 32 bits in this request, where the table, update, read and blob requests send
    // it in 16.
    return DbsEncoder().i8(15).str(table).i32(compnr).i32(mode).i32(session).i32(field_length(data.size(), MAX32, "an alter-table block")).raw(data).bytes;
}
std::string encode_auditcols(int32_t mtime, const std::vector<std::pair<std::string, int32_t>>& entries) {
    DbsEncoder e;
    e.i8(14).i32(mtime);
    for (const auto& x : entries) e.str(x.first).i32(x.second);
    // An empty name ends the list, as no count is sent; an entry with an empty name would end it
    // early.
    return e.str("").bytes;
}
// Here each level is preceded by its count instead of being closed by an end mark, so empty lists
// can be said. The entries have the shape that compnr_entry_parse() builds.
std::string encode_compnr(const std::string& spec,
                          const std::vector<std::pair<std::string, std::vector<std::pair<int, std::vector<int>>>>>& set) {
    DbsEncoder e;
    e.i8(13).str(spec).i32(static_cast<int32_t>(set.size()));
    for (const auto& entry : set) {
        e.str(entry.first).i32(static_cast<int32_t>(entry.second.size()));
        for (const auto& group : entry.second) {
            e.i16(group.first).i16(static_cast<int>(group.second.size()));
            for (int l : group.second) e.i16(l);
        }
    }
    return e.bytes;
}
// Reads one mapping: "KEY=1:10,11;2:20" becomes KEY with the groups 1 -> {10, 11} and 2 -> {20}.
// The entry is appended only after all of it has parsed, so on failure *set is unchanged and
// *error says why.
bool compnr_entry_parse(const std::string& text, CompnrSet* set, std::string* error) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq > 8) {
        *error = "mapping '" + text + "' is not KEY=PHYS:LOG,...";
        return false;
    }
    std::pair<std::string, std::vector<std::pair<int, std::vector<int>>>> entry{text.substr(0, eq), {}};
    // The range is that of the signed 16-bit field encode_compnr() writes. A number too large for
    // long is clamped by strtol and so fails the same test; *end catches text left after the
    // digits.
    auto number = [&](const std::string& s, int* out) {
        char* end = nullptr;
        long v = strtol(s.c_str(), &end, 10);
        if (s.empty() || *end || v < -32768 || v > 32767) return *error = "bad number '" + s + "' in '" + text + "'", false;
        *out = static_cast<int>(v);
        return true;
    };
    std::string rest = text.substr(eq + 1);
    // The test is <= so that an empty last part is still looked at: "KEY=" and "KEY=1:2;" both
    // reach an empty group, which has no colon and is refused.
    for (size_t at = 0; at <= rest.size();) {
        size_t end = rest.find(';', at);
        std::string group = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t colon = group.find(':');
        if (colon == std::string::npos) return *error = "group '" + group + "' is not PHYS:LOG,...", false;
        std::pair<int, std::vector<int>> g;
        if (!number(group.substr(0, colon), &g.first)) return false;
        std::string logicals = group.substr(colon + 1);
        // As with the groups, <= makes "1:" and "1:2," fail on an empty number instead of passing
        // unnoticed.
        for (size_t l = 0; l <= logicals.size();) {
            size_t comma = logicals.find(',', l);
            int v = 0;
            if (!number(logicals.substr(l, comma == std::string::npos ? std::string::npos : comma - l), &v)) return false;
            g.second.push_back(v);
            if (comma == std::string::npos) break;
            l = comma + 1;
        }
        entry.second.push_back(g);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    set->push_back(entry);
    return true;
}
std::string encode_blob(const BlobArgs& a) {
    DbsEncoder e;
    e.i8(18).i32(a.session).i32(a.action);
    // Only actions 110 to 113 carry the table, locator and data fields; for the others the request
    // ends after the action.
    if (a.action < 110 || a.action > 113) return e.bytes;
    std::string locator = a.locator;
    // The locator has no length field: it is padded with zero bytes, or cut, to exactly 22.
    locator.resize(22, '\0');
    e.str(a.table).str(a.column).i16(a.compnr).i32(a.offset).i16(a.flag).i32(a.length).raw(locator);
    // The length announced is a.length, not the size of a.data, and nothing here compares them:
    // the caller must keep them equal. With a flag other than 0, four zero bytes stand in place of
    // the data.
    if (a.length != 0) {
        if (a.flag == 0) e.raw(a.data);
        else e.raw(std::string(4, '\0'));
    }
    return e.bytes;
}

// --- process --------------------------------------------------------------------

DbsClient DbsClient::socketpair(const std::string& server, const std::vector<std::string>& env,
                                const std::vector<std::string>& args) {
    DbsClient c;
    int sv[2];
    // Both ends are close-on-exec from the start; spawn() lifts this for sv[1] in the child alone.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return c;
    // getpid() runs before the fork, so the server is given the client's pid. The socket's number
    // appears twice because the one socket carries both directions.
    std::vector<std::string> argv = {server, std::to_string(getpid()), std::to_string(IPC_SOCKET_FLAGS),
                                     std::to_string(sv[1]), std::to_string(sv[1])};
    argv.insert(argv.end(), args.begin(), args.end());
    c.pid_ = spawn(server, argv, env, sv[1]);
    // The parent must give up its copy of the server's end. While it stayed open, the server's
    // exit would not show as end of file on sv[0].
    close(sv[1]);
    c.rfd_ = sv[0];
    // A second descriptor for the same socket lets finish() close rfd_ and wfd_ one by one, as it
    // does for two FIFOs, without closing a number twice.
    c.wfd_ = fcntl(sv[0], F_DUPFD_CLOEXEC, 0);  // not left open in servers started later
    return c;
}

namespace {

// Why the FIFO at path was not used: what is there and whose it is.
std::string fifo_refusal(const std::string& path, const host_owner& found, int err) {
    // Two kinds of failure: the file was opened or looked at and turned down, which found
    // describes, or a system call failed, which err explains.
    if (!found.refused) return path + ": " + strerror(err);
    char owner[128], mode[8];
    // The mask drops the file type and keeps the permission and set-id bits, so a plain private
    // FIFO prints as 0600.
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(found.mode & 07777));
    return path + " is not used: it is " + host_kind_text(found.mode) + " of " +
           host_owner_text(found.uid, owner, sizeof owner) + " with mode " + mode +
           "; only a FIFO of this user with mode 0600 is";
}

// Makes a new FIFO at path, mode 0600. A name that is taken is refused,
// never reused: in a shared folder another user may have made it first.
bool make_fifo(const std::string& path, std::string* error) {
    if (mkfifo(path.c_str(), 0600) == 0) return true;
    // Kept at once, because the lstat below may overwrite errno and the message needs the reason
    // mkfifo gave.
    const int err = errno;
    // lstat describes the name itself: a symbolic link is reported as a link, not as the thing it
    // points to.
    struct stat st;
    if (err != EEXIST || lstat(path.c_str(), &st) != 0) {
        *error = "cannot make the FIFO " + path + ": " + strerror(err);
        return false;
    }
    char owner[128], mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = path + " exists already (" + host_kind_text(st.st_mode) + " of " +
             host_owner_text(st.st_uid, owner, sizeof owner) + " with mode " + mode +
             "); it is not reused: remove it or take another tag";
    return false;
}

}  // namespace

DbsClient DbsClient::manual_fifo(const std::string& server, const std::string& tmp, const std::string& tag,
                                 const std::vector<std::string>& env) {
    // Both FIFOs are made before the server starts, so that it finds them there. The names are
    // seen from the client: to_client is read, to_dbs is written.
    std::string to_client = tmp + "/dbs.to.client." + tag, to_dbs = tmp + "/client.to.dbs." + tag;
    DbsClient c;
    if (!make_fifo(to_client, &c.error_)) return c;
    if (!make_fifo(to_dbs, &c.error_)) {
        // fifo_in_ is not set yet, so finish() would not remove this one.
        unlink(to_client.c_str());
        return c;
    }
    std::vector<std::string> all = env;
    // Added after the caller's entries, so these values win if env names the same variables.
    all.push_back("DB_MANUAL=" + tag);
    all.push_back("QHV_TMP=" + tmp);
    c.pid_ = spawn(server, {server}, all, -1);
    // From here on finish() removes both FIFOs, whichever way the opening below ends.
    c.fifo_in_ = to_client;
    c.fifo_out_ = to_dbs;
    // Without blocking: a server that never opens its ends (it did not
    // start, or it ended) leaves the client without connection, not hung.
    host_owner found{};
    // Opening a FIFO for reading without blocking succeeds even when nobody writes yet, so the
    // client's reading end exists before the server comes to open its own.
    c.rfd_ = host_open_own_fifo(to_client.c_str(), O_RDONLY | O_NONBLOCK, &found);
    if (c.rfd_ < 0) c.error_ = fifo_refusal(to_client, found, errno);
    // 3000 tries with 10 ms between them: the server has about 30 seconds to open its reading end.
    for (int tries = 0; c.rfd_ >= 0 && tries < 3000; ++tries) {
        c.wfd_ = host_open_own_fifo(to_dbs.c_str(), O_WRONLY | O_NONBLOCK, &found);
        if (c.wfd_ >= 0) break;
        // ENXIO is what a non-blocking open for writing gives while the FIFO has no reader, so it
        // means "not yet" and is tried again. Any other error is final.
        if (errno != ENXIO) {
            c.error_ = fifo_refusal(to_dbs, found, errno);
            break;
        }
        int status = 0;
        // A pid of 0 or less means the fork failed. When waitpid answers with the pid, the child
        // has ended and is now reaped; pid_ is cleared so that finish() does not wait for it
        // again.
        if (c.pid_ <= 0 || waitpid(c.pid_, &status, WNOHANG) == c.pid_) {
            c.pid_ = -1;
            break;
        }
        usleep(10000);
    }
    if (c.wfd_ >= 0) {
        // Back to blocking writes: otherwise a full FIFO would fail with EAGAIN, which send()
        // takes for a broken connection.
        fcntl(c.wfd_, F_SETFL, fcntl(c.wfd_, F_GETFL) & ~O_NONBLOCK);
        // The server reads: now wait for its writing end, so that a first
        // read never sees an end of file that is only a late open.
        int ready = host_open_own_fifo(to_client.c_str(), O_RDONLY, &found);
        if (ready < 0) c.error_ = fifo_refusal(to_client, found, errno);
        // Closed only after the second open has returned, so the FIFO is not without a reader
        // while the server opens it for writing.
        close(c.rfd_);
        c.rfd_ = ready;
    }
    return c;
}

// Joins FIFOs that are already there. Both opens block until the other side opens its end, so the
// peer must open dbs.to.client first as well. pid_ and the FIFO names stay unset: finish() neither
// waits for a process nor removes the files.
DbsClient DbsClient::attach_fifo(const std::string& tmp, const std::string& tag) {
    DbsClient c;
    const std::string to_client = tmp + "/dbs.to.client." + tag, to_dbs = tmp + "/client.to.dbs." + tag;
    host_owner found{};
    c.rfd_ = host_open_own_fifo(to_client.c_str(), O_RDONLY, &found);
    if (c.rfd_ < 0) {
        c.error_ = fifo_refusal(to_client, found, errno);
        return c;
    }
    c.wfd_ = host_open_own_fifo(to_dbs.c_str(), O_WRONLY, &found);
    if (c.wfd_ < 0) c.error_ = fifo_refusal(to_dbs, found, errno);
    return c;
}

DbsClient::DbsClient(DbsClient&& o) noexcept { *this = std::move(o); }

// Swapping keeps one owner for each descriptor, the child and the FIFO names; what this object
// held goes to o and is ended by o's destructor. A new member must be added here, or a move leaves
// it behind.
DbsClient& DbsClient::operator=(DbsClient&& o) noexcept {
    std::swap(rfd_, o.rfd_);
    std::swap(wfd_, o.wfd_);
    std::swap(pid_, o.pid_);
    std::swap(eof_, o.eof_);
    std::swap(told_, o.told_);
    std::swap(reply_timeout_ms_, o.reply_timeout_ms_);
    std::swap(timed_out_, o.timed_out_);
    std::swap(reaped_status_, o.reaped_status_);
    std::swap(fifo_in_, o.fifo_in_);
    std::swap(fifo_out_, o.fifo_out_);
    std::swap(error_, o.error_);
    std::swap(buf_, o.buf_);
    std::swap(pos_, o.pos_);
    std::swap(end_, o.end_);
    return *this;
}

DbsClient::~DbsClient() {
    // finish() resets both values, so a client ended by hand is not ended again here.
    if (pid_ > 0 || rfd_ >= 0) finish();
}

// Returns the server's exit status, -1 if it did not exit normally, or -2 if there is no child to
// wait for. The descriptors are closed first: a server waiting for a request then sees end of
// file, where waiting first could hang both sides.
int DbsClient::finish() {
    if (wfd_ >= 0) close(wfd_);
    if (rfd_ >= 0) close(rfd_);
    wfd_ = rfd_ = -1;
    int code = -2;
    if (pid_ > 0) {
        // cut() may have reaped the child already, and a second waitpid could not get the status
        // again; -1 means nobody has waited yet.
        int status = reaped_status_;
        if (status == -1)
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        reaped_status_ = -1;
    }
    if (!fifo_in_.empty()) unlink(fifo_in_.c_str());
    if (!fifo_out_.empty()) unlink(fifo_out_.c_str());
    // Cleared so that a later call cannot remove a FIFO made since under the same name.
    fifo_in_.clear();
    fifo_out_.clear();
    return code;
}

// --- raw traffic ------------------------------------------------------------------

namespace {

// A read that waits in poll first, as the platform's own reads do: a
// reader asleep in read() on a socket is also woken each time the peer
// takes our last request off the socket (room to write again), where
// poll sleeps until there is something to read.
// A wait of timeout_ms (-1: for ever) that ends with nothing answers -2.
ssize_t read_when_ready(int fd, void* buffer, size_t size, int timeout_ms) {
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        // A hang-up also ends the wait although only POLLIN is asked for; the read then answers 0,
        // end of file. A wait broken by a signal starts again with the full timeout.
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return -2;
        return read(fd, buffer, size);
    }
}

// A write that raises no SIGPIPE when the reader has gone: a socket is
// told so, a FIFO's signal is held back and taken off again.
ssize_t write_quietly(int fd, const char* data, size_t size) {
    // send() is tried first on every descriptor; ENOTSOCK is how a FIFO is recognised, and nothing
    // has been written by then.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n >= 0 || errno != ENOTSOCK) return n;
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocked for this thread only, with its former mask kept for the end.
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    n = write(fd, data, size);
    int saved = errno;
    // The failed write left a SIGPIPE pending, which would strike as soon as the mask is restored.
    // It is taken off only if the caller had not blocked the signal; otherwise it stays pending as
    // the caller would expect. The zero timeout keeps this from waiting.
    if (n < 0 && errno == EPIPE && !sigismember(&old, SIGPIPE)) {
        timespec none = {0, 0};
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

}  // namespace

// Goes on after partial writes until everything is out. The request methods ignore the result:
// when the server has gone, reading the reply meets the end of file and cut() turns that into -1.
bool DbsClient::send(const std::string& bytes) {
    if (eof_) return false;  // nobody reads
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write_quietly(wfd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The decoders give 0 for bytes that did not come, and 0 would pass for success, so once the
// connection has ended any error code becomes -1. Call it after the last field has been read,
// since a break further on would go unseen. The message is printed once per connection.
int32_t DbsClient::cut(int32_t err) {
    if (!eof_) return err;
    if (!told_) {
        told_ = true;
        std::string why = timed_out_ ? "nothing came within " + std::to_string(reply_timeout_ms_) + " ms"
                                     : "it closed the connection";
        // A process that ended closed its side a moment before it can be
        // waited for.
        int status = 0;
        // Up to 200 waits of 1 ms. Only the status is stored and pid_ stays, for the message and
        // for finish(). A server still running after a timeout uses up all the tries and keeps the
        // timeout text.
        for (int tries = 0; pid_ > 0 && reaped_status_ == -1 && tries < 200; ++tries) {
            pid_t w = waitpid(pid_, &status, WNOHANG);
            if (w == pid_) reaped_status_ = status;
            else if (w < 0) break;
            else usleep(1000);
        }
        if (reaped_status_ != -1 && WIFEXITED(reaped_status_))
            why = "it exited with status " + std::to_string(WEXITSTATUS(reaped_status_));
        else if (reaped_status_ != -1 && WIFSIGNALED(reaped_status_))
            why = "it was ended by signal " + std::to_string(WTERMSIG(reaped_status_));
        fprintf(stderr, "dbsclient: no reply from the server (pid %d): %s\n", static_cast<int>(pid_), why.c_str());
    }
    return -1;
}

// The unread bytes are buf_[pos_] up to buf_[end_]. True means at least one is there; only an
// empty buffer leads to a read, which may block.
bool DbsClient::fill() {
    if (pos_ < end_) return true;
    if (eof_) return false;
    pos_ = end_ = 0;
    // read straight into the buffer, which keeps its size
    if (buf_.size() < 65536) buf_.resize(65536);
    for (;;) {
        // A reply_timeout_ms_ of 0 or less waits without limit.
        ssize_t n = read_when_ready(rfd_, &buf_[0], buf_.size(), reply_timeout_ms_ > 0 ? reply_timeout_ms_ : -1);
        if (n == -1 && errno == EINTR) continue;
        if (n <= 0) {
            // A reply that stopped coming leaves the two sides out of step:
            // the connection counts as ended.
            timed_out_ = n == -2;
            // This is final: bytes that arrive late are not read and send() refuses further
            // requests, so an old reply cannot be taken for the next one.
            eof_ = true;
            return false;
        }
        end_ = static_cast<size_t>(n);
        return true;
    }
}

// Blocks until a byte or the end comes. A byte that came stays in the buffer for the next decoder.
bool DbsClient::at_end() { return !fill(); }

// Does not wait. A closed connection counts as readable, so it is not idle.
bool DbsClient::idle() {
    if (pos_ < end_) return false;
    pollfd p = {rfd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// Gives 0 to 255, and 0 at the end of the connection; only eof_ tells that from a real zero.
int32_t DbsClient::i8() { return fill() ? static_cast<unsigned char>(buf_[pos_++]) : 0; }
int32_t DbsClient::i16() {
    // The high byte is read in a statement of its own, as the operands of | have no fixed order.
    // The result is signed: ff fe gives -2, so callers reading a length cast it to uint16_t and
    // get 65534.
    int32_t hi = i8();
    return static_cast<int16_t>((hi << 8) | i8());
}
int32_t DbsClient::i32() {
    // High byte first, shifted unsigned so that a set top bit does not overflow: 00 00 02 01 gives
    // 513.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(i8());
    return static_cast<int32_t>(v);
}
// The zero byte is consumed but not returned. A broken connection also ends the string, so a short
// result alone does not prove a complete one.
std::string DbsClient::str() {
    std::string s;
    while (fill()) {
        char c = buf_[pos_++];
        if (!c) break;
        s.push_back(c);
    }
    return s;
}
std::string DbsClient::bytes(int32_t n) {
    std::string s;
    bytes_into(n, s);
    return s;
}
void DbsClient::bytes_into(int32_t n, std::string& s) {
    s.clear();
    if (n <= 0) return;
    // what the buffer holds, then the rest straight from the connection
    s.resize(static_cast<size_t>(n));
    // The buffer must be emptied first, as its bytes came earlier. The direct reads below ask only
    // for what this block still lacks, so the next field stays on the connection.
    size_t got = std::min(s.size(), end_ - pos_);
    if (got > 0) memcpy(&s[0], buf_.data() + pos_, got);
    pos_ += got;
    while (got < s.size() && !eof_) {
        ssize_t k = read_when_ready(rfd_, &s[got], s.size() - got, reply_timeout_ms_ > 0 ? reply_timeout_ms_ : -1);
        if (k == -1 && errno == EINTR) continue;
        if (k <= 0) {
            timed_out_ = k == -2;
            eof_ = true;
            // On a break the string shrinks to what did arrive, without zero bytes filling up the
            // rest.
            s.resize(got);
            break;
        }
        got += static_cast<size_t>(k);
    }
    s.resize(got);
}
std::vector<Missing> DbsClient::missing_list(int32_t n) {
    std::vector<Missing> list;
    // Each entry takes ten bytes, eight of name and two of compnr. The eof_ test keeps a large
    // count from filling the list after a break, though the entry being read at that moment is
    // still added.
    for (int32_t i = 0; i < n && !eof_; ++i) {
        std::string name = bytes(8);
        name.resize(strnlen(name.c_str(), 8));
        Missing m;
        m.name = name;
        m.compnr = i16();
        list.push_back(m);
    }
    return list;
}

// --- requests ----------------------------------------------------------------------

InitReply DbsClient::init(const InitArgs& a) {
    InitReply r;
    send(encode_init(a));
    // Each field is read in a statement of its own because the order of the calls is the order on
    // the wire.
    r.max_sessions = i32();
    r.pid = i32();
    r.flags = i32();
    r.protocol = i32();
    r.schedule = i8();
    r.err = cut(i32());
    return r;
}

int32_t DbsClient::detach() { return errno_only(encode_detach()); }

// For requests whose whole reply is one 32-bit error code.
int32_t DbsClient::errno_only(const std::string& request) {
    send(request);
    int32_t e = i32();
    return cut(e);
}

SessionReply DbsClient::open_session(const std::string& name) {
    SessionReply r;
    send(encode_open_session(name));
    r.id = i32();
    r.err = cut(i32());
    return r;
}

int32_t DbsClient::close_session(int32_t id, int mode) { return errno_only(encode_close_session(id, mode)); }

TableReply DbsClient::table(int32_t session, const std::string& table, int compnr, int32_t command, int32_t argument,
                            int32_t session_value) {
    TableReply r;
    send(encode_table(session, table, compnr, command, argument, session_value));
    r.argument = i32();
    r.err = i32();
    // The list and its count follow only with error 513; reading them in other cases would wait
    // for bytes that do not come. cut() runs after the list so that a break inside it counts too.
    if (r.err == 513) r.missing = missing_list(i32());
    r.err = cut(r.err);
    return r;
}

TransactionReply DbsClient::transaction(int32_t session, int32_t command, int32_t v1, int32_t v2, int32_t v3) {
    TransactionReply r;
    send(encode_transaction(session, command, v1, v2, v3));
    r.err = cut(i32());
    // Only the low byte of the command decides the form of the reply: 0x0107 counts as 7. Codes
    // other than 1 and 7 are answered by the error alone.
    int code = command & 0xff;
    if (code != 1 && code != 7) return r;
    int32_t first = i32();
    r.err = cut(r.err);
    if (first == -1) {
        r.minus_one = true;
        return r;
    }
    // No-references mode: the three values and the commit list. (A first
    // value of -1 in that mode cannot be told apart; the client knows its mode.)
    r.has_values = true;
    // After a break the decoders give zeros, so has_values can be set while err is -1: look at err
    // first.
    r.values[0] = first;
    r.values[1] = i32();
    r.values[2] = i32();
    for (;;) {
        std::string text = str();
        // An empty text ends the commit list; the eof_ test also drops an entry whose text was cut
        // off.
        if (text.empty() || eof_) break;
        CommitEntry e;
        e.text = text;
        e.a = i16();
        e.b = i16();
        e.c = i32();
        r.commit_list.push_back(e);
    }
    r.err = cut(r.err);
    return r;
}

CommandReply DbsClient::exec_session(int32_t session, int32_t com_code, const std::string& data) {
    CommandReply r;
    send(encode_exec_session(session, com_code, data));
    // Without the cast a block of 32768 bytes or more would have a negative length, which bytes()
    // takes for empty, and its contents would be read as the error code.
    r.bytes = bytes(static_cast<uint16_t>(i16()));
    r.err = cut(i32());
    return r;
}

CommandReply DbsClient::driver_command(int32_t session, const std::string& data) {
    CommandReply r;
    send(encode_driver_command(session, data));
    r.bytes = bytes(static_cast<uint16_t>(i16()));
    r.err = cut(i32());
    return r;
}

std::string DbsClient::sql_packet(const std::string& packet) {
    std::string reply;
    sql_packet(packet, reply);
    return reply;
}
void DbsClient::sql_packet(const std::string& packet, std::string& reply) {
    send(encode_sql_packet(packet));
    // This reply has no error code of its own, only a length and the block. cut(0) is there for
    // its message; the caller sees a break as a short or empty reply.
    bytes_into(i32(), reply);
    cut(0);
}

UpdateReply DbsClient::update(int32_t session, const std::vector<UpdateTable>& tables) {
    UpdateReply r;
    send(encode_update(session, tables));
    r.err = i32();
    if (r.err == 513) r.missing = missing_list(i32());
    // Error 520 brings its own details: a second error code, the table's eight-byte name, its
    // compnr and a text with a 32-bit length.
    if (r.err == 520) {
        r.action_err = i32();
        r.table = bytes(8);
        r.table.resize(strnlen(r.table.c_str(), 8));
        r.compnr = i16();
        r.detail = bytes(i32());
    }
    r.err = cut(r.err);
    return r;
}

ReadReply DbsClient::read_eq(int32_t session, const std::string& table, int compnr, int32_t mode,
                             const std::string& key) {
    ReadReply r;
    send(encode_read_eq(session, table, compnr, mode, key));
    // The row comes before the error code here, so it is read even when the request failed.
    r.row = bytes(static_cast<uint16_t>(i16()));
    r.err = i32();
    if (r.err == 513) r.missing = missing_list(i32());
    r.err = cut(r.err);
    return r;
}

AlterReply DbsClient::alter_table(const std::string& table, int32_t compnr, int32_t mode, int32_t session,
                                  const std::string& data) {
    AlterReply r;
    send(encode_alter_table(table, compnr, mode, session, data));
    r.err = i32();
    r.count = i32();
    // Always two entries with no count before them, unlike the lists that follow error 513.
    r.missing = missing_list(2);
    r.result = i32();
    r.err = cut(r.err);
    return r;
}

BlobReply DbsClient::blob(const BlobArgs& a) {
    BlobReply r;
    send(encode_blob(a));
    r.err = i32();
    // The form of the reply follows from the action that was asked for, not from anything in the
    // reply, so it is read whatever err says.
    if (a.action == 110) {
        r.flag = i16();
        r.size = i32();
        // The data follows only for flag 0 and a size other than 0; otherwise size is reported
        // with data left empty.
        if (r.size != 0 && r.flag == 0) r.data = bytes(r.size);
    } else if (a.action == 113) {
        r.size = i32();
    }
    r.err = cut(r.err);
    return r;
}

}  // namespace zt
