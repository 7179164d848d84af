// The login protocol from the peer's side: the input is what the peer sends
// on the connection, fed through a socket pair. A first byte chooses the
// side (bit 0: 0 the daemon reads login requests, 1 the client reads the
// daemon's responses) and the receive road (bit 1: with a time-out, through
// the socket layer's bounded receive). Requests and responses are read one
// after another from one buffered connection until a read fails; the
// daemon answers each request it took. What a read hands out must be
// NUL-ended inside its buffer.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fuzz_login_keys.h"
#include "fuzz_support.h"
#include "platform/login/login.h"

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
    if (mode & 1) read_responses(&c);
    else serve_requests(&c);
    close(sv[0]);
    close(sv[1]);
    return 0;
}
