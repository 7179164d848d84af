// SSPI contexts over our provider: the client and server contexts, one step
// of the exchange with its status texts, and impersonation.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/log/log.h"
#include "platform/login/sspi.h"
#include "platform/text/snprintf.h"

namespace {

// Wraps the security provider in contexts that either side can step through an exchange. A context
// is made for one package, then ProcessSecurityContext gets the credentials on the first call and
// feeds each incoming token to the provider's initialize or accept function. The client side walks
// the package list until one package gives a first token; the daemon side serves the requested
// package or proposes a later one. The list order is thus the order of preference, and its
// spelling is what reaches the provider.
const char* const packages[] = {"negotiate", "kerberos", "ntlm"};

// Pairs a provider status with its text; the texts are static, so callers must not free them.
struct StatusText {
    int32_t status;
    const char* text;
};

// Searched from the top by sspi_status_text, so the order matters only if a status were listed
// twice.
const StatusText status_texts[] = {
    {SEC_E_OK, "The security context was successfully initialized. There is no need for another InitializeSecurityContext call. If the function returns an output token, that is, if the SECBUFFER_TOKEN in pOutput is of non-zero length, that token must be sent to the server."},
    {SEC_I_CONTINUE_NEEDED, "The client must send the output token to the server, and wait for a return token. The returned token is then passed in another call to InitializeSecurityContext."},
    {SEC_I_COMPLETE_NEEDED, "The client must finish building the message, then call the CompleteAuthToken function."},
    {SEC_I_COMPLETE_AND_CONTINUE, "The client must call CompleteAuthToken, then pass the output to the server. The client then waits for a returned token and passes it in another call to InitializeSecurityContext."},
    {SEC_I_LOCAL_LOGON, "The logon was completed, but no network authority was available. The logon was made using locally known information"},
    {SEC_I_INCOMPLETE_CREDENTIALS, "The credentials supplied were not complete, and could not be verified. Additional information can be returned from the context."},
    {SEC_I_RENEGOTIATE, "The context data must be renegotiated with the peer."},
    {SEC_I_NO_LSA_CONTEXT, "There is no LSA mode context associated with this context."},
    {SEC_E_INSUFFICIENT_MEMORY, "One or more of the SecBufferDesc structures passed as an OUT parameter has a buffer that is too small."},
    {SEC_E_INVALID_HANDLE, "The handle passed to the function is invalid."},
    {SEC_E_UNSUPPORTED_FUNCTION, "The function requested is not supported"},
    {SEC_E_TARGET_UNKNOWN, "The target was not recognized."},
    {SEC_E_INTERNAL_ERROR, "The Local Security Authority cannot be contacted."},
    {SEC_E_SECPKG_NOT_FOUND, "The requested security package does not exist"},
    {SEC_E_NOT_OWNER, "The caller is not the owner of the desired credentials"},
    {SEC_E_CANNOT_INSTALL, "The security package failed to initialize, and cannot be installed"},
    {SEC_E_INVALID_TOKEN, "The token supplied to the function is invalid"},
    {SEC_E_CANNOT_PACK, "The security package is not able to marshall the logon buffer, so the logon attempt has failed"},
    {SEC_E_QOP_NOT_SUPPORTED, "The per-message Quality of Protection is not supported by the security package"},
    {SEC_E_NO_IMPERSONATION, "The security context does not allow impersonation of the client"},
    {SEC_E_LOGON_DENIED, "The logon failed."},
    {SEC_E_UNKNOWN_CREDENTIALS, "The credentials supplied to the package were not recognized"},
    {SEC_E_NO_CREDENTIALS, "No credentials are available in the security package."},
    {SEC_E_MESSAGE_ALTERED, "The message or signature supplied for verification has been altered"},
    {SEC_E_OUT_OF_SEQUENCE, "The message supplied for verification is out of sequence"},
    {SEC_E_NO_AUTHENTICATING_AUTHORITY, "No authority could be contacted for authentication. The domain name of the authenticating party could be wrong, the domain could be unreachable, or there might have been a trust relationship failure."},
    {SEC_E_BAD_PKGID, "The requested security package does not exist"},
    {SEC_E_CONTEXT_EXPIRED, "The context has expired and can no longer be used."},
    {SEC_E_INCOMPLETE_MESSAGE, "The supplied message is incomplete. The signature was not verified."},
    {SEC_E_INCOMPLETE_CREDENTIALS, "The credentials supplied were not complete, and could not be verified. The context could not be initialized."},
    {SEC_E_BUFFER_TOO_SMALL, "Buffer too small"},
    {SEC_E_WRONG_PRINCIPAL, "The target principal name is incorrect."},
    {SEC_E_TIME_SKEW, "The clocks on the client and server machines are skewed."},
    {SEC_E_UNTRUSTED_ROOT, "The certificate chain was issued by an untrusted authority."},
    {SEC_E_ILLEGAL_MESSAGE, "The message received was unexpected or badly formatted."},
    {SEC_E_CERT_UNKNOWN, "An unknown error occurred while processing the certificate."},
    {SEC_E_CERT_EXPIRED, "The received certificate has expired."},
    {SEC_E_ENCRYPT_FAILURE, "The specified data could not be encrypted."},
    {SEC_E_DECRYPT_FAILURE, "The specified data could not be decrypted."},
    {SEC_E_ALGORITHM_MISMATCH, "The client and server cannot communicate, because they do not possess a common algorithm."},
    {SEC_E_SECURITY_QOS_FAILED, "The security context could not be established due to a failure in the requested quality of service (e.g. mutual authentication or delegation)."},
};

SspiContext* new_context(const char* package, int server) {
    int max_token = 0;
    // Asking the provider first means that a package it does not have costs no allocation.
    if (host_sspi_query_package(package, &max_token) != SEC_E_OK) return nullptr;
    // The zeroed block matters: the provider takes step 0 as the start of an exchange, and
    // credentials_held must be 0 for the first call to acquire credentials.
    SspiContext* c = static_cast<SspiContext*>(calloc(1, sizeof(SspiContext)));
    if (!c) return nullptr;
    // The context keeps its own copy of the name, which sspi_free_context releases.
    c->package = strdup(package);
    c->first_call = 1;
    c->server = server;
    c->max_token = max_token;
    return c;
}

}  // namespace

// Unlisted statuses give an empty text instead of null, so the result can go straight into a %s.
const char* sspi_status_text(int32_t status) {
    for (const StatusText& s : status_texts)
        if (s.status == status) return s.text;
    return "";
}

void sspi_free_context(SspiContext* c) {
    // Null is accepted, so callers can free a context whose creation failed.
    if (!c) return;
    free(c->package);
    // The credentials of a client hold the user's key, so the block is cleared before it goes back
    // to the heap. The package must be freed first, as this wipes its pointer too.
    memset(c, 0, sizeof *c);
    free(c);
}

// Runs one step: input is the peer's last token and output receives the next one. The provider may
// write up to max_token bytes, so output must have that room. The error text is filled on success
// as well, so callers have to test the return value and not the text.
int ProcessSecurityContext(char* error, SspiContext* c, const unsigned char* input, int input_size,
                           unsigned char* output, int* output_size, int* done, int error_size) {
    error[0] = 0;
    // Credentials are acquired once, at the first step, and then serve the whole exchange.
    if (c->first_call && !c->credentials_held) {
        if (host_sspi_acquire(c->package, c->server, &c->credentials) != SEC_E_OK) return 0;
        c->credentials_held = 1;
    }
    int size = 0;
    // The client speaks first, so its first step has no token to read and passes null and 0; the
    // daemon side needs the client's token from its very first call.
    const int32_t status =
        c->server ? host_sspi_accept(&c->credentials, &c->context, input, input_size, output, c->max_token, &size)
                  : host_sspi_initialize(&c->credentials, &c->context, c->first_call ? nullptr : input,
                                         c->first_call ? 0 : input_size, output, c->max_token, &size);
    al_snprintf(error, static_cast<size_t>(error_size), "%s: %s", c->server ? "server" : "client",
                sspi_status_text(status));
    // Negative statuses are errors. SEC_E_OK on the first call is refused as well, because a
    // proper exchange needs at least one answer from the peer: the provider ends a good first step
    // with SEC_I_CONTINUE_NEEDED.
    if (status < 0 || (status == SEC_E_OK && c->first_call)) {
        // The key goes as soon as the exchange has failed.
        memset(&c->credentials, 0, sizeof c->credentials);
        c->credentials_held = 0;
        log_mesg(__FILE__, __LINE__, "ProcessSecurityContext", 0, "%s", error);
        return 0;
    }
    // Set after the first good step, while the exchange may still be running; code that needs a
    // finished one must look at context.complete.
    c->context_held = 1;
    // Our provider never asks for CompleteAuthToken.
    *output_size = size;
    // Cleared only now, since the call and the status test above both depend on it.
    c->first_call = 0;
    *done = status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE ? 0 : 1;
    return 1;
}

// With a package name only the matching entry is tried, in any letter case, and a name outside the
// list gives null. Without one, each package that is missing or fails at its first step is freed
// and the next is tried.
SspiContext* sspi_client_context(const char* package, unsigned char* token, int* token_size) {
    for (const char* p : packages) {
        if (package && strcasecmp(package, p) != 0) continue;
        SspiContext* c = new_context(p, 0);
        if (!c) continue;
        char error[LOGIN_ERROR_TEXT_SIZE];
        int done = 0;
        if (ProcessSecurityContext(error, c, nullptr, 0, token, token_size, &done, sizeof error)) return c;
        sspi_free_context(c);
    }
    return nullptr;
}

int sspi_server_context(const char* requested, const unsigned char* token, int token_size, SspiContext** context,
                        unsigned char* output, int* output_size, char* other, int other_size) {
    int start = -1;
    // Finds the place of the requested package; -1 remains for a name outside the list, which is
    // refused without a proposal.
    for (int i = 0; i < 3; ++i)
        if (strcasecmp(requested, packages[i]) == 0) start = i;
    if (other_size > 0) other[0] = 0;
    if (start < 0) return 0;
    // The first round serves the requested package itself. A later round is reached when that one
    // is missing or its token was refused, and only proposes a name: a failed "kerberos" leads to
    // "ntlm" if the provider has it, and a failed "ntlm" leaves other empty.
    for (int i = start; i < 3; ++i) {
        SspiContext* c = new_context(packages[i], 1);
        if (!c) continue;
        if (i != start) {
            // A name that does not fit with its NUL is left out, and other stays empty.
            if (static_cast<int>(strlen(packages[i])) < other_size) memcpy(other, packages[i], strlen(packages[i]) + 1);
            sspi_free_context(c);
            return 0;
        }
        char error[LOGIN_ERROR_TEXT_SIZE];
        int done = 0;
        if (ProcessSecurityContext(error, c, token, token_size, output, output_size, &done, sizeof error)) {
            *context = c;
            return 1;
        }
        sspi_free_context(c);
    }
    return 0;
}

int sspi_impersonate(SspiContext* c) {
    // The user name in the context is only the client's claim until complete is set, so complete
    // is required before the name is compared.
    if (!c || !c->server || !c->context_held || !c->context.complete) return 0;
    // A process cannot take on another user's identity here: only the
    // user it already runs as is granted.
    const passwd* pw = getpwuid(geteuid());
    return pw && strcmp(pw->pw_name, c->context.user) == 0 ? 1 : 0;
}

// Granting changes nothing in the process, so there is nothing to undo; this only tells whether
// the context is a daemon-side one that got through a step.
int sspi_revert(SspiContext* c) { return c && c->server && c->context_held ? 1 : 0; }
