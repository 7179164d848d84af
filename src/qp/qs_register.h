// The query processor's calls in the driver server (dbs/handover), set by
// the server program's start-up: the query request and its reply, the start
// in the init request, the trace resource, the end of a session's queries,
// the storage words of a dictionary copy and the reference checks' internal
// query.
#pragma once

void qp_register_with_server(void);
