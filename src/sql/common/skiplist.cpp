// The level draw of new skip-list nodes, from one reservoir of random bits
// shared by every skip list of the process.
#include "sql/common/skiplist.h"

#include <cstdlib>

namespace {
uint32_t reservoir = 0;  // random bits not used yet
int reservoirBits = 0;   // how many
}  // namespace

int SkipListRandomLevel(int maxLevel, int bitsPerDraw, int mask, int threshold) {
    int level = 0;
    if (maxLevel <= 0) return 0;
    for (;;) {
        if (reservoirBits < bitsPerDraw) {
            reservoir |= static_cast<uint32_t>(rand() & 0x7FFF) << reservoirBits;
            reservoirBits += 15;
        }
        int draw = static_cast<int>(reservoir & static_cast<uint32_t>(mask));
        reservoir >>= bitsPerDraw;
        reservoirBits -= bitsPerDraw;
        if (draw < threshold) return level;
        if (++level >= maxLevel) return level;
    }
}
