// log_mesg until the logging subsystem stands: one line on the error stream.
#include "platform/log/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

void log_mesg(const char* file, int line, const char* category, int flags, const char* fmt, ...) {
    (void)file;
    (void)line;
    (void)flags;
    int saved = errno;
    char text[16384];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fprintf(stderr, "%s: %s\n", category ? category : "", text);
    errno = saved;
}
