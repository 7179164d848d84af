// Message blocks: log_mesg_start, log_mesg_add and log_mesg_end, and the
// writer that puts a dated header at the start of every line of the file.
// In event mode a block is one event of the event channel.
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env/env.h"
#include "platform/env/registry.h"
#include "platform/host/last_error.h"
#include "platform/log/log_deps.h"
#include "platform/log/log_internal.h"
#include "platform/msg/error_text.h"
#include "platform/msg/zdb_errno.h"
#include "platform/time/getdate.h"
#include "platform/os/hal_clock.h"
#include "platform/os/init.h"
#include "platform/res/res_main.h"
#include "platform/stream/stream.h"
#include "platform/time/tz.h"

namespace {

// Writes a message as a block: log_mesg_start works out the effective flags and opens the block,
// log_mesg_add appends formatted text and log_mesg_end closes it. In file mode the text runs
// through log_write_text, which has log_write_header date the line starts, and the file lock spans
// the block. In event mode the start builds an event, the adds hang parameters on it and the end
// reports it. The three calls pass everything on through log_state, so a block must end before the
// next one starts.
enum {
    HEADER_SIZE = 128,  // a line header, a START or END line
    PART_SIZE = 320,    // an error text in brackets
};

// The flags served by log_write_text; log_mesg_add writes to stderr and stdout itself, without
// headers.
const int LOG_OUTPUTS = LOG_TO_FILE | LOG_TO_SECOND;

// Writes bytes to the log outputs of the effective flags.
void put(const char* p, size_t n) {
    int32_t len = static_cast<int32_t>(n);
    if ((log_state.effective & LOG_TO_FILE) && log_state.stream) swrite(log_state.stream, p, len);
    if ((log_state.effective & LOG_TO_SECOND) && log_state.second) swrite(log_state.second, p, len);
}

// One formatted line (or lines) through log_write_text, unless suppressed.
void write_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void write_line(const char* fmt, ...) {
    // Checked for each line, so head lines stop as soon as a suppression section is entered, for
    // instance by the extra-information callback.
    if (log_suppressed()) return;
    char text[LOG_TEXT_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    log_write_text(text);
}

// A letter of the user environment; an unset one shows as a blank.
char letter(char c) { return c ? c : ' '; }

// The extra-information text into buffer (LOG_TEXT_SIZE bytes); empty when
// there is none.
void extra_info(char* buffer) {
    buffer[0] = 0;
    if (log_state.extra_info && main_res.use_extra_logging) {
        log_state.extra_info(buffer, LOG_TEXT_SIZE);
        // Ends the text even if the callback filled the whole buffer without a NUL.
        buffer[LOG_TEXT_SIZE - 1] = 0;
    }
}

// The UTC offset of the moment t with local time local, east positive.
int32_t utc_offset(int32_t t, const tz_tm* local) {
    // Reads the local clock fields as if they were UTC; the difference from t is the offset. With
    // t = 1000 in a zone one hour east the fields give 4600, so the result is 3600. The copy keeps
    // the caller's fields unchanged.
    tz_tm probe = *local;
    int32_t as_utc = tz_timegm(&probe);
    return as_utc == -1 ? 0 : as_utc - t;
}

// The event's first parameter: where the message comes from.
void add_event_header(ev_event* ev, const char* file, int line, const char* category, int saved_errno,
                      int saved_last) {
    char extra[LOG_TEXT_SIZE];
    extra_info(extra);
    // Trailing newlines go, so that "Message" follows on the next line; a text of newlines alone
    // ends with n = 0 and shows as "N/A".
    size_t n = strlen(extra);
    while (n > 0 && extra[n - 1] == '\n') extra[--n] = 0;

    char last_text[PART_SIZE] = "";
    if (saved_last) snprintf(last_text, sizeof last_text, " (%s)", win_error_text(saved_last));
    char errno_part[PART_SIZE] = "";
    if (saved_errno) {
        // The calls above may have changed errno, and errno_text takes no argument, so the
        // message's own value is put back first.
        errno = saved_errno;
        snprintf(errno_part, sizeof errno_part, " (%s)", errno_text());
    }
    char zdb_part[PART_SIZE] = "";
    const char* zdb_text = zdb_error_text(zdb_errno);
    if (zdb_text && *zdb_text) snprintf(zdb_part, sizeof zdb_part, " (%s)", zdb_text);

    // The text ends with the bare label "Message"; the parameters that log_mesg_add appends later
    // supply its value.
    event_add_param(ev, event_param_printf(
                            "%s\t: %s (%s)\n%s\t: %s file %s # %d\n%s\t: %s\n%s\t: %s type:%c language:%c\n"
                            "%s\t: %d\n%s\t: %s\n%s\t: %d%s\n%s\t: %d%s\n%s\t: %d%s\n%s\t: %s\n%s\t:",
                            "Env", get_qhv_name(), get_qhv_dir(), "Program", log_state.progname, file, line,
                            "Keyword", category, "User", log_state.user, letter(main_res.usertype),
                            letter(main_res.language), "Process", static_cast<int>(getpid()), "Proc.Set",
                            al_process_set(), "Lasterror", saved_last, last_text, "Errno", saved_errno,
                            errno_part, "ZdbErrno", zdb_errno, zdb_part, "ExtraInfo", n ? extra : "N/A",
                            "Message"));
}

// The file's block head.
void write_block_head(const char* file, int line, const char* category, int saved_errno, int saved_last) {
    write_line("\n******* S T A R T of %s message *******\n", log_level_word(log_state.block_flags));
    write_line("Log message called from %s: #%d keyword: %s\n", file, line, category);
    write_line("Pid %d Pset %s\n", static_cast<int>(getpid()), al_process_set());
    // Without letter() an unset field would put a NUL byte into the line, and log_write_text would
    // stop there.
    write_line("user_type %c language %c user_name %s tty %ss\n", letter(main_res.usertype),
               letter(main_res.language), log_state.user, log_state.terminal);
    // This text bypasses write_line and its suppression test, so the test is made here.
    if (!log_suppressed()) {
        char extra[LOG_TEXT_SIZE];
        extra_info(extra);
        if (extra[0]) log_write_text(extra);
    }
    // Writing the lines above and the callback may have changed errno, which errno_text needs
    // below.
    errno = saved_errno;
    bool has_errno = saved_errno != 0;
    const char* zdb_text = zdb_error_text(zdb_errno);
    bool has_zdb = zdb_text && *zdb_text;
    write_line("Errno %d%s%s%s zdb_errno %d%s%s%s\n", saved_errno, has_errno ? " (" : "",
               has_errno ? errno_text() : "", has_errno ? ")" : "", zdb_errno, has_zdb ? " (" : "",
               has_zdb ? zdb_text : "", has_zdb ? ")" : "");
    write_line("Windows error %d (%s)\n", saved_last, win_error_text(saved_last));
}

// Releases the file lock of the open block.
void unlock_block(void) {
    // Does nothing unless log_mesg_start noted a lock, so a block that was suppressed from its
    // start can end here too.
    if (!log_state.locked) return;
    log_state.locked = false;
    if (log_state.stream) lock_handling(false, sfileno(log_state.stream), true);
}

}  // namespace

void log_write_header(void) {
    // The time-zone code may log (a zone that cannot be loaded): not into a
    // half-written block.
    ++log_state.busy;
    int32_t t = al_time();
    const tz_tm* now = t != -1 ? tz_localtime(&t) : nullptr;
    --log_state.busy;
    if (!now) {
        al_getdate();  // a failing clock ends the process there
        return;
    }
    // Copied before utc_offset runs more time-zone code, so the header does not depend on the
    // storage behind tz_localtime's pointer.
    tz_tm local = *now;
    int32_t offset = utc_offset(t, &local);
    // The sign is printed apart from the digits: -12600 gives '-', 12600 / 3600 = 3 and 1800 / 60
    // = 30, so "UTC-03:30". Dividing the signed value would lose the sign of an offset under an
    // hour.
    int32_t magnitude = offset < 0 ? -offset : offset;
    char header[HEADER_SIZE];
    int n = snprintf(header, sizeof header, "%04d-%02d-%02d[%02d:%02d:%02d(UTC%c%02d:%02d)]:%c:%s: ",
                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec, offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60,
                     log_level_letter(log_state.block_flags), log_state.user);
    assert(n > 0 && n < HEADER_SIZE);
    put(header, static_cast<size_t>(n));
}

void log_write_text(const char* text) {
    const char* p = text;
    while (*p) {
        // The flag outlives the call: a text without a final newline is continued by the next one
        // on the same line, with no second header.
        if (log_state.at_line_start) {
            log_write_header();
            log_state.at_line_start = false;
        }
        // Leading newlines are written one at a time, each followed by a header for the line it
        // opens. At a line start "\nA\n" becomes header, newline, header, "A", newline. A lone
        // "\n" leaves the flag false, since the new line already has its header.
        while (*p == '\n') {
            put(p, 1);
            log_write_header();
            ++p;
        }
        if (!*p) break;
        const char* nl = strchr(p, '\n');
        // The piece includes its newline, so the header for the following line waits until there
        // is more text.
        size_t n = nl ? static_cast<size_t>(nl - p + 1) : strlen(p);
        put(p, n);
        p += n;
        if (nl) log_state.at_line_start = true;
    }
    if ((log_state.effective & (LOG_TO_FILE | LOG_FLUSH)) && log_state.stream) sflush(log_state.stream);
    if ((log_state.effective & LOG_TO_SECOND) && log_state.second) sflush(log_state.second);
}

void log_mesg_start(const char* file, int line, const char* category, int flags) {
    // Both error values are taken before any other call can change them; the block reports them as
    // they were at entry.
    int saved_errno = errno;
    int saved_last = al_last_error;
    log_check_smoketest();
    if (log_suppressed()) return;
    if (!file) file = "";
    if (!category) category = "";
    // Stored before anything is written, because log_write_header and the START and END lines take
    // their level from it.
    log_state.block_flags = flags;
    log_state.effective = log_effective_flags(flags, log_state.output_mask);
    int eff = log_state.effective;

    if (log_state.event_mode) {
        if (eff & LOG_TO_FILE) {
            ev_event* ev = event_new(0);
            // Set even when event_new gave NULL: log_mesg_add and log_mesg_end reach the event
            // only through event_current.
            event_set_current(ev);
            if (ev) add_event_header(ev, file, line, category, saved_errno, saved_last);
        }
    } else if (!log_output_missing(eff)) {
        if (eff & LOG_TO_FILE) {
            // Locked before the first line of the head, so that blocks of processes using the same
            // lock do not mix. The stream is open here, as log_output_missing has just ruled out
            // 0x1 without one.
            lock_handling(true, sfileno(log_state.stream), true);
            log_state.locked = true;
        }
        if (eff & LOG_OUTPUTS) write_block_head(file, line, category, saved_errno, saved_last);
    }
    errno = saved_errno;
    al_set_error(saved_errno);
}

void log_mesg_add(const char* fmt, ...) {
    if (log_suppressed()) return;
    int saved_errno = errno;
    char text[LOG_TEXT_SIZE];
    va_list ap;
    va_start(ap, fmt);
    log_format(text, fmt, ap);
    va_end(ap);
    char out[LOG_TEXT_SIZE];
    log_convert_text(out, text);

    if (log_state.event_mode) {
        // The event receives the internal text, not the converted one. It is passed through "%s"
        // so that a '%' in the message is not read as a conversion.
        if (ev_event* ev = event_current()) event_add_param(ev, event_param_printf("%s", text));
    } else {
        int eff = log_state.effective;
        // The streams come before the test for missing outputs, so they get the text even when no
        // log file is open.
        if (eff & LOG_TO_STDERR) fputs(out, stderr);
        if (eff & LOG_TO_STDOUT) fputs(out, stdout);
        if (!log_output_missing(eff) && (eff & LOG_OUTPUTS)) log_write_text(out);
    }
    errno = saved_errno;
}

void log_mesg_end(void) {
    int saved_errno = errno;
    int eff = log_state.effective;
    if (log_state.event_mode) {
        if (event_current()) {
            // Warning is tested first, so flags with both 0x80 and 0x100 report level 2; neither
            // bit means an error, level 3.
            int level = (eff & LOG_WARNING) ? 2 : (eff & LOG_INFO) ? 1 : 3;
            event_report(level);
            // Cleared after the report, so a later log_mesg_add cannot add to a finished event.
            event_set_current(nullptr);
        }
        log_state.effective = log_state.output_mask;
        errno = saved_errno;
        return;
    }
    // A block left early keeps no lock on the file.
    if (log_suppressed() || log_output_missing(eff)) {
        unlock_block();
        errno = saved_errno;
        return;
    }
    if (eff & LOG_OUTPUTS) {
        char line[HEADER_SIZE];
        // The leading newline closes a message that did not end its line; after one that did, it
        // leaves a line with only a header.
        snprintf(line, sizeof line, "\n******* E N D of %s message *******\n", log_level_word(log_state.block_flags));
        log_write_text(line);
    }
    if ((eff & LOG_TO_FILE) && log_state.stream) {
        int fd = sfileno(log_state.stream);
        // Flushed before the lock goes, or buffered lines could land inside another process's
        // block. The fsync comes after the release, so others do not wait for the disk.
        sflush(log_state.stream);
        lock_handling(false, fd, true);
        log_state.locked = false;
        fsync(fd);
    }
    log_state.effective = log_state.output_mask;
    errno = saved_errno;
}
