// The test file server: the server's side of the remote-file protocol over a
// socket, carried out on the local file system, and the attach function that
// starts one server per connection over a socketpair.
#include "support/file_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/host/last_error.h"
#include "platform/stream/sopen.h"
#include "platform/stream/stream.h"

namespace zt {

namespace {

// Answers remote-file requests with real system calls. The thread of a FileServer reads a 16-bit
// code and its arguments, serve_one() carries the request out and builds the reply, and serve()
// records and sends it. Numbers travel high byte first and texts end in a NUL. FileServerHub
// registers an attach function that makes a socketpair per connection, gives one end to a new
// FileServer and wraps the other in two streams. Records, counters and overrides are shared with
// the test under the mutex; the input buffer and handle maps belong to the serving thread until it
// is joined.
void put16(std::string* r, uint32_t v) {
    r->push_back(static_cast<char>((v >> 8) & 0xFF));
    r->push_back(static_cast<char>(v & 0xFF));
}

// Shifts by 24, 16, 8 and 0, so 0x1234ABCD goes out as 12 34 AB CD.
void put32(std::string* r, uint32_t v) {
    for (int i = 3; i >= 0; --i) r->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_text(std::string* r, const std::string& t) {
    r->append(t);
    r->push_back('\0');
}

// The error number of a system call's result.
int err_of(int rc) { return rc < 0 ? errno : 0; }

// Writes 40 bytes in every case; a null st gives 40 zero bytes, so the reply to a failed stat has
// the same length as a good one. The wider fields keep only their low 32 bits.
void put_stat(std::string* r, const struct stat* st) {
    struct stat zero = {};
    if (!st) st = &zero;
    put16(r, st->st_mode);
    put32(r, static_cast<uint32_t>(st->st_ino));
    put32(r, static_cast<uint32_t>(st->st_dev));
    put32(r, static_cast<uint32_t>(st->st_rdev));
    put16(r, static_cast<uint32_t>(st->st_nlink));
    put32(r, st->st_uid);
    put32(r, st->st_gid);
    put32(r, static_cast<uint32_t>(st->st_size));
    put32(r, static_cast<uint32_t>(st->st_atime));
    put32(r, static_cast<uint32_t>(st->st_mtime));
    put32(r, static_cast<uint32_t>(st->st_ctime));
}

// Creates each prefix that ends before a slash, then the whole path: "/a/b" makes "/a" and "/a/b".
// Starting at 1 keeps a leading slash from giving an empty prefix. Returns an error number, and 0
// for an empty path.
int make_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string prefix = path.substr(0, i);
        // EEXIST is the normal case for the upper levels and must not stop the walk.
        if (mkdir(prefix.c_str(), 0770) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// Returns 0 or an error number. The target is truncated at the start, and after a failure it stays
// behind with what was written so far.
int copy_file(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        // Saved first because close() may change errno.
        int e = errno;
        close(in);
        return e;
    }
    char buf[4096];
    ssize_t k;
    int e = 0;
    while ((k = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, static_cast<size_t>(k)) != k) {
            e = errno ? errno : EIO;
            break;
        }
    // A failed write leaves the loop with k above 0, so its error is not overwritten here.
    if (k < 0) e = errno;
    close(in);
    if (close(out) != 0 && !e) e = errno;
    return e;
}

// Bits 1 read, 2 write, 4 execute: a file that can be read and written gives 3. Request 105
// numbers its bits differently.
int32_t mode_bits(const std::string& path) {
    return (access(path.c_str(), R_OK) == 0 ? 1 : 0) | (access(path.c_str(), W_OK) == 0 ? 2 : 0) |
           (access(path.c_str(), X_OK) == 0 ? 4 : 0);
}

// The entries of a directory, sorted by name; below it to depth levels
// (names then are paths from dir). false when dir cannot be read.
template <class Entry>
bool list_dir(const std::string& dir, const std::string& prefix, int depth, std::vector<Entry>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    // Closed before the recursion, so a deep tree holds only one directory open at a time.
    closedir(d);
    // readdir promises no order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string full = dir + "/" + n;
        struct stat st;
        // stat follows links, so a dangling link, or an entry removed in the meantime, is left
        // out.
        if (stat(full.c_str(), &st) != 0) continue;
        bool is_dir = S_ISDIR(st.st_mode);
        // Kind 1 is a directory and 4 anything else; request 122 uses these values as a bit mask.
        out->push_back({prefix + n, is_dir ? 1 : 4, mode_bits(full),
                        is_dir ? 0u : static_cast<uint32_t>(st.st_size)});
        // A directory comes before its contents: depth 2 gives "sub", then "sub/x". The result is
        // ignored, so an unreadable subdirectory is listed without contents and only the top
        // directory can make the whole listing fail.
        if (is_dir && depth > 1) list_dir(full, prefix + n + "/", depth - 1, out);
    }
    return true;
}

// Repeats a receive broken off by a signal. A result of 0 means the other side has closed; a
// negative one leaves its error number with al_set_error().
int32_t sock_read(intptr_t cookie, void* buffer, int32_t length) {
    ssize_t k;
    do k = recv(static_cast<int>(cookie), buffer, static_cast<size_t>(length), 0);
    while (k < 0 && errno == EINTR);
    if (k < 0) al_set_error(errno);
    return static_cast<int32_t>(k);
}

int32_t sock_write(intptr_t cookie, const void* buffer, int32_t length) {
    ssize_t k;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would by
    // default end the whole test program.
    do k = send(static_cast<int>(cookie), buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
    while (k < 0 && errno == EINTR);
    if (k < 0) al_set_error(errno);
    return static_cast<int32_t>(k);
}

int sock_close(intptr_t cookie) { return close(static_cast<int>(cookie)); }

}  // namespace

// --- FileServer ---------------------------------------------------------------

FileServer::FileServer(int fd, std::string root) : fd_(fd), root_(std::move(root)) {
    // Started in the body, when all members are constructed, since serve() uses them at once.
    thread_ = std::thread([this] { serve(); });
}

FileServer::~FileServer() {
    // Wakes the thread if it is blocked on the socket. The descriptor is closed only after the
    // join, so its number cannot be reused while the thread still works with it.
    shutdown(fd_, SHUT_RDWR);
    join();
    close(fd_);
    // Files the client left open. Request 101 removes its entry, so none is closed twice.
    for (auto& f : files_) close(f.second);
}

std::string FileServer::received() const {
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

std::string FileServer::sent() const {
    std::lock_guard<std::mutex> g(mutex_);
    return sent_;
}

// Counts and pending overrides are kept.
void FileServer::clear_record() {
    std::lock_guard<std::mutex> g(mutex_);
    received_.clear();
    sent_.clear();
}

// Replaces the complete reply to the next request with this code, once. The request is still
// carried out. A second call before that replaces the first.
void FileServer::override_next(int code, std::string reply) {
    std::lock_guard<std::mutex> g(mutex_);
    overrides_[code] = std::move(reply);
}

int FileServer::count(int code) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = counts_.find(code);
    return it == counts_.end() ? 0 : it->second;
}

std::vector<std::string> FileServer::last_op119() const {
    std::lock_guard<std::mutex> g(mutex_);
    return op119_;
}

// Set by request 127 only; a connection that just drops leaves it false.
bool FileServer::ended() const {
    std::lock_guard<std::mutex> g(mutex_);
    return ended_;
}

// Waits until serving ends, by request 127 or a lost connection for example. Can be called again,
// as the destructor does.
void FileServer::join() {
    if (thread_.joinable()) thread_.join();
}

bool FileServer::fill() {
    char buf[4096];
    ssize_t k;
    do k = read(fd_, buf, sizeof buf);
    while (k < 0 && errno == EINTR);
    if (k <= 0) return false;
    in_.append(buf, static_cast<size_t>(k));
    // Locked only after the blocking read, so a test can query the record while the server waits
    // for input. in_ needs no lock.
    std::lock_guard<std::mutex> g(mutex_);
    received_.append(buf, static_cast<size_t>(k));
    return true;
}

// Collects as many reads as n bytes take; bytes beyond them stay buffered for the next request.
// False means the connection ended first.
bool FileServer::get_bytes(std::string* b, uint32_t n) {
    while (in_.size() - in_pos_ < n)
        if (!fill()) return false;
    b->assign(in_, in_pos_, n);
    in_pos_ += n;
    // Once all input is consumed the buffer starts over, otherwise it would grow with each
    // request.
    if (in_pos_ == in_.size()) {
        in_.clear();
        in_pos_ = 0;
    }
    return true;
}

// The bytes 00 7F give 127. The casts to unsigned char keep bytes from 0x80 up from being
// sign-extended.
bool FileServer::get_u16(uint16_t* v) {
    std::string b;
    if (!get_bytes(&b, 2)) return false;
    *v = static_cast<uint16_t>((static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]));
    return true;
}

bool FileServer::get_u32(uint32_t* v) {
    std::string b;
    if (!get_bytes(&b, 4)) return false;
    *v = 0;
    for (char c : b) *v = (*v << 8) | static_cast<unsigned char>(c);
    return true;
}

bool FileServer::get_text(std::string* t) {
    t->clear();
    std::string c;
    for (;;) {
        if (!get_bytes(&c, 1)) return false;
        if (c[0] == '\0') return true;
        t->push_back(c[0]);
    }
}

std::string FileServer::path_of(const std::string& path) const {
    std::string p = path;
    // Replaces each occurrence and searches again from the start, so root_ itself must not contain
    // the marker, or the loop would not end.
    for (size_t at; (at = p.find("${QHV}")) != std::string::npos;) p.replace(at, 6, root_);
    return p;
}

void FileServer::serve() {
    for (;;) {
        uint16_t code;
        if (!get_u16(&code)) break;
        // The end request gets no reply, so an override for it has no effect.
        if (code == 127) {
            std::lock_guard<std::mutex> g(mutex_);
            ++counts_[code];
            ended_ = true;
            break;
        }
        std::string reply;
        if (!serve_one(code, &reply)) break;
        {
            // Counted and recorded before sending: a test that has received the reply also finds
            // it in sent() and count(). The send itself is outside the lock because it can block.
            std::lock_guard<std::mutex> g(mutex_);
            ++counts_[code];
            auto it = overrides_.find(code);
            if (it != overrides_.end()) {
                reply = it->second;
                overrides_.erase(it);
            }
            sent_ += reply;
        }
        if (send(fd_, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
    }
}

// A failed system call is still a served request: its error number goes into the reply and the
// result is true. False means missing arguments or an unknown code and ends the connection.
bool FileServer::serve_one(int code, std::string* r) {
    std::string a, b, c;
    uint16_t h = 0, k = 0;
    uint32_t n = 0, m = 0;
    // The local descriptor of a remote one, or -1.
    auto local = [&](int handle) {
        auto it = files_.find(handle);
        return it == files_.end() ? -1 : it->second;
    };
    switch (code) {
    case 100: {  // open
        if (!get_text(&a) || !get_u16(&k)) return false;
        uint16_t perm = 0;
        // The permission word follows only when the create bit is set; reading it without that bit
        // would eat into the next request.
        if ((k & 0x100) && !get_u16(&perm)) return false;
        // No bits means O_RDONLY; 0x302 gives O_RDWR, O_CREAT and O_TRUNC.
        int f = (k & 0x001 ? O_WRONLY : 0) | (k & 0x002 ? O_RDWR : 0) | (k & 0x008 ? O_APPEND : 0) |
                (k & 0x010 ? O_EXCL : 0) | (k & 0x100 ? O_CREAT : 0) | (k & 0x200 ? O_TRUNC : 0);
        std::string p = path_of(a);
        int fd = open(p.c_str(), f | O_CLOEXEC, perm);
        // The expanded path comes before the error number, and the handle follows only on success.
        put_text(r, p);
        put16(r, err_of(fd));
        if (fd >= 0) {
            // Files and listings draw on one counter but live in separate maps, so equal handles
            // of the two sorts do not clash.
            int handle = 4 + next_handle_++;
            files_[handle] = fd;
            text_mode_[handle] = k & 0x800;
            put16(r, handle);
        }
        return true;
    }
    case 101: {  // close
        if (!get_u16(&h)) return false;
        int fd = local(h);
        put16(r, fd < 0 ? EBADF : err_of(close(fd)));
        files_.erase(h);
        return true;
    }
    case 102: {  // read
        if (!get_u16(&h) || !get_u32(&n)) return false;
        int fd = local(h);
        // Caps the buffer at 1 MiB whatever the client asks for; a larger request gets a short
        // read.
        std::string data(std::min<uint32_t>(n, 1 << 20), '\0');
        ssize_t got = fd < 0 ? -1 : read(fd, data.data(), data.size());
        put16(r, fd < 0 ? EBADF : err_of(static_cast<int>(got)));
        put32(r, got < 0 ? 0 : static_cast<uint32_t>(got));
        if (got > 0) r->append(data, 0, static_cast<size_t>(got));
        return true;
    }
    case 103: {  // write
        // The data is read before the handle is checked, so a write to an unknown handle still
        // leaves the input at the next request.
        if (!get_u16(&h) || !get_u32(&n) || !get_bytes(&a, n)) return false;
        int fd = local(h);
        ssize_t put = fd < 0 ? -1 : write(fd, a.data(), a.size());
        put16(r, fd < 0 ? EBADF : err_of(static_cast<int>(put)));
        put32(r, put < 0 ? 0 : static_cast<uint32_t>(put));
        return true;
    }
    case 104: {  // seek
        if (!get_u16(&h) || !get_u32(&n) || !get_u16(&k)) return false;
        int fd = local(h);
        // The offset is signed: 0xFFFFFFFF is -1, one byte before the end with SEEK_END.
        off_t p = fd < 0 ? -1 : lseek(fd, static_cast<int32_t>(n), k);
        put16(r, fd < 0 ? EBADF : err_of(static_cast<int>(p)));
        put32(r, p < 0 ? 0 : static_cast<uint32_t>(p));
        return true;
    }
    case 105: {  // access
        if (!get_text(&a) || !get_u16(&k)) return false;
        int how = (k & 4 ? R_OK : 0) | (k & 2 ? W_OK : 0);
        // With neither bit set only existence is checked.
        put16(r, err_of(access(path_of(a).c_str(), how ? how : F_OK)));
        return true;
    }
    case 106:  // make directories
        if (!get_text(&a)) return false;
        put16(r, make_dirs(path_of(a)));
        return true;
    case 107:
    case 108: {  // stat by name, of an open file
        struct stat st;
        int rc;
        if (code == 107) {
            if (!get_text(&a)) return false;
            rc = stat(path_of(a).c_str(), &st);
        } else {
            if (!get_u16(&h)) return false;
            // Sets errno by hand so that err_of() reports an unknown handle like a failed call.
            rc = local(h) < 0 ? (errno = EBADF, -1) : fstat(local(h), &st);
        }
        put16(r, err_of(rc));
        put_stat(r, rc == 0 ? &st : nullptr);
        return true;
    }
    case 109:  // remove file
        if (!get_text(&a)) return false;
        put16(r, err_of(unlink(path_of(a).c_str())));
        return true;
    case 111:
    case 112:
    case 113: {  // locks: kinds 1 and 2 unlock, 3 read, 4 write
        if (!get_u16(&h) || !get_u16(&k) || !get_u32(&n) || !get_u32(&m)) return false;
        int fd = local(h);
        static const short types[] = {F_UNLCK, F_UNLCK, F_RDLCK, F_WRLCK};
        // Zeroed because the F_OFD commands require l_pid to be 0.
        struct flock fl = {};
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<int32_t>(n);
        fl.l_len = static_cast<int32_t>(m);
        // Also guards the table: types[k - 1] is read only for kinds 1 to 4.
        int e = fd < 0 ? EBADF : (k < 1 || k > 4) ? EINVAL : 0;
        int result = 0;
        if (!e && code == 113) {
            // Only asks whether a lock could be had; kinds 1 and 2 ask for a write lock, which any
            // foreign lock blocks. The kernel sets l_type to F_UNLCK when the range is free, and
            // the result is then 0.
            fl.l_type = k >= 3 ? types[k - 1] : F_WRLCK;
            e = err_of(fcntl(fd, F_OFD_GETLK, &fl));
            result = !e && fl.l_type != F_UNLCK ? 1 : 0;
        } else if (!e) {
            fl.l_type = types[k - 1];
            // These locks belong to the open file, not the process. Ordinary ones would never
            // conflict here, since all servers run as threads of one process. The call does not
            // wait for a held lock.
            e = err_of(fcntl(fd, F_OFD_SETLK, &fl));
        }
        put16(r, e);
        if (code == 113) put16(r, result);
        return true;
    }
    case 115:  // change mode
        if (!get_text(&a) || !get_u16(&k)) return false;
        put16(r, err_of(chmod(path_of(a).c_str(), k)));
        return true;
    case 116:  // rename
    case 126:  // copy
        if (!get_text(&a) || !get_text(&b)) return false;
        put16(r, code == 116 ? err_of(rename(path_of(a).c_str(), path_of(b).c_str()))
                             : copy_file(path_of(a), path_of(b)));
        return true;
    case 117:  // remove directory
        if (!get_text(&a)) return false;
        put16(r, err_of(rmdir(path_of(a).c_str())));
        return true;
    case 119:  // path with two texts
        if (!get_text(&a) || !get_text(&b) || !get_text(&c)) return false;
        {
            // The texts are kept as received, without expanding the marker, for last_op119().
            std::lock_guard<std::mutex> g(mutex_);
            op119_ = {a, b, c};
        }
        put16(r, 0);
        return true;
    case 120:
    case 121: {  // open a directory or tree listing
        if (!get_text(&a)) return false;
        uint32_t depth = 1;
        if (code == 121 && !get_u32(&depth)) return false;
        Listing l;
        // The whole listing is taken now; later changes on disk do not show in it.
        bool ok = list_dir(path_of(a), "", code == 120 ? 1 : static_cast<int>(depth), &l.entries);
        put16(r, ok ? 0 : ENOENT);
        int handle = ok ? next_handle_++ : 0;
        if (ok) listings_[handle] = std::move(l);
        // Unlike request 100, the handle is sent on failure too, as 0.
        put16(r, handle);
        return true;
    }
    case 122: {  // read a listing
        if (!get_u16(&h) || !get_u16(&k)) return false;
        auto it = listings_.find(h);
        const Listing::Entry* e = nullptr;
        // k is a mask of kinds, 0 for all: with 4, directories are passed over, and they stay
        // passed until a rewind. An unknown handle or the end of the listing gives an empty name
        // and nothing after it.
        if (it != listings_.end()) {
            Listing& l = it->second;
            while (l.cursor < l.entries.size() && k && !(l.entries[l.cursor].kind & k)) ++l.cursor;
            if (l.cursor < l.entries.size()) e = &l.entries[l.cursor++];
        }
        put_text(r, e ? e->name : "");
        if (e) {
            put16(r, e->kind);
            put32(r, e->mode);
            put32(r, e->size);
        }
        return true;
    }
    case 123:
    case 124: {  // rewind, close a listing
        if (!get_u16(&h)) return false;
        auto it = listings_.find(h);
        put16(r, it == listings_.end() ? EBADF : 0);
        if (it != listings_.end()) {
            if (code == 123)
                it->second.cursor = 0;
            else
                listings_.erase(it);
        }
        return true;
    }
    case 125: {  // volume information
        if (!get_text(&a)) return false;
        struct stat st;
        bool ok = stat(path_of(a).c_str(), &st) == 0;
        put16(r, ok ? 0 : errno);
        // The path only decides between success and failure. The values are constants, replaced on
        // failure by an empty text and zeros, so all fields are always present.
        put_text(r, ok ? "TESTVOL" : "");
        put16(r, ok ? 3 : 0);
        put32(r, ok ? 0x1234ABCDu : 0);
        return true;
    }
    case 128: {  // binary mode
        if (!get_u16(&h)) return false;
        bool known = local(h) >= 0;
        put16(r, known ? 0 : EBADF);
        // known is tested first, as text_mode_[h] would add an entry for an unknown handle.
        // Answers 1 for a file opened without bit 0x800.
        put16(r, known && !text_mode_[h] ? 1 : 0);
        return true;
    }
    default:
        return false;
    }
}

// --- FileServerHub ------------------------------------------------------------

FileServerHub* FileServerHub::current_;

FileServerHub::FileServerHub(std::string root) : root_(std::move(root)) { install(); }

FileServerHub::~FileServerHub() { uninstall(); }

void FileServerHub::install() {
    // A second install would save the hub's own attach function as previous_, and uninstall()
    // would then restore that one.
    if (installed_) return;
    current_ = this;
    previous_ = fs_set_attach(&FileServerHub::attach);
    installed_ = true;
}

void FileServerHub::uninstall() {
    if (!installed_) return;
    // Runs while the servers are still alive, so whatever it sends can be answered. Clearing
    // servers_ then ends and joins each thread before the former attach function returns.
    host_close_all();
    servers_.clear();
    fs_set_attach(previous_);
    current_ = nullptr;
    installed_ = false;
}

int FileServerHub::attach(const char* text, int argc, char** argv, al_stream** pair) {
    return current_ ? current_->connect(text, argc, argv, pair) : -1;
}

int FileServerHub::connect(const char* text, int argc, char** argv, al_stream** pair) {
    texts_.push_back(text);
    // Copied, and noted before a refusal, so refused attempts show in the record as well.
    args_.emplace_back(argv, argv + argc);
    if (refuse_) {
        al_set_error(ECONNREFUSED);
        return -1;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    // Each stream closes its own descriptor; with a shared one the second close would hit a closed
    // or reused number. The server sees the end of the connection only when both are closed.
    int out = fcntl(sv[0], F_DUPFD_CLOEXEC, 0);
    // The server owns sv[1] from here and closes it in its destructor. It stays in the list after
    // its client has gone, until uninstall().
    servers_.push_back(std::make_unique<FileServer>(sv[1], root_));
    const int32_t kind = AL_S_IPC | AL_S_IPC_SOCKET;
    pair[0] = stream_create(4096, sv[0], "r", kind, sock_read, sock_write, nullptr, sock_close, nullptr);
    pair[1] = stream_create(4096, out, "w", kind, sock_read, sock_write, nullptr, sock_close, nullptr);
    return 0;
}

}  // namespace zt
