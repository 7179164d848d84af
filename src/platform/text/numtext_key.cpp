// Key descriptions to key codes: escapes, control characters, function
// keys F0..F20 and f0..f20, '~' for the alternate set.
#include <cassert>

#include "platform/text/numtext_digits.h"
#include "platform/text/numtext_escape.h"

namespace {

// The value of the escape after a backslash at p, 0 for an unknown one.
int escape_code(const char* p) {
    switch (*p) {
        case 'e': case 'E': return 27;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 's': return 32;
        case 't': return 9;
        case 'v': return 11;
        case '\\': return '\\';
        case '^': return '^';
        default: break;
    }
    if (*p < '0' || *p > '9') return 0;  // also a backslash at the end
    if (p[0] == '0' && p[1] == 'x') {
        p += 2;
        return int(read_radix_digits(p, 16, 4));
    }
    if (p[0] == '0') return int(read_radix_digits(p, 8, 7));
    return int(read_radix_digits(p, 10, 5));
}

}  // namespace

int key_code(const char* description) {
    assert(description);
    const char* p = description;
    if (*p == '\\') return escape_code(p + 1);
    if (*p == '^') return p[1] ? (static_cast<unsigned char>(p[1]) & 0x1F) : 0;
    int add = 0;
    if (*p == '~') {
        if (!p[1]) return 0;
        add = 2048;
        p++;
    }
    if (!*p) return 0;
    if ((*p == 'F' || *p == 'f') && p[1] >= '0' && p[1] <= '9') {
        const char* q = p + 1;
        unsigned n = read_radix_digits(q, 10, 3);
        if (n <= 20) return (*p == 'F' ? 1043 : 1023) + int(n) + add;
    }
    return static_cast<unsigned char>(*p) + add;
}
