// log_mesg: one message to the hook program, the callback, the error and
// output streams, and the log file as a block (or the event channel).
#include "platform/log/log.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/hook/hook.h"
#include "platform/host/last_error.h"
#include "platform/log/log_deps.h"
#include "platform/log/log_internal.h"
#include "platform/msg/error_text.h"
#include "platform/os/fatal.h"
#include "platform/res/res_main.h"

namespace {

enum { LOCALE_NAME_SIZE = 256 };

// "<program>: <text>" and the line end (with the errno text when asked) on
// the error or output stream.
void write_stream(FILE* f, const char* text, int eff, int saved_errno) {
    fprintf(f, "%s: %s", log_state.progname, text);
    if ((eff & LOG_ERRNO_TEXT) && saved_errno != 0) {
        al_set_error(saved_errno);
        fprintf(f, " - error %d (%s)\n", saved_errno, errno_text());
    } else {
        fputs("\n", f);
    }
    fflush(f);
}

bool window_callbacks(void) { return log_state.window_present && log_state.window_open && log_state.window_add; }

// Start-up mode A: the line goes to the message window.
void show_in_window(const char* text) {
    // Opens the window for the first message and again whenever it is gone. If it is still absent
    // afterwards, the line is dropped and its number is not used up.
    if (log_state.first_window || log_state.window_present() == 0) {
        log_state.first_window = false;
        char title[LOG_DIR_SIZE];
        snprintf(title, sizeof title, "%s Messages", log_state.progname);
        log_state.window_open(title);
    }
    if (log_state.window_present() != 0) {
        char line[LOG_TEXT_SIZE + 8];
        snprintf(line, sizeof line, "%3d : %s", ++log_state.window_lines, text);
        log_state.window_add(line);
    }
}

}  // namespace

void log_format(char* text, const char* fmt, va_list ap) {
    char format[LOG_TEXT_SIZE];
    VMCprotect_format(LOG_TEXT_SIZE, fmt ? fmt : "", format, 1);
    char saved[LOCALE_NAME_SIZE] = "";
    const char* current = setlocale(LC_CTYPE, nullptr);
    bool switch_locale = current && strcmp(current, "C") != 0 && strlen(current) < sizeof saved;
    if (switch_locale) {
        // setlocale may overwrite the string it returned on a later call, so the name is copied
        // before the switch to "C".
        memcpy(saved, current, strlen(current) + 1);
        setlocale(LC_CTYPE, "C");
    }
    vsnprintf(text, LOG_TEXT_SIZE, format, ap);
    text[LOG_TEXT_SIZE - 1] = 0;
    if (switch_locale) setlocale(LC_CTYPE, saved);
    VMCprotect_format(LOG_TEXT_SIZE, text, text, 0);
}

namespace {

// The common core of log_mesg and the al_hook.log entry. errno and al_last_error are saved first
// and put back on both ways out, so a caller can log between a failed call and its own look at the
// error.
void log_vmesg(const char* file, int line, const char* category, int flags, const char* fmt, va_list args) {
    int saved_errno = errno;
    int saved_last = al_last_error;
    // Has to run before the effective flags are worked out, because a smoke test replaces the
    // output mask.
    log_check_smoketest();
    // busy makes a message logged from inside the callback or the conversion vanish instead of
    // recursing into an unfinished one.
    if (log_state.busy || log_suppressed()) {
        errno = saved_errno;
        al_last_error = saved_last;
        return;
    }
    if (!file) file = "";
    if (!category) category = "";
    if (log_state.pre_hook) log_state.pre_hook();
    ++log_state.busy;
    int eff = log_effective_flags(flags, log_state.output_mask);
    log_state.effective = eff;

    char text[LOG_TEXT_SIZE];
    log_format(text, fmt, args);
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[n - 1] = 0;

    char out[LOG_TEXT_SIZE];
    bool converted = false;
    // Converts at most once, and only when an output needs it. out holds nothing until then, so
    // each reader of out calls this first; the window, the callback and the event channel take the
    // unconverted text.
    auto convert = [&] {
        if (!converted) log_convert_text(out, text);
        converted = true;
    };

    // The window replaces the hook program, the callback and both streams; the file or event
    // output below still takes place.
    if (al_startup_mode_a() && (eff & (LOG_TO_STDERR | LOG_TO_STDOUT)) && window_callbacks()) {
        show_in_window(text);
    } else {
        if (main_res.log_errorhook && *main_res.log_errorhook) {
            convert();
            log_run_hook(file, line, category, saved_errno, out);
        }
        if ((eff & LOG_CALLBACK) && log_state.callback) log_state.callback(text);
        if (eff & LOG_TO_STDERR) {
            convert();
            write_stream(stderr, out, eff, saved_errno);
        }
        if (eff & LOG_TO_STDOUT) {
            convert();
            write_stream(stdout, out, eff, saved_errno);
        }
    }

    if (log_state.event_mode) {
        if (eff & LOG_TO_FILE) {
            errno = saved_errno;
            al_last_error = saved_last;
            log_mesg_start(file, line, category, flags);
            if (ev_event* ev = event_current()) event_add_param(ev, event_param(EV_PT_STRING, text));
            log_mesg_end();
        }
    } else if (!log_output_missing(eff) && (eff & (LOG_TO_FILE | LOG_TO_SECOND))) {
        convert();
        // The outputs above may have changed both error values; the block starts with those of the
        // caller.
        errno = saved_errno;
        al_last_error = saved_last;
        log_mesg_start(file, line, category, flags);
        // Suppression may have begun since the check at the top, for example in the callback.
        // Start and end are called either way, so they stay paired.
        if (!log_suppressed()) {
            log_write_text("Log_mesg: ");
            log_write_text(out);
        }
        log_mesg_end();
    }

    log_state.busy = 0;
    if (log_state.post_hook) log_state.post_hook();
    errno = saved_errno;
    al_last_error = saved_last;
}

// The folders below logging log through the platform's hook, set before any
// other initialiser of the library runs.
__attribute__((constructor(101))) void set_hook(void) { al_hook.log = log_vmesg; }

}  // namespace

void log_mesg(const char* file, int line, const char* category, int flags, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_vmesg(file, line, category, flags, fmt, ap);
    va_end(ap);
}
