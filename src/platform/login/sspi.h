// The SSPI login: a security context of our provider (sspi_provider.h)
// on each side, the token exchange with the daemon, then the command. The
// daemon side (the server context, token and reply messages, impersonation)
// is here too.
#pragma once

#include <cstdint>

#include "platform/login/login.h"
#include "platform/login/sspi_provider.h"

enum {
    SSPI_REPLY_ERROR = 0,    // data: the error text
    SSPI_REPLY_PACKAGE = 1,  // data: the package to use instead
    SSPI_REPLY_TOKEN = 2,    // data: the next token
    SSPI_REPLY_MAX = 4096,   // the longest reply data taken
};

// One side's security context.
struct SspiContext {
    int first_call;
    int server;                // 1 daemon side, 0 client side
    char* package;             // owned
    const char* target;        // may be null
    HostSspiCredentials credentials;
    HostSspiContext context;
    int credentials_held;
    int context_held;
    int max_token;             // the package's largest token
    uint32_t attributes;
};

// A client context for package (NULL: the first of "negotiate",
// "kerberos", "ntlm" that gives a first token) with its first token in
// token (HOST_SSPI_TOKEN_MAX bytes). The context, or NULL.
SspiContext* sspi_client_context(const char* package, unsigned char* token, int* token_size);
// Daemon side: for a requested package of the list, processes the client's
// token: 1 with the context and the output token; 0 with the name of the
// package to propose in other (other_size bytes; emptied when none).
int sspi_server_context(const char* requested, const unsigned char* token, int token_size, SspiContext** context,
                        unsigned char* output, int* output_size, char* other, int other_size);
// One step of the exchange; 1, or 0 with the error text.
int ProcessSecurityContext(char* error, SspiContext* context, const unsigned char* input, int input_size,
                           unsigned char* output, int* output_size, int* done, int error_size);
void sspi_free_context(SspiContext* context);
// 1 for a server context that holds a context (and, here, proved the user
// this process runs as), else 0.
int sspi_impersonate(SspiContext* context);
int sspi_revert(SspiContext* context);
// The status text of a provider status ("" when not listed).
const char* sspi_status_text(int32_t status);

// The command (+ NUL) to run on the remote host after the exchange: the
// socket, or -1 with *status and error (LOGIN_ERROR_TEXT_SIZE bytes).
int sspilogin(const char* command, int* status, const char* host, int port, char* error);

// Messages.
int login_send_token(LoginConnection* c, const char* package, const unsigned char* token, int size);
// The package name and a token (u16 length, then the bytes) into a new
// malloc block (*token; free it).
int login_recv_token(LoginConnection* c, char* package, int package_size, unsigned char** token, int* size);
int login_send_reply(LoginConnection* c, int kind, const void* data, int length);
// Reads a reply: the length is unsigned and at most size; a longer reply
// fails. 0 with kind, data and *length.
int login_recv_reply(LoginConnection* c, int* kind, unsigned char* data, int size, int* length);
int login_send_command(LoginConnection* c, const char* command);
