// qp_trace and the illegal-condition line.
#include "rds/report/qp_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dbsbase/log/dbs_log.h"

// Indents and formats trace text in a stack buffer before handing it to the driver log;
// qp_trace_mask is left for callers to test.
int32_t qp_trace_mask = 0;

bool qp_trace_on(void) { return dbs_log_on(DBS_LOG_QPS); }

void qp_trace(int depth, const char* fmt, ...) {
    if (!qp_trace_on()) return;
    char buffer[10244];
    int indent = depth * 3;
    // Depth 43 reaches 129 exactly, which leaves 10115 bytes for the text and its terminator.
    if (indent > 129) indent = 129;
    if (indent < 0) indent = 0;
    memset(buffer, ' ', static_cast<size_t>(indent));
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buffer + indent, sizeof buffer - static_cast<size_t>(indent), fmt, ap);
    va_end(ap);
    dbs_log_category(DBS_LOG_QPS, "%s", buffer);
}

void qp_illegal(const char* source, int line) { qp_trace(0, "Illegal condition at %s:%d\n", source, line); }
