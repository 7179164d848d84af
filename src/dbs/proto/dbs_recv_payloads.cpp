// Receive functions of the requests whose payloads other modules work on:
// dictionary transfer (8), roles (9), SQL packet (10), update (11), company
// numbers (13), audit columns (14), alter table (15) and query (17). Each
// reads its whole payload; request 8 builds its dictionary; the work of 9,
// 13 and 14 belongs to their modules, which are not in this server yet, so
// a non-empty payload is answered with the internal error "Not implemented".
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/err/detail_error.h"
#include "dbs/err/dbs_errno.h"
#include "dbs/handover/qs_handle.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/session/dbs_session_ops.h"
#include "platform/text/snprintf.h"

namespace {

enum { NAME_SIZE = 64, REF_SIZE = 18 };

void not_built(const char* what) {
    if (!dbs_errno)
        dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED | DBS_FLUSH_NOW, 1, DBS_ARG_TEXT, what);
}

int32_t count16(dbs_wire_in* in) {
    int32_t n = dbs_wire_i16(in);
    if (n < 0) {
        in->refused = 1;
        return 0;
    }
    return n;
}

}  // namespace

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

void dbs_recv_roles(dbs_msg*, dbs_wire_in* in) {
    char text[1024];
    int roles = 0;
    for (;;) {
        dbs_wire_i16(in);
        if (dbs_wire_string(in, text, sizeof text) == 0 || in->eof) break;
        ++roles;
        // The role's groups: a key starts an entry; an empty text ends the
        // group, a second empty text the role.
        if (dbs_wire_string(in, text, sizeof text) == 0) continue;
        while (!in->eof) {
            dbs_wire_i16(in);  // permission level
            int32_t n = dbs_wire_u16(in);
            dbs_wire_skip(in, n);
            if (dbs_wire_string(in, text, sizeof text) != 0) continue;  // next entry of the group
            if (dbs_wire_string(in, text, sizeof text) == 0) break;     // end of the role
        }
    }
    if (roles > 0 && !in->eof && !in->refused) not_built("roles");
}

void dbs_recv_sql_packet(dbs_msg* msg, dbs_wire_in* in) {
    int32_t n = dbs_wire_i32(in);
    msg->packet_length = 0;
    if (dbs_wire_grow(in, &msg->packet, &msg->packet_capacity, n) == 0) msg->packet_length = n;
}

void dbs_recv_update(dbs_msg* msg, dbs_wire_in* in) {
    msg->session_id = dbs_wire_i32(in);
    msg->n_missing = 0;
    int32_t n = count16(in);
    msg->n_update_tables = n;
    for (int32_t i = 0; i < n && !in->eof; ++i) {
        char name[9] = {};
        dbs_wire_bytes(in, name, 8, 8);
        int32_t compnr = dbs_wire_i16(in);
        int32_t bytes = dbs_wire_i32(in);
        dbs_wire_i32(in);  // row count
        if (bytes < 0 || bytes > dbs_wire_max) {
            in->lost = 1;
            return;
        }
        dbs_wire_skip(in, bytes);
        dbs_msg_add_missing(msg, name, compnr);
    }
}

void dbs_recv_compnr(dbs_msg* msg, dbs_wire_in* in) {
    char key[NAME_SIZE];
    dbs_wire_string(in, msg->compnr_spec, sizeof msg->compnr_spec);
    int32_t n = dbs_wire_i32(in);
    if (n < 0) {
        in->refused = 1;
        return;
    }
    for (int32_t i = 0; i < n && !in->eof; ++i) {
        dbs_wire_string(in, key, sizeof key);
        int32_t groups = dbs_wire_i32(in);
        if (groups < 0) {
            in->refused = 1;
            return;
        }
        for (int32_t g = 0; g < groups && !in->eof; ++g) {
            dbs_wire_i16(in);  // physical number
            int32_t count = count16(in);
            dbs_wire_skip(in, 2 * static_cast<int64_t>(count));
        }
    }
    if (n > 0 && !in->eof && !in->refused) not_built("company numbers");
}

void dbs_recv_auditcols(dbs_msg*, dbs_wire_in* in) {
    char key[NAME_SIZE];
    dbs_wire_i32(in);  // modification time
    int entries = 0;
    while (!in->eof && dbs_wire_string(in, key, sizeof key) > 0) {
        dbs_wire_i32(in);
        ++entries;
    }
    if (in->eof || in->refused) {
        if (!dbs_errno) dbs_errno = 254;
        in->refused = 0;
        return;
    }
    if (entries > 0) not_built("audit columns");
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
    int r = qs_handle_request(&msg->query_handle, msg->session_id, in->s);
    if (r == QS_STREAM_LOST) in->lost = 1;
}
