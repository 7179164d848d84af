// Table views (one per placed FROM table) and the index hints of a
// search list.
#pragma once

#include "qp/qp_records.h"

// Builds the table view of t with its search list and returns its DBView
// leaf; rest holds the conditions left for later tables (their columns of t
// are bound). NULL on failure.
QpEvalNode* qs_make_table_view(QPS_QUERY* block, QPS_TABLE* t, QpEvalNode* search, QpEvalNode* rest);
// Moves the first hinted node of the search list to its head: 1 moved or
// already first, 0 no hint applies.
int qs_apply_index_hints(QpEvalNode** list, QPS_QUERY* block, QPS_TABLE* t);
