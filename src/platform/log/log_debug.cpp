// log_debug_printf: short texts for the debugger output, which is the system
// log at debug level here. <syslog.h> defines LOG_WARNING and LOG_INFO as
// macros, so this file does not include log.h.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>

namespace {

enum { DEBUG_TEXT_MAX = 127 };  // LOG_DEBUG_TEXT_MAX of log.h

}  // namespace

void log_debug_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

void log_debug_printf(const char* fmt, ...) {
    char text[DEBUG_TEXT_MAX + 1];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    syslog(LOG_USER | LOG_DEBUG, "%s", text);
}
