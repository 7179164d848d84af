// The hook record and its callers.
#include "platform/hook/hook.h"

#include <cstdlib>

// Forwards calls to whatever functions the record holds; with a hook unset its caller does
// nothing, except that al_hook_getenv falls back to getenv. The record is initialised statically,
// so hooks put in by an early constructor are not cleared afterwards.
al_hooks al_hook = {};

void al_hook_log(const char* file, int line, const char* category, int flags, const char* fmt, ...) {
    if (!al_hook.log) return;
    va_list ap;
    va_start(ap, fmt);
    al_hook.log(file, line, category, flags, fmt, ap);
    va_end(ap);
}

void al_hook_suppress_begin(void) {
    if (al_hook.suppress_begin) al_hook.suppress_begin();
}

void al_hook_suppress_end(void) {
    if (al_hook.suppress_end) al_hook.suppress_end();
}

void al_hook_fatal(const char* file, int line, const char* fmt, ...) {
    if (!al_hook.fatal) return;
    va_list ap;
    va_start(ap, fmt);
    al_hook.fatal(file, line, fmt, ap);
    va_end(ap);
}

const char* al_hook_getenv(const char* name) { return al_hook.getenv ? al_hook.getenv(name) : getenv(name); }
