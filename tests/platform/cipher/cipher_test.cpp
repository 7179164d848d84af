// pw_encrypt and pw_decrypt over the schemes and the scramble, the tag
// lookup, and the decrypt hook's results for malformed texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher_child.h"
#include "support/tempdir.h"

namespace {

TEST(Cipher, EveryTypeRoundTrips) {
    zt::TempDir dir;
    zt::ChildResult r = ct::with_keys(dir.file("keys"), [] {
        const std::vector<std::string> plains = {"", "secret", std::string(16, 'x'), std::string(17, 'x'),
                                                 "p \xE4\\", std::string(200, 'L')};
        const char* tags[] = {"", "$1S$", "$1S$", "$2S$", "$1C$", "$1A$"};
        for (int type = 0; type <= 5; ++type) {
            for (const std::string& plain : plains) {
                if (type == 0 && plain.size() > 16) continue;  // beyond the scramble's 31 places
                const std::string what = std::to_string(type) + " [" + plain + "]";
                const size_t hex = 32 * ((plain.size() + 15) / 16 + (plain.empty() ? 1 : 0));
                std::string tagged = ct::encrypt(type, plain);
                std::string bare = ct::encrypt(type, plain, PW_NO_TAG);
                if (type == 0) {
                    ct::check(tagged.size() == 32 && bare.size() == 32, what + " scramble length");
                } else {
                    ct::check(tagged == tags[type] + bare, what + " tag and text");
                    ct::check(bare.size() == hex, what + " length");
                    ct::check(ct::decrypt(bare, type) == plain, what + " untagged");
                    // A tag decides whatever the type says.
                    ct::check(ct::decrypt(tagged, type == 5 ? 0 : 5) == plain, what + " tagged");
                }
                ct::check(ct::decrypt(tagged, type) == plain, what + " back");
            }
        }
        // Types 1 and 2 are the same scheme; each scheme has a key of its own.
        ct::check(ct::encrypt(1, "pw") == ct::encrypt(2, "pw"), "types 1 and 2");
        std::vector<std::string> bare;
        for (int type = 2; type <= 5; ++type) bare.push_back(ct::encrypt(type, "pw", PW_NO_TAG));
        for (size_t i = 0; i < bare.size(); ++i)
            for (size_t j = i + 1; j < bare.size(); ++j) ct::check(bare[i] != bare[j], "distinct keys");
        printf("done\n");
    });
    EXPECT_EQ(r.out, "done\n") << r.err;
}

// No scheme for the type: a failure, never the weaker scramble instead.
TEST(Cipher, EncryptWithoutASchemeFails) {
    zt::TempDir dir;
    zt::ChildResult r = ct::with_keys(dir.file("keys"), [] {
        for (int type : {6, 7, -1, 1000}) {
            char out[64] = "x";
            printf("%d %d [%s]\n", type, pw_encrypt(type, "secret", out, sizeof out, 0), out);
        }
        char out[64] = "x";
        printf("%d %d %d\n", pw_encrypt(1, "secret", nullptr, 64, 0), pw_encrypt(1, "secret", out, 0, 0),
               pw_encrypt(1, nullptr, out, 64, 0));
        // Room for the tag and 32 hexadecimal characters and a NUL, not less.
        printf("%d %d\n", pw_encrypt(4, "secret", out, 37, 0), pw_encrypt(4, "secret", out, 36, 0));
        printf("%d %d\n", pw_encrypt(0, "secret", out, 33, 0), pw_encrypt(0, "secret", out, 32, 0));
    });
    EXPECT_EQ(r.out, "6 -1 []\n7 -1 []\n-1 -1 []\n1000 -1 []\n-1 -1 -1\n36 -4\n32 -1\n") << r.err;
}

// What the decrypt hook gives for texts that are not what they claim.
TEST(Cipher, DecryptHookResultsForMalformedTexts) {
    zt::TempDir dir;
    zt::ChildResult r = ct::with_keys(dir.file("keys"), [] {
        const std::string good = ct::encrypt(1, "secret", PW_NO_TAG);
        std::string lower = good;
        for (char& c : lower) c = static_cast<char>(tolower(c));
        struct { std::string text; int type; int size; std::string result; } cases[] = {
            {"$1S$" + good, 0, 1025, "secret"},
            {"$1S$" + lower, 3, 1025, "secret"},
            {good, 2, 1025, "secret"},
            {good, -5, 1025, "secret"},                   // any other type: "$1S$"
            {"$1S$", 1, 1025, "-1"},                      // nothing after the tag
            {"$1S$" + good.substr(1), 1, 1025, "-1"},     // not a multiple of 32
            {"$1S$" + std::string(32, 'G'), 1, 1025, "-2"},
            {"$1S$" + good.substr(0, 31) + " ", 1, 1025, "-2"},
            {"$1S$" + good + good, 1, 32, "-6"},          // no room for two blocks
            {"$1X$" + good, 1, 1025, "-1"},               // no such tag: all 36 characters
            {"$12S$" + good, 1, 1025, "-1"},
            {"$1S" + good, 1, 1025, "-1"},
            {"$1X$" + std::string(28, 'A'), 1, 1025, "-2"},  // untagged: "$1X$" is part of the text
            {good, 6, 1025, "-1"},
            {good, 7, 1025, "-1"},
            {good.substr(0, 31), 0, 1025, "-1"},          // 31 characters
            {"", 0, 1025, "-1"},
            {"", 1, 1025, "-1"},
            {std::string(32, ' '), 0, 1025, "-1"},        // not a scrambled text
        };
        for (const auto& c : cases) {
            char out[1025] = "x";
            int n = pw_decrypt_hook(c.text.c_str(), out, c.size, c.type);
            std::string got = n >= 0 ? std::string(out) : std::to_string(n);
            ct::check(got == c.result, "[" + c.text + "] type " + std::to_string(c.type) + ": " + got);
            ct::check(n >= 0 || out[0] == '\0', "emptied: " + c.text);
        }
        printf("%d %d\n", pw_decrypt_hook(good.c_str(), nullptr, 10, 1), pw_decrypt_hook(good.c_str(), nullptr, 0, 1));
        printf("done\n");
    });
    EXPECT_EQ(r.out, "-1 -1\ndone\n") << r.err;
}

TEST(Cipher, FindSchemeAndPlainMax) {
    struct { const char* text; const char* tag; } cases[] = {
        {"$1S$ABC", "$1S$"}, {"$2S$", "$2S$"}, {"$1C$00", "$1C$"}, {"$1A$x", "$1A$"},
        {"$1X$00", nullptr}, {"$12S$00", nullptr}, {"$S$00", nullptr}, {"$1s$00", nullptr},
        {"$1S", nullptr}, {"1S$", nullptr}, {"$$", nullptr}, {"", nullptr}, {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const pw_scheme* s = pw_find_scheme(c.text);
        EXPECT_STREQ(s ? s->tag : nullptr, c.tag) << (c.text ? c.text : "NULL");
    }
    EXPECT_EQ(pw_plain_max(68, 1), 34);
    EXPECT_EQ(pw_plain_max(32, 0), 31);
    EXPECT_EQ(pw_length_hook, &pw_plain_max);
    EXPECT_EQ(pw_decrypt_hook, &pw_decrypt);
    EXPECT_STREQ(pw_decrypt_failed_text, "Decryption failed\n");
}

}  // namespace
