// The process-wide pseudo-random generator: a lagged subtractive table
// shuffled through a linear congruential generator, with per-value bit
// rotations. The sequence of a seed is fixed: the legacy password scramble
// depends on it. The process-wide functions keep one state; callers that
// must not disturb it (the legacy scramble) keep a state record of their own
// and use the _r forms, which give the same sequences.
#pragma once

#include <cstdint>

enum { RAND_LAG_SIZE = 55, RAND_SHUFFLE_SIZE = 256 };

// The whole state of one generator. All zero before the first seeding.
struct rand_state {
    uint32_t lagged[RAND_LAG_SIZE];       // the subtractive table
    int lag_pos;                          // current position, 0 to 54
    uint32_t shuffle[RAND_SHUFFLE_SIZE];  // congruential values waiting to be used
    uint32_t lcg_state;                   // the congruential generator
    uint32_t mantissa_low_mask;           // low word of a double's mantissa
    uint32_t mantissa_high_mask;          // mantissa bits of a double's high word
};

// The same steps as rand_seed, rand_next and rand_next32 on a state record.
void rand_seed_r(rand_state* state, uint32_t seed);
uint32_t rand_next_r(rand_state* state);
uint32_t rand_next32_r(rand_state* state);

// Restarts the generator from seed (0 to 31 pick a seed-table entry; larger
// seeds are mixed with the entry their low five bits select).
void rand_seed(uint32_t seed);
// The next value, 23 bits (0 to 0x7FFFFF).
uint32_t rand_next(void);
// The next value, all 32 bits.
uint32_t rand_next32(void);
// A double in [0, 1).
double rand_uniform(void);
// An exponentially distributed double with the given rate.
double rand_exponential(double rate);
// The legacy scramble's shift: 92 minus the next value modulo 93 (0 to 92).
int rand_shift_draw(void);
