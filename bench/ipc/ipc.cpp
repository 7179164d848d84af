// Round trips over a socket pair: a client thread sends a 64-byte message
// and waits for the echo; the server side echoes it from the IO wait loop
// (a socket connection's stream registered with ipc_wait) against a bare
// poll + read + write loop on the same kind of socket pair.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/ipc/ipc_conn.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/stream/stream.h"

namespace {

enum { MESSAGE = 64 };

void read_full(int fd, char* buf, size_t n) {
    while (n > 0) {
        ssize_t k = read(fd, buf, n);
        if (k <= 0) abort();
        buf += k;
        n -= static_cast<size_t>(k);
    }
}

// The client's side: one round trip per iteration; closing ends the server.
void run_client(benchmark::State& state, int fd) {
    char out[MESSAGE] = {1, 2, 3}, in[MESSAGE];
    for (auto _ : state) {
        if (write(fd, out, MESSAGE) != MESSAGE) abort();
        read_full(fd, in, MESSAGE);
        benchmark::DoNotOptimize(in[0]);
    }
    state.SetItemsProcessed(state.iterations());
    close(fd);
}

// --- through the loop ---------------------------------------------------------

struct Server {
    IpcConnection conn = {};
    al_stream* input = nullptr;
    bool done = false;
};

int32_t conn_read(intptr_t cookie, void* buffer, int32_t length) {
    return ipc_pipe_read(reinterpret_cast<IpcConnection*>(cookie), buffer, length);
}

void echo(al_stream* s, void* arg) {
    Server* server = static_cast<Server*>(arg);
    char buf[MESSAGE];
    if (sread(s, buf, MESSAGE) != MESSAGE) {
        server->done = true;
        return;
    }
    if (ipc_pipe_write(&server->conn, buf, MESSAGE) != MESSAGE) abort();
}

void lost(al_stream*, void* arg) { static_cast<Server*>(arg)->done = true; }

void ours_round_trip(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) abort();
    Server server;
    server.conn.flags = IPC_SOCKET;
    server.conn.read_fd = server.conn.write_fd = sv[0];
    server.conn.lost = lost;
    server.conn.lost_argument = &server;
    server.input = stream_create(4096, reinterpret_cast<intptr_t>(&server.conn), "r", AL_S_IPC | AL_S_IPC_SOCKET,
                                 conn_read, nullptr, nullptr, nullptr, nullptr);
    server.conn.input = server.input;
    IpcAddInputStream(server.input, echo, &server);
    std::thread loop([&server] {
        while (!server.done)
            if (ipc_wait(-1) < 0) abort();
    });
    run_client(state, sv[1]);
    loop.join();
    IpcRemoveInputStream(server.input);
    sclose(server.input);
    close(sv[0]);
}
BENCHMARK(ours_round_trip)->UseRealTime();

// --- bare poll loop -----------------------------------------------------------

void base_round_trip(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) abort();
    std::thread loop([fd = sv[0]] {
        char buf[MESSAGE];
        for (;;) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, -1) != 1) abort();
            ssize_t n = read(fd, buf, MESSAGE);
            if (n <= 0) return;
            if (n < MESSAGE) read_full(fd, buf + n, MESSAGE - static_cast<size_t>(n));
            if (write(fd, buf, MESSAGE) != MESSAGE) abort();
        }
    });
    run_client(state, sv[1]);
    loop.join();
    close(sv[0]);
}
BENCHMARK(base_round_trip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
