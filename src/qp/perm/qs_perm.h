// Roles and permissions in queries: the permission leaf of a table view and
// its company-number rebuild (declared with the evaluation's needs in
// qp_pending.h), and the update and delete test.
#pragma once

#include "qp/qp_pending.h"
#include "qp/qp_records.h"

struct QpColList;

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
