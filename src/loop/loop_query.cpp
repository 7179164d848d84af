// The query request (17): the handle and the session id, then the query
// processor reads its tokens and writes its reply after the handle.
#include "dbs/proto/dbs_msg.h"
#include "dbsbase/wire/dbs_wire.h"
#include "loop/dbs_loop.h"
#include "qp/qs_handle.h"
#include "qp/qs_register.h"

namespace {

void recv_query(dbs_msg* msg, dbs_wire_in* in) {
    msg->query_handle = dbs_wire_i32(in);
    msg->session_id = dbs_wire_i32(in);
    if (in->eof) return;
    if (qs_handle_request(&msg->query_handle, msg->session_id, in->s) == QS_STREAM_LOST) in->lost = 1;
}

void send_query(dbs_msg* msg, al_stream* out) {
    dbs_send_query(msg, out);
    qs_send_reply(msg->query_handle, out);
}

}  // namespace

void dbs_loop_serve_queries(void) {
    dbs_recv_fns[DBS_MSG_QUERY] = recv_query;
    dbs_exec_fns[DBS_MSG_QUERY] = dbs_exec_done;
    dbs_send_fns[DBS_MSG_QUERY] = send_query;
    qp_register_with_server();
}
