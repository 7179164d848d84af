// The calls of the driver server's core into the layers above it. The core
// never links the query processor or the SQL layer: each of them sets its
// calls here when the program starts (qp_register_with_server,
// SQLNetAgentRegisterWithServer). An unset call answers as a server without
// that layer would: a reference check fails with 304, the rest do nothing.
// The query request (17) and the SQL request (10) are not here: the server
// program's request loop (src/loop) hands them to those layers itself.
#pragma once

#include <cstdint>

struct dbs_column;
struct dbs_dd;
struct dbs_session_table;

// The query processor's start in the init request, and the change callback
// of its trace resource tt_sql_trace.
extern void (*dbs_query_start)(void);
extern int (*dbs_query_trace_changed)(void);
// A session ends: its query requests let go of their driver statements,
// and each session table closes its cached internal queries.
extern void (*dbs_session_end_queries)(int32_t session_id);
// The server detaches: queries that their clients never closed go first.
extern void (*dbs_query_close_all)(void);
extern void (*dbs_table_end_queries)(dbs_session_table* table);

// A dictionary copied to another company number (or taken from the shared
// cache) gets its own index arrays with the option words of its physical
// company number from the driver information files, and the driver is told
// (qdb_copy_dd_storage). Unset, the copy shares the source's index arrays.
extern int (*dbs_dd_copy_storage)(const dbs_dd* source, dbs_dd* dd);

// The internal query of the reference checks: the primary keys of a table's
// rows whose columns equal given values (see qp/qdb/qs_select.h).
struct dbs_reference_query {
    int (*open)(dbs_session_table* table, int32_t* handle, const void* ref_key, dbs_dd* dd,
                dbs_column* const* columns, int32_t compnr, char** bind_area, int one_column);
    int32_t (*find)(dbs_session_table* table, const void* ref_key, char** bind_area);
    void (*release)(dbs_session_table* table, int32_t handle);
    int (*bind)(int32_t handle, dbs_column* const* columns, int count, const char* row, char* bind_area);
    int (*exec)(int32_t handle, int32_t compnr);
    int (*fetch)(int32_t handle, char* row);
    int (*brk)(int32_t handle);
};
extern dbs_reference_query dbs_ref_query;  // every member NULL until set

// A session ends: the SQL layer detaches what it holds attached to the
// session.
extern void (*dbs_session_end_sql)(void);
