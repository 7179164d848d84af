// The message pipe between two processes: this process serves (its
// dbs_msg_pipe_handler plays the driver server's), children are the
// clients. Round trip, protocol errors, a silent client, peers of other
// users, the disabled resource and the pipe's name.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env/env.h"
#include "platform/ipc/ipc_wait.h"
#include "platform/ipc/msgpipe.h"
#include "platform/log/log.h"
#include "platform/res/res_main.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace {

using zt::LogCapture;

// What the handler saw on its last call.
struct Served {
    bool connected = false;
    int rc = 0;
    int type = 0;
    std::string payload;
};
Served served;

// The driver server's part: take the client, read one message, answer type 1
// with the payload's first byte set to 'A'.
void serve_message(int, void* arg) {
    msg_pipe* p = static_cast<msg_pipe*>(arg);
    served = Served();
    served.connected = WaitMsgPipeConnect(p);
    if (!served.connected) return;
    char buf[MSG_PIPE_PAYLOAD_MAX] = {};
    served.rc = RcvZelkMsgFromPipe(&served.type, p, buf);
    if (served.rc != 0) return;
    served.payload.assign(buf, static_cast<size_t>(p->count - MSG_PIPE_HEADER_SIZE));
    if (served.type == 1) {
        buf[0] = 'A';
        SendZelkMsgToPipe(p, 1, buf, MSG_PIPE_PAYLOAD_MAX);
    }
}

pid_t spawn(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int join(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string pattern() {
    std::string s(MSG_PIPE_PAYLOAD_MAX, 0);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// Client: sends a message of type with the pattern; for type 1 checks the
// answer. 0 on success, else the step that failed.
int client_on(msg_pipe* p, int type) {
    const std::string out = pattern();
    if (SendZelkMsgToPipe(p, type, out.data(), MSG_PIPE_PAYLOAD_MAX) != 0) return 11;
    if (type == 1) {
        char in[MSG_PIPE_PAYLOAD_MAX];
        int t = 0;
        if (RcvZelkMsgFromPipe(&t, p, in) != 0) return 12;
        if (t != 1 || p->count != MSG_PIPE_MESSAGE_MAX || in[0] != 'A' ||
            memcmp(in + 1, out.data() + 1, MSG_PIPE_PAYLOAD_MAX - 1) != 0)
            return 13;
    }
    return CloseMsgPipe(p) == 0 ? 0 : 14;
}

int client(pid_t server, int type) {
    msg_pipe* p = OpenZelkMsgPipe(server);
    return p ? client_on(p, type) : 10;
}

// Client: sends raw bytes as one message.
int raw_client(pid_t server, const std::string& bytes) {
    msg_pipe* p = OpenZelkMsgPipe(server);
    if (!p) return 10;
    if (send(p->fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return 11;
    CloseMsgPipe(p);
    return 0;
}

std::string header(uint32_t version, uint32_t type, uint32_t length) {
    uint32_t w[4] = {htonl(version), htonl(type), htonl(static_cast<uint32_t>(getpid())), htonl(length)};
    return std::string(reinterpret_cast<const char*>(w), sizeof w);
}

// Binds a socket at path and closes it: what a process that is gone leaves.
bool leave_stale_socket(const char* path) {
    int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

// Drops to uid and gid (no supplementary groups); false when it cannot.
bool become(uid_t uid, gid_t gid) {
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

class MsgPipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_res.no_ipc_messaging = 0;
        set_qhv_dir(dir.path().c_str());
        tmp = dir.file("tmp");
        ASSERT_EQ(mkdir(tmp.c_str(), 0770), 0);
        set_qhv_tmp(tmp.c_str());
        msgpipe_set_handler(serve_message);
    }
    void TearDown() override {
        msgpipe_set_handler(nullptr);
        if (pipe) CloseMsgPipe(pipe);
        main_res.no_ipc_messaging = 0;
    }
    void create() {
        pipe = CreateZelkMsgPipe();
        ASSERT_NE(pipe, nullptr);
    }
    // Runs the wait loop's part once: when the connect event or a waiting
    // client's connection becomes ready within 5 s, calls its registered
    // callback. false when none did.
    bool wake_once() {
        pollfd fds[1 + MSG_PIPE_WAITING_MAX];
        int n = 0;
        fds[n++] = {pipe->event, POLLIN, 0};
        for (int i = 0; i < pipe->waiting_count; ++i) fds[n++] = {pipe->waiting[i].fd, POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(n), 5000) < 1) return false;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            const IpcIoEntry* e = IpcFindObject(fds[i].fd);
            if (!e) return false;
            e->callback(e->object, e->argument);
            return true;
        }
        return false;
    }
    // Wakes the loop until a client was served (the handler took one), at
    // most a few times: a client is taken when it connects and served when
    // its message has come.
    bool serve_one() {
        for (int turn = 0; turn < 4; ++turn) {
            served = Served();
            if (!wake_once()) return false;
            if (served.connected) return true;
        }
        return false;
    }
    std::string pipe_dir() const { return tmp + "/pipe"; }

    zt::TempDir dir;
    std::string tmp;
    msg_pipe* pipe = nullptr;
};

TEST_F(MsgPipeTest, ChildSendsParentReceivesAndAnswers) {
    create();
    const IpcIoEntry* e = IpcFindObject(pipe->event);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->callback, &serve_message);
    EXPECT_EQ(e->argument, pipe);

    char name[MSG_PIPE_PATH_MAX];
    ASSERT_NE(MsgPipeName(name, sizeof name, getpid()), nullptr);
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    ASSERT_EQ(stat(pipe_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0770u);

    const pid_t me = getpid();
    pid_t child = spawn([me] { return client(me, 1); });
    ASSERT_TRUE(serve_one());
    EXPECT_TRUE(served.connected);
    EXPECT_EQ(served.rc, 0);
    EXPECT_EQ(served.type, 1);
    EXPECT_EQ(served.payload, pattern());
    EXPECT_EQ(join(child), 0);

    // The next client is served the same way.
    child = spawn([me] { return client(me, 1); });
    ASSERT_TRUE(serve_one());
    EXPECT_EQ(join(child), 0);

    EXPECT_EQ(CloseMsgPipe(pipe), 0);
    pipe = nullptr;
    EXPECT_NE(stat(name, &st), 0);
    EXPECT_EQ(IpcFindObject(e->object), nullptr);
}

TEST_F(MsgPipeTest, BadMessagesAreRefusedAndThePipeIsReset) {
    struct Bad {
        const char* name;
        std::string bytes;
        int rc;
        const char* log;  // expected in the log, or null
    } const bad[] = {
        {"version 2", header(2, 1, 4) + "abcd", -1,
         "Wrong version used for IPC messaging. Expected version 1, but got 2"},
        {"longer than 552 bytes", header(1, 1, 600) + std::string(600, 'x'), -1,
         "Failed to read data message pipe."},
        {"shorter than the header", std::string(10, 'h'), -1, nullptr},
        {"length word ignored", header(1, 4, 999) + "wxyz", 0, nullptr},
    };
    create();
    const pid_t me = getpid();
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        pid_t child = spawn([&] { return raw_client(me, b.bytes); });
        LogCapture log;
        ASSERT_TRUE(serve_one());
        EXPECT_EQ(join(child), 0);
        EXPECT_TRUE(served.connected);
        EXPECT_EQ(served.rc, b.rc);
        if (b.log) {
            EXPECT_TRUE(log.has(b.log)) << log.all();
        }
        if (b.rc != 0) {
            EXPECT_EQ(pipe->fd, -1);  // reset for the next client
        }
    }
    EXPECT_EQ(served.type, 4);
    EXPECT_EQ(served.payload, "wxyz");

    pid_t child = spawn([me] { return client(me, 1); });
    ASSERT_TRUE(serve_one());
    EXPECT_EQ(join(child), 0);
}

// A client that connects and sends nothing holds up nobody: the owner's
// request is answered while the silent client is still connected and
// waiting, and the silent one is served when its message comes at last.
TEST_F(MsgPipeTest, SilentClientDoesNotStallTheServer) {
    create();
    pipe->serve_ms = 600000;  // no time-out plays a part here
    const pid_t me = getpid();
    int report[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t silent = spawn([&] {
        msg_pipe* p = OpenZelkMsgPipe(me);
        char c = p ? 'y' : 'n';
        if (write(report[1], &c, 1) != 1) return 1;
        if (read(go[0], &c, 1) != 1) return 2;  // silent until told
        return p ? client_on(p, 1) : 3;
    });
    char c = 0;
    ASSERT_EQ(read(report[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ASSERT_TRUE(wake_once());  // taken into waiting, not served
    EXPECT_FALSE(served.connected);
    ASSERT_EQ(pipe->waiting_count, 1);
    const int silent_fd = pipe->waiting[0].fd;

    pid_t child = spawn([me] { return client(me, 1); });
    ASSERT_TRUE(serve_one());
    EXPECT_EQ(served.rc, 0);
    EXPECT_EQ(served.payload, pattern());
    EXPECT_EQ(join(child), 0) << "the owner's answer came";
    ASSERT_EQ(pipe->waiting_count, 1) << "the silent client still waits";
    EXPECT_EQ(pipe->waiting[0].fd, silent_fd);
    EXPECT_EQ(pipe->peer_uid, geteuid());

    ASSERT_EQ(write(go[1], "x", 1), 1);
    ASSERT_TRUE(serve_one());
    EXPECT_EQ(served.rc, 0);
    EXPECT_EQ(join(silent), 0);
    EXPECT_EQ(pipe->waiting_count, 0);
    for (int fd : {report[0], report[1], go[0], go[1]}) close(fd);
}

// A client whose time is up is dropped at the next turn of the loop (here
// the bound is 0), and a full waiting room makes room for a new client.
TEST_F(MsgPipeTest, WaitingClientsAreBounded) {
    create();
    pipe->serve_ms = 0;
    const pid_t me = getpid();
    std::vector<msg_pipe*> silent;
    silent.push_back(OpenZelkMsgPipe(me));
    ASSERT_NE(silent.back(), nullptr);
    ASSERT_TRUE(wake_once());
    ASSERT_EQ(pipe->waiting_count, 0) << "dropped: its time was up at once";
    char b = 0;
    EXPECT_EQ(recv(silent.back()->fd, &b, 1, 0), 0) << "its connection was closed";

    pipe->serve_ms = 600000;
    for (int i = 0; i < MSG_PIPE_WAITING_MAX + 3; ++i) {
        silent.push_back(OpenZelkMsgPipe(me));
        ASSERT_NE(silent.back(), nullptr);
    }
    ASSERT_TRUE(wake_once());
    EXPECT_EQ(pipe->waiting_count, MSG_PIPE_WAITING_MAX);
    // The newest are kept; the oldest were closed.
    EXPECT_EQ(recv(silent[1]->fd, &b, 1, MSG_DONTWAIT), 0);
    EXPECT_EQ(recv(silent.back()->fd, &b, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    pid_t child = spawn([me] { return client(me, 1); });
    ASSERT_TRUE(serve_one());
    EXPECT_EQ(join(child), 0);
    for (msg_pipe* p : silent) CloseMsgPipe(p);
}

TEST_F(MsgPipeTest, OnlyTheUserAndTheInstallationGroupAreServed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play peers of other users";
    const gid_t group = 65533;  // the installation's group: the root's
    ASSERT_EQ(chown(dir.path().c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0750), 0);
    ASSERT_EQ(chown(tmp.c_str(), static_cast<uid_t>(-1), group), 0);
    create();
    char name[MSG_PIPE_PATH_MAX];
    ASSERT_NE(MsgPipeName(name, sizeof name, getpid()), nullptr);
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_gid, group);
    ASSERT_EQ(stat(pipe_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, group);

    const pid_t me = getpid();
    // A member of the installation's group, of another user.
    pid_t child = spawn([me] { return become(65534, group) ? client(me, 1) : 20; });
    ASSERT_TRUE(serve_one());
    EXPECT_TRUE(served.connected);
    EXPECT_EQ(join(child), 0);

    // Another user outside the group cannot reach the pipe.
    child = spawn([me] { return !become(65534, 65534) ? 20 : OpenZelkMsgPipe(me) ? 21 : 0; });
    EXPECT_EQ(join(child), 0);

    // Nor is it served when the file modes would let it in.
    for (const std::string& p : {dir.path(), tmp, pipe_dir()}) ASSERT_EQ(chmod(p.c_str(), 0751), 0);
    ASSERT_EQ(chmod(name, 0666), 0);
    child = spawn([me] {
        if (!become(65534, 65534)) return 20;
        msg_pipe* p = OpenZelkMsgPipe(me);
        if (!p) return 21;
        char buf[MSG_PIPE_PAYLOAD_MAX] = {};
        int type = 0;
        if (SendZelkMsgToPipe(p, 1, buf, 4) != 0) return 0;  // already dropped
        return RcvZelkMsgFromPipe(&type, p, buf) == -1 ? 0 : 22;
    });
    {
        LogCapture log;
        served = Served();
        ASSERT_TRUE(wake_once());
        EXPECT_TRUE(log.has("Refused message pipe client")) << log.all();
    }
    EXPECT_FALSE(served.connected);
    EXPECT_EQ(pipe->waiting_count, 0);
    EXPECT_EQ(join(child), 0);
}

// When the waiting room is full, a client of another user (a member of the
// installation's group) makes room before the owner's own older clients.
TEST_F(MsgPipeTest, AFullWaitingRoomDropsAnotherUsersClientFirst) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play a peer of another user";
    const gid_t group = 65533;
    ASSERT_EQ(chown(dir.path().c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0750), 0);
    ASSERT_EQ(chown(tmp.c_str(), static_cast<uid_t>(-1), group), 0);
    create();
    pipe->serve_ms = 600000;
    const pid_t me = getpid();
    std::vector<msg_pipe*> own;
    own.push_back(OpenZelkMsgPipe(me));  // the oldest
    ASSERT_NE(own.back(), nullptr);
    ASSERT_TRUE(wake_once());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t other = spawn([&] {
        msg_pipe* p = become(65534, group) ? OpenZelkMsgPipe(me) : nullptr;
        char c = p ? 'y' : 'n';
        if (write(report[1], &c, 1) != 1) return 1;
        pause();
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(report[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    ASSERT_TRUE(wake_once());
    ASSERT_EQ(pipe->waiting_count, 2);
    EXPECT_EQ(pipe->waiting[1].uid, 65534u);
    while (static_cast<int>(own.size()) < MSG_PIPE_WAITING_MAX) {
        own.push_back(OpenZelkMsgPipe(me));
        ASSERT_NE(own.back(), nullptr);
    }
    ASSERT_TRUE(wake_once());
    ASSERT_EQ(pipe->waiting_count, MSG_PIPE_WAITING_MAX);
    for (int i = 0; i < pipe->waiting_count; ++i) EXPECT_EQ(pipe->waiting[i].uid, geteuid()) << i;
    char b = 0;
    EXPECT_EQ(recv(own[0]->fd, &b, 1, MSG_DONTWAIT), -1) << "the owner's oldest client still waits";
    EXPECT_EQ(errno, EAGAIN);
    kill(other, SIGKILL);
    join(other);
    for (msg_pipe* p : own) CloseMsgPipe(p);
    close(report[0]);
    close(report[1]);
}

// Without a handler of its own a process takes each client and drops it: the
// client's read ends at once instead of waiting for an answer.
TEST_F(MsgPipeTest, TheDefaultHandlerDropsTheClient) {
    msgpipe_set_handler(nullptr);
    create();
    const IpcIoEntry* e = IpcFindObject(pipe->event);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->callback, &serve_message);
    EXPECT_EQ(msgpipe_set_handler(serve_message), e->callback);
    const pid_t me = getpid();
    pid_t child = spawn([me] {
        msg_pipe* p = OpenZelkMsgPipe(me);
        if (!p) return 10;
        const std::string out = pattern();
        SendZelkMsgToPipe(p, 1, out.data(), 4);  // may already find the pipe dropped
        char in[MSG_PIPE_PAYLOAD_MAX];
        int t = 0;
        int rc = RcvZelkMsgFromPipe(&t, p, in);
        CloseMsgPipe(p);
        return rc == -1 ? 0 : 12;
    });
    ASSERT_TRUE(wake_once());
    EXPECT_EQ(join(child), 0);
    EXPECT_EQ(pipe->fd, -1);
    EXPECT_EQ(pipe->waiting_count, 0);
}

TEST_F(MsgPipeTest, DisabledByResource) {
    main_res.no_ipc_messaging = 1;
    EXPECT_EQ(CreateZelkMsgPipe(), nullptr);
    struct stat st;
    EXPECT_NE(stat(pipe_dir().c_str(), &st), 0);
    LogCapture log;
    EXPECT_EQ(OpenZelkMsgPipe(getpid()), nullptr);
    EXPECT_TRUE(log.has("IPC messaging is disabled by resource 'no_ipc_messaging'")) << log.all();
}

TEST_F(MsgPipeTest, OpeningAPipeThatNobodyServes) {
    create();
    char name[MSG_PIPE_PATH_MAX];
    // A socket left behind by a process that is gone.
    const int gone = 999999;
    ASSERT_NE(MsgPipeName(name, sizeof name, gone), nullptr);
    ASSERT_TRUE(leave_stale_socket(name));
    for (int pid : {gone, gone - 1}) {
        LogCapture log;
        EXPECT_EQ(OpenZelkMsgPipe(pid), nullptr);
        EXPECT_TRUE(log.has("No instances of pipename " + std::string(name, strrchr(name, '.'))))
            << log.all();
        EXPECT_TRUE(log.has("Messaging to pid " + std::to_string(pid) + " not possible.")) << log.all();
    }
    EXPECT_EQ(SendZelkMsgToPipe(nullptr, 1, "x", 1), -1);
}

TEST_F(MsgPipeTest, CreateReplacesAStaleSocketOfItsProcessId) {
    ASSERT_EQ(mkdir(pipe_dir().c_str(), 0770), 0);
    char name[MSG_PIPE_PATH_MAX];
    ASSERT_NE(MsgPipeName(name, sizeof name, getpid()), nullptr);
    ASSERT_TRUE(leave_stale_socket(name));
    create();
    const pid_t me = getpid();
    pid_t child = spawn([me] { return client(me, 1); });
    ASSERT_TRUE(serve_one());
    EXPECT_EQ(join(child), 0);
}

TEST_F(MsgPipeTest, CreateRefusesAWorldWritableDirectory) {
    ASSERT_EQ(mkdir(pipe_dir().c_str(), 0770), 0);
    ASSERT_EQ(chmod(pipe_dir().c_str(), 0777), 0);
    LogCapture log;
    EXPECT_EQ(CreateZelkMsgPipe(), nullptr);
    EXPECT_TRUE(log.has("Failed to create zelk message pipe.")) << log.all();
}

TEST_F(MsgPipeTest, SendRefusesAnOversizedPayload) {
    create();
    const pid_t me = getpid();
    pid_t child = spawn([me] {
        msg_pipe* p = OpenZelkMsgPipe(me);
        if (!p) return 10;
        std::string big(MSG_PIPE_PAYLOAD_MAX + 1, 'x');
        int r = SendZelkMsgToPipe(p, 1, big.data(), static_cast<int>(big.size()));
        int e = errno;
        CloseMsgPipe(p);
        return r == -1 && e == EMSGSIZE ? 0 : 11;
    });
    EXPECT_EQ(join(child), 0);
}

TEST_F(MsgPipeTest, PipeName) {
    char name[MSG_PIPE_PATH_MAX];
    ASSERT_NE(MsgPipeName(name, sizeof name, 4242), nullptr);
    EXPECT_EQ(std::string(name), tmp + "/pipe/zelkMsgPipe.4242");
    EXPECT_EQ(MsgPipeName(nullptr, 10, 4242), nullptr);
    EXPECT_EQ(MsgPipeName(name, static_cast<int>(tmp.size()) + 10, 4242), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
