// Fallback for al_getenv until the environment module defines it: the
// process environment only. Weak, so that module's definition takes its place.
#include <cstdlib>

#include "platform/env/env.h"

__attribute__((weak)) const char* al_getenv(const char* name, bool force) {
    (void)force;
    return getenv(name);
}
