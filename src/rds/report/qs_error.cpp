// Error reporting into the current query, through the record that the query
// processor keeps (qs_current_query). Without it, a number is traced as
// reported while no query runs.
#include "rds/report/qs_error.h"

#include <cstdarg>
#include <cstdio>

#include "dbsbase/err/dbs_errno.h"
#include "rds/report/qp_trace.h"

// Passes error numbers and texts on to the callbacks in qs_current_query, or to the trace when the
// callback is null. qs_error and qs_error_output format their text first, then share error_text,
// which reports the number before the text.
qs_query_calls qs_current_query = {};

void qs_set_errno(int32_t n) {
    if (qs_current_query.set_errno) {
        qs_current_query.set_errno(n);
        return;
    }
    if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errno %d while no current query\n", n);
}

void qs_set_errmsg(const char* fmt, ...) {
    char text[3084];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (qs_current_query.append_errmsg) {
        qs_current_query.append_errmsg(text);
        return;
    }
    // Traced whatever the QPT_ERRORS bit says; the line with the text depends on that bit.
    qp_illegal("qs_func", 715);
    if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errmsg '%s' while no current query\n", text);
}

namespace {
void error_text(const char* text) {
    // A zero dbs_errno is replaced by 304, so the number reported here is nonzero.
    qs_set_errno(dbs_errno != 0 ? dbs_errno : 304);
    qs_set_errmsg("%s", text);
}
}  // namespace

void qs_error(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    error_text(text);
}

void qs_error_output(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The error output and the query get the same text, cut to 1023 characters.
    fputs(text, stderr);
    error_text(text);
}

void qs_clear_error(void) {
    if (qs_current_query.clear_error) qs_current_query.clear_error();
}

int32_t qs_query_pool(void) { return qs_current_query.pool ? qs_current_query.pool() : 0; }
