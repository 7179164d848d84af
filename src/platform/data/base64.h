// Base64 (RFC 4648 alphabet, '=' padding) of the 16-byte blocks that the
// system encodes: 24 characters a block.
#pragma once

enum {
    BASE64_BLOCK_BYTES = 16,  // the only size encoded
    BASE64_BLOCK_CHARS = 24,  // its text, no terminator
};

// Encodes the 16 bytes into 24 characters (no terminator) and returns
// out_length; -1 (nothing written) when out_length is below 24.
int base64_encode(char* output, const void* bytes, int out_length);

// Decodes at most 24 characters of text (stopping early at its terminator)
// into at most 16 bytes of output and returns the number of bytes the text
// gives; bytes past the sixteenth are counted but not stored. Characters
// outside the alphabet are skipped; '=' in the third or fourth place of a
// group gives no byte for that place.
int base64_decode(void* output, const char* text);
