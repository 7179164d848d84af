// Stand-in of the SQL network agent for servers linked without it: every
// packet gets an empty reply block. A program that links the agent
// (sqlnet) and starts it (SQLNetAgentInitStatics) takes the agent's entry
// from there, and this member is not linked.
#include "dbs/handover/sql_agent.h"

#include "platform/log/log.h"

void SQLNetAgentServerPacketsHandler(const char*, int32_t length, const char** reply, int32_t* reply_length) {
    log_mesg(__FILE__, __LINE__, "SQL packet", 0, "SQL packet of %d bytes: no SQL layer in this server", length);
    *reply = "";
    *reply_length = 0;
}

void SQLNetAgentEndSession(void) {}
