// The profiling log: statements slower than a threshold, and the clock of
// the lock-duration profile.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_timer.h"
#include "platform/os/getdate.h"
#include "platform/os/hal_clock.h"
#include "platform/text/snprintf.h"
#include "platform/time/clock.h"

// Logs statements that take at least a set number of seconds, and supplies the clock for lock
// durations. dbs_profile_open makes the profile record once a threshold and a file name are set;
// dbs_profile_start and dbs_profile_stop switch measuring on and off, and dbs_profile_check writes
// entries while it is on. A null record means profiling is off, and those three calls then do
// nothing. The lock clock is separate state, read once from the environment.
double dbs_profile_value = -1;
char* dbs_profile_file = nullptr;

namespace {

struct profile_rec {
    FILE* log;
    double threshold;   // seconds
    bool running;
};
profile_rec* profile = nullptr;

void stamp(FILE* f, const char* what) {
    tz_tm n = *al_getdate();
    fprintf(f, "\n%04d-%02d-%02d[%02d:%02d:%02d]: %s", n.tm_year + 1900, n.tm_mon, n.tm_mday, n.tm_hour, n.tm_min,
            n.tm_sec, what);
}

// Lock-duration clock state, fixed on first use.
bool lock_clock_known = false;
bool lock_clock_ms = false;
double lock_threshold_ms = 0;

}  // namespace

// Serves as the callback of both profiling resources, so it can run again: an open log is kept and
// the new threshold replaces the old one. While the resource name or the file name is missing it
// returns 0 and changes nothing.
int dbs_profile_open(void) {
    const char* name = dbs_desc.caps.profile_resource;
    if (!name || !*name || !dbs_profile_file || !*dbs_profile_file) return 0;
    if (dbs_profile_value < 0) {
        if (profile && profile->log) {
            stamp(profile->log, "Profiling turned off");
            fclose(profile->log);
        }
        delete profile;
        profile = nullptr;
        return 0;
    }
    if (!profile) {
        profile = new (std::nothrow) profile_rec{nullptr, 0, false};
        if (!profile) {
            dbs_errno = DBS_E_MEMORY;
            return -1;
        }
    }
    if (!profile->log) profile->log = dbs_log_open_private(dbs_profile_file);
    if (!profile->log) {
        // Saved at once, because the calls below may change errno.
        int err = errno;
        detail_error_set("Open Profile Log", __LINE__, __FILE__);
        dbs_mesg_printf("\nError %d opening '%s'.", err, dbs_profile_file);
        dbs_mesg_printf(" %s", strerror(err));
        detail_error_flush(__FILE__, __LINE__);
        delete profile;
        profile = nullptr;
        dbs_errno = DBS_E_FATAL;
        // A log that cannot be opened only turns profiling off: 0 lets the caller go on, though
        // dbs_errno is set.
        return 0;
    }
    profile->threshold = dbs_profile_value;
    char text[64];
    al_snprintf(text, sizeof text, "Profiling value = %.4f sec", profile->threshold);
    stamp(profile->log, text);
    fflush(profile->log);
    profile->running = false;
    return 0;
}

void dbs_profile_close(void) {
    if (!profile) return;
    if (profile->log) fclose(profile->log);
    delete profile;
    profile = nullptr;
}

int dbs_profile_running(void) { return profile && profile->running ? 1 : 0; }

// Starts do not nest: a second one at most logs a warning, and a single stop ends the measuring.
void dbs_profile_start(void) {
    if (!profile) return;
    if (profile->running) {
        if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\nWarning : profiling already active : %d", dbs_sample_depth());
        return;
    }
    profile->running = true;
}

void dbs_profile_stop(void) {
    if (profile) profile->running = false;
}

void dbs_profile_check(int index, const dbs_stmt_head* statement, const char* label) {
    if (!profile || !profile->running || !profile->log) return;
    // Elapsed time is in microseconds, so 250000 is 0.25 s: a threshold of 0.5 passes it over, a
    // threshold of 0.25 logs it.
    double seconds = static_cast<double>(dbs_sample_elapsed(index)) / 1000000.0;
    if (seconds < profile->threshold) return;
    al_time_pair now;
    al_coarse_time(&now);
    tz_tm n = *al_getdate();
    const char* session = statement && statement->session ? statement->session->name : "";
    fprintf(profile->log, "\n------ Profiling value exceeded -----");
    fprintf(profile->log, "\n<%s><%s>:%04d-%02d-%02d[%02d:%02d:%02d.%03ld]: ", dbs_platform_name(), session,
            n.tm_year + 1900, n.tm_mon, n.tm_mday, n.tm_hour, n.tm_min, n.tm_sec, static_cast<long>(now.nsec / 1000000));
    fprintf(profile->log, "\nTime (%s) : %f seconds", label ? label : "", seconds);
    fprintf(profile->log, "\n%s", statement && statement->sql_text ? statement->sql_text : "");
    fprintf(profile->log, "\n-------------------------------------");
    // Flushed per entry, so the process need not close the log for the entry to reach the file.
    fflush(profile->log);
}

void dbs_lock_prof_time(int32_t* sec, int32_t* nsec) {
    if (!lock_clock_known) {
        lock_clock_known = true;
        const char* v = getenv("DBSLOG_LOCK_PROF");
        if (v) {
            // "0.5" gives 500 ms and the clock with nanoseconds, "2" gives 2000 ms and whole
            // seconds; the decimal point alone picks the clock. Without the variable the threshold
            // stays 0, with whole seconds.
            lock_threshold_ms = atof(v) * 1000;
            lock_clock_ms = strchr(v, '.') != nullptr;
        }
    }
    if (lock_clock_ms) {
        al_time_pair now;
        al_coarse_time(&now);
        *sec = now.sec;
        *nsec = now.nsec;
    } else {
        *sec = al_time();
        *nsec = 0;
    }
}

// Gives 0 until dbs_lock_prof_time has run once, since that call reads the variable.
double dbs_lock_prof_threshold(void) { return lock_threshold_ms; }
