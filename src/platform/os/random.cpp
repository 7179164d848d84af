// The pseudo-random generator. Its tables are fixed data: passwords
// scrambled by one build are read back by every other, so the seed table,
// the mask table and the steps must never change.
#include "platform/os/random.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace {

// Starting points of the congruential state, one per seed 0 to 31.
// FIXED DATA: never change.
const uint32_t seed_table[32] = {
    0x19AFB194, 0x5276FC2B, 0x0B01921C, 0xC4A64160,
    0xD2F15404, 0x57DC7A04, 0xA904537A, 0x13DCC309,
    0x0722380D, 0x2D974AC3, 0x85519B4C, 0x3547720B,
    0xD5C8E7D8, 0x7D7576A7, 0x47E2A01F, 0x87C5E70D,
    0xEF1845D5, 0xA5992841, 0xDD89C3F7, 0xA08850FC,
    0x321C1B73, 0x37854FDE, 0x4BA0C364, 0x4C67508F,
    0x31BE0E60, 0x61A063E2, 0x67B074E3, 0x8C749CC8,
    0xEB7BF6E0, 0xE7C43147, 0x4C3ECA17, 0x185CE518,
};

// Per row the masks of the word itself, of it rotated right by 8, left by
// 16 and left by 8. The four masks of a row are disjoint and cover all 32
// bits, and each row moves every bit of the word to a distinct place, so
// an output is a bit permutation of the shuffled word.
// FIXED DATA: never change.
const uint32_t mask_table[16][4] = {
    {0x00F000FF, 0x000F0F00, 0xFF00F000, 0x00000000},
    {0x00000000, 0x0000000F, 0xF0FFFFF0, 0x0F000000},
    {0x000000F0, 0x0FF0F000, 0xF0000F0F, 0x000F0000},
    {0xFF0FFF0F, 0x00000000, 0x00F000F0, 0x00000000},
    {0x0000F0F0, 0x00FF000F, 0x00000000, 0xFF000F00},
    {0xFF000F00, 0x00000000, 0x000F00FF, 0x00F0F000},
    {0x000F0F00, 0xFF00F000, 0x00000000, 0x00F000FF},
    {0x0000000F, 0x000000F0, 0x00F0FF00, 0xFF0F0000},
    {0x00FFF000, 0xFF00000F, 0x00000F00, 0x000000F0},
    {0xF0000000, 0x0000F0F0, 0x00F00000, 0x0F0F0F0F},
    {0x00F00F0F, 0x000F0000, 0xF0000000, 0x0F00F0F0},
    {0xFFF00000, 0x00000FFF, 0x000F0000, 0x0000F000},
    {0x00000F00, 0xFF0F0000, 0x0000F0FF, 0x00F00000},
    {0x000000F0, 0x00000F00, 0x0F0FF000, 0xF0F0000F},
    {0x000FF00F, 0xF0F00000, 0x0F000FF0, 0x00000000},
    {0xFF0000F0, 0x0000F000, 0x0000000F, 0x00FF0F00},
};

enum { LAG_SIZE = 55, SHUFFLE_SIZE = 256 };

uint32_t lagged[LAG_SIZE];      // the subtractive table
int lag_pos;                    // 0 to 54
uint32_t shuffle[SHUFFLE_SIZE]; // congruential values waiting to be used
uint32_t lcg_state;             // the congruential generator
uint32_t mantissa_low_mask;     // low word of a double's mantissa
uint32_t mantissa_high_mask;    // mantissa bits of a double's high word

// x' = x * 66049 - 387102719 in unsigned 32-bit arithmetic.
uint32_t lcg_step(uint32_t x) { return x * 66049u + 0xE8ED4801u; }

uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// A double in [1, 2) from two 32-bit values.
double unit_interval_plus_one(void) {
    const uint32_t low = rand_next32() & mantissa_low_mask;
    const uint32_t high = (rand_next32() & mantissa_high_mask) | 0x3FF00000u;
    const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
    double d;
    static_assert(sizeof d == sizeof bits, "IEEE double");
    memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

void rand_seed(uint32_t seed) {
    uint32_t x = seed > 31 ? seed ^ seed_table[seed & 31] : seed_table[seed];
    for (int i = LAG_SIZE - 1; i >= 0; --i) lagged[i] = x = lcg_step(x);
    for (int i = SHUFFLE_SIZE - 1; i >= 0; --i) shuffle[i] = x = lcg_step(x);
    lag_pos = static_cast<int>(x % LAG_SIZE);
    lcg_state = x;
    mantissa_low_mask = 0xFFFFFFFFu;
    mantissa_high_mask = 0x000FFFFFu;
}

uint32_t rand_next32(void) {
    const int a = lag_pos;
    assert(a >= 0 && a < LAG_SIZE);
    const uint32_t c = a < 24 ? lagged[a + 21] : lagged[a - 24];
    const uint32_t v = lagged[a] - c;
    lagged[a] = v;
    lag_pos = a + 1 == LAG_SIZE ? 0 : a + 1;

    lcg_state = lcg_step(lcg_state);
    const uint32_t j = v >> 24;
    const uint32_t d = shuffle[j];
    shuffle[j] = lcg_state;

    const uint32_t* m = mask_table[(v >> 2) & 15];
    return (d & m[0]) | (rotr(d, 8) & m[1]) | (rotl(d, 16) & m[2]) | (rotl(d, 8) & m[3]);
}

uint32_t rand_next(void) { return rand_next32() & 0x7FFFFFu; }

double rand_uniform(void) { return unit_interval_plus_one() - 1.0; }

double rand_exponential(double rate) { return -std::log(2.0 - unit_interval_plus_one()) / rate; }

int rand_shift_draw(void) { return 92 - static_cast<int>(rand_next() % 93); }
