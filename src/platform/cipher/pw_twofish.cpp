// The Twofish scheme: zero-padded 16-byte blocks, each enciphered in 16
// successive passes of Twofish-256 (ECB), stored as hexadecimal text.
#include <nettle/twofish.h>

#include <cassert>
#include <cctype>
#include <cstring>

#include "platform/cipher/cipher.h"

namespace {

// Turns a text into hexadecimal cipher text and back under a 64-digit key. Both directions check
// the key's length, set up a Twofish context through set_key, check the room in destination, then
// work block by block in a local buffer that is wiped together with the context. No block depends
// on another. The two functions number their errors differently, so a result must be read with the
// function that gave it.
constexpr size_t BLOCK = TWOFISH_BLOCK_SIZE;  // bytes of a block
constexpr size_t BLOCK_HEX = 2 * BLOCK;        // characters of a block as text
constexpr int PASSES = 16;                     // cipher passes per block
constexpr int KEY_BYTES = PW_KEY_LENGTH / 2;
static_assert(BLOCK == 16 && KEY_BYTES == TWOFISH_KEY_SIZE, "Twofish-256 with 16-byte blocks");

// Sets up ctx from a 64-digit key text: true, or false when the text is not
// hexadecimal.
bool set_key(twofish_ctx* ctx, const char* key) {
    uint8_t bytes[KEY_BYTES + 1];
    const bool ok = hex_decode(key, bytes, KEY_BYTES) == 0;
    if (ok) twofish256_set_key(ctx, bytes);
    // Wiped whether or not decoding worked, since a bad digit may follow good ones; explicit_bzero
    // is a clear the compiler may not drop.
    explicit_bzero(bytes, sizeof bytes);
    return ok;
}

bool is_key_length(const char* key) { return key && strlen(key) == PW_KEY_LENGTH; }

}  // namespace

int pw_twofish_encrypt(const char* plaintext, char* destination, int size, const char* key) {
    assert(plaintext && destination);
    if (!is_key_length(key)) return -1;
    twofish_ctx ctx;
    if (!set_key(&ctx, key)) return -3;

    const size_t length = strlen(plaintext);
    // Rounds up, with one all-zero block for an empty text: lengths 0 and 16 give 1 block, 17
    // gives 2.
    const size_t blocks = length == 0 ? 1 : (length - 1) / BLOCK + 1;
    // size < 1 is tested first because the unsigned size - 1 would wrap. Dividing avoids an
    // overflowing product: one block needs size 33, as 32 gives 31 / 32 = 0.
    if (size < 1 || blocks > (static_cast<size_t>(size) - 1) / BLOCK_HEX) {
        explicit_bzero(&ctx, sizeof ctx);
        return -4;
    }

    uint8_t block[BLOCK];
    for (size_t b = 0; b < blocks; ++b) {
        const size_t offset = b * BLOCK;
        const size_t take = length - offset < BLOCK ? length - offset : BLOCK;
        memset(block, 0, sizeof block);
        if (length > offset) memcpy(block, plaintext + offset, take);
        for (int pass = 0; pass < PASSES; ++pass) twofish_encrypt(&ctx, BLOCK, block, block);
        hex_encode_upper(destination + b * BLOCK_HEX, BLOCK, block);
    }
    explicit_bzero(block, sizeof block);
    explicit_bzero(&ctx, sizeof ctx);
    return static_cast<int>(blocks * BLOCK_HEX);
}

int pw_twofish_decrypt(const char* text, char* destination, int size, const char* key) {
    assert(text && destination);
    const size_t length = strlen(text);
    if (length == 0 || length % BLOCK_HEX != 0) return -1;
    // Checked whole before anything is written.
    for (size_t i = 0; i < length; ++i)
        if (!isxdigit(static_cast<unsigned char>(text[i]))) return -2;
    if (!is_key_length(key)) return -3;
    twofish_ctx ctx;
    if (!set_key(&ctx, key)) return -4;

    const size_t blocks = length / BLOCK_HEX;
    if (size < 1 || blocks > (static_cast<size_t>(size) - 1) / BLOCK) {
        explicit_bzero(&ctx, sizeof ctx);
        return -6;
    }

    uint8_t block[BLOCK + 1];
    for (size_t b = 0; b < blocks; ++b) {
        const int decoded = hex_decode(text + b * BLOCK_HEX, block, BLOCK);
        assert(decoded == 0);
        (void)decoded;
        for (int pass = 0; pass < PASSES; ++pass) twofish_decrypt(&ctx, BLOCK, block, block);
        memcpy(destination + b * BLOCK, block, BLOCK);
    }
    destination[blocks * BLOCK] = '\0';
    explicit_bzero(block, sizeof block);
    explicit_bzero(&ctx, sizeof ctx);
    const char* last = destination + (blocks - 1) * BLOCK;
    // strnlen stops at the first padding zero, or at 16 in a full last block: the 64 digits of a
    // 17-character text give 16 + 1 = 17.
    return static_cast<int>((blocks - 1) * BLOCK + strnlen(last, BLOCK));
}
