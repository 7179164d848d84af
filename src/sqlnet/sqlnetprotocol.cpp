// SQLNetProtocolError: log the text, then throw it.
#include "sqlnet/sqlnetprotocol.h"

#include <cstdarg>

#include "platform/log/log.h"
#include "platform/text/snprintf.h"

// Formats a protocol error once, so the log entry and the exception carry the same text.
SQLExNetProtocol::SQLExNetProtocol(const String& message) : SQLException("QP511", 511, message) {}

void SQLNetProtocolError(const char* file, int line, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    al_vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Passed as an argument, a percent sign in the text is not read as a format.
    log_mesg(file, line, "SQL", 0, "%s", text);
    throw SQLExNetProtocol(String(text));
}
