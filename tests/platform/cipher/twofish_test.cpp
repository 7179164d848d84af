// The Twofish scheme and the hexadecimal helpers: fixed output, block
// counts, the error results.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/cipher/cipher.h"

namespace {

// 64 hexadecimal digits, a key of 256 bits.
const char KEY[] = "0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF";

// Gives the hexadecimal text or, on failure, the negative result as a string, so one comparison
// covers both. The size is what the function is told, not the real buffer, which stays at 256. The
// preset content would show up if a successful call wrote nothing.
std::string encrypt(const char* plaintext, int size = 256, const char* key = KEY, int* result = nullptr) {
    char out[256] = "unchanged";
    int n = pw_twofish_encrypt(plaintext, out, size, key);
    if (result) *result = n;
    return n >= 0 ? std::string(out) : std::to_string(n);
}

// The plaintext is handed over on success only; after a negative result the caller's string keeps
// its old value.
int decrypt(const std::string& text, std::string* plain, int size = 256, const char* key = KEY) {
    char out[256];
    int n = pw_twofish_decrypt(text.c_str(), out, size, key);
    if (plain && n >= 0) *plain = out;
    return n;
}

// Stored passwords are read with these: the output must never change.
// (One pass of the zero block under this key is the published Twofish-256
// vector 37527BE0052334B89F0CFCCAE87CFA20; the scheme makes 16.)
TEST(Twofish, OutputIsFixed) {
    // An empty plaintext still takes one block, 32 digits.
    EXPECT_EQ(encrypt(""), "31D74F5AD935B1DAB660C8D6E4A0AB8A");
    EXPECT_EQ(encrypt("correct horse battery"),
              "5E8D6D4826A087AF07DF62EAB2B742AA0428222B81238F518174F400B75467C1");
    std::string plain;
    // Lower-case digits are accepted in the text. The result is the length of the plaintext, 21,
    // not of its two blocks.
    EXPECT_EQ(decrypt("5e8d6d4826a087af07df62eab2b742aa0428222b81238f518174f400b75467c1", &plain), 21);
    EXPECT_EQ(plain, "correct horse battery");
    // A lower-case key is the same key.
    std::string lower(KEY);
    for (char& c : lower) c = static_cast<char>(tolower(c));
    EXPECT_EQ(encrypt("", 256, lower.c_str()), "31D74F5AD935B1DAB660C8D6E4A0AB8A");
}

TEST(Twofish, BlocksAndRoundTrip) {
    // Two digits a byte in blocks of 16 bytes: 16 characters fill one block and no padding block
    // follows, 17 need two, and 100 need 7, which is 224 digits.
    struct { std::string plain; size_t hex; } cases[] = {
        {"", 32}, {"a", 32}, {std::string(16, 'x'), 32}, {std::string(17, 'x'), 64},
        {std::string(32, 'y'), 64}, {"p\xC3\xA4ss w\x01rd", 32}, {std::string(100, 'z'), 224},
    };
    for (const auto& c : cases) {
        std::string text = encrypt(c.plain.c_str());
        EXPECT_EQ(text.size(), c.hex) << c.plain;
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        std::string back;
        EXPECT_EQ(decrypt(text, &back), static_cast<int>(c.plain.size()));
        EXPECT_EQ(back, c.plain);
    }
    // Exactly the room needed: 32 * n + 1 to encipher, 16 * n + 1 to decipher.
    int n;
    // 17 characters are two blocks, so 2 * 32 + 1 = 65 places are enough and 64 are not.
    EXPECT_EQ(encrypt(std::string(17, 'x').c_str(), 65, KEY, &n).size(), 64u);
    EXPECT_EQ(encrypt(std::string(17, 'x').c_str(), 64, KEY, &n), "-4");
    std::string two = encrypt(std::string(17, 'x').c_str());
    // The room is measured by whole blocks, 2 * 16 + 1 = 33, though the plaintext has just 17
    // characters.
    EXPECT_EQ(decrypt(two, nullptr, 33), 17);
    EXPECT_EQ(decrypt(two, nullptr, 32), -6);
}

// A block of 5 text bytes and 11 zero bytes deciphers to 5 characters.
TEST(Twofish, LastBlockEndsAtItsFirstZero) {
    std::string text = encrypt("hello");
    std::string plain;
    EXPECT_EQ(decrypt(text, &plain), 5);
    EXPECT_EQ(plain, "hello");
}

TEST(Twofish, ErrorResults) {
    const std::string good = encrypt("secret");
    // When enciphering, -1 is a key of the wrong length, -3 a key with a bad digit and -4 too
    // little room. Deciphering numbers its errors differently, as the table below shows.
    EXPECT_EQ(encrypt("x", 256, "0123"), "-1");
    EXPECT_EQ(encrypt("x", 256, ""), "-1");
    EXPECT_EQ(encrypt("x", 256, std::string(64, 'G').c_str()), "-3");
    EXPECT_EQ(encrypt("x", 0), "-4");

    // By result: -1 for a text that is empty or not whole blocks of 32 digits, -2 for a bad digit
    // in it, -3 for the key's length, -4 for a bad digit in the key, -6 for too little room. One
    // block needs 17 places, so 16 fails and 17 gives the 6 characters of "secret".
    struct { std::string text; std::string key; int size; int result; } cases[] = {
        {"", KEY, 256, -1},
        {good.substr(0, 31), KEY, 256, -1},
        {good + "00", KEY, 256, -1},
        {std::string(31, '0') + "g", KEY, 256, -2},
        {std::string(31, '0') + " ", KEY, 256, -2},
        {good, std::string(KEY) + "0", 256, -3},
        {good, "", 256, -3},
        {good, std::string(63, '0') + "x", 256, -4},
        {good, KEY, 16, -6},
        {good, KEY, 17, 6},
    };
    for (const auto& c : cases) {
        char out[256];
        EXPECT_EQ(pw_twofish_decrypt(c.text.c_str(), out, c.size, c.key.c_str()), c.result) << c.text;
    }
}

TEST(Hex, EncodeDecodeAndDigits) {
    const uint8_t bytes[] = {0x00, 0x7F, 0xA5, 0xFF};
    // Eight digits and the NUL that the encoder adds.
    char text[9];
    hex_encode_upper(text, 4, bytes);
    EXPECT_STREQ(text, "007FA5FF");

    // Filled with ones so that the zero written after the decoded bytes can be seen. The target
    // therefore needs one byte more than the count passed.
    uint8_t out[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(hex_decode("007fA5Ff", out, 4), 0);
    EXPECT_EQ(memcmp(out, bytes, 4), 0);
    EXPECT_EQ(out[4], 0);
    // The count is in bytes: 2 need four digits and there are three.
    EXPECT_EQ(hex_decode("007", out, 2), -1);   // short text
    EXPECT_EQ(hex_decode("0x7F", out, 2), -1);

    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('F'), 15);
    // The end of the text has a value of its own, 16, so a caller can tell it from a wrong
    // character, -1.
    EXPECT_EQ(hex_digit_value('\0'), 16);
    // Lower case is no digit here, although hex_decode accepts it.
    EXPECT_EQ(hex_digit_value('f'), -1);
    EXPECT_EQ(hex_digit_value('G'), -1);
    // The low byte of 0x130 is '0'; the argument must not be cut down to a char before it is
    // judged.
    EXPECT_EQ(hex_digit_value(0x130), -1);
}

}  // namespace
