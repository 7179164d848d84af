// Tracing of the multibyte set-up: lines on the error stream while bit
// 0x100000 of debug_level is on.
#include <cstdarg>
#include <cstdio>

#include "platform/res/debug_level.h"
#include "platform/vmc/vmc_init_internal.h"

bool vmc_tracing(void) { return (debug_level & VMC_TRACE_BIT) != 0; }

void vmc_trace(const char* fmt, ...) {
    if (!vmc_tracing()) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}
