// The login protocol from the peer's side: the input is what the peer sends
// on the connection, fed through a socket pair. A first byte chooses the
// side (bit 0: 0 the daemon reads login requests, 1 the client reads the
// daemon's responses), the receive road (bit 1: with a time-out, through
// the socket layer's bounded receive) and the messages (bit 2: those of the
// SSPI exchange, the client's tokens as the daemon reads them or the
// daemon's replies as the client reads them). Messages are read one after
// another from one buffered connection until a read fails; the daemon
// answers each request or token it took. What a read hands out must be
// NUL-ended inside its buffer.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fuzz_login_keys.h"
#include "fuzz_support.h"
#include "platform/login/login.h"
#include "platform/login/sspi.h"

namespace {

enum { MAX_MESSAGES = 8 };

void must_end(const char* text, size_t size) {
    if (strnlen(text, size) == size) abort();
}

void setup_keys() {
    zf::scratch_write("lib/cipher_keys", zf::kLoginCipherKeys, sizeof zf::kLoginCipherKeys - 1);
    chmod(zf::scratch_file("lib/cipher_keys").c_str(), 0600);
}

void serve_requests(LoginConnection* c) {
    for (int i = 0; i < MAX_MESSAGES; ++i) {
        LoginRequest r;
        if (login_parse_request(c, &r) != 0) return;
        must_end(r.user, sizeof r.user);
        must_end(r.password, sizeof r.password);
        must_end(r.command, sizeof r.command);
        must_end(r.layer, sizeof r.layer);
        must_end(r.host, sizeof r.host);
        must_end(r.root, sizeof r.root);
        if (login_send_response(c, r.version == 1 ? 0 : 3, r.version == 1 ? r.command : r.root) != 0) abort();
    }
}

void read_responses(LoginConnection* c) {
    for (int i = 0; i < MAX_MESSAGES; ++i) {
        int status = -1;
        char message[LOGIN_TEXT_MAX];
        if (login_read_response(c, &status, message, sizeof message) != 0) return;
        must_end(message, sizeof message);
    }
}

void serve_tokens(LoginConnection* c) {
    for (int i = 0; i < MAX_MESSAGES; ++i) {
        char package[64];
        unsigned char* token = nullptr;
        int size = -1;
        if (login_recv_token(c, package, sizeof package, &token, &size) != 0) {
            if (token) abort();  // a failed read keeps no block
            return;
        }
        must_end(package, sizeof package);
        if (!token || size < 0 || size > 0xFFFF) abort();
        const int sent = login_send_reply(c, SSPI_REPLY_TOKEN, token, size);
        free(token);
        if (sent != 0) abort();
    }
}

void read_replies(LoginConnection* c) {
    for (int i = 0; i < MAX_MESSAGES; ++i) {
        unsigned char data[SSPI_REPLY_MAX];
        int kind = -1, length = -1;
        if (login_recv_reply(c, &kind, data, sizeof data, &length) != 0) return;
        if (kind < 0 || kind > 0xFFFF || length < 0 || length > static_cast<int>(sizeof data)) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::fuzz_setup();
    static bool keyed = (setup_keys(), true);
    (void)keyed;
    if (size > 1 << 16) return 0;
    zf::Input in{data, size};
    const uint8_t mode = in.byte();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) abort();
    // The peer's bytes wait in the socket, then its end of the stream.
    for (size_t done = 0; done < in.size;) {
        const ssize_t n = send(sv[0], in.data + done, in.size - done, MSG_NOSIGNAL);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    shutdown(sv[0], SHUT_WR);
    LoginConnection c = {};
    c.socket = sv[1];
    c.timeout = mode & 2 ? 5 : 0;
    if (mode & 4) (mode & 1) ? read_replies(&c) : serve_tokens(&c);
    else (mode & 1) ? read_responses(&c) : serve_requests(&c);
    close(sv[0]);
    close(sv[1]);
    return 0;
}
