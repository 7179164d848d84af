// Logging's state and its small accessors: output mask and effective flags,
// callbacks, suppression, file names, the user and terminal fields, the
// smoke-test and crash-test switches, and the crash path's descriptor.
#include <cassert>
#include <cstring>

#include "platform/env/env.h"
#include "platform/hook/hook.h"
#include "platform/log/log_deps.h"
#include "platform/log/log_internal.h"
#include "platform/mem/mem.h"
#include "platform/os/crash.h"
#include "platform/os/init.h"
#include "platform/stream/stream.h"

// The record the logging sources share. In smoke, -1 means the environment has not been asked yet;
// in stderr_saved_fd, that no earlier error stream is saved. file_name and olg_name are owned heap
// strings once set.
log_state_rec log_state = {
    .output_mask = 0,
    .effective = 0,
    .block_flags = 0,
    .event_mode = false,
    .suppress = LOG_SUPPRESS_OFF,
    .suppress_depth = 0,
    .busy = 0,
    .locked = false,
    .stream = nullptr,
    .second = nullptr,
    .file_name = nullptr,
    .olg_name = nullptr,
    .progname = "UNKNOWN",
    // Every line of the file, the very first included, begins with a header.
    .at_line_start = true,
    .callback = nullptr,
    .extra_info = nullptr,
    .pre_hook = nullptr,
    .post_hook = nullptr,
    .window_present = nullptr,
    .window_open = nullptr,
    .window_add = nullptr,
    .first_window = true,
    .window_lines = 0,
    .smoke = -1,
    .crash_test = true,
    .stderr_saved_fd = -1,
    .user = "zelk",
    .terminal = "",
};

namespace {

enum { LOG_OUTPUT_BITS = 0x1E0 };  // the caller's bits kept whatever the mask

// field needs max + 1 bytes. With max 8, a text of 10 characters is cut to 8 and the NUL goes to
// field[8]; null gives an empty field.
void copy_field(char* field, size_t max, const char* text) {
    size_t n = text ? strnlen(text, max) : 0;
    if (n) memcpy(field, text, n);
    field[n] = 0;
}

void replace_name(char** slot, const char* path) {
    if (!path || !*path) return;
    // Copied before the old name is freed, so a failure keeps the old name, and a path that is the
    // current name itself still works.
    char* copy = mal_strdup(path, MAL_DEFAULT | MAL_TRACKED);
    if (!copy) return;
    if (*slot) mal_free(*slot);
    *slot = copy;
}

}  // namespace

// With mask 0x3, flags 0x22 give 0x22, while 0x20 names no output, so the mask fills in: 0x23.
// Flags 0x24 ask for a bit the mask lacks and leave just 0x20; the mask is not used as a fallback
// then.
int log_effective_flags(int flags, int mask) {
    int outputs = flags & ~LOG_OUTPUT_BITS;
    int kept = flags & LOG_OUTPUT_BITS;
    return (outputs == 0 ? mask : outputs & mask) | kept;
}

char log_level_letter(int block_flags) {
    if (block_flags & LOG_WARNING) return 'W';
    return (block_flags & LOG_INFO) ? 'I' : 'E';
}

const char* log_level_word(int block_flags) {
    if (block_flags & LOG_WARNING) return "Warning";
    return (block_flags & LOG_INFO) ? "Information" : "Error";
}

// True as soon as one wanted destination has no stream, even if the other has; outside event mode
// log_vmesg then writes no block at all.
bool log_output_missing(int flags) {
    return ((flags & LOG_TO_FILE) && !log_state.stream) || ((flags & LOG_TO_SECOND) && !log_state.second);
}

// --- suppression ------------------------------------------------------------

void log_suppress_begin(void) {
    // The depth is counted in the disabled state too, so begin and end stay paired; neither of
    // them leaves that state.
    ++log_state.suppress_depth;
    if (log_state.suppress != LOG_SUPPRESS_DISABLED) log_state.suppress = LOG_SUPPRESS_ON;
}

// Two begins and one end leave suppression on at depth 1. A surplus end stops at 0 instead of
// going negative.
void log_suppress_end(void) {
    if (log_state.suppress_depth > 0) --log_state.suppress_depth;
    if (log_state.suppress_depth == 0 && log_state.suppress != LOG_SUPPRESS_DISABLED)
        log_state.suppress = LOG_SUPPRESS_OFF;
}

int log_get_suppress_state(void) { return log_state.suppress; }

void log_set_suppress_state(int state) {
    assert(state >= LOG_SUPPRESS_DISABLED && state <= LOG_SUPPRESS_ON);
    log_state.suppress = state;
}

// --- mask and callbacks -----------------------------------------------------

int log_output_bits(int flags) { return (flags & LOG_TO_STDERR) | (flags & LOG_TO_FILE); }

int log_set_output_mask(int mask) {
    int old = log_state.output_mask;
    log_state.output_mask = mask;
    if (log_state.event_mode) {
        // Only the values 1 to 3 go on to the event channel; a mask with neither bit leaves its
        // old destination in place.
        int destination = log_output_bits(mask);
        if (destination >= 1 && destination <= 3) event_set_destination(destination);
    }
    return old;
}

int log_get_output_mask(void) { return log_state.output_mask; }

void log_set_callback(log_callback_fn fn) {
    log_state.callback = fn;
    if (fn) log_state.output_mask |= LOG_CALLBACK;
    else log_state.output_mask &= ~LOG_CALLBACK;
}

// Unlike log_set_callback this leaves the mask alone; log_vmesg calls fn only when LOG_CALLBACK is
// in the effective flags.
void log_set_callback_only(log_callback_fn fn) { log_state.callback = fn; }

void log_set_extra_info_callback(log_extra_info_fn fn) { log_state.extra_info = fn; }

void log_set_hooks(log_hook_fn pre, log_hook_fn post) {
    log_state.pre_hook = pre;
    log_state.post_hook = post;
}

void log_set_display_callbacks(log_window_present_fn present, log_window_open_fn open,
                               log_window_add_fn add) {
    log_state.window_present = present;
    log_state.window_open = open;
    log_state.window_add = add;
}

// --- names and fields -------------------------------------------------------

void log_set_logfile_name(const char* path) { replace_name(&log_state.file_name, path); }
void log_set_olg_name(const char* path) { replace_name(&log_state.olg_name, path); }
// Null until a name is set. The string belongs to log_state and is freed when the name is
// replaced.
const char* log_get_logfile_name(void) { return log_state.file_name; }

const char* log_get_progname(void) { return al_progname(); }
const char* log_get_process_set(void) { return al_process_set(); }

void log_set_user_field(const char* name) { copy_field(log_state.user, LOG_USER_MAX, name); }
const char* log_get_user_field(void) { return log_state.user; }
void log_set_terminal_field(const char* name) { copy_field(log_state.terminal, LOG_TERMINAL_MAX, name); }

// --- switches ---------------------------------------------------------------

bool log_get_crash_test(void) { return log_state.crash_test; }

bool log_set_crash_test(bool on) {
    bool old = log_state.crash_test;
    log_state.crash_test = on;
    return old;
}

// The variable is read once, and an empty one counts as off. In a smoke test log_vmesg forces the
// mask again through this call for each message, so a log_set_output_mask call does not last.
void log_check_smoketest(void) {
    if (log_state.smoke < 0) {
        const char* v = al_getenv("ZELK_SMOKETEST", false);
        log_state.smoke = v && *v ? 1 : 0;
    }
    if (log_state.smoke) log_state.output_mask = LOG_TO_STDERR;
}

void log_clear_event_flag(void) {
    if (log_state.event_mode) event_clear_flag();
}

// Async-signal-safe: two plain reads.
int log_crash_fd(void) {
    // One read into a local, so the tests and the result are about the same stream. Without a
    // usable descriptor the answer is 2, the error stream.
    al_stream* s = log_state.stream;
    return s && s->cookie >= 0 ? static_cast<int>(s->cookie) : 2;
}

namespace {
// Crash blocks (os/) find the log file, the folders below logging suppress
// it and the user environment fills its fields, through the platform's
// hook, set before any other initialiser of the library runs.
__attribute__((constructor(101))) void set_hook(void) {
    al_hook.crash_fd = log_crash_fd;
    al_hook.suppress_begin = log_suppress_begin;
    al_hook.suppress_end = log_suppress_end;
    al_hook.progname = log_get_progname;
    al_hook.log_user_field = log_set_user_field;
    al_hook.log_terminal_field = log_set_terminal_field;
    al_hook.log_suppress_state = log_set_suppress_state;
}
}  // namespace
