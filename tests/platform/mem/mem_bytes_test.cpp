// The inline short-byte helpers against the C library over random sizes,
// overlaps and zero positions; the bytes around each target stay as they
// were.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/mem/mem_bytes.h"

namespace {

std::vector<unsigned char> Random(std::mt19937& random, size_t n) {
    std::vector<unsigned char> v(n);
    for (unsigned char& c : v) c = static_cast<unsigned char>(random() % 4 == 0 ? 0 : random());
    return v;
}

TEST(MemBytes, MoveFillAndLengthAsTheCLibrary) {
    std::mt19937 random(11);
    for (int round = 0; round < 20000; round++) {
        const size_t n = random() % 72, from = random() % 48, to = random() % 48;
        std::vector<unsigned char> ours = Random(random, 128), theirs = ours;
        // within one buffer: the two ranges may overlap either way
        al_move_bytes(ours.data() + to, ours.data() + from, n);
        memmove(theirs.data() + to, theirs.data() + from, n);
        ASSERT_EQ(ours, theirs) << "move " << n << " from " << from << " to " << to;

        const unsigned char c = static_cast<unsigned char>(random());
        al_fill_bytes(ours.data() + to, c, n);
        memset(theirs.data() + to, c, n);
        ASSERT_EQ(ours, theirs) << "fill " << n << " at " << to;

        const char* text = reinterpret_cast<const char*>(ours.data() + from);
        const size_t bound = random() % 80;
        ASSERT_EQ(al_strnlen(text, bound), strnlen(text, bound)) << "length within " << bound << " at " << from;
    }
}

}  // namespace
