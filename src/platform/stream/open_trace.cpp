// The trace lines of the openers, the explosions and the remote-file client,
// switched by the bits of debug_level, and the hook that may take them.
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/stream/sopen.h"
#include "platform/text/snprintf.h"

namespace {

strm_trace_fn trace_hook;

}  // namespace

void strm_set_trace_hook(strm_trace_fn hook) { trace_hook = hook; }

void strm_trace(int level, const char* format, ...) {
    uint32_t bits = static_cast<uint32_t>(level);
    uint32_t levels = al_hook.debug_level ? *al_hook.debug_level : 0;
    if ((levels & bits) != bits) return;
    int saved = errno;
    char text[2048];  // longer lines are cut
    va_list ap;
    va_start(ap, format);
    al_vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (trace_hook)
        trace_hook(text);
    else if (stderr)
        fprintf(stderr, "%s", text);
    al_set_error(saved);
}
