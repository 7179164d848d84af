// The IO table and the wait loop in object mode: registration, events and
// other wait objects, ready tests, streams over socket connections (data
// buffered and data that comes later, a peer that goes), time-outs, the
// limits, and stop signals. Select mode runs in child processes (it cannot
// be left once entered).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/last_error.h"
#include "platform/ipc/ipc_conn.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/stream/stream.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/socket_pair.h"

namespace {

using zt::LogCapture;

void first(int, void*) {}
void second(int, void*) {}

// Counts the calls of an object callback, by object.
struct Calls {
    std::vector<int> objects;
};
void count_call(int object, void* arg) { static_cast<Calls*>(arg)->objects.push_back(object); }

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// A socket connection as the socket transport makes it: the input stream
// reads through ipc_pipe_read; the other end of the socket pair is the peer.
struct SocketConn {
    IpcConnection conn = {};
    al_stream* input = nullptr;
    int peer = -1;

    static int32_t read(intptr_t cookie, void* buffer, int32_t length) {
        return ipc_pipe_read(reinterpret_cast<IpcConnection*>(cookie), buffer, length);
    }
    static int32_t write(intptr_t cookie, const void* data, int32_t length) {
        return ipc_pipe_write(reinterpret_cast<IpcConnection*>(cookie), data, length);
    }

    explicit SocketConn(int32_t flags = IPC_SOCKET) {
        zt::SocketPair sv;
        conn.flags = flags;
        conn.read_fd = conn.write_fd = sv.a;
        peer = sv.b;
        input = stream_create(64, reinterpret_cast<intptr_t>(&conn), "r", AL_S_IPC | AL_S_IPC_SOCKET, read, write,
                              nullptr, nullptr, nullptr);
        conn.input = input;
    }
    ~SocketConn() {
        IpcRemoveInputStream(input);
        sclose(input);
        close(conn.read_fd);
        if (peer >= 0) close(peer);
    }
    void send(const std::string& text) const { ASSERT_EQ(::send(peer, text.data(), text.size(), 0), (ssize_t)text.size()); }
};

// Reads one byte through the stream on each call and keeps it.
struct Reader {
    std::string got;
    int calls = 0;
};
void read_one(al_stream* s, void* arg) {
    auto* r = static_cast<Reader*>(arg);
    ++r->calls;
    char c;
    if (sread(s, &c, 1) == 1) r->got += c;
}

TEST(IpcWaitTest, ObjectsAreRegisteredOnceAndEntriesReused) {
    int arg = 0;
    IpcAddObject(900, first, nullptr);
    const int count = IpcTableCount();
    IpcAddObject(900, second, &arg);
    const IpcIoEntry* e = IpcFindObject(900);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, IPC_IO_OBJECT);
    EXPECT_EQ(e->callback, &second);
    EXPECT_EQ(e->argument, &arg);
    EXPECT_EQ(e->ready_test, nullptr);
    EXPECT_EQ(IpcTableCount(), count);

    IpcRemoveObject(900);
    EXPECT_EQ(IpcFindObject(900), nullptr);
    IpcAddObject(901, first, nullptr);
    EXPECT_EQ(IpcFindObject(901), e);  // the freed entry again
    EXPECT_EQ(IpcTableCount(), count);

    IpcAddObject(-1, first, nullptr);
    EXPECT_EQ(IpcFindObject(-1), nullptr);
    IpcRemoveObject(901);
}

TEST(IpcWaitTest, MisusesAreLoggedAndRegisterNothing) {
    LogCapture log;
    const int count = IpcTableCount();
    IpcAddInputFd(5, first, nullptr);
    IpcAddOutputFd(5, first, nullptr);
    al_stream* file = sfdopen(0, "r");
    IpcAddInputStream(file, nullptr, nullptr);
    EXPECT_EQ(IpcTableCount(), count);
    EXPECT_EQ(log.count("Invalid to use IpcAddInputFd() without calling EnableSelect()"), 1) << log.all();
    EXPECT_EQ(log.count("Invalid to use IpcAddOutputFd() without calling EnableSelect()"), 1);
    EXPECT_EQ(log.count("IpcAddInputStream() called for non-ipc stream"), 1);
    file->cookie = -1;  // stdin stays open
    sclose(file);
}

TEST(IpcWaitTest, SignalledEventRunsItsCallbackOnceAndResets) {
    Calls calls;
    const int a = IpcCreateEvent(), b = IpcCreateEvent();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    IpcAddEvent(a, count_call, &calls);
    IpcAddEvent(b, count_call, &calls);
    EXPECT_EQ(ipc_wait(0), 0);  // nothing signalled
    EXPECT_EQ(IpcSetEvent(b), 1);
    const int r = ipc_wait(-1);
    EXPECT_GE(r, 2);  // b's place among the waited objects, plus 1
    EXPECT_EQ(calls.objects, std::vector<int>{b});
    EXPECT_TRUE(IpcObjectSignalled(b));
    EXPECT_FALSE(IpcObjectSignalled(a));
    EXPECT_EQ(ipc_wait(0), 0);  // auto-reset: the wait took it
    EXPECT_FALSE(IpcObjectSignalled(b));
    IpcRemoveEvent(a);
    IpcRemoveEvent(b);
    EXPECT_EQ(IpcCloseEvent(a), 1);
    EXPECT_EQ(IpcCloseEvent(b), 1);
    EXPECT_EQ(IpcCloseEvent(b), 0);  // already closed
}

int always_ready(int, void*) { return 1; }

TEST(IpcWaitTest, ReadyTestRunsTheCallbackWithoutAWaitAndRegistrationClearsIt) {
    Calls calls;
    const int ev = IpcCreateEvent();
    IpcAddObject(ev, count_call, &calls);
    IpcSetReadyTest(ev, always_ready);
    IpcAddObject(ev, count_call, &calls);
    EXPECT_EQ(IpcFindObject(ev)->ready_test, nullptr);
    EXPECT_EQ(ipc_wait(0), 0);
    IpcSetReadyTest(ev, always_ready);
    EXPECT_EQ(ipc_wait(-1), 1);  // not signalled, but its test says ready
    EXPECT_EQ(calls.objects, std::vector<int>{ev});
    IpcRemoveObject(ev);
    IpcCloseEvent(ev);
}

TEST(IpcWaitTest, WaitsWithoutEntriesSleepTheTimeOutOrNotAtAll) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ipc_wait(-1), 0);  // nothing to wait on, no limit: at once
    EXPECT_LT(elapsed_ms(t0), 50);
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ipc_wait(60000), 0);  // 60 ms
    EXPECT_GE(elapsed_ms(t0), 59);
    const int ev = IpcCreateEvent();
    Calls calls;
    IpcAddEvent(ev, count_call, &calls);
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ipc_wait(999), 0);  // below a millisecond: a look
    EXPECT_LT(elapsed_ms(t0), 50);
    IpcRemoveEvent(ev);
    IpcCloseEvent(ev);
}

TEST(IpcWaitTest, MoreThan64WaitObjectsFailTheWait) {
    LogCapture log;
    std::vector<int> events;
    for (int i = 0; i < 70; ++i) {
        events.push_back(IpcCreateEvent());
        IpcAddEvent(events.back(), first, nullptr);
    }
    EXPECT_EQ(ipc_wait(0), -1);
    EXPECT_EQ(log.count("Wait4MultipleObjects() can only handle 64 objects (MAXIMUM_WAIT_OBJECTS as defined at "
                        "NT-level).\nCurrently 70 objects have been registered. Abort."),
              1)
        << log.all();
    for (int i = 64; i < 70; ++i) IpcRemoveEvent(events[i]);
    IpcSetEvent(events[63]);
    EXPECT_EQ(ipc_wait(0), 64);
    for (int ev : events) {
        IpcRemoveEvent(ev);
        IpcCloseEvent(ev);
    }
}

TEST(IpcWaitTest, TableOverflowEndsTheProcessWithAFailure) {
    zt::ChildResult r = zt::run_in_child([] {
        zt::log_to_stderr();
        for (int i = 0; i < IPC_IO_TABLE_SIZE + 1; ++i) IpcAddObject(10000 + i, first, nullptr);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(zt::logged("IpcAddObject() - IO table overflow, abort")), std::string::npos) << r.err;
}

TEST(IpcWaitTest, StreamsAreServedFromBufferedDataBeforeAnyWait) {
    SocketConn c;
    Reader reader;
    IpcAddInputStream(c.input, read_one, &reader);
    EXPECT_EQ(ipc_wait(0), 0);  // nothing yet: a read is outstanding
    EXPECT_EQ(reader.calls, 0);
    c.send("abc");
    EXPECT_EQ(ipc_wait(-1), 1);  // the outstanding read completes in the callback
    EXPECT_EQ(reader.got, "a");
    // "bc" sit in the stream's buffer: served without a wait, and ready.
    EXPECT_TRUE(IpcStreamReady(c.input));
    EXPECT_EQ(ipc_wait(-1), 1);
    EXPECT_EQ(ipc_wait(-1), 1);
    EXPECT_EQ(reader.got, "abc");
    EXPECT_FALSE(IpcStreamReady(c.input));
    EXPECT_EQ(ipc_wait(0), 0);
}

TEST(IpcWaitTest, DataInTheConnectionBufferCountsAsReady) {
    SocketConn c;
    c.send("xyz");
    char byte;
    // Unbuffered access to the connection: one byte taken, two kept.
    ASSERT_EQ(ipc_pipe_read(&c.conn, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(c.conn.pipe.unread, 2);
    EXPECT_TRUE(IpcStreamReady(c.input));
    Reader reader;
    IpcAddInputStream(c.input, read_one, &reader);
    EXPECT_EQ(ipc_wait(-1), 1);
    EXPECT_EQ(reader.got, "y");
}

int lost_calls = 0;
void on_lost(al_stream*, void*) { ++lost_calls; }

TEST(IpcWaitTest, APeerThatGoesRunsTheLossHandling) {
    SocketConn c(IPC_SOCKET);  // neither client nor server: the loss returns
    c.conn.lost = on_lost;
    Reader reader;
    IpcAddInputStream(c.input, read_one, &reader);
    EXPECT_EQ(ipc_wait(0), 0);
    close(c.peer);
    c.peer = -1;
    lost_calls = 0;
    LogCapture log;
    EXPECT_EQ(ipc_wait(-1), 1);  // the callback sees the end of input
    char byte;
    EXPECT_EQ(ipc_pipe_read(&c.conn, &byte, 1), 0);
    EXPECT_EQ(ipc_wait(-1), 1);  // the next read start fails: loss, no callback
    EXPECT_EQ(lost_calls, 1);
    EXPECT_EQ(reader.got, "");
    EXPECT_TRUE(log.messages().empty()) << log.all();
}

TEST(IpcWaitTest, APipeWhosePeerClosedIsBrokenWithoutAMessage) {
    SocketConn c(IPC_PIPE);
    c.send("z");
    close(c.peer);
    c.peer = -1;
    LogCapture log;
    char buf[4];
    EXPECT_EQ(ipc_pipe_read(&c.conn, buf, sizeof buf), 1);  // what came before
    al_last_error = 5;
    EXPECT_EQ(ipc_pipe_read(&c.conn, buf, sizeof buf), -1);
    EXPECT_EQ(al_last_error, 0);
    EXPECT_EQ(c.conn.pipe.unread, -1);
    EXPECT_TRUE(log.messages().empty()) << log.all();
}

TEST(IpcWaitTest, LosingAClientConnectionEndsTheProcessWithStatus1) {
    zt::ChildResult r = zt::run_in_child([] {
        SocketConn c(IPC_SOCKET | IPC_CLIENT);
        IpcAddInputStream(c.input, read_one, nullptr);
        close(c.peer);
        ipc_wait(-1);
        _exit(7);  // not reached
    });
    EXPECT_EQ(r.exit_code, 1);
}

TEST(IpcWaitTest, PipeWritesToAPeerThatWentFailQuietly) {
    SocketConn c;
    EXPECT_EQ(ipc_pipe_write(&c.conn, "hello", 5), 5);
    char buf[8];
    EXPECT_EQ(recv(c.peer, buf, sizeof buf, 0), 5);
    close(c.peer);
    c.peer = -1;
    LogCapture log;
    EXPECT_EQ(ipc_pipe_write(&c.conn, "again", 5), -1);  // no SIGPIPE either
    EXPECT_TRUE(log.messages().empty()) << log.all();
}

// Parts written as one block arrive whole and in order, also when the
// descriptor takes them a little at a time (a small socket buffer, a pipe,
// a reader that drains slowly).
TEST(IpcWaitTest, PipeWritesOfPartsArriveWholeAndInOrder) {
    for (bool socket : {true, false}) {
        int fds[2];
        if (socket) {
            zt::SocketPair sv;
            fds[0] = sv.b, fds[1] = sv.a;
            const int small = 4096;
            ASSERT_EQ(setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        } else {
            ASSERT_EQ(pipe(fds), 0);
        }
        IpcConnection conn = {};
        conn.flags = socket ? IPC_SOCKET : IPC_PIPE;
        conn.write_fd = fds[1];
        std::string big(300000, '\0');
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
        const std::string expect = "head" + big + "tail";
        std::string got;
        std::thread reader([&] {
            char buf[1000];
            while (got.size() < expect.size()) {
                ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
        });
        const iovec parts[4] = {{const_cast<char*>("head"), 4},
                                {nullptr, 0},
                                {big.data(), big.size()},
                                {const_cast<char*>("tail"), 4}};
        EXPECT_EQ(ipc_pipe_writev(&conn, parts, 4), static_cast<int32_t>(expect.size()));
        close(fds[1]);  // the reader sees the end after what was written
        reader.join();
        EXPECT_TRUE(got == expect) << (socket ? "socket" : "pipe") << ": " << got.size() << " bytes";
        close(fds[0]);
    }
}

TEST(IpcWaitTest, AStopSignalEndsEveryLaterWait) {
    zt::ChildResult r = zt::run_in_child([] {
        ASSERT_EQ(IpcStopOnSignal(SIGUSR1), 0);
        const int ev = IpcCreateEvent();
        Calls calls;
        IpcAddEvent(ev, count_call, &calls);
        if (fork() == 0) {
            usleep(50000);
            kill(getppid(), SIGUSR1);
            _exit(0);
        }
        errno = 0;
        EXPECT_EQ(ipc_wait(-1), -1);  // woken by the stop, not by the event
        EXPECT_EQ(errno, EINTR);
        EXPECT_EQ(IpcStopRequested(), SIGUSR1);
        IpcSetEvent(ev);
        EXPECT_EQ(ipc_wait(0), -1);
        EXPECT_TRUE(calls.objects.empty());
        if (::testing::Test::HasFailure()) _exit(3);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
