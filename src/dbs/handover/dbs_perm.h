// The roles module's row and table permission check: 1 when the session
// may run com_code on the table (row: the row concerned, or NULL), 0 when
// not. Until roles are loaded every action is allowed.
#pragma once

#include <cstdint>

struct dbs_dd;
struct dbs_session;

int dbs_action_allowed(dbs_session* session, dbs_dd* dd, int32_t com_code, const char* row);
