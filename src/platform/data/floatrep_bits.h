// Byte-order helpers shared by the float converters (internal).
#pragma once

#include <cstdint>

#include "platform/data/floatrep.h"

namespace floatrep {

// Assembles and splits 32-bit and 64-bit values one byte at a time, so the result depends neither
// on the machine's own byte order nor on the buffer's alignment. The 64-bit helpers are built from
// two 32-bit halves, and the IEEE helpers choose between the two orders by a format code. Each
// getter returns the whole value before a putter writes, which lets the converters work in place.
inline uint32_t get32_be(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

inline uint32_t get32_le(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

inline void put32_be(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    // Fills from the last byte backwards because v gives up its low byte first: 0x01020304 stores
    // 04 at b[3] and 01 at b[0].
    for (int i = 3; i >= 0; i--, v >>= 8) b[i] = uint8_t(v);
}

inline void put32_le(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; i++, v >>= 8) b[i] = uint8_t(v);
}

inline uint64_t get64_be(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint64_t(get32_be(b)) << 32 | get32_be(b + 4);
}

inline uint64_t get64_le(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint64_t(get32_le(b + 4)) << 32 | get32_le(b);
}

inline void put64_be(void* p, uint64_t v) {
    put32_be(p, uint32_t(v >> 32));
    put32_be(static_cast<uint8_t*>(p) + 4, uint32_t(v));
}

inline void put64_le(void* p, uint64_t v) {
    put32_le(p, uint32_t(v));
    put32_le(static_cast<uint8_t*>(p) + 4, uint32_t(v >> 32));
}

// The IEEE side in the order its format code names.
inline uint32_t get_ieee32(const void* p, int code) {
    // Any code other than FLOAT_IEEE_MSB is read as least significant byte first.
    return code == FLOAT_IEEE_MSB ? get32_be(p) : get32_le(p);
}

inline void put_ieee32(void* p, int code, uint32_t v) {
    if (code == FLOAT_IEEE_MSB)
        put32_be(p, v);
    else
        put32_le(p, v);
}

inline uint64_t get_ieee64(const void* p, int code) {
    return code == FLOAT_IEEE_MSB ? get64_be(p) : get64_le(p);
}

inline void put_ieee64(void* p, int code, uint64_t v) {
    if (code == FLOAT_IEEE_MSB)
        put64_be(p, v);
    else
        put64_le(p, v);
}

}  // namespace floatrep
