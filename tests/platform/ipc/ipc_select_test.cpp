// The wait loop in select mode, each case in a child process (the mode
// cannot be left): readable and writable descriptors, streams, the select
// hooks, and what object-mode operations do there.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/ipc_conn.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/stream/stream.h"
#include "support/child.h"
#include "support/log_capture.h"
#include "support/socket_pair.h"

namespace {

// Records callbacks in the order they ran; each case has its own process, so entries do not carry
// over between cases.
std::vector<std::string> seen;
// Writability is asked first, so a descriptor that is both readable and writable is noted as w.
void note(int fd, void*) { seen.push_back("fd" + std::to_string(fd) + (IpcFdWritable(fd) ? "w" : "r")); }

// Runs body in select mode in a child; the child's failures fail the test.
void in_select_mode(void (*body)()) {
    zt::ChildResult r = zt::run_in_child([body] {
        EnableSelect();
        body();
        // Failures recorded in the child do not reach the parent by themselves; the exit code
        // carries them.
        if (::testing::Test::HasFailure()) _exit(3);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

using Pair = zt::SocketPair;

TEST(IpcSelectTest, ReadableAndWritableDescriptorsRunTheirCallbacks) {
    in_select_mode([] {
        EXPECT_EQ(IpcSelectEnabled(), 1);
        Pair in, out;
        IpcAddInputFd(in.a, note, nullptr);
        // Nothing has been written to in.b yet, so a wait of 0 returns at once without a callback.
        EXPECT_EQ(ipc_wait(0), 0);
        EXPECT_TRUE(seen.empty());
        IpcAddOutputFd(out.a, note, nullptr);
        ASSERT_EQ(write(in.b, "x", 1), 1);
        // One byte waits on in.a and the fresh socket out.a can take data, so both are ready and
        // the result is 2.
        EXPECT_EQ(ipc_wait(-1), 2);
        // In table order.
        EXPECT_EQ(seen, (std::vector<std::string>{"fd" + std::to_string(in.a) + "r", "fd" + std::to_string(out.a) + "w"}));
        // The answers of the last wait can still be asked for after it has returned.
        EXPECT_TRUE(IpcFdReadable(in.a));
        EXPECT_FALSE(IpcFdReadable(out.a));
        IpcRemoveOutputFd(out.a);
        IpcRemoveInputFd(in.a);
        seen.clear();
        // The byte was never read, so in.a is still readable; 0 here proves that the removal
        // worked.
        EXPECT_EQ(ipc_wait(0), 0);
        EXPECT_TRUE(seen.empty());
    });
}

TEST(IpcSelectTest, ObjectModeOperationsAreRefusedOrIdle) {
    in_select_mode([] {
        zt::LogCapture log;
        EXPECT_EQ(IpcCreateEvent(), -1);
        EXPECT_EQ(IpcCloseEvent(-1), 1);
        const int count = IpcTableCount();
        IpcAddObject(3, note, nullptr);
        // The refused add leaves the table's size as it was and only logs a message.
        EXPECT_EQ(IpcTableCount(), count);
        EXPECT_EQ(log.count("Invalid to use IpcAddObject() after calling EnableSelect()"), 1) << log.all();
    });
}

// Asking twice shows that the first IpcStreamReady call uses up the readiness of this wait.
void on_stream(al_stream* s, void*) {
    seen.push_back(IpcStreamReady(s) ? "ready" : "not ready");
    seen.push_back(IpcStreamReady(s) ? "ready" : "not ready");  // counted once
}

TEST(IpcSelectTest, StreamsAreWaitedOnThroughTheirConnectionsDescriptor) {
    in_select_mode([] {
        Pair p;
        static IpcConnection conn = {};
        conn.flags = IPC_SOCKET;
        conn.read_fd = conn.write_fd = p.a;
        // The stream has no callbacks of its own; its cookie leads to the connection, whose
        // descriptor is the one waited on.
        al_stream* s = stream_create(64, reinterpret_cast<intptr_t>(&conn), "r", AL_S_IPC | AL_S_IPC_SOCKET,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
        IpcAddInputStream(s, on_stream, nullptr);
        EXPECT_EQ(ipc_wait(0), 0);
        ASSERT_EQ(write(p.b, "x", 1), 1);
        EXPECT_EQ(ipc_wait(-1), 1);
        EXPECT_EQ(seen, (std::vector<std::string>{"ready", "not ready"}));
    });
}

AlSelectSets provided;
int notified = 0;
AlSelectSets* provide() { return &provided; }
void notify(AlSelectSets* sets) {
    EXPECT_EQ(sets, &provided);
    ++notified;
}

// When both hooks are set, the wait works on the provider's record, adding the table's descriptors
// to those already there.
TEST(IpcSelectTest, HooksSupplyTheRecordAndKeepTheirOwnDescriptors) {
    in_select_mode([] {
        Pair mine, theirs;
        al_fdset_add(&provided.read, theirs.a);  // the provider's own descriptor
        // The limit is one above the highest descriptor in the set, as select expects.
        provided.read_limit = theirs.a + 1;
        IpcSetFdSetProvider(provide);
        EXPECT_EQ(ipc_wait(0), 0);  // one hook alone is not used
        EXPECT_EQ(al_select_sets_current(), al_select_sets_own());
        IpcSetFdSetNotifier(notify);
        IpcAddInputFd(mine.a, note, nullptr);
        ASSERT_EQ(write(theirs.b, "x", 1), 1);
        ASSERT_EQ(write(mine.b, "x", 1), 1);
        // Both descriptors count towards the result, although only mine.a has an entry in the
        // table.
        EXPECT_EQ(ipc_wait(-1), 2);
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(seen.size(), 1u);  // only the table's callback
        // mine.a was in the record only for the wait; afterwards the provider's own descriptor is
        // the sole one left.
        EXPECT_EQ(provided.read.count, 1u);
        EXPECT_EQ(provided.read.fd[0], theirs.a);
        // Readiness can be asked for a descriptor the table does not know, as long as it was in
        // the record.
        EXPECT_TRUE(IpcFdReadable(theirs.a));
    });
}

TEST(IpcSelectTest, ABadDescriptorFailsTheWait) {
    in_select_mode([] {
        zt::LogCapture log;
        // 999 is not open in the child, so select itself fails and the wait returns -1 instead of
        // passing over the entry.
        IpcAddInputFd(999, note, nullptr);
        EXPECT_EQ(ipc_wait(0), -1);
        EXPECT_TRUE(log.has("al_select() failed: error")) << log.all();
    });
}

}  // namespace
