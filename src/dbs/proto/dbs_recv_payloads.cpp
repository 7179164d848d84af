// Receive functions of the requests whose payloads other modules work on:
// dictionary transfer (8), SQL packet (10), update (11), audit columns (14),
// alter table (15) and query (17). Each reads its whole payload; the
// dictionary's work is not in this server yet, so a non-empty request 8 is
// answered with the internal error "Not implemented". Roles (9) and company
// numbers (13) are read by their own modules.
#include <cstring>

#include "dbs/audit/audit_cols.h"
#include "dbs/err/detail_error.h"
#include "dbs/err/dbs_errno.h"
#include "dbs/handover/qs_handle.h"
#include "dbs/proto/dbs_msg.h"
#include "platform/text/snprintf.h"

namespace {

enum { NAME_SIZE = 64, REF_SIZE = 18 };

void not_built(const char* what) {
    if (!dbs_errno)
        dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED | DBS_FLUSH_NOW, 1, DBS_ARG_TEXT, what);
}

// n int16 column numbers.
void skip_numbers(dbs_wire_in* in, int32_t n) {
    if (n < 0) {
        in->refused = 1;
        return;
    }
    if (n > 32) in->refused = 1;
    dbs_wire_skip(in, 2 * static_cast<int64_t>(n));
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

void dbs_recv_ddinfo(dbs_msg* msg, dbs_wire_in* in) {
    char text[NAME_SIZE];
    msg->session_id = dbs_wire_i32(in);
    dbs_wire_bytes(in, msg->table, 9, 9);
    msg->table[8] = 0;
    int32_t n_columns = count16(in), n_combined = count16(in), n_indexes = count16(in);
    int32_t relation_words = count16(in);
    msg->compnr = dbs_wire_i16(in);
    int32_t n_refs_in = count16(in), n_refs_out = count16(in);
    dbs_wire_i16(in);  // reference mode
    for (int32_t i = 0; i < n_columns && !in->eof; ++i) {
        dbs_wire_string(in, text, 9);
        dbs_wire_skip(in, 2 + 2 + 1 + 2 + 1 + 1 + 1);
    }
    for (int32_t i = 0; i < n_combined && !in->eof; ++i) {
        dbs_wire_string(in, text, 9);
        skip_numbers(in, dbs_wire_i16(in));
    }
    for (int32_t i = 0; i < n_indexes && !in->eof; ++i) {
        dbs_wire_skip(in, 3);
        skip_numbers(in, dbs_wire_i16(in));
    }
    if (relation_words != 0) {
        int32_t n = count16(in);
        for (int32_t i = 0; i < n && !in->eof; ++i) skip_numbers(in, dbs_wire_i16(in));
    }
    for (int32_t i = 0; i < n_refs_in && !in->eof; ++i) {
        dbs_wire_string(in, text, REF_SIZE);
        dbs_wire_i16(in);
    }
    for (int32_t i = 0; i < n_refs_out && !in->eof; ++i) {
        dbs_wire_string(in, text, REF_SIZE);
        dbs_wire_string(in, text, REF_SIZE);
        dbs_wire_i16(in);
    }
    if (!in->eof && !in->refused) not_built("dictionary transfer");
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
    int r = qs_handle_request(&msg->query_handle, msg->session_id, in->s);
    if (r == QS_STREAM_LOST) in->lost = 1;
}
