// Logging's process-wide state and the helpers its files share.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "platform/log/log.h"

struct al_stream;

// The one instance of logging's state (unguarded: no threads).
struct log_state_rec {
    int output_mask;           // set by log_set_progname, 0 before
    int effective;             // flags of the message or block being written
    int block_flags;           // caller's flags of the last log_mesg_start
    bool event_mode;           // set by log_set_progname
    int suppress;              // LOG_SUPPRESS_*
    int suppress_depth;        // nesting of suppression sections
    int busy;                  // non-zero while log_mesg runs
    bool locked;               // the open block holds the file lock
    al_stream* stream;         // the open log file, NULL until opened
    al_stream* second;         // the second log stream: never opened
    char* file_name;           // "<dir>/<prog>.log" (mal_strdup 0x12)
    char* olg_name;            // "<dir>/<prog>.olg"
    const char* progname;      // "UNKNOWN", then al_progname()
    bool at_line_start;        // the last text written ended a line
    log_callback_fn callback;
    log_extra_info_fn extra_info;
    log_hook_fn pre_hook;
    log_hook_fn post_hook;
    log_window_present_fn window_present;
    log_window_open_fn window_open;
    log_window_add_fn window_add;
    bool first_window;         // the message window is still to be opened
    int window_lines;          // lines added to the message window
    int smoke;                 // -1 unread, 0 off, 1 ZELK_SMOKETEST set
    bool crash_test;           // the crash-test switch
    int stderr_saved_fd;       // the error stream before a redirection, or -1
    char user[LOG_USER_MAX + 1];          // product user field
    char terminal[LOG_TERMINAL_MAX + 1];  // terminal field
};
extern log_state_rec log_state;

// Suppressed: inside a suppression section that is not disabled.
inline bool log_suppressed(void) { return log_state.suppress == LOG_SUPPRESS_ON; }

// 'W', 'I' or 'E' by the block flags; the level word likewise.
char log_level_letter(int block_flags);
const char* log_level_word(int block_flags);

// Bit 0x1 without an open log file, or 0x8 without a second stream.
bool log_output_missing(int flags);

// Formats as log_mesg does: '%' inside multibyte characters protected,
// LC_CTYPE "C", at most LOG_TEXT_SIZE - 1 characters. text holds
// LOG_TEXT_SIZE bytes.
void log_format(char* text, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
// Internal text to the output form; out and in hold LOG_TEXT_SIZE bytes.
void log_convert_text(char* out, const char* in);

// Writes text to the log outputs of the effective flags, a header at the
// start of every line.
void log_write_text(const char* text);
void log_write_header(void);

// Opens the remembered log file; without success bit 0x1 leaves the mask.
void log_open_file(void);

// Runs the hook program of log_errorhook with the message's eleven
// arguments and waits for it.
void log_run_hook(const char* file, int line, const char* category, int saved_errno, const char* text);
