// The message pipe from the peer's side: the input is messages as a peer
// sends them, each a two-byte length (big-endian, of which the low ten
// bits count, so messages longer than the pipe's 552 bytes come too) and
// its bytes. A first byte chooses the end (bit 0). 0: the driver server's
// end, the process's own pipe: each of the first four messages comes from
// a client of its own that connects, sends it and reads what the server's
// handler answers (the resources and the debug level are put back
// afterwards). 1: a client's end, which reads the first eight
// messages as the server's answers, over a socket pair. The help command
// goes as an unknown one (see leave_out_help). A message read must have its header and at
// most the pipe's payload; the server's answers too.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dbs/server/dbs_server.h"
#include "dbsbase/res/dbs_resources.h"
#include "fuzz_support.h"
#include "platform/ipc/msgpipe.h"
#include "platform/res/debug_level.h"
#include "platform/res/res.h"

namespace {

// Messages an input sends: to a client's end, and each by a client of its
// own to the server's end.
enum { MAX_MESSAGES = 8, MAX_CLIENTS = 4, LENGTH_MASK = 0x3ff };

// The next message of the input: its bytes (at most what is left).
bool next_message(zf::Input& in, const uint8_t** bytes, size_t* n) {
    if (in.size < 2) return false;
    const size_t want = ((static_cast<size_t>(in.data[0]) << 8) | in.data[1]) & LENGTH_MASK;
    in.data += 2;
    in.size -= 2;
    *n = want < in.size ? want : in.size;
    *bytes = in.data;
    in.data += *n;
    in.size -= *n;
    return true;
}

// Reads messages until a read fails; each one read is whole.
void read_all(msg_pipe* p) {
    char payload[MSG_PIPE_PAYLOAD_MAX];
    for (int i = 0; i <= MAX_MESSAGES; ++i) {
        int type = 0;
        if (RcvZelkMsgFromPipe(&type, p, payload) != 0) return;
        if (p->count < MSG_PIPE_HEADER_SIZE || p->count > MSG_PIPE_MESSAGE_MAX) abort();
    }
}

void as_client(zf::Input& in) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) abort();
    const uint8_t* bytes;
    size_t n;
    for (int i = 0; i < MAX_MESSAGES && next_message(in, &bytes, &n); ++i)
        if (send(sv[0], bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && n <= MSG_PIPE_MESSAGE_MAX) abort();
    close(sv[0]);  // then the end of the answers
    msg_pipe p = {};
    p.event = -1;
    p.fd = sv[1];
    read_all(&p);
    close(sv[1]);
}

// The help command (2) becomes an unknown one: its memory dump walks every
// block of the heap, which would cost more with each input.
void leave_out_help(std::vector<uint8_t>& message) {
    const size_t at = MSG_PIPE_HEADER_SIZE + offsetof(dbs_admin_record, command);
    if (message.size() < at + sizeof(int32_t)) return;
    int32_t command;
    memcpy(&command, message.data() + at, sizeof command);
    if ((command & ~DBS_ADMIN_COMBO) != 2) return;
    command |= 0x1000;
    memcpy(message.data() + at, &command, sizeof command);
}

msg_pipe* server_end() {
    static msg_pipe* server = [] {
        msgpipe_set_handler(dbs_msg_pipe_handler);
        msg_pipe* p = CreateZelkMsgPipe();
        if (!p) abort();
        return p;
    }();
    return server;
}

void as_server(zf::Input& in) {
    msg_pipe* server = server_end();
    const uint32_t level = debug_level;
    zf::SavedSettings saved({dbs_resource_table});
    const uint8_t* bytes;
    size_t n;
    for (int i = 0; i < MAX_CLIENTS && next_message(in, &bytes, &n); ++i) {
        msg_pipe* client = OpenZelkMsgPipe(static_cast<int>(getpid()));
        if (!client) abort();
        std::vector<uint8_t> message(bytes, bytes + n);
        leave_out_help(message);
        if (send(client->fd, message.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && n <= MSG_PIPE_MESSAGE_MAX)
            abort();
        dbs_msg_pipe_handler(server->event, server);
        saved.note();
        if (server->fd >= 0) abort();  // every client is dropped after its message
        read_all(client);
        CloseMsgPipe(client);
    }
    debug_level = level;
    saved.restore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    zf::Input in{data, size};
    if (in.byte() & 1) as_client(in);
    else as_server(in);
    return 0;
}
