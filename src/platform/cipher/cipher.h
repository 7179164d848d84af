// The password cipher: stored passwords are either tagged texts ("$1S$...",
// Twofish under the tag's own 256-bit key, as hexadecimal) or untagged texts
// that the caller's type number interprets (the legacy scramble, or one of
// the schemes). Other parts decipher through pw_decrypt_hook only.
//
// The scheme keys are settings of the installation, kept in its key file
// (see pw_scheme_key). Deciphered texts are never logged.
#pragma once

#include <cstdint>

struct rand_state;

// --- schemes ---------------------------------------------------------------

// A key function: the 64-hexadecimal-digit key of a tag, or NULL.
typedef const char* (*pw_key_fn)(const char* tag);
// Enciphers plaintext into destination (size bytes) under a key text.
typedef int (*pw_encipher_fn)(const char* plaintext, char* destination, int size, const char* key);
// Deciphers text into destination (size bytes) under a key text.
typedef int (*pw_decipher_fn)(const char* text, char* destination, int size, const char* key);

// One scheme. The table ends with a row of zeros.
struct pw_scheme {
    const char* tag;            // "$1S$", "$2S$", "$1C$", "$1A$"
    pw_key_fn encrypt_key;      // key for enciphering
    pw_key_fn decrypt_key;      // key for deciphering (the same function)
    pw_encipher_fn encrypt;     // pw_twofish_encrypt
    pw_decipher_fn decrypt;     // pw_twofish_decrypt
};

extern const pw_scheme pw_scheme_table[];

enum {
    PW_KEY_LENGTH = 64,      // hexadecimal digits of a scheme key
    PW_NO_TAG = 0x1,         // pw_encrypt flag: leave the tag out
    PW_SCRAMBLE_LENGTH = 32, // characters of a legacy scrambled text
    PW_SCRAMBLE_PLAIN_MAX = 31,  // characters of an escaped scramble plaintext
};

// Type numbers: 0 legacy scramble; 1, 2 "$1S$"; 3 "$2S$"; 4 "$1C$";
// 5 "$1A$"; 6 "$1X$" (no scheme: enciphering with it fails).

// The key of a tag from the installation's key file: the file named by the
// environment variable ZELK_CIPHER_KEYS, else "<root>/lib/cipher_keys". The
// first use in a process reads it; when it does not exist it is created with
// fresh random keys (mode 0600, atomically: a file that another process made
// meanwhile is kept and read). A file that others may read or write, or
// that does not hold one key per tag, is refused (logged, errno set). The
// key text, or NULL for an unknown tag or an unusable file.
const char* pw_scheme_key(const char* tag);
// Forgets the keys read, so that the next use reads the key file again:
// for a harness that reads one key file after another in a process.
void pw_keys_reset(void);

// The row for the tag that text begins with ("$", digits, one letter, "$"),
// or NULL.
const pw_scheme* pw_find_scheme(const char* text);

// --- enciphering and deciphering -------------------------------------------

// Deciphers a stored text into destination (emptied first): the plaintext
// length, or a negative value (-3 when the keys cannot be had). A known tag
// decides the scheme; an untagged text is read by type (above 5: -1).
int pw_decrypt(const char* text, char* destination, int size, int type);
// Enciphers plaintext with the scheme of type (see above): the length of the
// stored text, or a negative value: -1 also for a type without a scheme and
// when the keys cannot be had, -4 no room. PW_NO_TAG leaves the tag out.
int pw_encrypt(int type, const char* plaintext, char* destination, int size, int flags);
// The longest plaintext a stored text of this length can give: half the
// length for a tagged text, 31 otherwise.
int pw_plain_max(int length, int tagged);

typedef int (*pw_decrypt_fn)(const char* text, char* destination, int size, int type);
typedef int (*pw_length_fn)(int length, int tagged);
// Process-wide hooks: pw_decrypt and pw_plain_max.
extern pw_decrypt_fn pw_decrypt_hook;
extern pw_length_fn pw_length_hook;

// What callers print when pw_decrypt_hook gives a negative result.
extern const char pw_decrypt_failed_text[];  // "Decryption failed\n"

// --- Twofish ---------------------------------------------------------------

// Enciphers plaintext in zero-padded 16-byte blocks (each 16 passes of
// Twofish-256 in ECB mode) as upper-case hexadecimal: 32 characters per
// block. -1 key not 64 characters, -3 key not hexadecimal, -4 no room.
int pw_twofish_encrypt(const char* plaintext, char* destination, int size, const char* key);
// The reverse (either case): the plaintext length. -1 text not a non-empty
// multiple of 32 characters, -2 not hexadecimal, -3 key not 64 characters,
// -4 key not hexadecimal, -6 no room.
int pw_twofish_decrypt(const char* text, char* destination, int size, const char* key);

// --- legacy scramble -------------------------------------------------------

// Scrambles plaintext into destination (33 bytes: 32 characters and a NUL).
// 0, or -1 when the escaped plaintext exceeds 31 characters.
int pw_scramble(char* destination, const char* plaintext);
// Unscrambles a 32-character text into destination (size at least 31, and
// room for the plaintext and its NUL). 0 or -1.
int pw_unscramble(const char* text, char* destination, int size);
// The seed of a new scramble, 0 to 90, from the time and the process id.
int pw_scramble_seed(void);
// The next shift of a scramble, 0 to 92, from the scramble's own generator.
int pw_scramble_digit(rand_state* state);
// Scrambles second's plaintext followed by the first four characters of
// first's scramble R, then appends R: 64 characters and a NUL into
// destination (65 bytes). 0, or -1.
int pw_scramble_pair(const char* first, const char* second, char* destination);
// The length of a legacy scrambled text (32).
int pw_scramble_length(void);
int pw_scrambled_text_length(void);

// --- hexadecimal -----------------------------------------------------------

// Writes 2 * count upper-case hexadecimal characters and a NUL.
void hex_encode_upper(char* destination, int count, const uint8_t* bytes);
// Reads 2 * count characters (either case) into count bytes and a NUL
// (count + 1 bytes). 0, or -1 at the first character that is no digit.
int hex_decode(const char* text, uint8_t* destination, int count);
// The index of c in "0123456789ABCDEF": 16 for the NUL, -1 when absent.
int hex_digit_value(int c);
