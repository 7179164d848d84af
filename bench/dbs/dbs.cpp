// Requests per second of the driver server for open/close session and a
// driver command, through DB_MANUAL FIFOs and through a socketpair
// (ours_*), against a bare loop in a child process that reads the same
// request bytes and writes the same reply bytes over the same kind of
// channel (base_*). The difference is the server's own work. The
// installation has users, so each session really logs on; a reply with an
// errno ends the case with an error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbsclient/dbsclient.h"
#include "support/installation.h"

namespace {

// The installation the servers run in; its folder also holds the FIFOs.
const zt::Installation& bench_root() {
    static zt::Installation root(zt::Installation::USERS);
    return root;
}
std::string bench_tmp() { return bench_root().path(); }

// One exchange of the case: request bytes and the reply's length.
struct Exchange {
    std::string request;
    size_t reply;
};

std::vector<Exchange> open_close() {
    return {{zt::encode_open_session("bench"), 8}, {zt::encode_close_session(1, 0), 4}};
}
std::vector<Exchange> driver_command() { return {{zt::encode_driver_command(1, std::string(64, 'c')), 2 + 64 + 4}}; }

bool read_all(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t k = read(fd, p, n);
        if (k <= 0) return false;
        p += k, n -= static_cast<size_t>(k);
    }
    return true;
}
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k <= 0) return false;
        p += k, n -= static_cast<size_t>(k);
    }
    return true;
}

// The bare loop: per exchange, read the request and write a reply of the
// same length as the server's.
[[noreturn]] void bare_loop(int in, int out, const std::vector<Exchange>& script) {
    std::string buffer(4096, '\0');
    for (;;)
        for (const Exchange& e : script) {
            if (!read_all(in, buffer.data(), e.request.size())) _exit(0);
            if (!write_all(out, buffer.data(), e.reply)) _exit(0);
        }
}

struct Bare {
    int rfd = -1, wfd = -1;
    pid_t pid = -1;
    std::string fifo_a, fifo_b;
    Bare(bool fifo, const std::vector<Exchange>& script) {
        if (fifo) {
            fifo_a = bench_tmp() + "/bare.a", fifo_b = bench_tmp() + "/bare.b";
            mkfifo(fifo_a.c_str(), 0600);
            mkfifo(fifo_b.c_str(), 0600);
            pid = fork();
            if (pid == 0) {
                int out = open(fifo_a.c_str(), O_WRONLY), in = open(fifo_b.c_str(), O_RDONLY);
                bare_loop(in, out, script);
            }
            rfd = open(fifo_a.c_str(), O_RDONLY);
            wfd = open(fifo_b.c_str(), O_WRONLY);
        } else {
            int sv[2];
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
            pid = fork();
            if (pid == 0) {
                close(sv[0]);
                bare_loop(sv[1], sv[1], script);
            }
            close(sv[1]);
            rfd = sv[0];
            wfd = dup(sv[0]);
        }
    }
    ~Bare() {
        close(rfd);
        close(wfd);
        waitpid(pid, nullptr, 0);
        if (!fifo_a.empty()) unlink(fifo_a.c_str()), unlink(fifo_b.c_str());
    }
    void run(const std::vector<Exchange>& script) {
        char buffer[4096];
        for (const Exchange& e : script) {
            write_all(wfd, e.request.data(), e.request.size());
            read_all(rfd, buffer, e.reply);
        }
    }
};

// The errno that ends every reply of the cases (big-endian), or -1 when the
// reply is short.
int32_t reply_errno(const std::string& reply, size_t length) {
    if (reply.size() != length || length < 4) return -1;
    uint32_t v = 0;
    for (size_t i = length - 4; i < length; ++i) v = v << 8 | static_cast<uint8_t>(reply[i]);
    return static_cast<int32_t>(v);
}

// A server that logged session 1 on; it stays open when keep_session is
// set, else the case opens it again. Empty error text when all went well.
zt::DbsClient start_server(bool fifo, bool keep_session, std::string* error) {
    const std::string server = std::string(ZELK_BIN_DIR) + "/dbs_server";
    // Logged as before the installation had a log file (to the event sink).
    std::vector<std::string> env = bench_root().env({"CHKPNT=0", "USE_LOGFILE"});
    zt::DbsClient c = fifo ? zt::DbsClient::manual_fifo(server, bench_tmp(), "bench", env)
                           : zt::DbsClient::socketpair(server, env);
    // Sessions need an init that found its company-number set.
    zt::InitArgs args;
    int32_t err = c.errno_only(zt::encode_compnr(args.compnr_spec, {{"tt", {{100, {200}}}}}));
    if (!err) err = c.init(args).err;
    zt::SessionReply s = err ? zt::SessionReply{} : c.open_session("bench");
    if (err || s.err || s.id != 1) {
        *error = "init " + std::to_string(err) + ", open " + std::to_string(s.err) + ", session " + std::to_string(s.id);
    } else if (!keep_session && (err = c.close_session(1, 0)) != 0) {
        *error = "close " + std::to_string(err);
    }
    return c;
}

void ours(benchmark::State& state, bool fifo, std::vector<Exchange> (*make)()) {
    std::vector<Exchange> script = make();
    std::string error;
    zt::DbsClient c = start_server(fifo, make == driver_command, &error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        for (const Exchange& e : script) {
            c.send(e.request);
            int32_t err = reply_errno(c.bytes(static_cast<int32_t>(e.reply)), e.reply);
            if (err != 0 && error.empty()) error = "errno " + std::to_string(err);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(script.size()));
    if (c.eof()) state.SkipWithError("the server has gone");
    else if (!error.empty()) state.SkipWithError(error.c_str());
}

void base(benchmark::State& state, bool fifo, std::vector<Exchange> (*make)()) {
    std::vector<Exchange> script = make();
    Bare bare(fifo, script);
    for (auto _ : state) bare.run(script);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(script.size()));
}

void ours_open_close_socketpair(benchmark::State& s) { ours(s, false, open_close); }
void base_open_close_socketpair(benchmark::State& s) { base(s, false, open_close); }
void ours_driver_command_socketpair(benchmark::State& s) { ours(s, false, driver_command); }
void base_driver_command_socketpair(benchmark::State& s) { base(s, false, driver_command); }
void ours_open_close_fifo(benchmark::State& s) { ours(s, true, open_close); }
void base_open_close_fifo(benchmark::State& s) { base(s, true, open_close); }
void ours_driver_command_fifo(benchmark::State& s) { ours(s, true, driver_command); }
void base_driver_command_fifo(benchmark::State& s) { base(s, true, driver_command); }

BENCHMARK(ours_open_close_socketpair);
BENCHMARK(base_open_close_socketpair);
BENCHMARK(ours_driver_command_socketpair);
BENCHMARK(base_driver_command_socketpair);
BENCHMARK(ours_open_close_fifo);
BENCHMARK(base_open_close_fifo);
BENCHMARK(ours_driver_command_fifo);
BENCHMARK(base_driver_command_fifo);

}  // namespace
