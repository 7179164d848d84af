// The buffered connection of the login protocols: sending whole blocks,
// receiving through the 512-byte buffer, and the big-endian integers and
// NUL-ended texts.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/ipc/ipc.h"
#include "platform/log/log.h"
#include "platform/login/login.h"
#include "platform/net/sock.h"

namespace {

// Moves bytes between a socket and the fields of the login messages. Sending goes straight to the
// socket through login_send_bytes, while receiving goes through the buffer in LoginConnection,
// where position marks the next unread byte and count tells how many are left. The readers of
// integers and texts take their bytes with login_recv_raw or take_byte, which call RecvBytes once
// count is 0. A failed send or receive is logged, raises the IPC error class and comes back as -1.
// RecvBytes asks for no more than the current read needs, so later bytes stay in the socket.
const char* timeout_text(const LoginConnection* c) { return c->timeout > 0 ? "operation timed out" : "no timeout"; }

// The next byte of the buffer, receiving when it is empty: the byte, or -1.
int take_byte(LoginConnection* c) {
    if (c->count == 0 && RecvBytes(c, 1) <= 0) return -1;
    --c->count;
    return c->buffer[c->position++];
}

}  // namespace

// The hook is optional: without one the error class is dropped.
void login_error_class(int value) {
    if (al_hook.ipc_error_class) al_hook.ipc_error_class(value);
}

int login_send_bytes(const void* data, int n, LoginConnection* c) {
    const char* p = static_cast<const char*>(data);
    // One send may take only part of the block, so p and n advance by what went out until nothing
    // is left.
    while (n > 0) {
        int sent;
        int timed_out = 0;
        // In the untimed branch MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead
        // of raising SIGPIPE.
        if (c->timeout > 0) sent = SockSend(c->socket, p, n, c->timeout, &timed_out);
        else sent = static_cast<int>(send(c->socket, p, static_cast<size_t>(n), MSG_NOSIGNAL));
        if (sent < 0 && errno == EINTR) continue;
        // 0 counts as a failure too, or the loop would spin without advancing.
        if (sent <= 0) {
            log_mesg(__FILE__, __LINE__, "ZelkLogin", 0, "send() failed, %s (%d)", timeout_text(c), errno);
            login_error_class(IPC_ERR_COMM);
            return -1;
        }
        p += sent;
        n -= sent;
    }
    return 0;
}

int RecvBytes(LoginConnection* c, int n) {
    // An empty buffer starts again at 0 so that its whole room is usable: asked for 2000 bytes,
    // this call takes at most 512 and login_recv_raw comes back for the rest.
    if (c->count == 0) c->position = 0;
    const int room = LOGIN_BUFFER_SIZE - c->position - c->count;
    const int want = n < room ? n : room;
    int got;
    int timed_out = 0;
    do {
        if (c->timeout > 0) got = SockRecv(c->socket, c->buffer + c->position + c->count, want, c->timeout, &timed_out);
        else got = static_cast<int>(recv(c->socket, c->buffer + c->position + c->count, static_cast<size_t>(want), 0));
    } while (got < 0 && errno == EINTR && !timed_out);
    // 0 means the peer closed the connection, which is an error here because callers ask only
    // while they still need bytes.
    if (got <= 0) {
        log_mesg(__FILE__, __LINE__, "RecvBytes", 0, "Failed to recieve data, %s (error=%d)", timeout_text(c), errno);
        c->count = c->position = 0;
        login_error_class(IPC_ERR_COMM);
        return -1;
    }
    c->count += got;
    return got;
}

int login_skip(int n, LoginConnection* c) {
    for (; n > 0; --n)
        if (take_byte(c) < 0) return -1;
    return 0;
}

int login_send_raw(const void* data, int n, LoginConnection* c) { return login_send_bytes(data, n, c); }

int login_recv_raw(void* data, int n, LoginConnection* c) {
    unsigned char* p = static_cast<unsigned char*>(data);
    while (n > 0) {
        if (c->count == 0 && RecvBytes(c, n) <= 0) return -1;
        const int k = n < c->count ? n : c->count;
        memcpy(p, c->buffer + c->position, static_cast<size_t>(k));
        c->position += k;
        c->count -= k;
        p += k;
        n -= k;
    }
    return 0;
}

int login_send_string(const char* text, LoginConnection* c) {
    return login_send_bytes(text, static_cast<int>(strlen(text)) + 1, c);
}

// With size 4, "abc" and its NUL fit; "abcd" fills all four bytes, is cut to "abc" and gives -1,
// its NUL still unread.
int login_recv_string(char* buffer, int size, LoginConnection* c) {
    for (int i = 0; i < size; ++i) {
        const int b = take_byte(c);
        if (b < 0) return -1;
        buffer[i] = static_cast<char>(b);
        if (b == 0) return 0;
    }
    buffer[size - 1] = 0;
    return -1;  // longer than the buffer
}

// 0x0102 goes out as 01 then 02; bits above the low 16 are dropped.
int login_send_u16(unsigned value, LoginConnection* c) {
    const unsigned char b[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return login_send_bytes(b, 2, c);
}

int login_recv_u16(unsigned* value, LoginConnection* c) {
    unsigned char b[2];
    if (login_recv_raw(b, 2, c) != 0) return -1;
    *value = static_cast<unsigned>(b[0]) << 8 | b[1];
    return 0;
}

int login_send_u32(uint32_t value, LoginConnection* c) {
    const unsigned char b[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return login_send_bytes(b, 4, c);
}

int login_recv_u32(uint32_t* value, LoginConnection* c) {
    unsigned char b[4];
    if (login_recv_raw(b, 4, c) != 0) return -1;
    *value = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
    return 0;
}
