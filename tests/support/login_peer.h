// Logon peers for the IPC tests, in place of a remote host's services: the
// remote execution service, the login daemon and the SSPI login daemon.
// Each listens on a loopback port, serves one connection on a thread of its
// own with its own reader of the request, records every byte read and
// written, answers as scripted and, on success, starts the boot program
// (tests/support/ipc_boot_peer) with the connection. The constructor
// returns once the thread has started and is about to accept, so that a
// test may fork at once: a fork while the thread is still starting can
// copy a lock of the sanitizers' allocator held, and the child then hangs
// in its exit.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zt {

class LogonPeer {
public:
    enum Kind { kRexec, kLogin, kSspi };
    // boot: the boot program's path ("" starts none).
    LogonPeer(Kind kind, std::string boot);
    ~LogonPeer();
    LogonPeer(const LogonPeer&) = delete;
    LogonPeer& operator=(const LogonPeer&) = delete;

    int port() const { return port_; }

    // --- scripts (set before the client connects) ---
    // Remote execution: the error text to answer in these pieces (none: success).
    std::vector<std::string> rexec_error;
    // Login: the response's version, status and message.
    int login_version = 1;
    int login_status = 0;
    std::string login_message;
    // SSPI: propose this package (reply kind 1) unless the client asked for it.
    std::string sspi_propose;
    // SSPI: refuse at once with this text (reply kind 0).
    std::string sspi_refuse;
    // SSPI: the confirmation text after the command.
    std::string sspi_confirm;

    // Waits until the connection was served; then the record may be read.
    void join();
    const std::string& received() const { return in_; }
    const std::string& sent() const { return out_; }
    // The texts of the request as read (rexec: user, password, command;
    // login: enciphered user, enciphered password, command or host, layer
    // version or root; SSPI: every package named, then the command).
    const std::vector<std::string>& texts() const { return texts_; }
    int version() const { return version_; }
    int length() const { return length_; }
    int action() const { return action_; }
    // Whether the SSPI exchange proved the client's user.
    bool sspi_proven() const { return proven_; }

private:
    void serve();
    void serve_rexec();
    void serve_login();
    void serve_sspi();
    void start_boot();
    bool get(void* data, size_t n);
    bool get_u16(unsigned* v);
    bool get_text(std::string* t);
    void put(const void* data, size_t n);
    void put_u16(unsigned v);

    Kind kind_;
    std::string boot_;
    int listen_fd_ = -1;
    int fd_ = -1;
    int port_ = 0;
    pid_t boot_pid_ = -1;
    std::string in_, out_;
    std::vector<std::string> texts_;
    int version_ = 0, length_ = 0, action_ = -1;
    bool proven_ = false;
    bool joined_ = false;
    std::mutex ready_lock_;
    std::condition_variable ready_cv_;
    bool ready_ = false;  // the thread is about to accept
    std::thread thread_;
};

}  // namespace zt
