// Our security provider in place of SSPI: the token exchange by which a
// client proves its user to a daemon. Every package name of the settings
// ("negotiate", "kerberos", "ntlm") runs the same exchange: the client
// names its user and a nonce, the daemon answers with a nonce of its own,
// and the client proves the user's secret key with an HMAC-SHA256 over the
// package name and both nonces. The keys are settings of the installation,
// one "<user> <64 hexadecimal digits>" line per user in a file only its
// owner may read.
#pragma once

#include <cstdint>

// The provider's status values (Windows numbering).
enum : int32_t {
    SEC_E_OK = 0,
    SEC_I_CONTINUE_NEEDED = 0x00090312,
    SEC_I_COMPLETE_NEEDED = 0x00090313,
    SEC_I_COMPLETE_AND_CONTINUE = 0x00090314,
    SEC_I_LOCAL_LOGON = 0x00090315,
    SEC_I_INCOMPLETE_CREDENTIALS = 0x00090320,
    SEC_I_RENEGOTIATE = 0x00090321,
    SEC_I_NO_LSA_CONTEXT = 0x00090323,
    SEC_E_INSUFFICIENT_MEMORY = static_cast<int32_t>(0x80090300),
    SEC_E_INVALID_HANDLE = static_cast<int32_t>(0x80090301),
    SEC_E_UNSUPPORTED_FUNCTION = static_cast<int32_t>(0x80090302),
    SEC_E_TARGET_UNKNOWN = static_cast<int32_t>(0x80090303),
    SEC_E_INTERNAL_ERROR = static_cast<int32_t>(0x80090304),
    SEC_E_SECPKG_NOT_FOUND = static_cast<int32_t>(0x80090305),
    SEC_E_NOT_OWNER = static_cast<int32_t>(0x80090306),
    SEC_E_CANNOT_INSTALL = static_cast<int32_t>(0x80090307),
    SEC_E_INVALID_TOKEN = static_cast<int32_t>(0x80090308),
    SEC_E_CANNOT_PACK = static_cast<int32_t>(0x80090309),
    SEC_E_QOP_NOT_SUPPORTED = static_cast<int32_t>(0x8009030A),
    SEC_E_NO_IMPERSONATION = static_cast<int32_t>(0x8009030B),
    SEC_E_LOGON_DENIED = static_cast<int32_t>(0x8009030C),
    SEC_E_UNKNOWN_CREDENTIALS = static_cast<int32_t>(0x8009030D),
    SEC_E_NO_CREDENTIALS = static_cast<int32_t>(0x8009030E),
    SEC_E_MESSAGE_ALTERED = static_cast<int32_t>(0x8009030F),
    SEC_E_OUT_OF_SEQUENCE = static_cast<int32_t>(0x80090310),
    SEC_E_NO_AUTHENTICATING_AUTHORITY = static_cast<int32_t>(0x80090311),
    SEC_E_BAD_PKGID = static_cast<int32_t>(0x80090316),
    SEC_E_CONTEXT_EXPIRED = static_cast<int32_t>(0x80090317),
    SEC_E_INCOMPLETE_MESSAGE = static_cast<int32_t>(0x80090318),
    SEC_E_INCOMPLETE_CREDENTIALS = static_cast<int32_t>(0x80090320),
    SEC_E_BUFFER_TOO_SMALL = static_cast<int32_t>(0x80090321),
    SEC_E_WRONG_PRINCIPAL = static_cast<int32_t>(0x80090322),
    SEC_E_TIME_SKEW = static_cast<int32_t>(0x80090324),
    SEC_E_UNTRUSTED_ROOT = static_cast<int32_t>(0x80090325),
    SEC_E_ILLEGAL_MESSAGE = static_cast<int32_t>(0x80090326),
    SEC_E_CERT_UNKNOWN = static_cast<int32_t>(0x80090327),
    SEC_E_CERT_EXPIRED = static_cast<int32_t>(0x80090328),
    SEC_E_ENCRYPT_FAILURE = static_cast<int32_t>(0x80090329),
    SEC_E_DECRYPT_FAILURE = static_cast<int32_t>(0x80090330),
    SEC_E_ALGORITHM_MISMATCH = static_cast<int32_t>(0x80090331),
    SEC_E_SECURITY_QOS_FAILED = static_cast<int32_t>(0x80090332),
};

enum {
    HOST_SSPI_TOKEN_MAX = 256,  // the largest token of every package
    HOST_SSPI_USER_MAX = 64,    // characters of a user name in a token
    HOST_SSPI_NONCE = 16,
    HOST_SSPI_PACKAGES_SIZE = 64,
};

// The provider's settings; a program (or a test) may change them.
struct HostSspiSettings {
    char packages[HOST_SSPI_PACKAGES_SIZE];  // the packages installed, ',' between: "negotiate,kerberos,ntlm"
};
HostSspiSettings* host_sspi_settings(void);

struct HostSspiCredentials {
    char package[16];
    int inbound;                          // 1 for a daemon
    char user[HOST_SSPI_USER_MAX + 1];    // outbound: the user presented
    unsigned char key[32];                // outbound: its key
};

struct HostSspiContext {
    int step;                                  // messages processed
    unsigned char client_nonce[HOST_SSPI_NONCE];
    unsigned char server_nonce[HOST_SSPI_NONCE];
    char user[HOST_SSPI_USER_MAX + 1];         // the user presented (proven once complete)
    int complete;
};

// SEC_E_OK with the package's largest token, or SEC_E_SECPKG_NOT_FOUND.
int32_t host_sspi_query_package(const char* package, int* max_token);
// Credentials of this process's user (outbound) or of the daemon (inbound).
int32_t host_sspi_acquire(const char* package, int inbound, HostSspiCredentials* cred);
// The client's next token: SEC_I_CONTINUE_NEEDED after the first, SEC_E_OK
// once the proof is made. *out_size receives the output token's size.
int32_t host_sspi_initialize(HostSspiCredentials* cred, HostSspiContext* ctx, const unsigned char* input,
                             int input_size, unsigned char* output, int output_max, int* out_size);
// The daemon's answer to a client token: SEC_I_CONTINUE_NEEDED after the
// first, SEC_E_OK once the proof holds, else a failure status.
int32_t host_sspi_accept(HostSspiCredentials* cred, HostSspiContext* ctx, const unsigned char* input, int input_size,
                         unsigned char* output, int output_max, int* out_size);
