// Errors of the current query: the first number is kept, the texts are
// appended. The result data sets report through these, below the query
// processor, which points qs_current_query at the record of the query it
// runs (qp/qs_error_record.cpp); unset, there is no current query.
#pragma once

#include <cstdint>

// The current query's error record and pool, as the query processor keeps
// them. Each call is NULL while no query processor is linked in.
struct qs_query_calls {
    void (*set_errno)(int32_t n);           // keeps the first number
    void (*append_errmsg)(const char* text);
    void (*clear_error)(void);
    int32_t (*pool)(void);                  // the current query's memory id, 0: none
};
extern qs_query_calls qs_current_query;

void qs_set_errno(int32_t n);
void qs_set_errmsg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void qs_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void qs_clear_error(void);
// A message for the error output that the query also records (qs_error).
void qs_error_output(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The memory id of the current query, 0 without one.
int32_t qs_query_pool(void);
