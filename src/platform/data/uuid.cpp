// UUID creation and its Base64 and text forms.
#include "platform/data/uuid.h"

#include <sys/random.h>

#include <cassert>
#include <cerrno>
#include <cstdio>

#include "platform/data/base64.h"
#include "platform/data/hex.h"
#include "platform/host/last_error.h"
#include "platform/hook/hook.h"
#include "platform/log/log.h"

namespace {

// The 16 bytes of a UUID, its numbers most significant byte first.
void uuid_to_bytes(const AlUuid* u, uint8_t b[16]) {
    // Shifts by 24, 16, 8 and 0, so the byte order is the same on every machine and matches the
    // order of the digits in the text form.
    for (int i = 0; i < 4; i++) b[i] = uint8_t(u->data1 >> (24 - 8 * i));
    b[4] = uint8_t(u->data2 >> 8);
    b[5] = uint8_t(u->data2);
    b[6] = uint8_t(u->data3 >> 8);
    b[7] = uint8_t(u->data3);
    for (int i = 0; i < 8; i++) b[8 + i] = u->data4[i];
}

void uuid_from_bytes(AlUuid* u, const uint8_t b[16]) {
    u->data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    u->data2 = uint16_t(b[4] << 8 | b[5]);
    u->data3 = uint16_t(b[6] << 8 | b[7]);
    for (int i = 0; i < 8; i++) u->data4[i] = b[8 + i];
}

}  // namespace

int uuid_create(AlUuid* out) {
    assert(out);
    uint8_t b[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it already has until all 16 are filled.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because the logging call may change errno.
            int err = errno;
            al_hook_log(__FILE__, __LINE__, "uuid_create", LOG_ERRNO_TEXT,
                        "Cannot create a UUID: getrandom failed (errno %d)", err);
            al_set_error(err);
            return -1;
        }
        got += size_t(n);
    }
    // This byte becomes the high half of data3, so the third group of the text starts with 4: 0xB7
    // turns into 0x47.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4: random
    // Leaves 0x80 to 0xBF, so the fourth group starts with 8, 9, a or b.
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    uuid_from_bytes(out, b);
    return 0;
}

int uuid_to_base64(char* output, const AlUuid* uuid) {
    uint8_t b[16];
    uuid_to_bytes(uuid, b);
    base64_encode(output, b, BASE64_BLOCK_CHARS);
    return BASE64_BLOCK_CHARS;
}

int uuid_from_base64(AlUuid* out, const char* text) {
    uint8_t b[16];
    if (base64_decode(b, text) != 16) return 0;
    uuid_from_bytes(out, b);
    return 1;
}

int uuid_to_text(const AlUuid* u, char* buffer) {
    int n = snprintf(buffer, UUID_TEXT_SIZE, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                     unsigned(u->data1), unsigned(u->data2), unsigned(u->data3), u->data4[0],
                     u->data4[1], u->data4[2], u->data4[3], u->data4[4], u->data4[5], u->data4[6],
                     u->data4[7]);
    // 32 digits and 4 hyphens make 36, one less than the buffer size.
    assert(n == UUID_TEXT_SIZE - 1);
    return n;
}

int uuid_from_text(const char* text, AlUuid* out) {
    assert(text && out);
    // the text is the 16 bytes in order, in groups of 8, 4, 4, 4 and 12 digits
    static const int groups[5] = {8, 4, 4, 4, 12};
    uint8_t b[16];
    uint8_t* at = b;
    const char* p = text;
    for (int i = 0; i < 5; i++) {
        // Every group has an even number of digits, so each fills whole bytes. A text that ends
        // early fails here, before p moves past its terminator.
        if (!hex_to_bytes(p, at, groups[i])) return 0;
        p += groups[i];
        at += groups[i] / 2;
        // A hyphen is required after the first four groups only. What follows the last group is
        // not looked at, so a UUID at the start of a longer text is accepted.
        if (i < 4 && *p++ != '-') return 0;
    }
    uuid_from_bytes(out, b);
    return 1;
}
