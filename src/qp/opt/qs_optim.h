// The optimizer of the own road: the reduction of a condition list for the
// table being placed (cost classes, sorted ascending), the placing loop of
// a query block, ORDER BY elimination, the MIN/MAX candidate and the root
// view set-up that both roads share.
#pragma once

#include "qp/qp_records.h"

// Builds the execution trees of all query blocks; a QPS optimised before
// only has its views reset. 0 or -1.
int qs_optimize(QPS* qps);
// One block's root view and condition list. 0 or -1.
int complete_tree(QPS_QUERY* block);
// The root view's kind, out columns, grouping and sorting (once). 0 or -1.
int qs_setup_root_view(QPS_QUERY* block);

// Reduces *list for table t: every node costed, groups by their children,
// each list sorted ascending by class. 0 or -1.
int qs_reduce_list(QpEvalNode** list, QPS_TABLE* t, QPS_QUERY* block);
// Whether t (with a company-number set) must be read by a full scan: its
// conditions in list cannot use an index beyond the company number.
bool qs_compnr_needs_full_scan(const QpEvalNode* list);

// ORDER BY elimination: the table every ORDER BY item comes from (NULL:
// none, or the root view sorts), and the second step after placing.
QPS_TABLE* qs_orderby_table(QPS_QUERY* block);
void qs_orderby_placed(QPS_QUERY* block, QPS_TABLE* order_table);
// Sets the block's MIN or MAX candidate flag when it qualifies.
void qs_minmax_candidate(QPS_QUERY* block);
