// The logon peers: one connection each, read with their own parsers.
#include "support/login_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/host/spawn.h"
#include "platform/login/sspi.h"

namespace zt {

// Plays the server side of one logon over loopback TCP. The constructor opens the listening socket
// and starts the thread running serve(), which accepts one client, picks the reader for kind_ and
// answers through put(). What passes through get() and put() is also kept in in_ and out_, and a
// successful exchange ends in start_boot(), which hands the connection on. Scripts must be set
// before the client connects and records read after join(), since no lock guards them.
LogonPeer::LogonPeer(Kind kind, std::string boot) : kind_(kind), boot_(std::move(boot)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    // The bind asked for port 0, so the kernel chose a free one; getsockname tells which.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_fd_, 4);
    thread_ = std::thread([this] { serve(); });
    std::unique_lock<std::mutex> lock(ready_lock_);
    ready_cv_.wait(lock, [this] { return ready_; });
}

LogonPeer::~LogonPeer() {
    // Unless join() already saw the thread end, it may sit in accept4 or recv; the shutdowns wake
    // it, or the join below could block forever.
    if (!joined_) {
        shutdown(listen_fd_, SHUT_RDWR);
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
    close(listen_fd_);
    if (boot_pid_ > 0) {
        // Gives the boot program 500 waits of 10 ms, about five seconds, to exit. Once it is
        // reaped here, the next waitpid returns -1, not 0, and the kill is skipped.
        for (int i = 0; i < 500 && waitpid(boot_pid_, nullptr, WNOHANG) == 0; ++i) usleep(10000);
        if (waitpid(boot_pid_, nullptr, WNOHANG) == 0) {
            kill(boot_pid_, SIGKILL);
            waitpid(boot_pid_, nullptr, 0);
        }
    }
}

void LogonPeer::join() {
    if (thread_.joinable()) thread_.join();
    joined_ = true;
}

bool LogonPeer::get(void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = recv(fd_, p, n, 0);
        if (r <= 0) return false;
        // Recorded piece by piece, so a request broken off halfway still leaves its bytes in the
        // record.
        in_.append(p, static_cast<size_t>(r));
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// High byte first: the bytes 01 02 give 258.
bool LogonPeer::get_u16(unsigned* v) {
    unsigned char b[2];
    if (!get(b, 2)) return false;
    *v = static_cast<unsigned>(b[0]) << 8 | b[1];
    return true;
}

// Reads single bytes so as to take nothing beyond the NUL; what follows stays in the socket for
// the next read.
bool LogonPeer::get_text(std::string* t) {
    t->clear();
    char c;
    for (;;) {
        if (!get(&c, 1)) return false;
        if (c == 0) return true;
        *t += c;
    }
}

void LogonPeer::put(const void* data, size_t n) {
    out_.append(static_cast<const char*>(data), n);
    // With MSG_NOSIGNAL a client that hung up gives an error return instead of a SIGPIPE that
    // could end the test process.
    if (send(fd_, data, n, MSG_NOSIGNAL) < 0) return;
}

void LogonPeer::put_u16(unsigned v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    put(b, 2);
}

void LogonPeer::start_boot() {
    if (boot_.empty()) return;
    std::string fd = std::to_string(HOST_SPAWN_FIRST_FD);
    char* argv[] = {boot_.data(), fd.data(), nullptr};
    host_spawn(boot_.c_str(), argv, &fd_, 1, &boot_pid_);
}

void LogonPeer::serve() {
    {
        std::lock_guard<std::mutex> lock(ready_lock_);
        ready_ = true;
    }
    ready_cv_.notify_one();
    fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd_ < 0) return;
    if (kind_ == kRexec) serve_rexec();
    else if (kind_ == kLogin) serve_login();
    else serve_sspi();
    close(fd_);
}

void LogonPeer::serve_rexec() {
    char zero;
    std::string t;
    if (!get(&zero, 1)) return;
    for (int i = 0; i < 3; ++i) {
        if (!get_text(&t)) return;
        texts_.push_back(t);
    }
    if (rexec_error.empty()) {
        put("", 1);
        start_boot();
        return;
    }
    put("\1", 1);
    // The pauses make it likely that the client receives the pieces in separate reads. No NUL is
    // added, so a terminator has to be part of the pieces.
    for (const std::string& piece : rexec_error) {
        put(piece.data(), piece.size());
        usleep(20000);
    }
}

void LogonPeer::serve_login() {
    char magic[10];
    unsigned version, length, method, action;
    std::string t;
    if (!get(magic, sizeof magic) || !get_u16(&version) || !get_u16(&length) || !get_u16(&method)) return;
    version_ = static_cast<int>(version);
    length_ = static_cast<int>(length);
    for (int i = 0; i < 2; ++i) {
        if (!get_text(&t)) return;
        texts_.push_back(t);
    }
    if (!get_u16(&action)) return;
    action_ = static_cast<int>(action);
    for (int i = 0; i < 2; ++i) {
        if (!get_text(&t)) return;
        texts_.push_back(t);
    }
    put_u16(static_cast<unsigned>(login_version));
    // The length covers the two status bytes, the text and its NUL: for "no" it is 2 + 2 + 1 = 5.
    put_u16(static_cast<unsigned>(login_message.size() + 3));
    put_u16(static_cast<unsigned>(login_status) & 0xFFFF);
    put(login_message.c_str(), login_message.size() + 1);
    if (login_status == 0 && (action == 1 || action == 2)) start_boot();
}

void LogonPeer::serve_sspi() {
    char magic[9];
    std::string package;
    unsigned size;
    if (!get(magic, sizeof magic)) return;
    auto read_token = [&](std::string* token) {
        if (!get_text(&package) || !get_u16(&size)) return false;
        texts_.push_back(package);
        token->assign(size, '\0');
        return size == 0 || get(token->data(), size);
    };
    auto reply = [&](int kind, const std::string& data) {
        put_u16(static_cast<unsigned>(kind));
        put_u16(static_cast<unsigned>(data.size()));
        put(data.data(), data.size());
    };
    std::string token;
    if (!read_token(&token)) return;
    if (!sspi_refuse.empty()) {
        reply(0, sspi_refuse);
        return;
    }
    // The second request overwrites package and token, and the package it names is used below
    // without another comparison.
    if (!sspi_propose.empty() && package != sspi_propose) {
        reply(1, sspi_propose);
        if (!read_token(&token)) return;
    }
    SspiContext* ctx = nullptr;
    unsigned char out[HOST_SSPI_TOKEN_MAX];
    int out_size = 0;
    char other[32];
    if (!sspi_server_context(package.c_str(), reinterpret_cast<const unsigned char*>(token.data()),
                             static_cast<int>(token.size()), &ctx, out, &out_size, other, sizeof other)) {
        reply(0, "no context");
        return;
    }
    reply(2, std::string(reinterpret_cast<char*>(out), static_cast<size_t>(out_size)));
    if (!read_token(&token)) {
        sspi_free_context(ctx);
        return;
    }
    char error[256];
    int done = 0;
    const bool ok = ProcessSecurityContext(error, ctx, reinterpret_cast<const unsigned char*>(token.data()),
                                           static_cast<int>(token.size()), out, &out_size, &done, sizeof error);
    // A call that succeeds but leaves the exchange unfinished proves nothing, so both are
    // required.
    proven_ = ok && done;
    sspi_free_context(ctx);
    if (!proven_) {
        reply(0, error);
        return;
    }
    std::string command;
    if (!get_text(&command)) return;
    texts_.push_back(command);
    // An empty confirmation means success; any other text reaches the client as a refusal, and no
    // boot program starts.
    reply(0, sspi_confirm);
    if (sspi_confirm.empty()) start_boot();
}

}  // namespace zt
