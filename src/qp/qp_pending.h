// The entry points that evaluation and the walkers call in the views,
// search operators, permission checks, the fill check, fix sets and the
// optimizer, declared apart so that evaluation needs none of their headers.
#pragma once

#include "qp/qp_records.h"

// Views and search operators (view/qp_view.h, search/qs_srch.h).
#include "qp/search/qs_srch.h"
#include "qp/view/qp_view.h"
// A database search (73): its next row, its reset, whether it is reading.
int qp_db_srch_fetch(void* db_srch);
void qp_db_srch_reset(void* db_srch);
int qp_db_srch_running(void* db_srch);
// The permission conditions of a table rebuilt for its current company
// numbers (when they differ from those its expression was built for), and
// the permission leaf (perm/). 0 or -1; the leaf 0 pass, 1 drop, -1.
int qs_perm_compnrs(QPS_TABLE* table);
int qs_perm_check(QpExpr* expr);
// The fill check (dbexpr/): 0 (it holds; its mode and the table's row
// state tell), or -1.
int qp_eval_fill_check(QpExpr* expr);
// The fix set's values are taken again from its store. 0 or -1.
int qp_fix_set_refill(QPoperand* fix_set);

// The optimizer's cost of a column of the table being placed (opt/), and
// the columns of a cost record (72) as a NULL-ended operand array.
int qps_cost_of_column(QpColRef* ref, QPS_TABLE* table, QPS_QUERY* query);
QPoperand** qp_cost_record_cols(QPoperand* record);
int qp_cost_record_class(QPoperand* record);
// The optimizer of a prepared query: 0 or -1.
int qs_optimize(QPS* qps);
