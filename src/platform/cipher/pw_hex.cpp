// Hexadecimal texts of the cipher: upper case out, either case in.
#include <cassert>
#include <cstring>

#include "platform/cipher/cipher.h"
#include "platform/data/hex.h"

void hex_encode_upper(char* destination, int count, const uint8_t* bytes) {
    assert(destination && count >= 0);
    *bytes_to_hex(destination, count, bytes) = '\0';
}

int hex_decode(const char* text, uint8_t* destination, int count) {
    assert(text && destination && count >= 0);
    // A short text stops at its NUL, which is no digit.
    if (!hex_to_bytes(text, destination, 2 * count)) return -1;
    destination[count] = 0;
    return 0;
}

int hex_digit_value(int c) {
    static const char digits[] = "0123456789ABCDEF";
    if (c < -128 || c > 255) return -1;  // strchr would look at its low byte
    const char* p = strchr(digits, c);
    return p ? static_cast<int>(p - digits) : -1;
}
