// UUIDs: creation from the system's random source, a 24-character Base64
// form and the 36-character text form.
#pragma once

#include <cstdint>

// The field layout of a Windows UUID; in memory the numbers are in the
// machine's order.
struct AlUuid {
    uint32_t data1;    // first part
    uint16_t data2;    // second part
    uint16_t data3;    // third part
    uint8_t data4[8];  // the last 8 bytes
};

enum {
    UUID_TEXT_SIZE = 37,  // 36 characters and a terminator
};

// A new random (version 4) UUID. 0, or -1 with errno set and a log message
// when the system's random source fails (out is then left as it was).
int uuid_create(AlUuid* out);

// The 16 bytes (numbers most significant byte first) as 24 Base64
// characters, no terminator; returns 24.
int uuid_to_base64(char* output, const AlUuid* uuid);

// 1 when the text decodes to exactly 16 bytes (out is then filled), else 0
// and out is left as it was.
int uuid_from_base64(AlUuid* out, const char* text);

// Writes "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x" (36 characters
// and a terminator) into buffer (UUID_TEXT_SIZE bytes); returns 36.
int uuid_to_text(const AlUuid* uuid, char* buffer);

// 1 when text begins with the 36-character form (hexadecimal digits of
// either case), out then filled; else 0 and out is left as it was.
int uuid_from_text(const char* text, AlUuid* out);
