// Helpers shared by the role module's files.
#pragma once

#include "dbs/role/dbs_role.h"

int dbs_role_trace_on(void);
void dbs_role_trace(const dbs_role* role, const char* operation, const char* key);
dbs_role_printer dbs_role_print_fn(void);
void dbs_perm_free_group(dbs_perm* group);
