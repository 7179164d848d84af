// The calls of the platform's folders into a folder above them. The folder
// that serves a call puts it in when the library loads, before any other
// initialiser of the library runs (constructor priority 101); unset, a call
// does what its comment says.
#pragma once

#include <cstdarg>
#include <cstdint>

struct al_hooks {
    // log_mesg's work (log/), for the folders below logging.
    void (*log)(const char* file, int line, const char* category, int flags, const char* fmt, va_list ap);
    // A nestable section in which nothing is logged (log_suppress_begin,
    // log_suppress_end, log/). Unset: no effect.
    void (*suppress_begin)(void);
    void (*suppress_end)(void);
    // The descriptor that crash blocks go to (log_crash_fd, log/).
    // Async-signal-safe. Unset: the error stream.
    int (*crash_fd)(void);
    // The process end's pulse of the performance block (perf_exit_pulse,
    // shm/). Unset: none.
    void (*exit_pulse)(void);
    // The shared segment's timer block while attached (shm_timer_block,
    // shm/). Unset: none, the system clock serves.
    const volatile uint32_t* (*timer_block)(void);

    // For the allocator (mem/):
    // al_fatal's report (os/). Unset: none; the caller ends the process.
    void (*fatal)(const char* file, int line, const char* fmt, va_list ap);
    // Whether start-up mode A or B is on (os/). Unset: neither.
    int (*module_start)(void);
    // A value of the registry environment (reg_environment_value, env/).
    // Unset: none (0).
    int (*registry_value)(const char* name, char* buf, int size);
    // The installation root (get_qhv_dir_ex, env/). Unset: NULL.
    const char* (*install_dir)(int flags);
    // The program's name (log_get_progname, log/). Unset: NULL.
    const char* (*progname)(void);
    // The resource debug_level (res/). Unset: no bits.
    const uint32_t* debug_level;
};
extern al_hooks al_hook;

// A section in which nothing is logged, through the hook.
void al_hook_suppress_begin(void);
void al_hook_suppress_end(void);

// Reports a fatal error as al_fatal does, through al_hook.fatal.
void al_hook_fatal(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Logs as log_mesg does, through al_hook.log.
void al_hook_log(const char* file, int line, const char* category, int flags, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
