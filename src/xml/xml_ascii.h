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

// True when the length bytes at source, with the NUL behind them, fit into
// size bytes at destination as they stand; then they are copied there.
inline bool xml_copy_ascii(char* destination, const char* source, int32_t length, int32_t size) {
    if (length >= size || !xml_is_ascii(source, static_cast<size_t>(length))) return false;
    memcpy(destination, source, static_cast<size_t>(length) + 1);
    return true;
}
