// Logons to the login daemon of a remote host: the login request (user and
// password enciphered with a crypt method of the password cipher, and the
// command to run), the SSPI handshake (see sspi.h), and the daemon side of
// the login request. Every integer on the wire is big-endian. Both clients
// hand the connected socket to the caller or close it.
#pragma once

#include <cstdint>

enum {
    LOGIN_BUFFER_SIZE = 512,      // receive buffer of a LoginConnection
    LOGIN_TEXT_MAX = 2048,        // enciphered texts, the last login error
    LOGIN_ERROR_TEXT_SIZE = 256,  // error text of sspilogin
    LOGIN_PORT = 7150,            // default port of the login daemon
    LOGIN_ASM_PORT = 7250,
    LOGIN_REXEC_PORT = 512,
    LOGIN_CRYPT_METHOD = 3,       // what clients encipher with
};

// Status values of the clients (beside the daemon's own).
enum {
    LOGIN_OK = 0,
    LOGIN_SSPI_FAILED = 2,  // an SSPI failure or a refusal during the SSPI exchange
    LOGIN_REFUSED = 3,      // the daemon's refusal (error class 2)
    LOGIN_COMM_FAILED = 7,  // a communication failure
};

// Kinds of login_daemon_port.
enum { LOGIN_KIND_LOGIN = 2, LOGIN_KIND_SSPI = 3, LOGIN_KIND_ASM = 4 };

// The buffered connection of both protocols; lives for one login call.
struct LoginConnection {
    int socket;
    unsigned char buffer[LOGIN_BUFFER_SIZE];  // received, not yet taken
    int position;                             // next byte to take
    int count;                                // bytes buffered
    int timeout;                              // seconds; 0 or negative: none
};

// --- clients ----------------------------------------------------------------
// Actions 0 and 1 (version 1: run "<root>/bin/<IPC_BOOT>" and close, or keep
// the connection), 2 and 3 (version 2: keep, or close). The socket (actions
// 1 and 2), 0 (actions 0 and 3), or -1 with *status and the error text.
int zelklogin(const char* password, const char* root, const char* host, int port, const char* user, int action,
              int* status, char* error, int error_size);
int zelklogin_v1(const char* user, const char* password, const char* host, int port, int action,
                 const char* command, int* status, char* error, int error_size);
// zelklogin with action 3 and an empty user; the daemon's message or the
// error text into text. 0 when the status is 0, else -1.
int login_check(const char* host, const char* port, const char* root, const char* password, char* text, int size);
// The port: port when above 0, else the registry's, the service's, or the
// default of the kind.
int login_daemon_port(int kind, int port);
void login_set_last_error(const char* text);
// Gives the IPC layer the error class of a failed logon.
void login_error_class(int value);
const char* login_last_error(void);

// --- connection I/O (0 or -1) -------------------------------------------------
int login_send_bytes(const void* data, int n, LoginConnection* c);
// Makes n bytes (at most the buffer's free room) available in the buffer:
// the count received, or -1 (logged, error class 3).
int RecvBytes(LoginConnection* c, int n);
int login_skip(int n, LoginConnection* c);
int login_send_string(const char* text, LoginConnection* c);
// Reads a text up to its NUL into buffer (size bytes); a longer text fails.
int login_recv_string(char* buffer, int size, LoginConnection* c);
int login_send_raw(const void* data, int n, LoginConnection* c);
int login_recv_raw(void* data, int n, LoginConnection* c);
int login_send_u16(unsigned value, LoginConnection* c);
int login_recv_u16(unsigned* value, LoginConnection* c);
int login_send_u32(uint32_t value, LoginConnection* c);
int login_recv_u32(uint32_t* value, LoginConnection* c);

// --- requests and responses ------------------------------------------------------
int login_send_request(LoginConnection* c, const char* user, const char* password, int action, const char* command);
int login_send_request2(LoginConnection* c, const char* user, const char* password, int action, const char* host,
                        const char* root);
// Reads a response: 0 with *status and the message, or -1.
int login_read_response(LoginConnection* c, int* status, char* message, int size);

// A parsed request (daemon side); the user and password deciphered.
struct LoginRequest {
    int version;
    int method;
    char user[LOGIN_TEXT_MAX];
    char password[LOGIN_TEXT_MAX];
    int action;
    char command[LOGIN_TEXT_MAX];  // version 1
    char layer[32];                // version 1
    char host[LOGIN_TEXT_MAX];     // version 2
    char root[LOGIN_TEXT_MAX];     // version 2
};
int login_parse_request(LoginConnection* c, LoginRequest* request);
int login_send_response(LoginConnection* c, int status, const char* message);

// --- crypt methods -----------------------------------------------------------------
typedef int (*login_crypt_fn)(const char* text, char* out, int size);
struct LoginCryptMethod {
    int id;
    login_crypt_fn encrypt;
    login_crypt_fn decrypt;
};
// The method of the table with id, or NULL (logged "Unknown crypt-method").
const LoginCryptMethod* GetCryptMethod(int id);
// Enciphers with method 3 into out (LOGIN_TEXT_MAX bytes): 0 or -1.
int login_encrypt(const char* text, char* out);
int login_decrypt(int method, const char* text, char* out, int size);
