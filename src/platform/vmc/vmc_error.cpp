// vmc_error, the multibyte layer's error reporter: formats a message of the
// error table, hands it to the installed callback (or writes it to the error
// stream), and counts reports down for VMCABORT. Also the callback slots and
// the exit-on-fatal callback.
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "platform/env/env.h"
#include "platform/os/init.h"
#include "platform/vmc/vmc.h"
#include "platform/vmc/vmc_decode.h"
#include "platform/vmc/vmc_init.h"

namespace {

vmc_error_fn error_callback = nullptr;
vmc_error_fn saved_callback = nullptr;
bool saved = false;            // the saved slot holds a callback (possibly none)
bool keep_callback = false;
const char* fallback_locale = nullptr;
bool abort_read = false;       // VMCABORT has been read
signed char abort_counter = 0;

// Appends a printf text to buf (used bytes in *len, at most VMC_ERROR_TEXT_MAX),
// cutting an over-long text after its last whole character.
void append(char* buf, int* len, const char* fmt, va_list args) {
    int room = VMC_ERROR_TEXT_MAX - *len;
    if (room <= 0) return;
    int n = vsnprintf(buf + *len, static_cast<size_t>(room) + 1, fmt, args);
    if (n < 0) n = 0;
    if (n > room) n = vmc::whole_chars(buf + *len, room);
    *len += n;
    buf[*len] = 0;
}

void append_f(char* buf, int* len, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void append_f(char* buf, int* len, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    append(buf, len, fmt, args);
    va_end(args);
}

// The abort step: at the VMCABORT-th report the process aborts.
void count_down(void) {
    if (!abort_read) {
        abort_read = true;
        const char* v = al_getenv("VMCABORT", false);
        if (v && *v) abort_counter = static_cast<signed char>(atoi(v));
    }
    if (abort_counter <= 0) return;
    if (--abort_counter <= 0) {
        fprintf(stderr, "%s: vmc_error: aborting process...\n", al_progname());
        fflush(stderr);
        abort();
    }
}

int exit_callback(int severity, const char* text) {
    if (severity != VMC_SEV_FATAL) return severity - 1;
    fputs(text, stderr);
    exit(1);
}

}  // namespace

int vmc_verror(const char* fname, int severity, int code, va_list args) {
    char text[VMC_ERROR_TEXT_MAX + 1];
    int len = 0;
    text[0] = 0;
    if (error_callback) {
        const char* locale = VMCcurrent_locale()->name;
        if (!locale) locale = fallback_locale;
        if (locale) append_f(text, &len, "(%s) ", locale);
        else append_f(text, &len, "(Unknown locale) ");
    }
    if (fname && *fname) append_f(text, &len, VMCerror_text(VMC_ERR_IN_FUNCTION), fname);
    append(text, &len, VMCerror_text(code), args);
    if (error_callback) {
        int r = error_callback(severity, text);
        count_down();
        return r;
    }
    fputs(text, stderr);
    count_down();
    if (severity & 1) exit(1);
    return 0;
}

int vmc_error(const char* fname, int severity, int code, ...) {
    va_list args;
    va_start(args, code);
    int r = vmc_verror(fname, severity, code, args);
    va_end(args);
    return r;
}

void VMCset_error_callback(vmc_error_fn cb) { error_callback = cb; }

void VMCsave_error_callback(void) {
    if (saved) return;
    saved_callback = error_callback;
    saved = true;
}

void VMCrestore_error_callback(void) {
    if (!saved) return;
    error_callback = saved_callback;
    saved_callback = nullptr;
    saved = false;
}

void VMCset_error_locale(const char* name) { fallback_locale = name; }

void VMCkeep_error_callback(int flag) { keep_callback = flag != 0; }

void VMCexit_on_fatal(int on) {
    if (keep_callback) return;
    if (on) {
        VMCsave_error_callback();
        error_callback = exit_callback;
    } else {
        VMCrestore_error_callback();
    }
}
