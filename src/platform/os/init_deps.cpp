// Stand-ins for the services in init_deps.h.
#include "platform/os/init_deps.h"

__attribute__((weak)) int al_affinity_skipped(void) { return 0; }
