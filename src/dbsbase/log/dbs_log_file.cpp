// The driver log's file, mask, write units and their cross-process lock,
// and the plain writers.
#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/host/lockfile_ofd.h"
#include "platform/host/private_file.h"
#include "platform/lock/win_security.h"
#include "platform/log/log.h"
#include "platform/os/getdate.h"
#include "platform/text/snprintf.h"

// Keeps the log stream, its mask and the lock file, and sends formatted text through one path.
// Starting copies the configured mask, opens the file, writes the banners and only then sets
// dbs_log_active, the copy that callers test. The print functions end in dbs_log_vprintf, which
// wraps its write in a unit; the outermost unit takes and releases the lock. The lock file is
// opened lazily by the first unit, and a lock that cannot be had is reported but does not stop the
// writing.
int32_t dbs_log_active = 0;

namespace {

FILE* file = nullptr;
int32_t mask = 0;           // the log's mask, fixed at start
int depth = 0;              // write units in progress
int lock_fd = -1;           // the lock file of the open log
pid_t lock_pid = 0;         // the process that opened lock_fd
bool lock_failed = false;   // reported once: writes go on without the lock
std::string lock_path;

// The text is a printf format that receives its own bit in octal: DEBUG, 0x200, appears as
// [0001000].
struct banner {
    int32_t bit;
    const char* text;
};
const banner banners[] = {
    {DBS_LOG_DICT, "\t---- LOG DICT  INFO [0%06o] ----\n"},
    {DBS_LOG_QUERY, "\t---- LOG QUERY INFO [0%06o] ----\n"},
    {DBS_LOG_PLAN, "\t---- LOG PLAN  INFO [0%06o] ----\n"},
    {DBS_LOG_ROW, "\t---- LOG ROW   INFO [0%06o] ----\n"},
    {DBS_LOG_TABLE, "\t---- LOG TABLE INFO [0%06o] ----\n"},
    {DBS_LOG_DB, "\t---- LOG DB    INFO [0%06o] ----\n"},
    {DBS_LOG_DBMS, "\t---- LOG DBMS  INFO [0%06o] ----\n"},
    {DBS_LOG_ADMIN, "\t---- LOG ADMIN INFO [0%06o] ----\n"},
    {DBS_LOG_SQL, "\t---- LOG SQL   INFO [0%06o] ----\n"},
    {DBS_LOG_DEBUG, "\t---- LOG DEBUG INFO [0%06o] ----\n"},
    {DBS_LOG_QPS, "\t---- LOG QPS   INFO [0%06o] ----\n"},
    {DBS_LOG_DUB, "\t---- LOG DUB   INFO [0%06o] ----\n"},
    {DBS_LOG_LOCKS, "\t---- LOG LOCKS INFO [0%06o] ----\n"},
};

// The lock file beside the log, opened on first use and kept.
bool open_lock(void) {
    // A descriptor inherited over fork shares its open file description, and
    // with it the lock, with the parent: a child opens its own.
    if (lock_fd >= 0 && lock_pid != getpid() && depth <= 1) {
        // Closing the child's copy leaves the parent's lock in place, since the parent still holds
        // the shared description. A child forked inside a unit therefore unlocks only its own new
        // descriptor when it leaves.
        close(lock_fd);
        lock_fd = -1;
    }
    if (lock_fd >= 0) return true;
    // The failure sticks until close_lock clears it, so a lasting fault gives one message instead
    // of one per write.
    if (lock_failed) return false;
    win_security_attributes sa;
    win_security_descriptor sd;
    if (!WinSecurityAllowAll(&sa, &sd)) {
        log_mesg(__FILE__, __LINE__, "Global\\dbs_log_file", LOG_TO_FILE, "WinSecurityAllowAll failed; errno = %d",
                 errno);
        lock_failed = true;
        return false;
    }
    // O_CLOEXEC matters for the lock as well: a program started by exec would otherwise keep the
    // description, and a lock on it, alive. The mode counts only when the file is created.
    lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, sd.file_mode);
    lock_pid = getpid();
    if (lock_fd < 0) {
        log_mesg(__FILE__, __LINE__, "dbs", 0, "CreateSemaphore error for dbs_log_file");
        lock_failed = true;
        return false;
    }
    return true;
}

void take_lock(void) {
    if (!open_lock()) return;
    // One byte stands for the whole log. An error here is only logged, and the caller goes on to
    // write.
    if (host_lock_range(lock_fd, HOST_LOCK_WRITE, 0, 1, true) != 0)
        log_mesg(__FILE__, __LINE__, "dbs", 0, "WaitForSingleObject error for dbs_log_file: %d", errno);
}

void release_lock(void) {
    if (!open_lock()) return;
    if (host_lock_range(lock_fd, HOST_LOCK_NONE, 0, 1, false) != 0)
        log_mesg(__FILE__, __LINE__, "dbs", 0, "ReleaseSemaphore error for dbs_log_file");
}

// Clearing lock_failed gives the next log file a fresh try at its own lock.
void close_lock(void) {
    if (lock_fd >= 0) close(lock_fd);
    lock_fd = -1;
    lock_failed = false;
}

}  // namespace

int dbs_log_path(char* buffer, int size) {
    assert(buffer && size > 0);
    const char* name = dbs_res.dbslog_name ? dbs_res.dbslog_name : "dbs.log";
    // Only the first "$$" is replaced: "dbs$$.log" in process 1234 becomes "dbs1234.log", and a
    // second mark would stay as text.
    const char* mark = strstr(name, "$$");
    int n;
    if (!mark) {
        n = al_snprintf(buffer, static_cast<size_t>(size), "%s", name);
    } else {
        std::string before(name, static_cast<size_t>(mark - name));
        n = al_snprintf(buffer, static_cast<size_t>(size), "%s%d%s", before.c_str(), static_cast<int>(getpid()),
                        mark + 2);
    }
    // A length equal to size is already too long, because the terminator needs a byte.
    if (n >= 0 && n < size) return 0;
    buffer[0] = 0;
    return -1;
}

int dbs_log_open(void) {
    char path[4096];
    if (dbs_log_path(path, sizeof path) != 0) {
        log_mesg(__FILE__, __LINE__, "Log", 0, "Errno %d while opening logfile %s", ENAMETOOLONG,
                 dbs_res.dbslog_name ? dbs_res.dbslog_name : "");
        return -1;
    }
    FILE* f = dbs_log_open_private(path);
    if (!f) {
        log_mesg(__FILE__, __LINE__, "Log", 0, "Errno %d while opening logfile %s", errno, path);
        return -1;
    }
    // With no stdio buffer, printed text does not wait in the process, where a crash would lose it
    // or a forked child could write it again.
    setvbuf(f, nullptr, _IONBF, 0);
    // The old stream is closed only once the new one is open, so a failed open leaves the current
    // log working.
    if (file) fclose(file);
    file = f;
    // The descriptor belongs to the old path and must go before lock_path changes. This also ends
    // a lock held at that moment, so reopen outside a write unit.
    close_lock();
    lock_path = std::string(path) + ".lock";
    return 0;
}

void dbs_log_close(void) {
    if (file) fclose(file);
    file = nullptr;
    close_lock();
    mask = 0;
    dbs_log_active = 0;
}

int dbs_log_is_open(void) { return file != nullptr; }
int32_t dbs_log_mask(void) { return mask; }

void dbs_log_lock(int mode) {
    if (mode == 2) {
        // The depth is counted even with no file open, so callers may pair their calls without
        // asking whether the log is on.
        if (depth++ == 0 && file) take_lock();
        return;
    }
    assert(depth > 0);
    if (depth > 0 && --depth == 0 && file) {
        // Flushing comes before the release so that the text reaches the file while other writers
        // are still kept out.
        fflush(file);
        release_lock();
    }
}

int dbs_log_vprintf(const char* fmt, va_list ap) {
    if (!file) return 0;
    dbs_log_lock(2);
    int n = vfprintf(file, fmt, ap);
    dbs_log_lock(0);
    return n;
}

int dbs_log_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = dbs_log_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

int dbs_log_category(int32_t bits, const char* fmt, ...) {
    // Tests the mask rather than dbs_log_active, which lets dbs_log_start write its first lines
    // before the log is announced as on.
    if (!(bits & mask)) return 0;
    va_list ap;
    va_start(ap, fmt);
    int n = dbs_log_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

int dbs_log_debug(const char* fmt, ...) {
    if (!(mask & DBS_LOG_DEBUG)) return 0;
    va_list ap;
    va_start(ap, fmt);
    int n = dbs_log_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

int dbs_log_start(void) {
    mask = dbs_res.dbslog;
    // Zero and negative settings both mean off; a file that is already open is not closed here.
    if (mask <= 0) {
        mask = 0;
        dbs_log_active = 0;
        return 0;
    }
    tz_tm now = *al_getdate();
    if (!file && dbs_log_open() != 0) {
        mask = 0;
        dbs_log_active = 0;
        return -1;
    }
    dbs_log_lock(2);
    // 0x3FFFF covers bits 0 to 17 and so matches any category in the header, the highest being
    // 0x10000.
    dbs_log_category(0x3FFFF, "\n<%d> %04d-%02d-%02d[%02d:%02d:%02d]: Logging started mode 0%o\n",
                     static_cast<int>(getpid()), now.tm_year + 1900, now.tm_mon, now.tm_mday, now.tm_hour,
                     now.tm_min, now.tm_sec, static_cast<unsigned>(mask));
    for (const banner& b : banners)
        if (mask & b.bit) dbs_log_printf(b.text, static_cast<unsigned>(b.bit));
    dbs_log_lock(0);
    // Set last, so a caller that sees a category bit finds the file open and the banners written.
    dbs_log_active = mask;
    return 0;
}

FILE* dbs_log_open_private(const char* path) {
    int fd = host_open_private(path, HOST_PRIVATE_APPEND);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "a");
    // The stream would have owned the descriptor; when none is made it has to be closed here.
    if (!f) close(fd);
    return f;
}

void dbs_log_sql(const char* text) {
    // Opened and closed for each statement, whatever the mask and without the log's lock. If it
    // cannot be opened the statement is dropped silently.
    FILE* f = dbs_log_open_private("log.sql");
    if (!f) return;
    fprintf(f, "SQL> %s\n", text ? text : "");
    fclose(f);
}
