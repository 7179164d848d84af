// Naming the process for logging: log_set_progname and its short forms, the
// log directory and file, the allocator symbol listing and the crash test.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env/env.h"
#include "platform/host/last_error.h"
#include "platform/log/log_deps.h"
#include "platform/log/log_internal.h"
#include "platform/mem/mem.h"
#include "platform/msg/messages.h"
#include "platform/os/crash.h"
#include "platform/os/exit_handlers.h"
#include "platform/os/fatal.h"
#include "platform/os/init.h"
#include "platform/stream/stream.h"
#include "platform/user/user.h"

namespace {

enum { LOG_NAME_SIZE = PATH_MAX };

void log_exit_handler(int32_t) {}

vmc_utft_mode_fn previous_utft_handler = nullptr;

// Called by the conversion library when QHV_Trigger_Crash is set: leaves a
// marker file in the temporary directory and crashes on purpose.
int log_crash_test_handler(void) {
    VmcSetUtftModeHandler(previous_utft_handler);
    if (const char* tmp = get_qhv_tmp(0)) {
        char path[LOG_NAME_SIZE];
        int n = snprintf(path, sizeof path, "%s/__", tmp);
        if (n > 0 && n < LOG_NAME_SIZE) {
            int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
            if (fd >= 0) close(fd);
        }
    }
    al_raise_exception(AL_EXC_ACCESS_VIOLATION);
}

// Needs both the switch, which log_set_crash_test can turn off beforehand, and the variable, whose
// value is not looked at. The conversion is run only to get the handler called; its result is not
// used.
void crash_test(void) {
    if (!log_state.crash_test || !al_getenv("QHV_Trigger_Crash", false)) return;
    previous_utft_handler = VmcSetUtftModeHandler(log_crash_test_handler);
    const uint16_t source[1] = {0};
    char destination[4];
    int32_t record[VMC_REC_SIZE] = {};
    VmcConvertUtf16ToVmc(source, destination, record);
}

// "<dir>/<prog><suffix>" as the remembered name of slot; false when it does
// not fit (the old name stays).
bool form_name(char** slot, const char* dir, const char* suffix) {
    // With dir "/tmp", program "abc" and suffix ".log" the name is "/tmp/abc.log". A result of
    // exactly LOG_NAME_SIZE characters is refused too, as the NUL would not fit.
    char path[LOG_NAME_SIZE];
    int n = snprintf(path, sizeof path, "%s/%s%s", dir, log_state.progname, suffix);
    if (n < 0 || n >= LOG_NAME_SIZE) {
        al_set_error(ENAMETOOLONG);
        return false;
    }
    // The slot owns its string. Copying before freeing keeps the old name when memory runs out.
    char* copy = mal_strdup(path, MAL_DEFAULT | MAL_TRACKED);
    if (!copy) return false;
    if (*slot) mal_free(*slot);
    *slot = copy;
    return true;
}

// al_init(name) comes before al_progname(), and the program name before form_name, which builds
// the file names from it.
void set_file_mode(bool reinit, const char* name, int flags) {
    static bool exit_handler_set = false;
    log_state.event_mode = false;
    al_init(name);
    log_state.progname = al_progname();
    al_text_init_once();
    // Only a successful registration is remembered, so a failed one is tried again by the next
    // call.
    if (!exit_handler_set) exit_handler_set = register_exit_handler(log_exit_handler) == 0;
    // A name given earlier with log_set_logfile_name survives unless reinit is set.
    if (!log_state.file_name || reinit) {
        if (const char* dir = log_get_dir()) {
            form_name(&log_state.file_name, dir, ".log");
            form_name(&log_state.olg_name, dir, ".olg");
        }
    }
    if (flags & LOG_TO_FILE) {
        // A new name needs a new file.
        if (reinit && log_state.stream) {
            sclose(log_state.stream);
            log_state.stream = nullptr;
        }
        if (!log_state.stream) log_open_file();
    }
    // With this bit set and no second stream, log_output_missing would hold back the whole block,
    // and the log file would get nothing either.
    log_state.output_mask &= ~LOG_TO_SECOND;
}

void set_event_mode(const char* name) {
    log_state.event_mode = true;
    if (event_state() == 0) event_init(name);
    if (event_state() == 1) event_start();
    log_state.progname = al_progname();
    al_text_init_once();
}

}  // namespace

// QHV_LOG wins, an empty one counting as unset; then /tmp in start-up mode A without QHV;
// otherwise the log directory under get_qhv_dir(). The result is a static buffer that the next
// call overwrites.
const char* log_get_dir(void) {
    static char dir[LOG_DIR_SIZE];
    const char* log = al_getenv("QHV_LOG", false);
    const char* root = al_getenv("QHV", false);
    int n;
    if (log && *log) n = snprintf(dir, sizeof dir, "%s", log);
    else if (al_startup_mode_a() && (!root || !*root)) n = snprintf(dir, sizeof dir, "%s", "/tmp");
    else n = snprintf(dir, sizeof dir, "%s/log", get_qhv_dir());
    if (n < 0 || n >= LOG_DIR_SIZE) {
        al_set_error(ENAMETOOLONG);
        return nullptr;
    }
    return dir;
}

// Created 0660 under the process's umask; never inherited by children.
void log_open_file(void) {
    al_stream* s = nullptr;
    if (log_state.file_name) {
        int fd = open(log_state.file_name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
        if (fd >= 0) {
            s = sfdopen(fd, "at+");
            if (!s) close(fd);
        }
    }
    // A failed open leaves no error for the caller. It shows only as LOG_TO_FILE missing from the
    // mask, and later messages then skip the file.
    al_set_error(0);
    if (s) log_state.stream = s;
    else log_state.output_mask &= ~LOG_TO_FILE;
}

// Only the exact value "1" of USE_LOGFILE chooses the log file; anything else chooses the event
// channel. The mode is set up before the user lookup, so that the message about a missing user
// finds its outputs ready, and crash_test comes last because it runs a conversion, which follows
// VmcConvertInitialize. A nonzero store_mode tolerates a missing user name.
void log_set_progname(bool reinit, const char* name, int flags, int store_mode) {
    if (!name) name = "";
    int quiet = al_invalid_parameter_quiet(1);
    log_state.output_mask = flags;
    const char* use_logfile = al_getenv("USE_LOGFILE", false);
    if (use_logfile && strcmp(use_logfile, "1") == 0) set_file_mode(reinit, name, flags);
    else set_event_mode(name);
    al_invalid_parameter_quiet(quiet);

    bool report = store_mode == 0 && !al_startup_mode_a() && !al_startup_mode_b();
    bool found = init_user_names(report);
    if (store_mode != 0) VMCset_store_mode(store_mode);
    VmcConvertInitialize();
    if (store_mode == 0 && !found) {
        log_mesg(__FILE__, __LINE__, "log_set_progname", 0, "Could not find Zelk user name; exiting.");
        exit(1);
    }
    crash_test();
}

void log_init_program(const char* name, int flags) {
    log_set_progname(false, name, flags, 0);
    log_print_alloc_symbols();
}

void log_set_progname_mb(bool reinit, const char* name, int flags) { log_set_progname(reinit, name, flags, 1); }

void log_init_program_mb(const char* name, int flags) { log_set_progname(false, name, flags, 1); }

void log_print_alloc_symbols(void) {
    const char* v = al_getenv("ZELK_DISPLAY_ALLOC_SYMBOLS", false);
    if (!v || v[0] != '1') return;
    for (int i = 0;; ++i) {
        mal_symbol fn = list_of_alloc_symbols[i];
        // The closing null entry is printed too: two symbols give three lines.
        fprintf(stderr, "list_of_alloc_symbols[%d] = %p\n", i, reinterpret_cast<void*>(fn));
        if (!fn) break;
    }
}
