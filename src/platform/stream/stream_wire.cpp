// Big-endian integers and NUL-ended texts of the wire protocols.
#include <cstdint>

#include "platform/stream/stream.h"

namespace {

// Puts n bytes (high first) of value: straight into the buffer when they fit,
// else the first through sflushbuf and the rest through the inline put.
int put_be(uint32_t value, int n, al_stream* s) {
    if (s->write_room >= n) {
        for (int i = n - 1; i >= 0; --i) *s->current++ = static_cast<unsigned char>(value >> (8 * i));
        s->write_room -= n;
        return 0;
    }
    if (sflushbuf(s, static_cast<int>((value >> (8 * (n - 1))) & 0xFF)) < 0) return -1;
    for (int i = n - 2; i >= 0; --i)
        if (al_putc(static_cast<int>((value >> (8 * i)) & 0xFF), s) < 0) return -1;
    return 0;
}

// n bytes high first; a byte past the end of input counts as 0xFF.
uint32_t get_be(int n, al_stream* s) {
    uint32_t v = 0;
    if (s->read_count >= n) {
        for (int i = 0; i < n; ++i) v = (v << 8) | *s->current++;
        s->read_count -= n;
        return v;
    }
    for (int i = 0; i < n; ++i) v = (v << 8) | (static_cast<uint32_t>(al_getc(s)) & 0xFF);
    return v;
}

}  // namespace

int sput_short(int value, al_stream* s) { return put_be(static_cast<uint32_t>(value) & 0xFFFF, 2, s); }
int sput_long(int32_t value, al_stream* s) { return put_be(static_cast<uint32_t>(value), 4, s); }
int sget_short(al_stream* s) { return static_cast<int>(get_be(2, s)); }
int32_t sget_long(al_stream* s) { return static_cast<int32_t>(get_be(4, s)); }

int sget_nstring(int size, char* buffer, al_stream* s) {
    int i = 0, c;
    while ((c = al_getc(s)) > 0)
        if (i < size - 1) buffer[i++] = static_cast<char>(c);
    if (size > 0) buffer[i] = 0;
    return c;
}

int sget_string(char* buffer, al_stream* s) { return sget_nstring(SGET_STRING_MAX, buffer, s); }
