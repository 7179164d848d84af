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

enum { LAG_SIZE = RAND_LAG_SIZE, SHUFFLE_SIZE = RAND_SHUFFLE_SIZE };

rand_state process_state;  // the process-wide generator

// x' = x * 66049 - 387102719 in unsigned 32-bit arithmetic.
uint32_t lcg_step(uint32_t x) { return x * 66049u + 0xE8ED4801u; }

uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// A double in [1, 2) from two 32-bit values.
double unit_interval_plus_one(void) {
    const uint32_t low = rand_next32() & process_state.mantissa_low_mask;
    const uint32_t high = (rand_next32() & process_state.mantissa_high_mask) | 0x3FF00000u;
    const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
    double d;
    static_assert(sizeof d == sizeof bits, "IEEE double");
    memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

void rand_seed_r(rand_state* st, uint32_t seed) {
    uint32_t x = seed > 31 ? seed ^ seed_table[seed & 31] : seed_table[seed];
    for (int i = LAG_SIZE - 1; i >= 0; --i) st->lagged[i] = x = lcg_step(x);
    for (int i = SHUFFLE_SIZE - 1; i >= 0; --i) st->shuffle[i] = x = lcg_step(x);
    st->lag_pos = static_cast<int>(x % LAG_SIZE);
    st->lcg_state = x;
    st->mantissa_low_mask = 0xFFFFFFFFu;
    st->mantissa_high_mask = 0x000FFFFFu;
}

uint32_t rand_next32_r(rand_state* st) {
    const int a = st->lag_pos;
    assert(a >= 0 && a < LAG_SIZE);
    const uint32_t c = a < 24 ? st->lagged[a + 21] : st->lagged[a - 24];
    const uint32_t v = st->lagged[a] - c;
    st->lagged[a] = v;
    st->lag_pos = a + 1 == LAG_SIZE ? 0 : a + 1;

    st->lcg_state = lcg_step(st->lcg_state);
    const uint32_t j = v >> 24;
    const uint32_t d = st->shuffle[j];
    st->shuffle[j] = st->lcg_state;

    const uint32_t* m = mask_table[(v >> 2) & 15];
    return (d & m[0]) | (rotr(d, 8) & m[1]) | (rotl(d, 16) & m[2]) | (rotl(d, 8) & m[3]);
}

uint32_t rand_next_r(rand_state* st) { return rand_next32_r(st) & 0x7FFFFFu; }

void rand_seed(uint32_t seed) { rand_seed_r(&process_state, seed); }

uint32_t rand_next32(void) { return rand_next32_r(&process_state); }

uint32_t rand_next(void) { return rand_next_r(&process_state); }

double rand_uniform(void) { return unit_interval_plus_one() - 1.0; }

double rand_exponential(double rate) { return -std::log(2.0 - unit_interval_plus_one()) / rate; }

int rand_shift_draw(void) { return 92 - static_cast<int>(rand_next() % 93); }
