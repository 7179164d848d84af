// The SSPI login: the first token to the daemon, the exchange of replies
// until the context is complete, then the command and its confirmation;
// and the token and reply messages that both sides use.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/log/log.h"
#include "platform/login/sspi.h"
#include "platform/net/sock.h"
#include "platform/text/snprintf.h"

namespace {

// Logs in by exchanging tokens instead of sending a password. The client makes its first token,
// connects, sends the magic and the token, then answers replies until its context is complete.
// After that it sends the command and waits for one last reply, and an error reply with empty text
// is the go-ahead. On success the open socket goes to the caller; failures after the start pass
// through failed(), which closes it. The message functions below are shared by both ends.
const char magic[9] = "ZelKSSPI";  // and its NUL

// Returns -1 so that callers can end with one statement. A null text keeps the error already
// written, such as the daemon's own words.
int failed(LoginConnection* c, int* status, int value, char* error, const char* text) {
    *status = value;
    if (text) al_snprintf(error, LOGIN_ERROR_TEXT_SIZE, "%s", text);
    if (c->socket >= 0) close(c->socket);
    c->socket = -1;
    return -1;
}

// The text of a kind-0 reply: up to its first NUL or its length, at most 255 characters.
void reply_text(char* error, const unsigned char* data, int length) {
    int n = 0;
    while (n < length && n < LOGIN_ERROR_TEXT_SIZE - 1 && data[n]) ++n;
    memcpy(error, data, static_cast<size_t>(n));
    error[n] = 0;
}

// The token exchange after the first token: 0, or -1 with the status set.
int exchange(LoginConnection* c, SspiContext** context, unsigned char* token, int* status, char* error) {
    int done = 0;
    unsigned char data[SSPI_REPLY_MAX];
    while (!done) {
        int kind, length;
        if (login_recv_reply(c, &kind, data, sizeof data, &length) != 0) {
            *status = LOGIN_COMM_FAILED;
            al_snprintf(error, LOGIN_ERROR_TEXT_SIZE, "%s", "Server does not respond");
            return -1;
        }
        if (kind == SSPI_REPLY_ERROR) {
            reply_text(error, data, length);
            *status = LOGIN_SSPI_FAILED;
            return -1;
        }
        if (kind == SSPI_REPLY_PACKAGE) {
            char package[64];
            // Capping the length at 63 keeps the name and its NUL within package, since reply_text
            // by itself would allow 255 characters.
            reply_text(package, data, length < static_cast<int>(sizeof package) ? length : sizeof package - 1);
            // The old context belongs to the refused package. The new one begins a fresh exchange,
            // so its first token is sent and the loop goes on waiting.
            sspi_free_context(*context);
            int size = 0;
            *context = sspi_client_context(package, token, &size);
            if (!*context || login_send_token(c, (*context)->package, token, size) != 0) {
                *status = LOGIN_COMM_FAILED;
                al_snprintf(error, LOGIN_ERROR_TEXT_SIZE, "%s", "Could not process other security package");
                return -1;
            }
            continue;
        }
        if (kind == SSPI_REPLY_TOKEN) {
            int size = 0;
            // Input and output are separate buffers, so the new token cannot overwrite the one
            // being read.
            if (!ProcessSecurityContext(error, *context, data, length, token, &size, &done, LOGIN_ERROR_TEXT_SIZE)) {
                *status = LOGIN_SSPI_FAILED;
                return -1;
            }
            // The last token must go out even though the client is done: the provider's final step
            // returns done with a 36-byte proof. Only a finished step without output sends
            // nothing.
            if ((!done || size > 0) && login_send_token(c, (*context)->package, token, size) != 0) {
                *status = LOGIN_COMM_FAILED;
                al_snprintf(error, LOGIN_ERROR_TEXT_SIZE, "%s", "Could not send processed security context");
                return -1;
            }
            continue;
        }
        *status = LOGIN_COMM_FAILED;
        al_snprintf(error, LOGIN_ERROR_TEXT_SIZE, "%s", "Unknown reply from server");
        return -1;
    }
    return 0;
}

}  // namespace

int login_send_token(LoginConnection* c, const char* package, const unsigned char* token, int size) {
    // The size travels in 16 bits: 65536 would arrive as 0, so larger tokens are refused before
    // anything is sent.
    if (size < 0 || size > 0xFFFF) return -1;
    return login_send_string(package, c) == 0 && login_send_u16(static_cast<unsigned>(size), c) == 0 &&
                   login_send_raw(token, size, c) == 0
               ? 0
               : -1;
}

int login_recv_token(LoginConnection* c, char* package, int package_size, unsigned char** token, int* size) {
    unsigned length;
    *token = nullptr;
    if (login_recv_string(package, package_size, c) != 0 || login_recv_u16(&length, c) != 0) return -1;
    *token = static_cast<unsigned char*>(malloc(length ? length : 1));
    if (!*token || login_recv_raw(*token, static_cast<int>(length), c) != 0) {
        // Covers both cases, as free accepts null. The caller receives a block only together with
        // 0.
        free(*token);
        *token = nullptr;
        return -1;
    }
    *size = static_cast<int>(length);
    return 0;
}

int login_send_reply(LoginConnection* c, int kind, const void* data, int length) {
    if (length < 0 || length > 0xFFFF) return -1;
    return login_send_u16(static_cast<unsigned>(kind), c) == 0 && login_send_u16(static_cast<unsigned>(length), c) == 0 &&
                   login_send_raw(data, length, c) == 0
               ? 0
               : -1;
}

int login_recv_reply(LoginConnection* c, int* kind, unsigned char* data, int size, int* length) {
    unsigned k, n;
    if (login_recv_u16(&k, c) != 0 || login_recv_u16(&n, c) != 0) return -1;
    // Tested before the data is read, so a long reply cannot run past the buffer. Its data stays
    // unread, which leaves the connection unusable for further replies.
    if (static_cast<int>(n) > size) return -1;  // longer than anything a reply carries
    if (login_recv_raw(data, static_cast<int>(n), c) != 0) return -1;
    *kind = static_cast<int>(k);
    *length = static_cast<int>(n);
    return 0;
}

int login_send_command(LoginConnection* c, const char* command) { return login_send_string(command, c); }

int sspilogin(const char* command, int* status, const char* host, int port, char* error) {
    *status = 0;
    error[0] = 0;
    port = login_daemon_port(LOGIN_KIND_SSPI, port);
    LoginConnection c = {};
    // -1 marks that no socket is open; with 0 here, failed() would close descriptor 0.
    c.socket = -1;
    unsigned char token[HOST_SSPI_TOKEN_MAX];
    int size = 0;
    // Made before connecting, so a user without usable credentials fails without troubling the
    // daemon.
    SspiContext* context = sspi_client_context(nullptr, token, &size);
    if (!context) return failed(&c, status, LOGIN_SSPI_FAILED, error, "Could not initialize SSPI");
    char* name = const_cast<char*>(host);
    c.socket = sock_connect(&name, SOCK_OFFICIAL_NAME | SOCK_RETRY, port);
    if (c.socket < 0 || login_send_raw(magic, sizeof magic, &c) != 0 ||
        login_send_token(&c, context->package, token, size) != 0) {
        sspi_free_context(context);
        return failed(&c, status, LOGIN_COMM_FAILED, error, "Initial communication failed");
    }
    const int r = exchange(&c, &context, token, status, error);
    // Freed before the result is tested, so success and failure share the cleanup.
    sspi_free_context(context);
    memset(token, 0, sizeof token);
    // Passes the status and text that exchange() has set through unchanged.
    if (r != 0) return failed(&c, status, *status, error, nullptr);
    if (login_send_command(&c, command) != 0)
        return failed(&c, status, LOGIN_COMM_FAILED, error, "Command  could not be sent");
    int kind, length;
    unsigned char data[SSPI_REPLY_MAX];
    // The client did not wait after its last token, so this reply answers both that token and the
    // command.
    if (login_recv_reply(&c, &kind, data, sizeof data, &length) != 0)
        return failed(&c, status, LOGIN_SSPI_FAILED, error, "Server did not confirm proper initialization");
    reply_text(error, data, length);
    // The caller now owns the socket. The readers asked for no more than the reply held, so output
    // that follows it is still in the socket and not lost with c.
    if (kind == SSPI_REPLY_ERROR && error[0] == 0) return c.socket;
    return failed(&c, status, LOGIN_COMM_FAILED, error, nullptr);
}
