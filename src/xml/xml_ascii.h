// ASCII checks of the converters' fast paths. Bytes 0x01 to 0x7F stand
// for themselves in UTF-8 and in the Vmc form, and a text of such bytes
// alone is already in normal form C, so it converts to a copy of itself.
#pragma once

#include <cstdint>
#include <cstring>

// True when none of the length bytes at text is above 0x7F.
inline bool xml_is_ascii(const char* text, size_t length) {
    const uint64_t high = 0x8080808080808080ull;
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, sizeof word);
        any |= word;
    }
    for (; i < length; i++) any |= static_cast<unsigned char>(text[i]);
    return (any & high) == 0;
}

// Copies an ASCII text with its NUL into size bytes at destination; its
// length, or -1 (nothing copied) when it is no ASCII text or does not fit.
inline int32_t xml_copy_ascii(char* destination, const char* source, int32_t size) {
    size_t length = strlen(source);
    if (length >= static_cast<size_t>(size) || !xml_is_ascii(source, length)) return -1;
    memcpy(destination, source, length + 1);
    return static_cast<int32_t>(length);
}
