// Shared by the table and read requests.
#pragma once

#include <cstdint>

struct dbs_msg;

// Attaches a cursor for the request's table: 0, or -1 with 513 and the
// table in the missing list, 506 silently, or a logged failure (509 when
// no code was set).
int dbs_rows_attach(dbs_msg* msg, int32_t kind, int32_t* cursor_id, const char* where);
