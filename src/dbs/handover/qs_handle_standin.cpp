// Stand-in of the query processor's entry until the processor is built: it
// cannot read query tokens, so the request cannot be read whole.
#include "dbs/handover/qs_handle.h"

#include "platform/log/log.h"

int qs_handle_request(int32_t*, int32_t session_id, al_stream*) {
    log_mesg(__FILE__, __LINE__, "Query", 0, "Query request for session %d: no query processor in this server",
             session_id);
    return QS_STREAM_LOST;
}

void qs_send_reply(int32_t, al_stream*) {}
