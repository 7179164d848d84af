// The universal logger: every part of the system reports errors, warnings
// and information through log_mesg.
//
// A program names itself once with log_set_progname. With USE_LOGFILE=1
// (file mode) messages go to "<log dir>/<program>.log" as message blocks,
// each line with a dated header; otherwise (event mode) each message becomes
// an event of the event channel. In both modes the error and output streams
// get single lines, and a hook program (resource log_errorhook) is run for
// every message. The state is process-wide and unguarded: no threads.
#pragma once

// Output flags of log_mesg, also the bits of the process's output mask.
enum {
    LOG_TO_FILE = 0x1,     // the log file, or an event in event mode
    LOG_TO_STDERR = 0x2,
    LOG_TO_STDOUT = 0x4,
    LOG_TO_SECOND = 0x8,   // a second log stream (never opened)
    LOG_FLUSH = 0x10,      // flush the log stream after each write
    LOG_ERRNO_TEXT = 0x20, // follow stream lines with the errno text
    LOG_CALLBACK = 0x40,   // call the registered message callback
    LOG_WARNING = 0x80,
    LOG_INFO = 0x100,      // neither 0x80 nor 0x100: an error; 0x80 wins
};

enum {
    LOG_TEXT_SIZE = 16384,     // work area of one formatted message
    LOG_DIR_SIZE = 260,        // buffer of the log directory
    LOG_USER_MAX = 8,          // characters of the product user field
    LOG_TERMINAL_MAX = 10,     // characters of the terminal field
    LOG_DEBUG_TEXT_MAX = 127,  // characters of a log_debug_printf text
};

// Suppression states.
enum {
    LOG_SUPPRESS_OFF = 0,
    LOG_SUPPRESS_ON = 1,
    LOG_SUPPRESS_DISABLED = -1,  // suppression sections have no effect
};

typedef void (*log_callback_fn)(const char* text);
typedef void (*log_extra_info_fn)(char* buffer, int size);
typedef void (*log_hook_fn)(void);
typedef int (*log_window_present_fn)(void);
typedef void (*log_window_open_fn)(const char* title);
typedef void (*log_window_add_fn)(const char* text);

// --- start-up ---------------------------------------------------------------

// Names the process for logging: output mask, log file or event channel,
// process initialisation, message texts, user names, conversion library.
// With store_mode 0 a process without a product user name ends with exit
// code 1. reinit forms the log file names anew.
void log_set_progname(bool reinit, const char* name, int flags, int store_mode);
void log_init_program(const char* name, int flags);  // + log_print_alloc_symbols
void log_set_progname_mb(bool reinit, const char* name, int flags);  // store mode 1
void log_init_program_mb(const char* name, int flags);

// The log directory: QHV_LOG when not empty, else "<root>/log"; a static
// buffer. NULL (ENAMETOOLONG) when the directory does not fit it.
const char* log_get_dir(void);

// --- messages ---------------------------------------------------------------

// Logs one message; the format is a printf format in the internal multibyte
// form. errno is the same after the call as before.
void log_mesg(const char* file, int line, const char* category, int flags, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// A block built in steps; start and end must pair.
void log_mesg_start(const char* file, int line, const char* category, int flags);
void log_mesg_add(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_mesg_end(void);

// The effective flags of a message with these caller's flags under the
// mask: the output bits the caller names (all of the mask when none) that
// the mask has, plus the caller's bits 0x20, 0x40, 0x80 and 0x100.
int log_effective_flags(int flags, int mask);

// Nestable sections in which nothing is logged.
void log_suppress_begin(void);
void log_suppress_end(void);
int log_get_suppress_state(void);
void log_set_suppress_state(int state);

// --- settings ---------------------------------------------------------------

// Sets the output mask, answers the old one; in event mode also the event
// channel's destination when log_output_bits(mask) is 1, 2 or 3.
int log_set_output_mask(int mask);
int log_get_output_mask(void);
int log_output_bits(int flags);  // (flags & 2) | (flags & 1)

// The message callback: log_set_callback also sets bit 0x40 of the mask
// (clears it for NULL); log_set_callback_only leaves the mask alone.
void log_set_callback(log_callback_fn fn);
void log_set_callback_only(log_callback_fn fn);
void log_set_extra_info_callback(log_extra_info_fn fn);
void log_set_hooks(log_hook_fn pre, log_hook_fn post);
void log_set_display_callbacks(log_window_present_fn present, log_window_open_fn open,
                               log_window_add_fn add);

// Replace the remembered file names by a copy of a non-empty path.
void log_set_logfile_name(const char* path);
void log_set_olg_name(const char* path);
const char* log_get_logfile_name(void);  // NULL until formed

// The program-name and process-set buffers.
const char* log_get_progname(void);
const char* log_get_process_set(void);

// The product user and terminal fields shown in blocks and headers ("zelk"
// and "" at start); longer texts are cut to LOG_USER_MAX and
// LOG_TERMINAL_MAX characters.
void log_set_user_field(const char* name);
const char* log_get_user_field(void);
void log_set_terminal_field(const char* name);

// The crash-test switch (on at start); the setter answers the old value.
bool log_get_crash_test(void);
bool log_set_crash_test(bool on);

// With ZELK_SMOKETEST set (read once): the output mask becomes 2.
void log_check_smoketest(void);

// In event mode clears the event channel's spare flag.
void log_clear_event_flag(void);

// --- streams ----------------------------------------------------------------

// With a path: the error stream goes (unbuffered) to that file, mode "w"
// when NULL; 0, or errno when it cannot be opened. With NULL: the
// redirection made before is flushed and closed and the error stream is
// back where it was; 0.
int log_redirect_stderr(const char* path, const char* mode);

// Formats at most LOG_DEBUG_TEXT_MAX characters for the debugger output
// (the system log at debug level here).
void log_debug_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// With ZELK_DISPLAY_ALLOC_SYMBOLS beginning with '1': prints the allocator's
// hook table to the error stream, the terminating entry included.
void log_print_alloc_symbols(void);

// --- log file ---------------------------------------------------------------

// Takes (lock) or releases the whole-file write lock of a descriptor
// without waiting: five tries a second apart while another process holds
// it, then 0 without the lock; 0 on success; -1 on any other failure
// (reported on the error stream, with warn also as a disarray warning).
int lock_handling(bool lock, int fd, bool warn);

// Converts internal text for the log into out (always NUL-ended). A text
// the converter fails on holds an error line instead; characters it cannot
// represent are shown as "[0x9b......]" or "[%02x]". The converter's
// result.
int ConvertVmcLogString(int out_size, char* out, const char* in, int in_size);
