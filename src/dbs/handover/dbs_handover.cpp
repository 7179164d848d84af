// The calls into the layers above the server's core, unset until those
// layers register them at start-up.
#include "dbs/handover/dbs_handover.h"

void (*dbs_query_start)(void) = nullptr;
int (*dbs_query_trace_changed)(void) = nullptr;
void (*dbs_session_end_queries)(int32_t) = nullptr;
void (*dbs_query_close_all)(void) = nullptr;
void (*dbs_table_end_queries)(dbs_session_table*) = nullptr;
int (*dbs_dd_copy_storage)(const dbs_dd*, dbs_dd*) = nullptr;
dbs_reference_query dbs_ref_query = {};
void (*dbs_session_end_sql)(void) = nullptr;
