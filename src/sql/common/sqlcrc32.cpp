// CRC-32 over bytes, eight bytes a step (slicing by eight); the tables are
// built once, at static initialisation.
#include "sql/common/sqlcrc32.h"

#include <cstring>

namespace {

// Computes the checksum by table lookup. t[0] holds the effect of one byte and t[s] that of the
// same byte followed by s zero bytes, so the main loop can XOR eight independent lookups; the
// bytes left over go through t[0] one at a time.
struct Crc32Tables {
    uint32_t t[8][256];
    Crc32Tables() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (int s = 1; s < 8; s++)
            for (int i = 0; i < 256; i++) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

const Crc32Tables tables;

}  // namespace

uint32_t SQLCrc32(const void* data, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const auto& t = tables.t;
    uint32_t c = 0xFFFFFFFFu;
    while (length >= 8) {
        uint32_t lo, hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + 4, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
#endif
        lo ^= c;
        // The first byte, in the low bits of lo, has seven more behind it in the block and so uses
        // t[7]; the last uses t[0].
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}
