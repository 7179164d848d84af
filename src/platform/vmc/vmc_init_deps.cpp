// Weak stand-ins for the shared-memory services in vmc_init_deps.h, until
// shared memory defines them.
#include "platform/vmc/vmc_init_deps.h"

__attribute__((weak)) int shm_attach_count(void) { return 0; }
__attribute__((weak)) void ShmInitGlobals(void) {}
__attribute__((weak)) void* ShmSearchVmcObject(const char*, al_stream*, void*) { return nullptr; }
__attribute__((weak)) int ShmAddOrReplaceObject(void*, const char*, void*) { return -1; }
