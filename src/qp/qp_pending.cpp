// Stand-ins for the fill check and the database expressions of a block:
// each reports "Not implemented".
#include "dbs/err/detail_error.h"
#include "qp/qp_pending.h"
#include "qp/qs_state.h"

namespace {
int missing(const char* what, int line) {
    dbs_internal_error(__FILE__, line, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, what);
    qs_set_errno(215);
    return -1;
}
}  // namespace

int qp_eval_fill_check(QpExpr*) { return missing("qp_eval_fill_check", __LINE__); }
int qs_build_db_expr(QPS_QUERY*, void*) { return missing("qs_build_db_expr", __LINE__); }
