// Views: the units that evaluate an execution tree. Each walks its
// condition list depth first with backtracking on an evaluation stack of
// its own; a root view per query block, a table view per FROM table
// (qp_table_view.cpp) and a view per subquery.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"

struct RDS;
struct QpOutCol;

// The bindings of a view's out columns: an array and its count.
struct QpBindList {
    QpBinding* binds;
    int32_t count;
    int32_t flags;
};

// View kinds (flags & 7) and flags.
enum : uint32_t {
    QV_SINGLE = 1, QV_IN_SET = 2, QV_EXISTS = 3, QV_MATERIAL = 4, QV_STREAM = 5, QV_KIND = 7,
    QV_ROOT = 0x8, QV_SCAN = 0x10, QV_SEARCH = 0x20, QV_SORTED = 0x40, QV_GROUPED = 0x80, QV_MATERIALISED = 0x100,
    QV_COMPLETE = 0x800, QV_ASCENDING = 0x1000, QV_DESCENDING = 0x2000, QV_TABLE = 0x10000,
};
// View states.
enum : uint8_t { QVS_NEW = 1, QVS_RESET = 2, QVS_RUNNING = 3, QVS_DONE = 4 };

// One output column of a root view: its column reference, its RDS column,
// its group function (RDS_FN_*; 0 none) and the binding its stored value
// comes from (NULL: the reference's own; an aggregate reads the plain
// reference of its column).
struct QpOutCol {
    QpColRef* ref;
    int16_t rds_col;
    int16_t func;
    QpBinding* input;
};

// A view (in the QPS pool, at the head of the QPS's list).
struct QpView {
    QpView* next;
    QpEvalNode* view_expr;
    QpEvalNode* having;
    RDS* rds;
    int32_t row_limit;
    int32_t row_count;
    char* row_buf;
    QPoperand* operand;
    QPS_TABLE* table;
    QpBindList int_binds;
    QpBindList ext_binds;
    QpBindList compnr_binds;
    QpOutCol* out_cols;
    int32_t nr_out;
    QpEvalNode** stack_base;
    QpEvalNode** stack_top;
    int16_t stack_cap;
    uint32_t flags;
    uint8_t state;
};

QpView* qp_new_view(QPS* qps);
// 0 a row (or the subquery's result) is ready, 1 no more rows, -1 error.
int qp_eval_view(QpView* view);
void qp_view_reset(QpView* view);
void qp_view_restart(QpView* view);
// Completes a grouped view after its last row (HAVING, sorting, COUNT
// over no rows). 0 or -1.
int qp_view_finish_groups(QpView* view);
// Divides every AVG column of a group row (avg_cols, ended by -1) by the
// count in the column of count_cols at the same place. 0, or -1 for a
// column type without a division.
int qp_complete_averages(RDS* rds, const int16_t* avg_cols, const int16_t* count_cols, char* row);
void qp_clear_evaluated_marks(QPS* qps);
int qp_view_kind(const QpView* view);
QPoperand* qp_view_value(QpView* view);
QpEvalNode* qp_view_conditions(QpView* view);

// The bindings of a table view get the row of its table (row state 2), or
// the state UNREF (3) or CLEAR (4).
void qp_view_copy_row(QpView* view);
// The RDS row of a view from its bindings (column states set). 0 or -1.
int qp_view_store_row(QpView* view, RDS* rds, char* row);
