// The token exchange of our security provider and its key file.
#include "platform/login/sspi_provider.h"

#include <nettle/hmac.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cipher/cipher.h"
#include "platform/env/env.h"
#include "platform/text/snprintf.h"

namespace {

// Proves to the daemon that the client holds a user's secret key without sending the key. The
// client sends its name and a random nonce, the daemon answers with its own nonce, and the client
// returns an HMAC over both nonces, the package and the name. The daemon looks up the same user's
// key in its key file and computes the value again. The step field of the context holds each side
// to this order, and complete is set at the end.
HostSspiSettings settings = {"negotiate,kerberos,ntlm"};

const unsigned char first_tag[4] = {'Z', 'S', 'P', '1'};
const unsigned char second_tag[4] = {'Z', 'S', 'P', '2'};
const unsigned char proof_tag[4] = {'Z', 'S', 'P', '3'};
enum { PROOF_SIZE = 32 };

// Compares whole entries of the comma-separated list, ignoring case: "kerb" does not match
// "kerberos", because the lengths must agree as well.
bool installed(const char* package) {
    const size_t n = strlen(package);
    for (const char* p = settings.packages; *p;) {
        const char* end = strchr(p, ',');
        const size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len == n && strncasecmp(p, package, n) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// The key of user from the key file: true with 32 bytes in key.
bool user_key(const char* user, unsigned char* key) {
    const char* name = getenv("ZELK_SSPI_KEYS");
    char path[1024];
    if (name && name[0]) al_snprintf(path, sizeof path, "%s", name);
    else al_snprintf(path, sizeof path, "%s/lib/sspi_keys", get_qhv_dir());
    FILE* f = fopen(path, "re");
    if (!f) return false;
    struct stat st;
    bool found = false;
    // The opened file itself is checked, so it cannot be swapped between check and read. It must
    // belong to the effective user with no rights for group or others: mode 0600 passes, 0640 is
    // refused.
    if (fstat(fileno(f), &st) == 0 && st.st_uid == geteuid() && !(st.st_mode & 077)) {
        char line[256], who[HOST_SSPI_USER_MAX + 1], hex[80];
        while (!found && fgets(line, sizeof line, f)) {
            unsigned char bytes[33];  // hex_decode ends with a NUL
            // A line is a user name and 64 hex digits, which make 32 bytes. Lines that do not fit
            // are passed over, and the first good line for the user wins.
            if (sscanf(line, "%64s %79s", who, hex) == 2 && strcmp(who, user) == 0 && strlen(hex) == 64 &&
                hex_decode(hex, bytes, 32) == 0) {
                memcpy(key, bytes, 32);
                memset(bytes, 0, sizeof bytes);
                found = true;
            }
        }
    }
    fclose(f);
    return found;
}

// Both sides must feed the same fields in the same order. The package name counts by its exact
// bytes, so both have to use the same spelling of it.
void proof(const HostSspiCredentials* cred, const unsigned char* key, const HostSspiContext* ctx, unsigned char* out) {
    hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, 32, key);
    hmac_sha256_update(&h, strlen(cred->package), reinterpret_cast<const uint8_t*>(cred->package));
    hmac_sha256_update(&h, HOST_SSPI_NONCE, ctx->client_nonce);
    hmac_sha256_update(&h, HOST_SSPI_NONCE, ctx->server_nonce);
    hmac_sha256_update(&h, strlen(ctx->user), reinterpret_cast<const uint8_t*>(ctx->user));
    hmac_sha256_digest(&h, PROOF_SIZE, out);
}

// A short read counts as a failure, so a partly filled nonce is not used.
bool nonce(unsigned char* out) { return getrandom(out, HOST_SSPI_NONCE, 0) == HOST_SSPI_NONCE; }

}  // namespace

// Hands out the shared settings themselves, so a change affects later package lookups in the whole
// process.
HostSspiSettings* host_sspi_settings(void) { return &settings; }

int32_t host_sspi_query_package(const char* package, int* max_token) {
    if (!installed(package)) return SEC_E_SECPKG_NOT_FOUND;
    *max_token = HOST_SSPI_TOKEN_MAX;
    return SEC_E_OK;
}

int32_t host_sspi_acquire(const char* package, int inbound, HostSspiCredentials* cred) {
    memset(cred, 0, sizeof *cred);
    if (!installed(package) || strlen(package) >= sizeof cred->package) return SEC_E_SECPKG_NOT_FOUND;
    memcpy(cred->package, package, strlen(package) + 1);
    cred->inbound = inbound;
    // The daemon side needs no key yet: it learns the user from the client's token and looks the
    // key up in host_sspi_accept.
    if (inbound) return SEC_E_OK;
    const passwd* pw = getpwuid(geteuid());
    if (!pw || strlen(pw->pw_name) > HOST_SSPI_USER_MAX) return SEC_E_NO_CREDENTIALS;
    memcpy(cred->user, pw->pw_name, strlen(pw->pw_name) + 1);
    if (!user_key(cred->user, cred->key)) return SEC_E_NO_CREDENTIALS;
    return SEC_E_OK;
}

int32_t host_sspi_initialize(HostSspiCredentials* cred, HostSspiContext* ctx, const unsigned char* input,
                             int input_size, unsigned char* output, int output_max, int* out_size) {
    *out_size = 0;
    if (cred->inbound) return SEC_E_INVALID_HANDLE;
    if (ctx->step == 0) {
        const size_t ulen = strlen(cred->user);
        // Four bytes of tag, one of name length, the name, then the nonce: for a four-letter name
        // the nonce starts at offset 9.
        if (output_max < static_cast<int>(5 + ulen + HOST_SSPI_NONCE)) return SEC_E_BUFFER_TOO_SMALL;
        if (!nonce(ctx->client_nonce)) return SEC_E_INTERNAL_ERROR;
        memcpy(ctx->user, cred->user, ulen + 1);
        memcpy(output, first_tag, 4);
        output[4] = static_cast<unsigned char>(ulen);
        memcpy(output + 5, cred->user, ulen);
        memcpy(output + 5 + ulen, ctx->client_nonce, HOST_SSPI_NONCE);
        *out_size = static_cast<int>(5 + ulen + HOST_SSPI_NONCE);
        ctx->step = 1;
        return SEC_I_CONTINUE_NEEDED;
    }
    // Step 2 means the exchange is over, so a further call is refused.
    if (ctx->step != 1) return SEC_E_OUT_OF_SEQUENCE;
    if (input_size != 4 + HOST_SSPI_NONCE || memcmp(input, second_tag, 4) != 0) return SEC_E_INVALID_TOKEN;
    if (output_max < 4 + PROOF_SIZE) return SEC_E_BUFFER_TOO_SMALL;
    // The daemon's nonce must be stored before proof() runs, as the HMAC covers it.
    memcpy(ctx->server_nonce, input + 4, HOST_SSPI_NONCE);
    memcpy(output, proof_tag, 4);
    proof(cred, cred->key, ctx, output + 4);
    *out_size = 4 + PROOF_SIZE;
    ctx->step = 2;
    ctx->complete = 1;
    return SEC_E_OK;
}

int32_t host_sspi_accept(HostSspiCredentials* cred, HostSspiContext* ctx, const unsigned char* input, int input_size,
                         unsigned char* output, int output_max, int* out_size) {
    *out_size = 0;
    if (!cred->inbound) return SEC_E_INVALID_HANDLE;
    if (ctx->step == 0) {
        if (input_size < 5 || memcmp(input, first_tag, 4) != 0) return SEC_E_INVALID_TOKEN;
        const int ulen = input[4];
        // The length byte comes from the peer, so it is checked against the room in ctx->user, and
        // the total must match exactly before anything is copied.
        if (ulen == 0 || ulen > HOST_SSPI_USER_MAX || input_size != 5 + ulen + HOST_SSPI_NONCE)
            return SEC_E_INVALID_TOKEN;
        memcpy(ctx->user, input + 5, static_cast<size_t>(ulen));
        ctx->user[ulen] = 0;
        memcpy(ctx->client_nonce, input + 5 + ulen, HOST_SSPI_NONCE);
        if (output_max < 4 + HOST_SSPI_NONCE) return SEC_E_BUFFER_TOO_SMALL;
        // A new nonce for each exchange keeps an earlier proof from being valid again.
        if (!nonce(ctx->server_nonce)) return SEC_E_INTERNAL_ERROR;
        memcpy(output, second_tag, 4);
        memcpy(output + 4, ctx->server_nonce, HOST_SSPI_NONCE);
        *out_size = 4 + HOST_SSPI_NONCE;
        ctx->step = 1;
        return SEC_I_CONTINUE_NEEDED;
    }
    if (ctx->step != 1) return SEC_E_OUT_OF_SEQUENCE;
    if (input_size != 4 + PROOF_SIZE || memcmp(input, proof_tag, 4) != 0) return SEC_E_INVALID_TOKEN;
    unsigned char key[32], expected[PROOF_SIZE];
    // Uses the daemon's own key file, under the name the client claimed in its first token.
    if (!user_key(ctx->user, key)) return SEC_E_UNKNOWN_CREDENTIALS;
    proof(cred, key, ctx, expected);
    memset(key, 0, sizeof key);
    unsigned diff = 0;
    // Collects the differences of all 32 bytes instead of stopping at the first, so the time taken
    // does not show how many bytes matched.
    for (int i = 0; i < PROOF_SIZE; ++i) diff |= expected[i] ^ input[4 + i];
    if (diff) return SEC_E_LOGON_DENIED;
    ctx->step = 2;
    // Only now is the user name in the context proved; sspi_impersonate relies on this flag.
    ctx->complete = 1;
    return SEC_E_OK;
}
