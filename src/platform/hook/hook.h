// The calls of the platform's folders into a folder above them. The folder
// that serves a call puts it in when the library loads, before any other
// initialiser of the library runs (constructor priority 101); unset, a call
// does what its comment says.
#pragma once

#include <cstdarg>
#include <cstdint>

struct al_stream;
struct explode_state;
struct resource_desc;

struct al_hooks {
    // log_mesg's work (log/), for the folders below logging.
    void (*log)(const char* file, int line, const char* category, int flags, const char* fmt, va_list ap);
    // A nestable section in which nothing is logged (log_suppress_begin,
    // log_suppress_end, log/). Unset: no effect.
    void (*suppress_begin)(void);
    void (*suppress_end)(void);
    // The logger's user and terminal fields and its suppress state, which
    // the user environment sets (log_set_user_field, log_set_terminal_field,
    // log_set_suppress_state, log/). Unset: none.
    void (*log_user_field)(const char* name);
    void (*log_terminal_field)(const char* name);
    void (*log_suppress_state)(int state);
    // The descriptor that crash blocks go to (log_crash_fd, log/).
    // Async-signal-safe. Unset: the error stream.
    int (*crash_fd)(void);
    // The process end's pulse of the performance block (perf_exit_pulse,
    // shm/). Unset: none.
    void (*exit_pulse)(void);
    // The shared segment's timer block while attached (shm_timer_block,
    // shm/). Unset: none, the system clock serves.
    const volatile uint32_t* (*timer_block)(void);

    // A value of the environment as al_getenv(name, false) gives it (env/).
    // Unset: the process environment's.
    const char* (*getenv)(const char* name);
    // Converts a value of a user-related resource of the main table
    // (exec_perms, termauth, compauth, n_vrc_path, vrc_path; user/). Unset:
    // the value is ignored (0).
    int (*user_resource)(resource_desc* desc, const char* value);
    // Applies the installation's processor affinity to the program at path
    // (apply_process_affinity, env/). Unset: none.
    int (*process_affinity)(const char* path);

    // For opening by name (stream/): the logical names (_explode_fname and
    // expand_path_vars, path/). Unset: no candidate, no expansion (0).
    int (*explode)(char* out, const char* name, explode_state* state, const char* context, int retry);
    int (*expand)(char* out, const char* text, int flags);
    // The file servers' connections (ipc_attach, ipc/). Unset: -1 (ENOENT).
    int (*attach)(const char* name, int argc, char** argv, al_stream** pair);
    // The descriptor behind an IPC stream (ipc_conn_fileno, ipc/). Unset: -1.
    int (*ipc_fileno)(const al_stream* s);
    // Whether the remote information was given (ipc_remote_args_set, ipc/),
    // for the user environment. Unset: 0.
    int (*remote_args_set)(void);
    // The error class of a failed logon (ipc_set_error_class, ipc/). Unset:
    // none.
    void (*ipc_error_class)(int value);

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
    // The resource debug_level (res/), also for the openers' traces. Unset:
    // no bits.
    const uint32_t* debug_level;
};
extern al_hooks al_hook;

// A section in which nothing is logged, through the hook.
void al_hook_suppress_begin(void);
void al_hook_suppress_end(void);

// Reports a fatal error as al_fatal does, through al_hook.fatal.
void al_hook_fatal(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// A value of the environment, through al_hook.getenv.
const char* al_hook_getenv(const char* name);

// Logs as log_mesg does, through al_hook.log.
void al_hook_log(const char* file, int line, const char* category, int flags, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
