// al_fatal and the start-up mode flags.
#include "platform/os/fatal.h"

#include <cerrno>
#include <cstdarg>

#include "platform/host/last_error.h"
#include "platform/hook/hook.h"
#include "platform/text/snprintf.h"

namespace {
al_fatal_fn fatal_callback = nullptr;
int startup_mode_a = 0;
int startup_mode_b = 0;
}  // namespace

namespace {

int fatal_v(const char* file, int line, const char* fmt, va_list ap) {
    char message[1024];
    // The formatting must not change what the caller's failure left behind.
    int saved_errno = errno;
    int saved_last_error = al_last_error;
    al_vsnprintf(message, sizeof message, fmt, ap);
    message[sizeof message - 1] = 0;
    errno = saved_errno;
    al_last_error = saved_last_error;
    al_hook_log(file, line, "Fatal", 0, "%s", message);
    if (fatal_callback) return fatal_callback(file, line, message);
    return 0;
}

void fatal_hook(const char* file, int line, const char* fmt, va_list ap) { fatal_v(file, line, fmt, ap); }
int module_start(void) { return startup_mode_a || startup_mode_b; }

// The allocator (mem/) reports through the platform's hook, set before any
// other initialiser of the library runs.
__attribute__((constructor(101))) void set_hook(void) {
    al_hook.fatal = fatal_hook;
    al_hook.module_start = module_start;
}

}  // namespace

int al_fatal(const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = fatal_v(file, line, fmt, ap);
    va_end(ap);
    return r;
}

void al_set_fatal_callback(al_fatal_fn fn) { fatal_callback = fn; }

// Either mode also puts the installation discovery (env/) in module-path mode.
void al_set_startup_mode_a(void) { startup_mode_a = 1; }
int al_startup_mode_a(void) { return startup_mode_a; }
void al_set_startup_mode_b(void) { startup_mode_b = 1; }
int al_startup_mode_b(void) { return startup_mode_b; }
