// Roles and permissions in queries: the permission leaf of a table view and
// its company-number rebuild (declared with the evaluation's needs in
// qp_pending.h), and the update and delete test.
#pragma once

#include "qp/qp_pending.h"
#include "qp/qp_records.h"

// 0 no permission, 1 permitted only under company-dependent conditions, 2
// permitted: whether the database may carry out the QPS's update or delete.
int qs_perm_update_allowed(QPS* qps);
