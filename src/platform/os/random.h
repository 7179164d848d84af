// The process-wide pseudo-random generator: a lagged subtractive table
// shuffled through a linear congruential generator, with per-value bit
// rotations. The sequence of a seed is fixed: the legacy password scramble
// depends on it.
#pragma once

#include <cstdint>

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
