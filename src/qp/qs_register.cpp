// Sets the driver server's calls into the query processor.
#include "qp/qs_register.h"

#include "dbs/handover/dbs_handover.h"
#include "qp/qdb/qdb_cursor.h"
#include "qp/qdb/qs_select.h"
#include "qp/qs_state.h"

// Stores the query processor's functions in the driver server's hooks. Nothing runs here, so a
// hook acts only when the server later calls it; the seven reference-query calls are assigned
// together, in member order.
void qp_register_with_server(void) {
    dbs_query_start = qp_server_init;
    dbs_query_trace_changed = qp_reset_trace;
    dbs_session_end_queries = qs_end_session_queries;
    dbs_query_close_all = qs_close_all_queries;
    dbs_table_end_queries = qs_select_close_all;
    dbs_dd_copy_storage = qdb_copy_dd_storage;
    dbs_ref_query = {qs_select_open, qs_select_find, qs_select_release, qs_select_bind,
                     qs_select_exec, qs_select_fetch, qs_select_break};
}
