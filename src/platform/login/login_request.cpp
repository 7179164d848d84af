// The login request and response: the crypt methods, the client's two
// request versions and its response reader, and the daemon's request parser
// and response writer.
#include <cstring>

#include "platform/cipher/cipher.h"
#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/login/login.h"

namespace {

// Builds and reads the messages of the password login. A client request is the magic, a version, a
// length, the crypt method, the enciphered user and password, the action and two texts that depend
// on the version; the response is a version, a length, a status and a message. Both senders
// encipher through login_encrypt, and login_parse_request reads the same fields in the same order
// before it deciphers them with the method the client named. Fields have no tags, so sender and
// reader must keep the same order.
const char magic[10] = "ZelKLogin";  // and its NUL

int scramble_encrypt(const char* text, char* out, int size) { return pw_encrypt(0, text, out, size, 0) < 0 ? -1 : 0; }
// Tries mode 1 of pw_encrypt and falls back to mode 0, so it gives -1 only when both fail.
int scheme_encrypt(const char* text, char* out, int size) {
    if (pw_encrypt(1, text, out, size, 0) >= 0) return 0;
    return scramble_encrypt(text, out, size);
}
int type0_decrypt(const char* text, char* out, int size) { return pw_decrypt_hook(text, out, size, 0) < 0 ? -1 : 0; }
int type1_decrypt(const char* text, char* out, int size) { return pw_decrypt_hook(text, out, size, 1) < 0 ? -1 : 0; }

// Ids 3 and 4 share their functions. The id travels in the request and picks the decrypt function
// on the daemon side, so changing an entry changes how both sides talk.
const LoginCryptMethod methods[] = {
    {1, scramble_encrypt, type0_decrypt},
    {3, scheme_encrypt, type1_decrypt},
    {4, scheme_encrypt, type1_decrypt},
};

int text_size(const char* t) { return static_cast<int>(strlen(t)) + 1; }

// Enciphers user and password with method 3: 0, or -1 (logged).
int encipher_pair(const char* user, const char* password, char* euser, char* epass) {
    if (login_encrypt(user, euser) != 0 || login_encrypt(password, epass) != 0) {
        memset(epass, 0, LOGIN_TEXT_MAX);
        log_mesg(__FILE__, __LINE__, "ZelkLogin", 0, "Encryption failure");
        return -1;
    }
    return 0;
}

}  // namespace

// The result points into the static table, so it stays valid and must not be freed.
const LoginCryptMethod* GetCryptMethod(int id) {
    for (const LoginCryptMethod& m : methods)
        if (m.id == id) return &m;
    log_mesg(__FILE__, __LINE__, "GetCryptMethod", 0, "Unknown crypt-method %d", id);
    return nullptr;
}

int login_encrypt(const char* text, char* out) {
    // The lookup result is used without a null test, so LOGIN_CRYPT_METHOD must be an id of the
    // table.
    return GetCryptMethod(LOGIN_CRYPT_METHOD)->encrypt(text, out, LOGIN_TEXT_MAX);
}

// The method comes from the peer, so an unknown id is an ordinary failure and gives -1.
int login_decrypt(int method, const char* text, char* out, int size) {
    const LoginCryptMethod* m = GetCryptMethod(method);
    return m ? m->decrypt(text, out, size) : -1;
}

int login_send_request(LoginConnection* c, const char* user, const char* password, int action, const char* command) {
    char euser[LOGIN_TEXT_MAX], epass[LOGIN_TEXT_MAX];
    if (encipher_pair(user, password, euser, epass) != 0) return -1;
    const char* layer = al_version_text();
    // Counts what follows the length field: method, two texts, action, two texts, each text with
    // its NUL. Texts of 10, 12, 6 and 5 characters give 2 + 11 + 13 + 2 + 7 + 6 = 41.
    const int length = 2 + text_size(euser) + text_size(epass) + 2 + text_size(command) + text_size(layer);
    // The && chain sets the order on the wire and stops at the first send that fails.
    const int r = (login_send_raw(magic, sizeof magic, c) == 0 && login_send_u16(1, c) == 0 &&
                   login_send_u16(static_cast<unsigned>(length), c) == 0 && login_send_u16(LOGIN_CRYPT_METHOD, c) == 0 &&
                   login_send_string(euser, c) == 0 && login_send_string(epass, c) == 0 &&
                   login_send_u16(static_cast<unsigned>(action), c) == 0 && login_send_string(command, c) == 0 &&
                   login_send_string(layer, c) == 0)
                      ? 0
                      : -1;
    memset(epass, 0, sizeof epass);
    return r;
}

int login_send_request2(LoginConnection* c, const char* user, const char* password, int action, const char* host,
                        const char* root) {
    char euser[LOGIN_TEXT_MAX], epass[LOGIN_TEXT_MAX];
    if (encipher_pair(user, password, euser, epass) != 0) return -1;
    // The length leaves the host text out.
    const int length = 2 + text_size(euser) + text_size(epass) + 2 + text_size(root);
    // Version 2 has the same head as version 1, but host and root take the places of command and
    // layer.
    const int r = (login_send_raw(magic, sizeof magic, c) == 0 && login_send_u16(2, c) == 0 &&
                   login_send_u16(static_cast<unsigned>(length), c) == 0 && login_send_u16(LOGIN_CRYPT_METHOD, c) == 0 &&
                   login_send_string(euser, c) == 0 && login_send_string(epass, c) == 0 &&
                   login_send_u16(static_cast<unsigned>(action), c) == 0 && login_send_string(host, c) == 0 &&
                   login_send_string(root, c) == 0)
                      ? 0
                      : -1;
    memset(epass, 0, sizeof epass);
    return r;
}

int login_read_response(LoginConnection* c, int* status, char* message, int size) {
    unsigned version, length, raw;
    message[0] = 0;
    if (login_recv_u16(&version, c) != 0 || login_recv_u16(&length, c) != 0) return -1;
    if (version != 1) {
        log_mesg(__FILE__, __LINE__, "ZelkLogin", 0, "Protocol mismatch (client expects: %d, daemon sends %d)", 1,
                 static_cast<int>(version));
        // Reads away the rest of the announced message; the call fails whatever the skip returns.
        login_skip(static_cast<int>(length), c);
        return -1;
    }
    // The status travels as 16 unsigned bits and regains its sign through int16_t: -2 is sent as
    // 65534 and read back as -2.
    if (login_recv_u16(&raw, c) != 0) return -1;
    *status = static_cast<int16_t>(raw);
    return login_recv_string(message, size, c);
}

int login_parse_request(LoginConnection* c, LoginRequest* r) {
    // Clearing first leaves the texts of the other version empty: host and root for version 1,
    // command and layer for version 2.
    memset(r, 0, sizeof *r);
    char head[sizeof magic];
    unsigned version, length, method, action;
    // The magic is compared before anything else is read, so a peer of another protocol is dropped
    // after ten bytes.
    if (login_recv_raw(head, sizeof head, c) != 0 || memcmp(head, magic, sizeof magic) != 0 ||
        login_recv_u16(&version, c) != 0 || login_recv_u16(&length, c) != 0)
        return -1;
    if (version != 1 && version != 2) {
        log_mesg(__FILE__, __LINE__, "ZelkLogin", 0, "Unknown protocol version (client sends: %d, daemon expects %d)",
                 static_cast<int>(version), 2);
        login_skip(static_cast<int>(length), c);
        return -1;
    }
    char euser[LOGIN_TEXT_MAX], epass[LOGIN_TEXT_MAX];
    if (login_recv_u16(&method, c) != 0 || login_recv_string(euser, sizeof euser, c) != 0 ||
        login_recv_string(epass, sizeof epass, c) != 0 || login_recv_u16(&action, c) != 0)
        return -1;
    r->version = static_cast<int>(version);
    r->method = static_cast<int>(method);
    r->action = static_cast<int>(action);
    const int got = version == 1 ? (login_recv_string(r->command, sizeof r->command, c) == 0 &&
                                    login_recv_string(r->layer, sizeof r->layer, c) == 0)
                                 : (login_recv_string(r->host, sizeof r->host, c) == 0 &&
                                    login_recv_string(r->root, sizeof r->root, c) == 0);
    // Deciphering waits until the whole message is in. A failure clears the record, so the caller
    // gets no user without a password.
    if (!got || login_decrypt(r->method, euser, r->user, sizeof r->user) != 0 ||
        login_decrypt(r->method, epass, r->password, sizeof r->password) != 0) {
        memset(r, 0, sizeof *r);
        return -1;
    }
    return 0;
}

int login_send_response(LoginConnection* c, int status, const char* message) {
    // The 3 is two bytes of status and the NUL: the message "ok" gives 5.
    const int length = static_cast<int>(strlen(message)) + 3;
    return (login_send_u16(1, c) == 0 && login_send_u16(static_cast<unsigned>(length), c) == 0 &&
            login_send_u16(static_cast<unsigned>(status) & 0xFFFF, c) == 0 && login_send_string(message, c) == 0)
               ? 0
               : -1;
}
