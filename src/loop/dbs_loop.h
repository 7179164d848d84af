// The server program's request loop over the driver server's core: the
// query request (17) goes to the query processor and the SQL request (10)
// to the SQL network agent. Each call may come before or after
// dbs_server_startup (which lays out the core's requests around them) and
// also sets that layer's calls into the core.
#pragma once

// Request 17 to qs_handle_request and its reply to qs_send_reply; the query
// processor's calls into the core (qp_register_with_server).
void dbs_loop_serve_queries(void);
// Request 10 to SQLNetAgentServerPacketsHandler; the end of a session for
// the SQL layer (SQLNetAgentRegisterWithServer).
void dbs_loop_serve_sql(void);
