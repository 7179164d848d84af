// The legacy scramble: round trips, the 31-character limit, escapes, fixed
// output, and its own generator state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cipher/cipher.h"
#include "platform/os/random.h"

namespace {

// scramble then unscramble: the plaintext back, or "fail" at either step.
std::string round_trip(const std::string& plain, std::string* scrambled = nullptr) {
    // Room for the 32 characters of a scrambled text and its NUL.
    char text[PW_SCRAMBLE_LENGTH + 1];
    if (pw_scramble(text, plain.c_str()) != 0) return "fail";
    if (scrambled) *scrambled = text;
    char back[64];
    // A text of its own, so that a failure here is not mistaken for the "fail" of a plaintext that
    // was too long.
    if (pw_unscramble(text, back, sizeof back) != 0) return "unscramble failed";
    return back;
}

TEST(Scramble, RoundTrips) {
    // Covers the empty text, the full 31 places, backslashes inside and at the end, control
    // characters, bytes above 0x7F, and the characters of the escape form used singly.
    const std::vector<std::string> cases = {
        "", "secret", std::string(31, '~'), "ends\\", "\\", "\\\\\\",
        "two words", "\t\x7F", "\xE4\xF6\xFC", "\x01", "{}<>!?$1S$", "a\\b",
    };
    for (const std::string& plain : cases) {
        std::string text;
        EXPECT_EQ(round_trip(plain, &text), plain) << plain;
        ASSERT_EQ(text.size(), 32u);
        // The output is printable and free of blanks: 33 is '!' and 126 is '~'.
        for (char c : text) EXPECT_TRUE(c >= 33 && c <= 126) << text;
        // The first character is the seed plus 33, and seeds run from 0 to 90.
        EXPECT_LE(text[0] - 33, 90);
    }
}

// 31 escaped characters fit, 32 do not; a blank takes 5 places (><32}),
// a byte above 0x7F 6 (><-28}), a final backslash 5 (><92}).
TEST(Scramble, ThirtyOneCharacterLimit) {
    // Each pair sits on the border of 31 places: a blank and 26 letters make 5 + 26 = 31 and fit,
    // one letter more makes 32. Likewise 6 + 25 = 31 for the high byte and 26 + 5 = 31 for the
    // final backslash.
    struct { std::string plain; bool fits; } cases[] = {
        {std::string(31, 'a'), true},     {std::string(32, 'a'), false},
        {" " + std::string(26, 'a'), true}, {" " + std::string(27, 'a'), false},
        {"\xE4" + std::string(25, 'a'), true}, {"\xE4" + std::string(26, 'a'), false},
        {std::string(26, 'a') + "\\", true}, {std::string(27, 'a') + "\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip(c.plain), c.fits ? c.plain : "fail") << c.plain;
}

// The escape form is not told apart from the same characters typed.
TEST(Scramble, EscapeTextReadsAsItsByte) {
    // The number is the byte as a signed char: 65 is 'A', and 0xE4 is 228 - 256 = -28. Typed
    // escapes therefore don't come back as typed.
    EXPECT_EQ(round_trip("><65}"), "A");
    EXPECT_EQ(round_trip("x><-28}y"), "x\xE4y");
    // Not a well-formed escape: kept as it stands.
    for (std::string s : {"><}", "><6", "><+}", "><0}", "><300}", "><65", "<>65}"})
        EXPECT_EQ(round_trip(s), s);
}

// Texts scrambled by earlier builds must still unscramble.
TEST(Scramble, EarlierTextsUnscramble) {
    // One plaintext under two seeds: 'J' is 74 - 33 = 41 and the backslash 92 - 33 = 59.
    struct { const char* text; const char* plain; } cases[] = {
        {"JzZC%G[@A.jC\\rdr*,&Z+5+3jwLGK'BQ", "pa ss\\word"},
        {"\\#0<w~S[Tgx\"ouG`?BAj%SEP8w7tthAv", "pa ss\\word"},
    };
    for (const auto& c : cases) {
        char out[64];
        ASSERT_EQ(pw_unscramble(c.text, out, sizeof out), 0) << c.text;
        EXPECT_STREQ(out, c.plain);
        // pw_decrypt takes a scrambled text too, and returns the length of the plaintext where
        // pw_unscramble returns 0.
        EXPECT_EQ(pw_decrypt(c.text, out, sizeof out, 0), static_cast<int>(strlen(c.plain)));
    }
}

TEST(Scramble, BadTextsAndSizes) {
    char text[PW_SCRAMBLE_LENGTH + 1];
    ASSERT_EQ(pw_scramble(text, std::string(31, 'q').c_str()), 0);
    // Filled beforehand, so that the empty string below shows the failing call cleared it.
    char out[64] = "x";
    EXPECT_EQ(pw_unscramble(text, out, 31), -1);  // no room for the NUL
    EXPECT_STREQ(out, "");
    EXPECT_EQ(pw_unscramble(text, out, 32), 0);
    EXPECT_EQ(pw_unscramble(text, out, 30), -1);
    std::string t(text);
    // The length must be exactly 32; one character less or more is refused.
    EXPECT_EQ(pw_unscramble(t.substr(0, 31).c_str(), out, 64), -1);
    EXPECT_EQ(pw_unscramble((t + "x").c_str(), out, 64), -1);
    EXPECT_EQ(pw_unscramble(("~" + t.substr(1)).c_str(), out, 64), -1);   // seed 93
    // A blank is 32, just below the lowest character a scrambled text may contain.
    EXPECT_EQ(pw_unscramble((t.substr(0, 5) + " " + t.substr(6)).c_str(), out, 64), -1);
}

// Scrambling neither reads nor moves the process's random sequence.
TEST(Scramble, LeavesTheProcessGeneratorAlone) {
    rand_seed(7);
    // The reference values: the first two numbers after seeding with 7. If scrambling drew a
    // number or reseeded, the checks below would see a different one.
    const uint32_t a = rand_next(), b = rand_next();
    rand_seed(7);
    char text[PW_SCRAMBLE_LENGTH + 1], out[64];
    ASSERT_EQ(pw_scramble(text, "secret"), 0);
    EXPECT_EQ(rand_next(), a);
    ASSERT_EQ(pw_unscramble(text, out, sizeof out), 0);
    EXPECT_EQ(rand_next(), b);
}

TEST(Scramble, SeedDigitAndLengths) {
    const int seed = pw_scramble_seed();
    EXPECT_GE(seed, 0);
    EXPECT_LE(seed, 90);
    // Two generators with the same seed: one feeds the digits, the other predicts them.
    rand_state a, b;
    rand_seed_r(&a, 12);
    rand_seed_r(&b, 12);
    for (int i = 0; i < 200; ++i) {
        int d = pw_scramble_digit(&a);
        // A draw of 100 gives 100 % 93 = 7 and so the digit 85. Each digit must use exactly one
        // draw, or the two generators fall out of step.
        EXPECT_EQ(d, 92 - static_cast<int>(rand_next_r(&b) % 93));
        EXPECT_TRUE(d >= 0 && d <= 92);
    }
    EXPECT_EQ(pw_scramble_length(), 32);
    EXPECT_EQ(pw_scrambled_text_length(), 32);
}

TEST(Scramble, Pair) {
    char second[PW_SCRAMBLE_LENGTH + 1];
    ASSERT_EQ(pw_scramble(second, "old"), 0);
    char pair[2 * PW_SCRAMBLE_LENGTH + 1];
    ASSERT_EQ(pw_scramble_pair("new", second, pair), 0);
    ASSERT_EQ(strlen(pair), 64u);
    char r[64], s[64];
    ASSERT_EQ(pw_unscramble(pair + 32, r, sizeof r), 0);
    EXPECT_STREQ(r, "new");
    // The first half has no NUL of its own, and a text longer than 32 characters is refused, so it
    // is copied out.
    std::string head(pair, 32);
    ASSERT_EQ(pw_unscramble(head.c_str(), s, sizeof s), 0);
    // The first half is not the text passed in: the old plaintext is scrambled again with the
    // first four characters of the new text appended, which ties the halves together.
    EXPECT_EQ(std::string(s), "old" + std::string(pair + 32, 4));
    // The second argument must unscramble; otherwise the result is -1 and the output is emptied.
    EXPECT_EQ(pw_scramble_pair("new", "not scrambled", pair), -1);
    EXPECT_STREQ(pair, "");
}

}  // namespace
