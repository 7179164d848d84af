// al_snprintf, al_vsnprintf and int_to_text.
#include "platform/text/snprintf.h"

#include <cassert>
#include <cstdio>

int al_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap) {
    // vsnprintf reports the full length even when it cut the text; a cut
    // (no room for the text and its NUL) is reported as -1 here.
    int n = vsnprintf(buf, size, fmt, ap);
    if (size > 0) {
        buf[size - 1] = 0;
        if (n < 0) buf[0] = 0;
    }
    if (n < 0) return -1;
    if (static_cast<size_t>(n) >= size && n > 0) return -1;
    return n;
}

int al_snprintf(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = al_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

void int_to_text(int32_t value, char* buf) {
    assert(buf);
    // Work on the magnitude as unsigned so the most negative value has one.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    char* out = buf;
    if (value < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = 0;
}
