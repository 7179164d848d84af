// Services of other parts of the platform layer that the character layer
// calls: shared memory (shm_brk).
#pragma once

#include "platform/shm/shm.h"
