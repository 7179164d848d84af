// Table views (one per placed FROM table) and the index hints of a
// search list.
#pragma once

#include "qp/qp_records.h"

struct QpColList;
struct QpView;

// Builds the table view of t with its search list and returns its DBView
// leaf; rest holds the conditions left for later tables (their columns of t
// are bound). NULL on failure.
QpEvalNode* qs_make_table_view(QPS_QUERY* block, QPS_TABLE* t, QpEvalNode* search, QpEvalNode* rest);
// Moves the first hinted node of the search list to its head: 1 moved or
// already first, 0 no hint applies.
int qs_apply_index_hints(QpEvalNode** list, QPS_QUERY* block, QPS_TABLE* t);
// The bindings of a view's out columns in three runs (external, internal,
// company number) with one row buffer divided among them in that order;
// every reference's eval[0] points to its binding, a "_compnr" binding is
// its table's compnr_bind (state 3). 0 or -1 (a usage that cannot be bound).
int qs_view_bind(QpView* v, const QpColList& ext, const QpColList& in, const QpColList& compnr);
