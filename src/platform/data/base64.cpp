// Base64 encoding of 16-byte blocks and the lenient decoder.
#include "platform/data/base64.h"

#include <cassert>
#include <cerrno>
#include <cstdint>

#include "platform/host/last_error.h"

namespace {

// Converts between 16-byte blocks and their 24-character text, three bytes to four characters at a
// time. The encoder indexes this string with 6-bit values, and the decoder reverses that through
// sextet, whose ranges must match the order here.
const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, or -1.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int base64_encode(char* output, const void* bytes, int out_length) {
    if (out_length < BASE64_BLOCK_CHARS) {
        al_set_error(EINVAL);
        return -1;
    }
    assert(output && bytes);
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    char* out = output;
    for (int i = 0; i < BASE64_BLOCK_BYTES; i += 3) {
        uint32_t group = uint32_t(in[i]) << 16;
        // Sixteen bytes make five full groups and one of a single byte: at i = 15, n is 1 and the
        // text ends in two padding characters.
        int n = BASE64_BLOCK_BYTES - i < 3 ? BASE64_BLOCK_BYTES - i : 3;
        if (n > 1) group |= uint32_t(in[i + 1]) << 8;
        if (n > 2) group |= in[i + 2];
        *out++ = ALPHABET[group >> 18];
        *out++ = ALPHABET[(group >> 12) & 0x3F];
        *out++ = n > 1 ? ALPHABET[(group >> 6) & 0x3F] : '=';
        *out++ = n > 2 ? ALPHABET[group & 0x3F] : '=';
    }
    assert(out - output == BASE64_BLOCK_CHARS);
    return out_length;
}

int base64_decode(void* output, const char* text) {
    assert(output && text);
    uint8_t* out = static_cast<uint8_t*>(output);
    int count = 0;  // bytes the text gives
    int place = 0;  // place in the group of four
    int prev = 0;   // value of the previous place
    for (int i = 0; i < BASE64_BLOCK_CHARS && text[i]; i++) {
        int v = sextet(text[i]);
        if (v < 0) {
            // Padding moves the place on without giving a byte, so the last group of an encoded
            // block adds one byte and the total is 15 + 1 = 16.
            if (text[i] == '=' && place >= 2) {
                prev = 0;
                place = (place + 1) % 4;
            }
            continue;
        }
        // Place 0 only supplies high bits for the next place. For "TWFu" the values 19, 22, 5, 46
        // give 77, 353 and 366, which the cast to uint8_t cuts to 77, 97 and 110.
        if (place > 0) {
            // places 1, 2, 3 complete the bytes 0, 1, 2 of the group
            int byte = place == 1 ? prev << 2 | v >> 4 : place == 2 ? prev << 4 | v >> 2 : prev << 6 | v;
            if (count < BASE64_BLOCK_BYTES) out[count] = uint8_t(byte);
            count++;
        }
        prev = v;
        place = (place + 1) % 4;
    }
    return count;
}
