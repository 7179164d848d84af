// Decoding and encoding of backslash and caret escapes in texts.
#include "platform/text/numtext_escape.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/text/numtext_digits.h"

namespace {

// Translates between raw bytes and a printable form with backslash and caret escapes. The decoder
// makes one pass, and its output never outgrows the source. The encoder turns each character into
// a small piece, checks that it fits, and appends it. Both treat a lead byte with three non-NUL
// bytes after it as one unit, the encoder only when its mode asks for that.
const unsigned char MB_LEAD = 0x9B;  // first byte of a 4-byte multibyte character

// The control character of an escape letter (either case), or -1.
int letter_value(unsigned char c) {
    // Setting bit 0x20 folds capitals to small letters, so "\N" and "\n" both give 10.
    switch (c | 0x20) {
        case 'b': return 8;
        case 'e': return 27;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 's': return ' ';
        case 't': return 9;
        case 'v': return 11;
        default: return -1;
    }
}

// The tests run left to right and stop at a NUL, so nothing beyond the terminator is read.
bool multibyte_follows(const unsigned char* s) { return s[1] && s[2] && s[3]; }

// A '\\' or '^' at the very end ends the text; the call gives 0.
int dangling(char* d) {
    *d = 0;
    // What was decoded so far stays in the destination, although the length returned is 0.
    return 0;
}

}  // namespace

int decode_escapes(const char* source, char* destination, int keep) {
    assert(source && destination);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    char* d = destination;
    while (*s) {
        if (*s == '\\') {
            s++;
            if (!*s) return dangling(d);
            int v = letter_value(*s);
            if (v >= 0) {
                *d++ = char(v);
                s++;
                continue;
            }
            if (*s == '\\') {
                *d++ = '\\';
                if (keep) *d++ = '\\';
                s++;
                continue;
            }
            if (*s == '^') {
                *d++ = '^';
                s++;
                continue;
            }
            if (*s >= '0' && *s <= '9') {
                const char* p = reinterpret_cast<const char*>(s);
                unsigned value;
                // The prefix picks the radix: "\0x41" is hexadecimal, "\0101" octal and "\65"
                // decimal, and all three give 'A'.
                if (p[0] == '0' && p[1] == 'x') {
                    p += 2;
                    value = read_radix_digits(p, 16, 2);
                } else if (p[0] == '0') {
                    p += 1;
                    value = read_radix_digits(p, 8, 3);
                } else {
                    value = read_radix_digits(p, 10, 3);
                }
                s = reinterpret_cast<const unsigned char*>(p);
                // Three digits can exceed a byte; "\300" keeps 300 - 256 = 44, a comma.
                char byte = char(value & 0xFF);
                // A raw zero would end the text early for string functions, so keep writes the
                // two-character escape instead.
                if (keep && byte == 0) {
                    *d++ = '\\';
                    *d++ = '0';
                } else {
                    *d++ = byte;
                }
                continue;
            }
            // any other character: the backslash is dropped
        }
        if (*s == '^') {
            s++;
            if (!*s) return dangling(d);
            *d++ = char(*s++ & 0x1F);
            continue;
        }
        if (*s == MB_LEAD) {
            // An incomplete multibyte character ends the text; it is dropped and the length up to
            // it returned.
            if (!multibyte_follows(s)) {
                *d = 0;
                return int(d - destination);
            }
            // Copied as a unit so that a trailing byte equal to '\\' or '^' is not taken for an
            // escape.
            memcpy(d, s, 4);
            d += 4;
            s += 4;
            continue;
        }
        *d++ = char(*s++);
    }
    *d = 0;
    return int(d - destination);
}

int decode_escapes_keep(const char* source, char* destination, int keep) {
    return decode_escapes(source, destination, keep);
}

int decode_escapes_plain(const char* source, char* destination) {
    return decode_escapes(source, destination, 0);
}

int encode_escapes(char* destination, const char* source, int mode) {
    assert(destination && source);
    bool keep_high = false, keep_mb = false, keep_blanks = false;
    // Each step falls through to the next, so a higher level includes the lower ones: 310 becomes
    // 210, 110 and then 10, keeping high bytes, multibyte characters and blanks, with decimal
    // escapes.
    if (mode >= 300) {
        keep_high = true;
        mode -= 100;
    }
    if (mode >= 200) {
        keep_mb = true;
        mode -= 100;
    }
    if (mode >= 100) {
        keep_blanks = true;
        mode -= 100;
    }
    const char* numeric = mode == 10 ? "\\%d" : mode == 8 ? "\\0%o" : "\\0x%x";

    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    int n = 0;
    while (*s) {
        unsigned char c = *s;
        char piece[8];
        int len = 0;
        int step = 1;
        switch (c) {
            case 8: len = snprintf(piece, sizeof piece, "\\b"); break;
            case 9: len = snprintf(piece, sizeof piece, "\\t"); break;
            case 10: len = snprintf(piece, sizeof piece, "\\n"); break;
            case 11: len = snprintf(piece, sizeof piece, "\\v"); break;
            case 12: len = snprintf(piece, sizeof piece, "\\f"); break;
            case 13: len = snprintf(piece, sizeof piece, "\\r"); break;
            case 27: len = snprintf(piece, sizeof piece, "\\e"); break;
            case ' ': len = snprintf(piece, sizeof piece, keep_blanks ? " " : "\\s"); break;
            case '\\': len = snprintf(piece, sizeof piece, "\\\\"); break;
            case '^': len = snprintf(piece, sizeof piece, "\\^"); break;
            default:
                if (c < 32) {
                    // 1 becomes "^A" and 31 "^_"; the decoder's mask with 0x1F reverses this.
                    len = snprintf(piece, sizeof piece, "^%c", c + 64);
                } else if (c <= 126) {
                    piece[len++] = char(c);
                } else if (keep_mb && c == MB_LEAD && multibyte_follows(s)) {
                    memcpy(piece, s, 4);
                    len = step = 4;
                } else if (keep_high && !(c >= 128 && c <= 154)) {
                    // Bytes 128 to 154 are written as numbers even when high bytes are kept.
                    piece[len++] = char(c);
                } else {
                    // Only bytes from 127 up get here, and they fill the decoder's digit limit in
                    // each radix (127 is "\127", "\0177" or "\0x7f"), so a digit that follows in
                    // the text is not absorbed.
                    len = snprintf(piece, sizeof piece, numeric, c);
                }
                break;
        }
        assert(len > 0 && len < int(sizeof piece));
        // At n = 8190 a one-byte piece still fits, but a two-byte one would take the terminator's
        // place.
        if (n + len > ESCAPES_SIZE - 1) {  // no room left for it and the terminator
            destination[0] = 0;
            return -1;
        }
        memcpy(destination + n, piece, size_t(len));
        n += len;
        s += step;
    }
    destination[n] = 0;
    return n;
}

int encode_escapes_mode(const char* source, char* destination, int mode) {
    return encode_escapes(destination, source, mode);
}

const char* encode_escapes_static(const char* source) {
    // The one buffer is shared by all calls, so a result holds only until the next call.
    static char buffer[ESCAPES_SIZE];
    return encode_escapes(buffer, source, 108) < 0 ? nullptr : buffer;
}
