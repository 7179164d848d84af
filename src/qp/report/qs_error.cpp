// Error reporting into the current query: the first number is kept, the
// texts are appended. Built with the result data sets, which report through
// it (the rds library).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dbs/err/dbs_errno.h"
#include "platform/mem/mem.h"
#include "qp/qp_trace.h"
#include "qp/qs_state.h"

// The query that receives errors and whose pool new sets use. While it is null, errors reach no
// query and are at most traced.
QPS* qps_current = nullptr;

namespace {
uint32_t query_number(const QPS* q) { return static_cast<uint32_t>(q->mem_id); }
}

void qs_set_errno(int32_t n) {
    QPS* q = qps_current;
    if (!q) {
        if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errno %d while no current query\n", n);
        return;
    }
    if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errno %d for query %u (original %d)\n", n, query_number(q), q->error_nr);
    // Zero means no error yet, so the first nonzero number stays until qs_clear_error; follow-up
    // errors add only their texts.
    if (q->error_nr == 0) q->error_nr = n;
}

void qs_set_errmsg(const char* fmt, ...) {
    char text[3084];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    QPS* q = qps_current;
    if (!q) {
        qp_illegal("qs_func", 715);
        if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errmsg '%s' while no current query\n", text);
        return;
    }
    const int32_t add = static_cast<int32_t>(strlen(text));
    const int32_t old = q->errmsg ? static_cast<int32_t>(strlen(q->errmsg)) : 0;
    // The size includes the terminator: 10 old and 5 new characters need 16 bytes. A buffer that
    // is already large enough is reused.
    if (!q->errmsg || old + add + 1 > q->errmsg_size) {
        auto* grown = static_cast<char*>(mal_alloc(old + add + 1, MAL_BY_ID, q->mem_id));
        // Without memory the new text is dropped, and the earlier message stays intact.
        if (!grown) return;
        if (old) memcpy(grown, q->errmsg, static_cast<size_t>(old));
        grown[old] = 0;
        q->errmsg = grown;
        q->errmsg_size = old + add + 1;
    }
    memcpy(q->errmsg + old, text, static_cast<size_t>(add) + 1);
    if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errmsg '%s' for query %u\n", q->errmsg, query_number(q));
}

namespace {
void error_text(const char* text) {
    // A pending dbs_errno gives the number, with 304 as the fallback.
    qs_set_errno(dbs_errno != 0 ? dbs_errno : 304);
    // The text is already formatted, so it goes through "%s"; a percent sign in it must not be
    // read as a format again.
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

// Like qs_error, but the text also goes to stderr, even when no query is current.
void qs_error_output(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fputs(text, stderr);
    error_text(text);
}

void qs_clear_error(void) {
    QPS* q = qps_current;
    if (!q) return;
    q->error_nr = 0;
    // The buffer and its size are kept, so later messages start from an empty text and reuse the
    // memory.
    if (q->errmsg) q->errmsg[0] = 0;
}
