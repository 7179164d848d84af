// Reading a bounded run of digits in a radix (internal to the escape and
// key-description readers).
#pragma once

// Reads at most max digits of the radix (8, 10 or 16; hexadecimal in either
// case) at p, advances p past them and returns their value (0 for none).
inline unsigned read_radix_digits(const char*& p, int radix, int max) {
    unsigned value = 0;
    for (int i = 0; i < max; i++, p++) {
        char c = *p;
        int d = c >= '0' && c <= '9'                  ? c - '0'
                : radix == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : radix == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
        if (d < 0 || d >= radix) break;
        value = value * unsigned(radix) + unsigned(d);
    }
    return value;
}
