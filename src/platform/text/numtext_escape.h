// Backslash and caret escapes in texts, and key descriptions.
#pragma once

enum {
    ESCAPES_SIZE = 8192,  // bytes of an encode_escapes destination
};

// Decodes the escapes of source into destination (which needs
// strlen(source) + 1 bytes) and terminates it. Returns the decoded length,
// 0 when the text ends in a dangling '\' or '^'. With keep, "\\" stays two
// backslashes and a decoded byte 0 is written as "\0".
int decode_escapes(const char* source, char* destination, int keep);
int decode_escapes_keep(const char* source, char* destination, int keep);
int decode_escapes_plain(const char* source, char* destination);

// Encodes source into destination (ESCAPES_SIZE bytes), terminated, and
// returns the length; -1 (destination empty) when the encoded text would
// not fit. mode: 300 or more keeps high bytes (then less 100), 200 or more
// multibyte characters (less 100), 100 or more blanks (less 100); the rest
// picks the numeric form: 10 "\%d", 8 "\0%o", else "\0x%x".
int encode_escapes(char* destination, const char* source, int mode);
int encode_escapes_mode(const char* source, char* destination, int mode);
// Encodes in mode 108 into a static buffer and returns it; null when the
// encoded text would not fit.
const char* encode_escapes_static(const char* source);

// The key code of a key description ("\e", "^A", "F5", "~f1", "x").
int key_code(const char* description);
