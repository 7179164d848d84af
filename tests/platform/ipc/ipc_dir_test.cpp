// The in-process transport: the driver library loaded once, its main loop
// answering through the byte queue, a second different driver refused, a
// wrong version refused, and the queue's overflow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ipc_fixture.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_dir.h"
#include "platform/ipc/ipc_transport.h"
#include "platform/log/log.h"
#include "platform/shlib/shlib.h"

namespace {

using zt::IpcRoot;

std::string driver_path() { return std::string(ZELK_BIN_DIR) + "/../lib/libipc_test_driver.so"; }

// Puts its own lib/ipc_info in place of the base one, with one tag that can fall back and one that
// cannot.
class IpcDir : public IpcRoot {
protected:
    void SetUp() override {
        IpcRoot::SetUp();
        // Tag drv has a d line before its s line, so an in-process attach that cannot be had still
        // finds a socket line. Tag other has a d line alone, so its refusal reaches the caller as
        // -1.
        root_.write("lib/ipc_info", "drv d " + driver_path() + "\ndrv s " + zt::test_server_path() +
                                        "\nother d " + root_.file("lib/libother.so") + "\n");
        // Both paths lead to the same file, so the later refusal of other rests on the path
        // differing, not on the library's contents.
        ASSERT_EQ(symlink(driver_path().c_str(), root_.file("lib/libother.so").c_str()), 0);
    }
};

// Plays both sides in one thread: the request is written and flushed, the driver's main loop is
// called by hand, and only then is there a reply to read. Calling the loop before the flush would
// leave it without the request.
std::string exchange(al_stream** pair, const char* text) {
    // The terminating zero travels too, so "ping" goes out as 5 bytes.
    swrite(pair[1], text, static_cast<int32_t>(strlen(text)) + 1);
    sflush(pair[1]);
    IpcConnection* conn = ipc_stream_connection(pair[0]);
    reinterpret_cast<void (*)(void)>(conn->main_loop)();
    char reply[SGET_STRING_MAX];
    // A failed read becomes a text that no expected reply equals, so the caller's comparison
    // reports it.
    if (sget_string(reply, pair[0]) < 0) return "<none>";
    return reply;
}

TEST_F(IpcDir, DriverIsLoadedOnceAndAnswersThroughTheQueue) {
    in_child([&] {
        zt::LogCapture log;
        al_stream* pair[2];
        // ASSERT leaves only this lambda; in_child then sees the recorded failure and exits with
        // 1.
        ASSERT_EQ(ipc_attach("drv", 0, nullptr, pair), 0) << log.all();
        EXPECT_TRUE(pair[0]->flags & AL_S_IPC_INPROC);
        EXPECT_EQ(exchange(pair, "ping"), "echo:ping");
        EXPECT_EQ(ipc_dir_active(), 1);
        // Taken while the connection is open, because inits is called again after both streams are
        // closed. That call also needs the library to stay loaded.
        void* lib = ipc_stream_connection(pair[0])->library;
        auto inits = reinterpret_cast<int (*)(void)>(sli_function(lib, "test_driver_inits"));
        auto combos = reinterpret_cast<int (*)(void)>(sli_function(lib, "test_driver_combos"));
        EXPECT_EQ(inits(), 1);
        EXPECT_EQ(combos(), 1);
        // While it is in use, the same tag falls back to the next line (the socket transport).
        al_stream* second[2];
        ASSERT_EQ(ipc_attach("drv", 0, nullptr, second), 0);
        EXPECT_TRUE(second[0]->flags & AL_S_IPC_SOCKET);
        sclose(second[0]);
        sclose(second[1]);
        sclose(pair[0]);
        sclose(pair[1]);
        // The driver counts as given up once both streams of the pair are closed.
        EXPECT_EQ(ipc_dir_in_use(), 0);
        // Again after it was given up: no second driver_init.
        ASSERT_EQ(ipc_attach("drv", 0, nullptr, pair), 0);
        EXPECT_EQ(exchange(pair, "again"), "echo:again");
        EXPECT_EQ(inits(), 1);
        sclose(pair[0]);
        sclose(pair[1]);
        // Another driver is refused.
        EXPECT_EQ(ipc_attach("other", 0, nullptr, pair), -1);
        // The pair was closed just before, so this refusal is not the in-use case tested above.
        EXPECT_TRUE(log.has("did not match with the previously used one")) << log.all();
    });
}

// The s line for drv is still there, yet the attach returns -1: a wrong version ends the attempt,
// while a driver in use moves on to the next line.
TEST_F(IpcDir, WrongVersionIsRefused) {
    in_child(
        [&] {
            zt::LogCapture log;
            al_stream* pair[2];
            EXPECT_EQ(ipc_attach("drv", 0, nullptr, pair), -1);
            EXPECT_TRUE(log.has("Combo-driver '" + driver_path() + "' has wrong version (9.9:")) << log.all();
        },
        {"TEST_DRIVER_RELEASE=9.9"});
}

TEST(IpcDirQueue, ReadsWhatWasWrittenAndOverflowEndsTheProcess) {
    IpcConnection* none = nullptr;
    char out[8];
    // An empty queue gives 0 at once instead of waiting, and the null connection is accepted
    // because the bytes are not kept per connection.
    EXPECT_EQ(ipc_dir_read(none, out, sizeof out), 0);
    std::string big(5000, 'a');
    big += "tail";
    // 5004 bytes span two chunks of 4096: the first read takes 4096, the second asks for 5000 and
    // gets the remaining 908.
    dir_fd_write(big.data(), static_cast<int32_t>(big.size()));
    std::string back(big.size(), 0);
    EXPECT_EQ(ipc_dir_read(none, back.data(), 4096), 4096);
    EXPECT_EQ(ipc_dir_read(none, back.data() + 4096, 5000), static_cast<int32_t>(big.size()) - 4096);
    EXPECT_EQ(back, big);
    EXPECT_EQ(ipc_dir_unread(), 0);

    // 1024 x 4096 bytes written without reading: the last byte fills the
    // last chunk, and the process ends there.
    zt::ChildResult r = zt::run_in_child([] {
        // Sends the overflow message to stderr, where the parent looks for it in r.err.
        log_set_output_mask(LOG_TO_STDERR);
        static char chunk[IPC_DIR_CHUNK_SIZE];
        // 1023 full chunks and then 4095 bytes make 4194303, one less than the capacity of
        // 4194304.
        for (int i = 0; i < IPC_DIR_CHUNKS - 1; ++i) dir_fd_write(chunk, sizeof chunk);
        dir_fd_write(chunk, IPC_DIR_CHUNK_SIZE - 1);
        printf("one byte short: %d unread\n", ipc_dir_unread());
        // Needed before the next write, since the process ends abruptly there and buffered output
        // would be lost.
        fflush(stdout);
        dir_fd_write(chunk, 1);
        printf("not ended\n");
        // Reached only if the overflow did not end the process; r.signal is then 0 and the
        // parent's check fails.
        _exit(0);
    });
    EXPECT_NE(r.signal, 0) << "the process ends as the last chunk fills up";
    EXPECT_EQ(r.out, "one byte short: " + std::to_string(IPC_DIR_CHUNKS * IPC_DIR_CHUNK_SIZE - 1) + " unread\n");
    EXPECT_NE(r.err.find("Buffer overflow in combined Zshell/driver."), std::string::npos) << r.err;
}

}  // namespace
