// Weak stand-ins for the services in vmc_deps.h, until shared memory
// defines them.
#include "platform/vmc/vmc_deps.h"

__attribute__((weak)) void* shm_brk(void*, size_t) { return nullptr; }
