// The checkpoint log: with CHKPNT=1, one text line per checkpoint with the
// wall, user and system time since a sample and the process totals, written
// with one write and committed at once. The file is CHKPNT_FILE or
// "<tmp>/chkpnt<pid>.log", created new (never through a link), mode 0660.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/env/env.h"
#include "platform/log/log.h"
#include "platform/text/snprintf.h"
#include "platform/time/clock.h"
#include "platform/time/tz.h"
#include "platform/trace/trace_internal.h"

namespace {

// The first call that asks whether the log is on opens it and keeps the answer for the life of the
// process. A caller takes a sample, which raises the shared nesting level, and later hands it to a
// logging call, which measures again, writes the differences and totals, and returns to the
// sample's level.
enum { UNKNOWN, ON, OFF };

int enabled = UNKNOWN;
int fd = -1;
int32_t level;
char path[KREV_TEXT_SIZE];

int32_t ms_of(const struct timeval& tv) { return (int32_t)(tv.tv_sec * 1000 + tv.tv_usec / 1000); }

// Records the current level without changing it, so the logging side can measure without opening a
// new nesting step.
void take(ChkpntSample* s) {
    al_time_pair now;
    al_coarse_time(&now);
    struct rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    s->sec = now.sec;
    s->nsec = now.nsec;
    s->user_ms = ms_of(ru.ru_utime);
    s->sys_ms = ms_of(ru.ru_stime);
    s->level = level;
}

void chkpnt_open(void) {
    const char* v = al_getenv("CHKPNT", false);
    // Set before anything can fail: each early return leaves the log off, and later calls do not
    // try again.
    enabled = OFF;
    if (!v || v[0] != '1') return;
    const char* file = al_getenv("CHKPNT_FILE", false);
    int n;
    if (file && *file) n = al_snprintf(path, sizeof path, "%s", file);
    else {
        const char* tmp = get_qhv_tmp(0);
        n = tmp ? al_snprintf(path, sizeof path, "%s/chkpnt%d.log", tmp, (int)getpid()) : -1;
    }
    bool created = false;
    uint64_t dev = 0, ino = 0;
    // An n of sizeof path or more means the name was cut short, and -1 means there is no temporary
    // directory; neither may be opened.
    if (n > 0 && (size_t)n < sizeof path && krev_path_allowed(path))
        fd = krev_create_private(path, O_WRONLY | O_APPEND, &created, &dev, &ino);
    if (fd < 0) {
        log_mesg("al_chkpnt", __LINE__, "Chkpnt", LOG_WARNING, "Failed to open file '%s'", path);
        return;
    }
    // Must come before the start line below, because chkpnt_sample and chkpnt_log do nothing while
    // the state is OFF.
    enabled = ON;
    static const char header[] =
        "DATE  :TIME .msec:LVL:deltaTim:deltaUsr:deltaSys:totalUsr:totalSys:tag                 :message\n";
    if (write(fd, header, sizeof header - 1) < 0) {
        // A log that cannot be written stays silent, as it would stay off.
    }
    ChkpntSample start;
    chkpnt_sample(&start);
    const char* prog = log_get_progname();
    chkpnt_log(&start, "Start", "progname=%s, pid=%d", prog ? prog : "", (int)getpid());
}

}  // namespace

int chkpnt_enabled(void) {
    if (enabled == UNKNOWN) chkpnt_open();
    return enabled == ON;
}

void chkpnt_sample(ChkpntSample* sample) {
    if (!chkpnt_enabled()) return;
    take(sample);
    // The sample holds the level from before this step. Two nested samples hold 0 and 1; logging
    // the inner one prints 002 and sets the level to 1, logging the outer one prints 001 and sets
    // it to 0.
    ++level;
}

int chkpnt_vlog(const ChkpntSample* sample, const char* tag, const char* format, va_list ap) {
    // With the log off the sample is not read, as chkpnt_sample has not filled it either.
    if (!chkpnt_enabled()) return level;
    ChkpntSample now;
    take(&now);
    int32_t sec = now.sec;
    const tz_tm* lt = tz_localtime(&sec);
    // Without a local time all fields are zero and the date column reads 000100, the month being
    // printed plus one.
    tz_tm t = lt ? *lt : tz_tm{};
    char line[256];
    int n = al_snprintf(line, sizeof line, "%02d%02d%02d:%02d%02d%02d.%03d:%03d:%08.3f:%08.3f:%08.3f:%08.3f:%08.3f:%s:",
                        t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                        (int)(now.nsec / 1000000), sample->level + 1,
                        ((double)now.sec - sample->sec) + (now.nsec - sample->nsec) / 1e9,
                        (now.user_ms - sample->user_ms) / 1000.0, (now.sys_ms - sample->sys_ms) / 1000.0,
                        now.user_ms / 1000.0, now.sys_ms / 1000.0, tag ? tag : "");
    std::string text(line, n > 0 ? (size_t)n : 0);
    int m = 0;
    if (format) {
        // The measuring pass uses up its argument list, so it works on a copy and leaves ap for
        // the real formatting.
        va_list copy;
        va_copy(copy, ap);
        m = vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
    }
    if (m > 0) {
        // The extra byte takes the terminator and is dropped again by the resize.
        std::string message((size_t)m + 1, 0);
        vsnprintf(message.data(), message.size(), format, ap);
        message.resize((size_t)m);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        text += message;
    }
    text += '\n';
    // A short or failed write skips the sync and is not repeated.
    if (write(fd, text.data(), text.size()) == (ssize_t)text.size()) fdatasync(fd);
    // Also drops the levels of inner samples that were never logged.
    level = sample->level;
    return level;
}

int chkpnt_log(const ChkpntSample* sample, const char* tag, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = chkpnt_vlog(sample, tag, format, ap);
    va_end(ap);
    return r;
}
