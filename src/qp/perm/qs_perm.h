// Roles and permissions in queries: the prepare-time marking and WHERE
// conditions, the permission leaf of a table view and its company-number
// rebuild (declared with the evaluation's needs in qp_pending.h), and the
// update and delete test.
#pragma once

#include "qp/qp_pending.h"
#include "qp/qp_records.h"

struct QpColList;

// The table entry's 8-character name as a C string, trailing blanks cut.
void qs_perm_name(const QPS_TABLE* t, char out[9]);
// Marks every table that a role entry names under a company number
// (tflags 0x10000): its rows are checked per row. 0.
int qs_mark_table_perms(QPS* qps);
// ANDs the company-independent conditions of every other table into its
// block's WHERE (a table without access gets a condition no row meets);
// a table marked or joined by a reference other than REF (skip) is left to
// the per-row check. Sets QPS flag 0x400 when none was left (or the user
// is of type S). 0 or -1.
int qs_add_perm_exprs(QPS* qps);
// Both of the above, once for the query: an execute that prepared it
// leaves nothing to add to the fetch that follows. 0 or -1.
int qs_prepare_perms(QPS* qps);
// 1 when one role lets every table of every block in the list be read
// outright under its physical and logical company numbers, else 0.
int qs_perm_all_readable(QPS_QUERY* blocks);

// 0 no permission, 1 permitted only under company-dependent conditions, 2
// permitted: whether the database may carry out the QPS's update or delete.
int qs_perm_update_allowed(QPS* qps);
// The permission conditions of table t for the physical and logical
// company numbers: 1 no access, 2 access with *list (NULL: unrestricted),
// -1 no memory. A condition naming a column outside the table's
// dictionary is refused (the role gives no access).
int qs_perm_table_cond(int32_t pcompnr, int32_t lcompnr, QPS_TABLE* t, QpEvalNode** list);
// Adds to cols the columns that the role conditions of t read, for a table
// whose conditions are checked per row. 0 or -1.
int qs_perm_columns(QPS_TABLE* t, QpColList* cols);
