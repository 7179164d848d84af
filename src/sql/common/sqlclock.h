// The one clock of the SQL layer's deadlines: the network agent computes a
// statement's deadline from it and every row source's Fetch compares
// against it.
#pragma once

#include <cstdint>

// The current time in whole seconds since 1970 (the seconds field of the
// millisecond wall clock).
int64_t SQLCurrentSeconds(void);
