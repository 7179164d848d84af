// The fetch of a query past its dictionaries: prepare (binds, permissions,
// company-number sets, the optimizer, the output RDS), execute (input rows,
// company numbers), evaluate into the output RDS; and the result rows.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"

struct QpView;

// Steps 4 to 7 of a fetch, on a query whose dictionaries are resolved.
void qs_fetch_steps(QPS* qps);
// Every table of a company-number set takes the dictionary of its logical
// number. 0, or -1 (status 20) when one is missing.
int qs_apply_compnr_sets(QPS* qps);
// The row count of the first table through the driver, as one output row.
// 0 or -1.
int qs_count_rows(QPS* qps);
// The next input row into the input operands: 0, or 1 when none is left.
int qs_next_input_row(QPS* qps);
// Collects result rows of the block's root view: 0 the output is full, 1
// the result ended, -1 error.
int qs_eval_rows(QPS_QUERY* block);
// The views start again from their first row (a re-execution); the search
// cursors of the views are closed (the end of an evaluation).
void qs_restart_views(QPS* qps);
void qs_close_view_searches(QPS* qps);

// --- result rows (qs_result.cpp) ---
// The output RDS in the client's out-column layout and its out operands,
// once the root view is set up. 0 or -1.
int qs_open_output(QPS* qps);
// The root view's current row appended to the output RDS. 0 or -1.
int qs_add_result_row(QpView* root);
void qs_copy_out_values(QPS* qps, QpView* view, char* row);
void qs_set_out_states(QPS* qps, int view_kind, char* row);
void qs_copy_mapped_values(QPS* qps, char* row);
// True when the output RDS holds as many rows as one reply carries.
bool qs_output_full(const QPS* qps);
