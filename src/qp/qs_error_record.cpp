// The current query and its error record: the first number of a request is
// kept, the texts are appended in the query's memory id. The result data
// sets below reach it through qs_current_query, which this file fills when
// the program starts.
#include <cstring>

#include "platform/mem/mem.h"
#include "qp/qs_state.h"
#include "rds/report/qp_trace.h"

QPS* qps_current = nullptr;

namespace {

uint32_t query_number(const QPS* q) { return static_cast<uint32_t>(q->mem_id); }

void record_errno(int32_t n) {
    QPS* q = qps_current;
    if (!q) {
        if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errno %d while no current query\n", n);
        return;
    }
    if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errno %d for query %u (original %d)\n", n, query_number(q), q->error_nr);
    if (q->error_nr == 0) q->error_nr = n;
}

void record_errmsg(const char* text) {
    QPS* q = qps_current;
    if (!q) {
        qp_illegal("qs_func", 715);
        if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errmsg '%s' while no current query\n", text);
        return;
    }
    const int32_t add = static_cast<int32_t>(strlen(text));
    const int32_t old = q->errmsg ? static_cast<int32_t>(strlen(q->errmsg)) : 0;
    if (!q->errmsg || old + add + 1 > q->errmsg_size) {
        auto* grown = static_cast<char*>(mal_alloc(old + add + 1, MAL_BY_ID, q->mem_id));
        if (!grown) return;
        if (old) memcpy(grown, q->errmsg, static_cast<size_t>(old));
        grown[old] = 0;
        q->errmsg = grown;
        q->errmsg_size = old + add + 1;
    }
    memcpy(q->errmsg + old, text, static_cast<size_t>(add) + 1);
    if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Errmsg '%s' for query %u\n", q->errmsg, query_number(q));
}

void clear_error() {
    QPS* q = qps_current;
    if (!q) return;
    q->error_nr = 0;
    if (q->errmsg) q->errmsg[0] = 0;
}

int32_t query_pool() { return qps_current ? qps_current->mem_id : 0; }

// Every program that links the query processor refers to qps_current, which
// brings this object, and so this record, into it.
const bool installed = (qs_current_query = {record_errno, record_errmsg, clear_error, query_pool}, true);

}  // namespace
