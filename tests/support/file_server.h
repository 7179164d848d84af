// A file server for the tests of the remote-file client. Each connection is
// served by a thread of its own from the local file system, speaking the
// server's side of the remote-file protocol with its own encoder and parser,
// and records every byte read and written so tests can check the wire.
//
// FileServerHub installs itself as the client's attach function: every
// attach starts a FileServer over a socketpair and hands the client its end
// as the reply and request streams.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct al_stream;

namespace zt {

class FileServer {
public:
    // Serves the socket fd (owned). "${QHV}" in request paths becomes root.
    FileServer(int fd, std::string root);
    // Ends the connection (when the client has not) and waits for the thread.
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Bytes read from and written to the client so far.
    std::string received() const;
    std::string sent() const;
    // Forgets the bytes recorded so far.
    void clear_record();
    // Answers the next request with this command code with these bytes
    // instead of its own reply (the request itself is read and carried out).
    void override_next(int code, std::string reply);
    // Requests served, by command code.
    int count(int code) const;
    // The texts of the last command 119: path, first and second text.
    std::vector<std::string> last_op119() const;
    // True once command 127 ended the connection.
    bool ended() const;
    // Waits until the client ends the connection (command 127 or closing).
    void join();

private:
    struct Listing {
        struct Entry {
            std::string name;
            int kind;
            int32_t mode;
            uint32_t size;
        };
        std::vector<Entry> entries;
        size_t cursor = 0;
    };

    void serve();
    bool serve_one(int code, std::string* reply);
    std::string path_of(const std::string& path) const;
    // Input: false at the end of the connection.
    bool fill();
    bool get_u16(uint16_t* v);
    bool get_u32(uint32_t* v);
    bool get_text(std::string* t);
    bool get_bytes(std::string* b, uint32_t n);

    int fd_;
    std::string root_;
    std::string in_;
    size_t in_pos_ = 0;
    mutable std::mutex mutex_;
    std::string received_, sent_;
    std::map<int, std::string> overrides_;
    std::map<int, int> counts_;
    std::vector<std::string> op119_;
    bool ended_ = false;
    std::map<int, int> files_;       // remote descriptor -> local descriptor
    std::map<int, bool> text_mode_;  // remote descriptor -> opened in text mode
    std::map<int, Listing> listings_;
    int next_handle_ = 1;
    std::thread thread_;
};

// Makes every file-server attach start a FileServer. install() sets the
// client's attach function; uninstall() (also run by the destructor) ends
// the client's connections and the servers and restores the function.
class FileServerHub {
public:
    explicit FileServerHub(std::string root = {});
    ~FileServerHub();
    FileServerHub(const FileServerHub&) = delete;
    FileServerHub& operator=(const FileServerHub&) = delete;

    void install();
    void uninstall();
    // Attaches fail while refuse is set.
    void refuse(bool on) { refuse_ = on; }

    // The attach texts and argument vectors, in order.
    const std::vector<std::string>& attach_texts() const { return texts_; }
    const std::vector<std::vector<std::string>>& attach_args() const { return args_; }
    // The servers started, in order.
    FileServer& server(size_t i) { return *servers_.at(i); }
    size_t servers() const { return servers_.size(); }

private:
    typedef int (*attach_fn)(const char* text, int argc, char** argv, al_stream** pair);
    static int attach(const char* text, int argc, char** argv, al_stream** pair);
    int connect(const char* text, int argc, char** argv, al_stream** pair);

    std::string root_;
    bool installed_ = false;
    bool refuse_ = false;
    attach_fn previous_ = nullptr;
    std::vector<std::string> texts_;
    std::vector<std::vector<std::string>> args_;
    std::vector<std::unique_ptr<FileServer>> servers_;
    static FileServerHub* current_;
};

}  // namespace zt
