// The SQL request (10): the packet block to the SQL network agent, its reply
// block sent back from the layer's own buffer.
#include "dbs/proto/dbs_msg.h"
#include "dbsbase/wire/dbs_wire.h"
#include "loop/dbs_loop.h"
#include "sqlnet/sqlnetagentserver.h"

namespace {

int exec_sql_packet(dbs_msg* msg) {
    const char* reply = nullptr;
    int32_t length = 0;
    if (msg->packet_refused)
        SQLNetAgentRefuseRequest(msg->packet, msg->packet_length, msg->packet_refused, dbs_wire_max, &reply, &length);
    else
        SQLNetAgentServerPacketsHandler(msg->packet, msg->packet_length, &reply, &length);
    return dbs_sql_packet_reply(msg, reply, length);
}

}  // namespace

void dbs_loop_serve_sql(void) {
    dbs_recv_fns[DBS_MSG_SQL_PACKET] = dbs_recv_sql_packet;
    dbs_exec_fns[DBS_MSG_SQL_PACKET] = exec_sql_packet;
    dbs_send_fns[DBS_MSG_SQL_PACKET] = dbs_send_sql_packet;
    SQLNetAgentRegisterWithServer();
}
