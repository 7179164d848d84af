// The pseudo-random generator: fixed sequences, ranges and spread.
#include "platform/os/random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/child.h"

namespace {

// Pins down the pseudo-random generator by exact values for given seeds, equal output across
// processes, and the range and spread of its draws. draw seeds the generator and collects n
// values, so it discards whatever state was there before. The state is shared by the drawing
// functions, so a test seeds again whenever it compares two of them. Fixed seeds also make the
// statistical checks repeatable.
std::vector<uint32_t> draw(uint32_t seed, int n) {
    rand_seed(seed);
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(rand_next());
    return v;
}

// Passwords scrambled by earlier builds are read with these sequences: they
// must never change.
TEST(Random, SequencesAreFixed) {
    EXPECT_EQ(draw(0, 6), (std::vector<uint32_t>{0x063837, 0x0A803A, 0x2B9A2D, 0x22BEE1, 0x4B02A5, 0x64D5B9}));
    EXPECT_EQ(draw(5, 6), (std::vector<uint32_t>{0x3E584A, 0x638A85, 0x017052, 0x44BA63, 0x7D62F8, 0x6201AF}));
    EXPECT_EQ(draw(37, 6), (std::vector<uint32_t>{0x173309, 0x715F55, 0x4FF482, 0x5A4D9F, 0x2FA67D, 0x24490B}));
    EXPECT_EQ(draw(90, 6), (std::vector<uint32_t>{0x60E98D, 0x068BFB, 0x0FE5E9, 0x274D78, 0x5FE727, 0x4703A6}));
    rand_seed(0);
    for (int i = 0; i < 1000; ++i) rand_next32();
    // The 1001st word shows an error in the state that the first few draws would miss.
    EXPECT_EQ(rand_next32(), 0xDB4A76D0u);
}

TEST(Random, SameSeedSameSequenceInEveryProcess) {
    auto body = [] {
        rand_seed(42);
        for (int i = 0; i < 500; ++i) printf("%u\n", rand_next());
    };
    zt::ChildResult a = zt::run_in_child(body);
    zt::ChildResult b = zt::run_in_child(body);
    std::string here;
    for (uint32_t v : draw(42, 500)) here += std::to_string(v) + "\n";
    EXPECT_EQ(a.out, here);
    EXPECT_EQ(b.out, here);
    EXPECT_NE(draw(5, 20), draw(37, 20));
}

TEST(Random, RangesAndTheFullWord) {
    std::vector<uint32_t> low = draw(7, 5000);
    rand_seed(7);
    for (uint32_t v : low) {
        EXPECT_LT(v, 0x800000u);
        // rand_next is the low 23 bits of the full word, and both advance the state by one step.
        EXPECT_EQ(rand_next32() & 0x7FFFFFu, v);
    }
    std::vector<uint32_t> again = draw(7, 100);
    rand_seed(7);
    // v % 93 lies in 0 .. 92, so the draw does too, in reverse: v = 100 leaves 7 and gives 85.
    for (uint32_t v : again) EXPECT_EQ(rand_shift_draw(), 92 - static_cast<int>(v % 93));
}

// Every output bit is fed by the shuffled word, so each is set about half
// the time.
TEST(Random, EveryBitIsSpread) {
    const int n = 40000;
    int ones[32] = {};
    rand_seed(3);
    for (int i = 0; i < n; ++i) {
        uint32_t v = rand_next32();
        for (int b = 0; b < 32; ++b) ones[b] += (v >> b) & 1;
    }
    for (int b = 0; b < 32; ++b) {
        // The bounds are 18000 and 22000 around a mean of 20000. The standard deviation for a fair
        // bit is 100, so chance alone would not cross them.
        EXPECT_GT(ones[b], n * 45 / 100) << "bit " << b;
        EXPECT_LT(ones[b], n * 55 / 100) << "bit " << b;
    }
}

TEST(Random, UniformAndExponential) {
    rand_seed(11);
    const int n = 20000;
    double sum = 0, esum = 0;
    for (int i = 0; i < n; ++i) {
        double u = rand_uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
        // The argument is the rate, not the mean: the average expected below is 1 / 4 = 0.25.
        double e = rand_exponential(4.0);
        ASSERT_GE(e, 0.0);
        esum += e;
    }
    EXPECT_NEAR(sum / n, 0.5, 0.02);
    EXPECT_NEAR(esum / n, 0.25, 0.02);
}

}  // namespace
