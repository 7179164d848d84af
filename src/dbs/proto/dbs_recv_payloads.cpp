// Receive functions of the requests whose payloads other modules work on:
// dictionary transfer (8), SQL packet (10), update (11), audit columns (14),
// alter table (15) and query (17). Each reads its whole payload; request 8
// builds its dictionary. Roles (9) and company numbers (13) are read by
// their own modules.
#include <cstring>

#include "dbs/audit/audit_cols.h"
#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/update/dbs_update.h"
#include "platform/log/log.h"
#include "platform/text/snprintf.h"

namespace {

int wire_read(void* ctx, void* buffer, int n) {
    auto* in = static_cast<dbs_wire_in*>(ctx);
    return dbs_wire_bytes(in, buffer, n, n) < 0 || in->eof ? -1 : 0;
}

}  // namespace

// Reads the description and builds its dictionary; the execute function
// has nothing left to do.
void dbs_recv_ddinfo(dbs_msg* msg, dbs_wire_in* in) {
    dbs_byte_source source{wire_read, in};
    dbs_ddinfo info;
    if (dbs_ddinfo_read(&source, &info) < 0) {
        if (dbs_errno == DBS_E_ILLEGAL_ARG && !in->eof) in->lost = 1;  // a text without its end
        return;
    }
    msg->session_id = info.session_id;
    std::memcpy(msg->table, info.tname, sizeof msg->table);
    msg->compnr = info.compnr;
    dbs_session* session = dbs_session_lookup(info.session_id);
    if (session) dbs_ddinfo_install(session, &info);
    dbs_ddinfo_free(&info);
}

void dbs_recv_sql_packet(dbs_msg* msg, dbs_wire_in* in) {
    int32_t n = dbs_wire_i32(in);
    msg->packet_length = 0;
    msg->packet_refused = 0;
    if (dbs_wire_grow(in, &msg->packet, &msg->packet_capacity, n) == 0) {
        msg->packet_length = n;
    } else if (in->too_long && !in->eof) {
        // The SQL reply block carries the refusal: the request runs on to
        // the layer with the block's head.
        msg->packet_refused = n;
        msg->packet_length = DBS_WIRE_HEAD;
        in->refused = 0;
    }
}

void dbs_recv_update(dbs_msg* msg, dbs_wire_in* in) {
    msg->session_id = dbs_wire_i32(in);
    msg->n_missing = 0;
    dbs_session* session = nullptr;
    dbs_recv_update_list(msg->session_id, &session, in);
}

void dbs_recv_auditcols(dbs_msg*, dbs_wire_in* in) {
    if (audit_cols_recv(in) != 0 && !dbs_errno) dbs_errno = DBS_E_AUDIT;
}

void dbs_recv_alter_table(dbs_msg* msg, dbs_wire_in* in) {
    dbs_wire_string(in, msg->table, sizeof msg->table);
    msg->compnr = static_cast<int16_t>(dbs_wire_i32(in) & 0xffff);
    msg->mode = dbs_wire_i32(in);
    msg->session_id = dbs_wire_i32(in);
    int32_t n = dbs_wire_i32(in);
    msg->alter_length = 0;
    msg->alter_result = 0;
    msg->n_missing = 0;
    if (dbs_wire_grow(in, &msg->alter, &msg->alter_capacity, n) == 0) msg->alter_length = n;
}

void dbs_recv_query(dbs_msg* msg, dbs_wire_in* in) {
    msg->query_handle = dbs_wire_i32(in);
    msg->session_id = dbs_wire_i32(in);
    if (in->eof) return;
    // The tokens that follow cannot be read without the query processor.
    log_mesg(__FILE__, __LINE__, "Query request", 0, "Query request: no query processor in this server");
    in->lost = 1;
}
