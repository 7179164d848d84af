// Stand-in of the SQL network agent until the SQL layer is built: every
// packet gets an empty reply block.
#include "dbs/handover/sql_agent.h"

#include "platform/log/log.h"

void SQLNetAgentServerPacketsHandler(const char*, int32_t length, const char** reply, int32_t* reply_length) {
    log_mesg(__FILE__, __LINE__, "SQL packet", 0, "SQL packet of %d bytes: no SQL layer in this server", length);
    *reply = "";
    *reply_length = 0;
}
