// Stand-ins for the views, search leaves, permission and fill checks, cost
// records and database expressions: each reports "Not implemented".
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

int qp_eval_view(QpView*) { return missing("qp_eval_view", __LINE__); }
void qp_view_reset(QpView*) { missing("qp_view_reset", __LINE__); }
void qp_view_restart(QpView*) { missing("qp_view_restart", __LINE__); }
int qp_view_kind(const QpView*) { return missing("qp_view_kind", __LINE__); }
QPoperand* qp_view_value(QpView*) {
    missing("qp_view_value", __LINE__);
    return nullptr;
}
QpEvalNode* qp_view_conditions(QpView*) {
    missing("qp_view_conditions", __LINE__);
    return nullptr;
}
int qs_srch_eval(void*) { return missing("qs_srch_eval", __LINE__); }
void qp_srch_reset(void*) { missing("qp_srch_reset", __LINE__); }
int qs_perm_check(QpExpr*) { return missing("qs_perm_check", __LINE__); }
int qp_eval_fill_check(QpExpr*) { return missing("qp_eval_fill_check", __LINE__); }
void qp_table_set_unref(QPS_TABLE*) { missing("qp_table_set_unref", __LINE__); }
int qps_cost_of_column(QpColRef*, QPS_TABLE*, QPS_QUERY*) {
    missing("qps_cost_of_column", __LINE__);
    return 8;
}
QPoperand** qp_cost_record_cols(QPoperand*) {
    missing("qp_cost_record_cols", __LINE__);
    return nullptr;
}
int qp_cost_record_class(QPoperand*) {
    missing("qp_cost_record_class", __LINE__);
    return 8;
}
int qs_build_db_expr(QPS_QUERY*, void*) { return missing("qs_build_db_expr", __LINE__); }
int qs_optimize(QPS*) { return missing("qs_optimize", __LINE__); }
