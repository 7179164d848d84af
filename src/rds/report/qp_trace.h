// The query processor's trace: indented lines into the driver log under its
// category 0x400, selected by the trace mask (resource tt_sql_trace).
#pragma once

#include <cstdint>

// Bits of the trace mask (the callers test them).
enum : int32_t {
    QPT_ORDER_ELIM = 0x2, QPT_UPDATE = 0x4, QPT_TREE = 0x8, QPT_COMPNR = 0x10, QPT_ERRORS = 0x40,
    QPT_QPS = 0x800, QPT_PLAN = 0x1000, QPT_FTS = 0x2000, QPT_TOKENS = 0x4000, QPT_ORDER = 0x8000,
};
extern int32_t qp_trace_mask;

inline bool qp_tracing(int32_t bits) { return (qp_trace_mask & bits) != 0; }
// One line: 3 spaces per depth (at most 129), then the text.
void qp_trace(int depth, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// True when qp_trace writes (the driver log's mask holds 0x400).
bool qp_trace_on(void);
// "Illegal condition at %s:%d\n" at depth 0; the caller goes on.
void qp_illegal(const char* source, int line);
