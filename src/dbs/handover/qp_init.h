// The query processor's start in the init request and the change callback
// of its trace resource tt_sql_trace.
#pragma once

void qp_server_init(void);
int qp_reset_trace(void);
