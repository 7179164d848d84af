// The row-image codec shared by the server, the query processor, the driver,
// the client and the tests: integers high byte first (short 2, long, date
// and time 4 bytes), float and double as IEEE values low byte first, strings
// blank-padded, a multi-language column one slot of elem + 1 bytes per
// data language.
#pragma once

#include <cstdint>
#include <cstring>

inline int16_t dbs_row_get_short(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<int16_t>((b[0] << 8) | b[1]);
}
inline int32_t dbs_row_get_long(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
}
inline void dbs_row_put_short(void* p, int16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(uint16_t(v) >> 8);
    b[1] = static_cast<uint8_t>(v);
}
inline void dbs_row_put_long(void* p, int32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    uint32_t u = static_cast<uint32_t>(v);
    b[0] = static_cast<uint8_t>(u >> 24);
    b[1] = static_cast<uint8_t>(u >> 16);
    b[2] = static_cast<uint8_t>(u >> 8);
    b[3] = static_cast<uint8_t>(u);
}
// Low byte first whatever the host's order.
inline void dbs_row_put_le(void* p, const void* value, int n) {
    uint64_t u = 0;
    std::memcpy(&u, value, static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(u >> (8 * i));
}
inline void dbs_row_get_le(const void* p, void* value, int n) {
    uint64_t u = 0;
    for (int i = 0; i < n; ++i) u |= uint64_t(static_cast<const uint8_t*>(p)[i]) << (8 * i);
    std::memcpy(value, &u, static_cast<size_t>(n));
}
inline float dbs_row_get_float(const void* p) {
    float f;
    dbs_row_get_le(p, &f, 4);
    return f;
}
inline double dbs_row_get_double(const void* p) {
    double d;
    dbs_row_get_le(p, &d, 8);
    return d;
}
inline void dbs_row_put_float(void* p, float f) { dbs_row_put_le(p, &f, 4); }
inline void dbs_row_put_double(void* p, double d) { dbs_row_put_le(p, &d, 8); }
// size bytes: the text, then blanks.
inline void dbs_row_put_string(void* p, const char* text, int size) {
    int n = static_cast<int>(strnlen(text, static_cast<size_t>(size)));
    std::memcpy(p, text, static_cast<size_t>(n));
    std::memset(static_cast<char*>(p) + n, ' ', static_cast<size_t>(size - n));
}
// Offset of language slot i (0-based) of a multi-language column whose
// values are elem bytes.
inline int dbs_row_mlf_slot(int offset, int elem, int i) { return offset + i * (elem + 1); }
