// Query state: the start of the query processor, query handles, the steps
// that the fetch, execute, break and close requests drive, the reply, and
// the error functions that the whole processor reports through.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"
#include "rds/report/qs_error.h"

struct al_stream;

// Once per driver start: the trace mask and the node-kind table.
void qp_server_init(void);
// The change callback of tt_sql_trace. 0.
int qp_reset_trace(void);

// Finds the query of *handle for session, or with *handle 0 creates one
// (and stores its handle). NULL for an unknown handle, another kind of
// record, another session's query, or a failed allocation. The query found
// becomes the current one.
QPS* get_qps_top(int32_t* handle, int32_t session);
// The query of handle for session, without making it current (NULL: none).
QPS* qs_find_query(int32_t handle, int32_t session);

void qs_fetch(QPS* qps);
void qs_exec_statement(QPS* qps);
void qs_break_query(QPS* qps);
void qs_close_query(QPS* qps, int32_t handle);
// The session's connection is about to close: each of its queries lets go
// of its driver statements and runs again from its first row on its next
// fetch or execute, as after a break.
void qs_end_session_queries(int32_t session);
// Closes every query state left (the server's detach): a client that never
// closed its queries leaves nothing behind.
void qs_close_all_queries(void);
int qs_resolve_dds(QPS* qps);
// Writes the reply of the current query (after the handle). 0.
int qs_send_query_reply(al_stream* out);
