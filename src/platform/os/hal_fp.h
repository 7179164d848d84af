// Floating-point traps.
#pragma once

// Clears the floating-point status and traps zero-divide and overflow; every
// other exception stays masked.
void hal_fp_traps_on(void);
