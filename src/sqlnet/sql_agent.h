// The SQL network agent's entry of the SQL-packet request (type 10): one
// packet block in, one reply block out.
#pragma once

#include <cstdint>

// Handles the packet; *reply and *reply_length name the agent's reply
// block, valid until the next call. Never fails: errors travel inside the
// reply block.
void SQLNetAgentServerPacketsHandler(const char* packet, int32_t length, const char** reply,
                                     int32_t* reply_length);
// The end of a session: the SQL layer detaches what it holds attached to
// a session (the text-content tree). Run by dbs_end_session after an open
// transaction was aborted and before the driver closes the session.
void SQLNetAgentEndSession(void);
