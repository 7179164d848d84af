// What evaluation and the walkers need of the views, search operators,
// permission checks, fill checks, the optimizer's cost records and the
// database expressions. Those are built elsewhere; until they are, each
// entry point here reports "Not implemented" as an internal error (215 in
// the query) and fails, so no condition that needs them passes unseen.
#pragma once

#include "qp/qp_records.h"

// Views: 0 a row or result, 1 no more, -1 error.
int qp_eval_view(QpView* view);
void qp_view_reset(QpView* view);
void qp_view_restart(QpView* view);
// The kind of a subquery's root view (1 single value, 2 IN set, 3 EXISTS)
// and the operand that holds its value.
int qp_view_kind(const QpView* view);
QPoperand* qp_view_value(QpView* view);
// The view's condition list (for the reset walk).
QpEvalNode* qp_view_conditions(QpView* view);

// Search leaves: a search operator (64) and a database search (73, in
// dbexpr/).
int qs_srch_eval(void* srch);
int qp_db_srch_fetch(void* db_srch);
void qp_srch_reset(void* srch);
void qp_db_srch_reset(void* db_srch);
// The permission leaf and the fill check: 0, 1 or -1.
int qs_perm_check(QpExpr* expr);
int qp_eval_fill_check(QpExpr* expr);
// The table's current row becomes unreferenced (REF conditions).
void qp_table_set_unref(QPS_TABLE* table);
// The fix set's values are taken again from its store. 0 or -1.
int qp_fix_set_refill(QPoperand* fix_set);

// The optimizer's cost of a column of the table being placed, and the
// columns of a cost record (72) as a NULL-ended operand array.
int qps_cost_of_column(QpColRef* ref, QPS_TABLE* table, QPS_QUERY* query);
QPoperand** qp_cost_record_cols(QPoperand* record);
int qp_cost_record_class(QPoperand* record);
// The database expressions of a subquery block. 0 or -1.
int qs_build_db_expr(QPS_QUERY* block, void* data);
// The optimizer of a prepared query: 0 or -1.
int qs_optimize(QPS* qps);
