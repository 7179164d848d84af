// The query processor's calls in the driver server's core (dbs/handover),
// set by the server program's start-up (dbs_loop_serve_queries): the start
// in the init request, the trace resource, the end of a session's queries,
// the storage words of a dictionary copy and the reference checks' internal
// query.
#pragma once

void qp_register_with_server(void);
