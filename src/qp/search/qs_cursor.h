// The row read of a driver cursor by its id, as the driver framework runs
// it for the query processor: the caller's row goes into the cursor's row,
// the row command runs, and the cursor's row comes back. 0, or -1 with
// dbs_errno (110 no more rows).
#pragma once

#include <cstdint>

int dbs_exec_row(int32_t cursor_id, int32_t command, char* row, int32_t length);
