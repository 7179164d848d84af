// The event log's sinks: syslog, or a text file that tests read (see
// event_sink.h).
#include "platform/host/event_sink.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/last_error.h"

namespace {

// Sends an event to the sink named by the environment, which host_report_event reads anew at each
// call. to_syslog maps the type to a priority and leaves out category and event id; to_file writes
// all the fields as one escaped line. Both return 1 when done, and a file error is passed on
// through al_set_error with 0.
const char FILE_PREFIX[] = "file:";

int priority(int type) {
    switch (type) {
    case HOST_EVENT_ERROR: return LOG_ERR;
    case HOST_EVENT_WARNING: return LOG_WARNING;
    case HOST_EVENT_INFORMATION: return LOG_INFO;
    default: return LOG_NOTICE;
    }
}

std::string type_word(int type) {
    switch (type) {
    case HOST_EVENT_ERROR: return "error";
    case HOST_EVENT_WARNING: return "warning";
    case HOST_EVENT_INFORMATION: return "information";
    default: return std::to_string(type);
    }
}

int to_syslog(const char* source, int type, const char* text) {
    openlog(source, LOG_PID, LOG_USER);
    // The fixed "%s" keeps percent signs in the text from being taken as formats.
    syslog(priority(type), "%s", text);
    closelog();
    return 1;
}

// The whole line in one append, so that lines of processes never mix.
int to_file(const char* path, const char* source, int type, int category, uint32_t event_id,
            const char* text) {
    std::string line = std::string(source) + "|" + type_word(type) + "|" + std::to_string(category) + "|" +
                       std::to_string(event_id) + "|";
    // Line ends are escaped to keep an event on one line, and the backslash is doubled so that a
    // literal \n in the text can be told from an escaped line end.
    for (const char* p = text; *p; ++p) {
        if (*p == '\\') line += "\\\\";
        else if (*p == '\n') line += "\\n";
        else if (*p == '\r') line += "\\r";
        else line += *p;
    }
    line += '\n';
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) {
        al_set_error(errno);
        return 0;
    }
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before close can change it. A write of 0 bytes sets no errno and
            // would loop forever if retried, so it counts as EIO.
            int err = n < 0 ? errno : EIO;
            close(fd);
            al_set_error(err);
            return 0;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    return 1;
}

}  // namespace

int host_report_event(const char* source, int type, int category, uint32_t event_id, const char* text) {
    if (!source) source = "";
    if (!text) text = "";
    const char* sink = getenv("ZELK_EVENT_SINK");
    if (!sink || !*sink || strcmp(sink, "syslog") == 0) return to_syslog(source, type, text);
    size_t n = sizeof FILE_PREFIX - 1;
    // The path must not be empty: "file:" alone falls through to EINVAL.
    if (strncmp(sink, FILE_PREFIX, n) == 0 && sink[n])
        return to_file(sink + n, source, type, category, event_id, text);
    al_set_error(EINVAL);
    return 0;
}
