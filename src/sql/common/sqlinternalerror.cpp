// sql_internal_error: log, tell the error stream, then end the process
// (sql_internal_abort).
#include "sql/common/sqlinternalerror.h"

#include <cstdarg>
#include <cstdio>

#include "platform/log/log.h"
#include "platform/text/snprintf.h"

// Formats the caller's text once into a fixed buffer, so that the log block and the error stream
// carry the same message, then ends in sql_internal_abort, which does not return.
void sql_internal_error(const char* file, int line, const char* fmt, ...) {
    char message[1024];
    va_list ap;
    va_start(ap, fmt);
    al_vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);

    log_mesg_start(file, line, "SQL", 0);
    log_mesg_add("%s\n", "SQL processor stopped. Internal error:");
    log_mesg_add("%s\n", message);
    log_mesg_end();

    fprintf(stderr, "SQL processor stopped in file %s, line %d.\nInternal error:\n%s\n", file, line, message);
    // abort is not required to flush stdio buffers, so the text is pushed out first.
    fflush(stderr);
    sql_internal_abort();
}
