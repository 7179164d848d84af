// Byte strings as hexadecimal text: two digits a byte, high half first.
#pragma once

#include <cstdint>

// Reads ndigits hexadecimal digits (either case) of text into buffer, two a
// byte; an odd last digit makes a byte with 0 in the low half. 1, or 0 at the
// first character that is not a hexadecimal digit (bytes already made stay).
int hex_to_bytes(const char* text, void* buffer, int ndigits);

// Writes count bytes as upper-case hexadecimal text (2 * count characters,
// no terminator) and returns the position after the text.
char* bytes_to_hex(char* buffer, int count, const void* bytes);
