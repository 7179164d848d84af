// Hexadecimal text to bytes and back.
#include "platform/data/hex.h"

#include <cassert>

namespace {

// The value of a hexadecimal digit, or -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int hex_to_bytes(const char* text, void* buffer, int ndigits) {
    // Null pointers are accepted when there is nothing to convert; the loop is then skipped and
    // the answer is 1.
    assert(ndigits <= 0 || (text && buffer));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (int i = 0; i < ndigits; i++) {
        int v = hex_value(text[i]);
        // A terminator is not a digit either, so a text that is too short stops here before
        // anything past its end is read.
        if (v < 0) return 0;
        // The high digit assigns the whole byte, clearing what the buffer held, and the low digit
        // is then merged in: "A7" gives 0xA0, then 0xA7.
        if (i % 2 == 0)
            out[i / 2] = static_cast<uint8_t>(v << 4);
        else
            out[i / 2] = static_cast<uint8_t>(out[i / 2] | v);
    }
    return 1;
}

char* bytes_to_hex(char* buffer, int count, const void* bytes) {
    static const char digits[] = "0123456789ABCDEF";
    assert(count <= 0 || (buffer && bytes));
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    for (int i = 0; i < count; i++) {
        *buffer++ = digits[in[i] >> 4];
        *buffer++ = digits[in[i] & 0xF];
    }
    return buffer;
}
