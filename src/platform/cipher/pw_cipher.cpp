// The scheme table, the tag lookup, pw_encrypt and pw_decrypt, and the
// process-wide hooks through which other parts decipher.
#include <cassert>
#include <cctype>
#include <cstring>

#include "platform/cipher/cipher.h"

// Enciphers and deciphers stored passwords by choosing a row of this table and calling its key
// function and cipher. pw_decrypt lets a known tag at the head of the text choose the row and
// otherwise goes by the caller's type, while pw_encrypt starts from the type and looks up its tag.
// Type 0 bypasses the table for the scramble. pw_scheme_key stores keys by row position, so a new
// row also needs KEY_COUNT raised in pw_keys.cpp.
const pw_scheme pw_scheme_table[] = {
    {"$1S$", pw_scheme_key, pw_scheme_key, pw_twofish_encrypt, pw_twofish_decrypt},
    {"$2S$", pw_scheme_key, pw_scheme_key, pw_twofish_encrypt, pw_twofish_decrypt},
    {"$1C$", pw_scheme_key, pw_scheme_key, pw_twofish_encrypt, pw_twofish_decrypt},
    {"$1A$", pw_scheme_key, pw_scheme_key, pw_twofish_encrypt, pw_twofish_decrypt},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

pw_decrypt_fn pw_decrypt_hook = pw_decrypt;
pw_length_fn pw_length_hook = pw_plain_max;

const char pw_decrypt_failed_text[] = "Decryption failed\n";

namespace {

enum { TYPE_SCRAMBLE = 0, TYPE_DECRYPT_MAX = 5, TYPE_ENCRYPT_MAX = 6 };

// The tag of an enciphering type (1 to 6).
const char* type_tag(int type) {
    assert(type >= 1 && type <= TYPE_ENCRYPT_MAX);
    // Indexed by type; slot 0 only fills the place. Type 6 gives a tag without a table row, so
    // pw_encrypt returns -1 for it.
    static const char* const tags[] = {"$1S$", "$1S$", "$1S$", "$2S$", "$1C$", "$1A$", "$1X$"};
    return tags[type];
}

// The row of a tag, or NULL.
const pw_scheme* scheme_by_tag(const char* tag, size_t length) {
    // The tag may point into a longer stored text with no NUL after it, hence the explicit length.
    for (const pw_scheme* s = pw_scheme_table; s->tag; ++s)
        if (strlen(s->tag) == length && memcmp(s->tag, tag, length) == 0) return s;
    return nullptr;
}

// The length of the tag text begins with ("$", digits, a letter, "$"), or 0.
size_t tag_length(const char* text) {
    if (text[0] != '$') return 0;
    size_t i = 1;
    while (isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // A NUL is no letter, so a text that ends here stops the test before text[i + 1] is read.
    if (!isalpha(static_cast<unsigned char>(text[i])) || text[i + 1] != '$') return 0;
    return i + 2;
}

}  // namespace

const pw_scheme* pw_find_scheme(const char* text) {
    if (!text) return nullptr;
    const size_t length = tag_length(text);
    return length ? scheme_by_tag(text, length) : nullptr;
}

int pw_decrypt(const char* text, char* destination, int size, int type) {
    if (!destination || size <= 0) return -1;
    destination[0] = '\0';
    if (!text) return -1;
    const pw_scheme* scheme = pw_find_scheme(text);
    const char* cipher_text = text;
    if (scheme) {
        cipher_text = text + strlen(scheme->tag);
    } else {
        // A text whose tag has no row, such as "$1X$", also gets here and is read as untagged.
        if (type > TYPE_DECRYPT_MAX) return -1;
        if (type == TYPE_SCRAMBLE)
            return pw_unscramble(text, destination, size) == 0 ? static_cast<int>(strlen(destination)) : -1;
        const char* tag = type >= 3 ? type_tag(type) : "$1S$";
        scheme = scheme_by_tag(tag, strlen(tag));
        assert(scheme);
    }
    // The row's own tag is passed because pw_scheme_key matches the whole string, and text runs on
    // past its tag.
    const char* key = scheme->decrypt_key(scheme->tag);
    return scheme->decrypt(cipher_text, destination, size, key ? key : "");
}

int pw_encrypt(int type, const char* plaintext, char* destination, int size, int flags) {
    if (!destination || size <= 0) return -1;
    destination[0] = '\0';
    if (!plaintext || type < 0 || type > TYPE_ENCRYPT_MAX) return -1;
    if (type == TYPE_SCRAMBLE) {
        // pw_scramble is not told the size and writes 33 bytes.
        if (size < PW_SCRAMBLE_LENGTH + 1) return -1;
        return pw_scramble(destination, plaintext) == 0 ? PW_SCRAMBLE_LENGTH : -1;
    }
    const char* tag = type_tag(type);
    const size_t tag_len = strlen(tag);
    const pw_scheme* scheme = scheme_by_tag(tag, tag_len);
    if (!scheme) return -1;  // no scheme for this type: never a weaker one instead
    const char* key = scheme->encrypt_key(scheme->tag);
    if (!key) key = "";
    if (flags & PW_NO_TAG) return scheme->encrypt(plaintext, destination, size, key);
    if (size <= static_cast<int>(tag_len)) return -4;
    const int n = scheme->encrypt(plaintext, destination + tag_len, size - static_cast<int>(tag_len), key);
    if (n < 0) return n;
    // Written last, so that a failed encipherment leaves destination empty; one block returns 4 +
    // 32 = 36.
    memcpy(destination, tag, tag_len);
    return static_cast<int>(tag_len) + n;
}

// An upper bound: 36 tagged characters give 18, though their single block holds 16 bytes.
int pw_plain_max(int length, int tagged) { return tagged ? length / 2 : PW_SCRAMBLE_PLAIN_MAX; }
