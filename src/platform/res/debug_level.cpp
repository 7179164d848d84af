// Storage of the resource debug_level (the resource table fills it) and the
// trace writer that its bits switch.
#include "platform/res/debug_level.h"

#include <cstdio>

#include "platform/hook/hook.h"

uint32_t debug_level = 0;

namespace {
// The allocator (mem/) reads the level through the hook.
__attribute__((constructor(101))) void set_hook(void) { al_hook.debug_level = &debug_level; }
}  // namespace

void debug_vtrace(uint32_t bits, const char* fmt, va_list ap) {
    if ((debug_level & bits) == bits) vfprintf(stderr, fmt, ap);
}

void debug_trace(uint32_t bits, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    debug_vtrace(bits, fmt, ap);
    va_end(ap);
}
