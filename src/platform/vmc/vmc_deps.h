// Services of other parts of the platform layer that the character layer
// calls: shared memory. Each has a weak stand-in in vmc_deps.cpp that the
// owning part's definition replaces.
#pragma once

#include <cstddef>

// A zero-filled block of the installation's shared segment, or NULL
// (stand-in: NULL, no segment).
void* shm_brk(void* context, size_t size);
