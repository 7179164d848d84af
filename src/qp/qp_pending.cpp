// Stand-ins for the views, search leaves, permission and fill checks, cost
// records and database expressions: each reports "Not implemented".
#include "dbs/err/detail_error.h"
#include "qp/qp_pending.h"
#include "qp/qs_state.h"
#include "qp/search/qs_cursor.h"

#include <cstring>

#include "dbs/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbs/err/dbs_errno.h"
#include "dbs/log/dbs_log.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"

namespace {
int missing(const char* what, int line) {
    dbs_internal_error(__FILE__, line, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, what);
    qs_set_errno(215);
    return -1;
}
}  // namespace

int qs_perm_compnrs(QPS_TABLE*) { return missing("qs_perm_compnrs", __LINE__); }

// The row read by cursor id: until the driver framework runs its row
// action here, the caller's row goes through the cursor's row buffer to the
// driver's row slot. A driver without a row slot answers 110 (no more
// rows), so a scan always ends.
int qs_perm_check(QpExpr*) { return missing("qs_perm_check", __LINE__); }
int qp_eval_fill_check(QpExpr*) { return missing("qp_eval_fill_check", __LINE__); }
int qps_cost_of_column(QpColRef*, QPS_TABLE*, QPS_QUERY*) {
    missing("qps_cost_of_column", __LINE__);
    return 8;
}
int qs_build_db_expr(QPS_QUERY*, void*) { return missing("qs_build_db_expr", __LINE__); }
int qs_optimize(QPS*) { return missing("qs_optimize", __LINE__); }
