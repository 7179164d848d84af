// Hexadecimal text to bytes and back.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/data/hex.h"

TEST(HexToBytes, OddDigitCountAndBothCases) {
    unsigned char b[2] = {0, 0};
    EXPECT_EQ(hex_to_bytes("1aF", b, 3), 1);
    EXPECT_EQ(b[0], 0x1A);
    EXPECT_EQ(b[1], 0xF0);
}

TEST(HexToBytes, BadDigitStopsAndKeepsWhatWasMade) {
    unsigned char b[3] = {0, 0, 0x55};
    EXPECT_EQ(hex_to_bytes("1G", b, 2), 0);
    EXPECT_EQ(hex_to_bytes("AB1G", b, 4), 0);
    EXPECT_EQ(b[0], 0xAB);
    // the terminator is not a digit: a short text is refused, not over-read
    EXPECT_EQ(hex_to_bytes("AB", b, 6), 0);
    EXPECT_EQ(b[2], 0x55);
}

TEST(BytesToHex, UpperCaseNoTerminator) {
    const unsigned char in[] = {0xAB, 0x01, 0xF0};
    char out[8];
    memset(out, '#', sizeof out);
    char* end = bytes_to_hex(out, 3, in);
    EXPECT_EQ(end, out + 6);
    EXPECT_EQ(std::string(out, 6), "AB01F0");
    EXPECT_EQ(out[6], '#');
}
