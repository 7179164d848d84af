// The RDSs of a statement's views and of its output: the RDS a view
// collects its rows in (grouped, sorted or materialised; one column per
// out column and extra item) and the packed output RDS in the client's
// out-column layout, with the out operands that fill it.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"

struct RDS;
struct RDS_COL;
struct QpView;

// One out operand of the statement: its column of the output RDS, the
// binding whose value fills it (NULL: the reference's binding at the time,
// and without one the column is set without bytes), its column number (-1:
// not delivered), the out column of the top block it delivers and, for a
// materialising root view, that view's column (-1: none).
struct QpOutOperand {
    RDS_COL* col;
    QpBinding* value;
    int16_t nr;
    QpColRef* ref;
    int16_t view_col;
};

// The RDS of view v: one column per out column of v (v->out_cols, extra
// items included) in order; a table view whose rows the database delivers
// takes the plain DD columns of its expression instead, and a sht company
// number behind them when its table is read under several company numbers.
// A grouped view gets its group functions and grouping columns, a sorted
// one its sort description from the block's ORDER BY (a table view's by the
// DD column, value kind 0x28 the company number). Packed unless the view sorts, groups or builds an IN set; a
// streaming view's is plain, any other sorted with state bitmaps. On the
// query's RDS list; NULL on failure (the error is recorded).
RDS* rds_open_for_view(QpView* v, QPS_QUERY* block);
// The packed output RDS over the client's out-column descriptors (count of
// them); out[i] := {column i, values[i], i}. Float columns are noted for a
// client whose float format is not 2. NULL on failure.
RDS* rds_open_for_output(QpOutOperand* out, QpBinding** values, int32_t count, const QpOutDesc* descs);
