// Salted password hashes for the simulated server's accounts, so that the
// state database holds no password in the clear.
#include "standins/informix/sim_password.h"

#include <nettle/pbkdf2.h>
#include <sys/random.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/text/snprintf.h"

namespace {

// The count is written into each stored hash, so a new value applies to new passwords while old
// ones are still checked with their own count. It must stay within the 1 to 1000000 that
// sim_password_check accepts.
const unsigned ITERATIONS = 2048;
// In hex these become 32 and 64 digits, which the field widths in sim_password_check's sscanf
// format repeat as literals. Changing a size means changing the format too, and hashes stored
// before no longer match.
enum { SALT_SIZE = 16, HASH_SIZE = 32 };

std::string to_hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Does not validate: the caller must pass 0-9 or a-f. Digits sort before letters in ASCII, so one
// comparison is enough; 'c' gives 12.
int nibble(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// hex holds only the digits 0-9 and a-f.
bool from_hex(const char* hex, uint8_t* bytes, size_t n) {
    // The scan in sim_password_check also accepts fewer digits than its width, so this is where a
    // shortened salt or hash is refused.
    if (strlen(hex) != 2 * n) return false;
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return true;
}

// Hashing and checking both go through here, which keeps the algorithm and the sizes the same for
// both. password must not be null.
void derive(const char* password, unsigned iterations, const uint8_t* salt, uint8_t* hash) {
    pbkdf2_hmac_sha256(strlen(password), reinterpret_cast<const uint8_t*>(password), iterations, SALT_SIZE,
                       salt, HASH_SIZE, hash);
}

}  // namespace

// Leaves *stored unchanged on failure. A fresh salt each time makes two hashes of the same
// password differ, so stored forms cannot be compared with each other.
bool sim_password_hash(const char* password, std::string* stored) {
    uint8_t salt[SALT_SIZE];
    if (getrandom(salt, sizeof salt, 0) != static_cast<ssize_t>(sizeof salt)) return false;
    uint8_t hash[HASH_SIZE];
    derive(password ? password : "", ITERATIONS, salt, hash);
    char head[32];
    al_snprintf(head, sizeof head, "pbkdf2$%u$", ITERATIONS);
    *stored = head + to_hex(salt, SALT_SIZE) + "$" + to_hex(hash, HASH_SIZE);
    return true;
}

bool sim_password_check(const char* password, const std::string& stored) {
    if (!password) return false;
    unsigned iterations = 0;
    char salt_hex[2 * SALT_SIZE + 1];
    char hash_hex[2 * HASH_SIZE + 1];
    // Text that does not have this form counts as a wrong password, not as an error. The upper
    // limit on the count bounds how long one check can run.
    if (sscanf(stored.c_str(), "pbkdf2$%u$%32[0-9a-f]$%64[0-9a-f]", &iterations, salt_hex, hash_hex) != 3 ||
        iterations == 0 || iterations > 1000000)
        return false;
    uint8_t salt[SALT_SIZE], want[HASH_SIZE], got[HASH_SIZE];
    if (!from_hex(salt_hex, salt, SALT_SIZE) || !from_hex(hash_hex, want, HASH_SIZE)) return false;
    derive(password, iterations, salt, got);
    uint8_t diff = 0;
    // Collects the differences of all bytes instead of stopping at the first, so the time taken
    // does not depend on where the hashes differ.
    for (size_t i = 0; i < HASH_SIZE; ++i) diff |= got[i] ^ want[i];
    return diff == 0;
}
