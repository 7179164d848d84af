// Send functions: each writes its type's reply into the stream's buffer;
// the request loop flushes once after it.
#include <cstring>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/session/dbs_handle.h"
#include "dbs/session/dbs_session.h"
#include "dbs/update/dbs_update.h"
#include "platform/stream/stream.h"

namespace {

// Serialises what a request left in its dbs_msg, one function per reply shape; the order and width
// of the put calls are the reply's layout. Some parts depend on the result, the command or the
// action, so a reader of the reply has to apply the same conditions. Sending also changes state: a
// commit reply can empty the session's commit list, and the SQL reply drops its pointer.
// dbs_msg_add_missing builds the list that the "no dictionary" replies and the alter table reply
// write out.
void put_missing_list(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i32(out, msg->n_missing);
    for (int32_t i = 0; i < msg->n_missing; ++i)
        dbs_wire_put_missing(out, msg->missing[i].name, msg->missing[i].compnr);
}

}  // namespace

void dbs_send_errno(dbs_msg* msg, al_stream* out) { dbs_wire_put_i32(out, msg->result); }

void dbs_send_init(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i32(out, msg->max_sessions);
    dbs_wire_put_i32(out, msg->pid);
    dbs_wire_put_i32(out, msg->flags);
    dbs_wire_put_i32(out, msg->reply_protocol);
    dbs_wire_put_i8(out, msg->schedule);
    dbs_wire_put_i32(out, msg->result);
}

void dbs_send_open_session(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i32(out, msg->session_id);
    dbs_wire_put_i32(out, msg->result);
}

void dbs_send_table(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i32(out, msg->argument);
    dbs_wire_put_i32(out, msg->result);
    if (msg->result == DBS_E_NO_DD) put_missing_list(msg, out);
}

void dbs_send_transaction(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i32(out, msg->result);
    int32_t code = msg->command & 0xff;
    // The low byte of the command decides: other commands than these two get the result alone.
    if (code != D_COMMIT && code != D_AUDIT_COMMIT_TABLE_ACTION) return;
    // Without references a single -1 stands where the first transaction value would be, and
    // neither the values nor the list follow.
    if (!(dbs_server_flags & DBS_NO_REFERENCES)) {
        dbs_wire_put_i32(out, -1);
        return;
    }
    for (int32_t v : msg->trans_values) dbs_wire_put_i32(out, v);
    // The session's commit list, emptied by this reply.
    if (dbs_session* s = dbs_session_by_id(msg->session_id)) {
        for (const dbs_commit_entry* e = s->commit_list; e; e = e->next) {
            if (!e->text[0]) continue;  // an empty text would end the list
            dbs_wire_put_string(out, e->text);
            dbs_wire_put_i16(out, e->a);
            dbs_wire_put_i16(out, e->b);
            dbs_wire_put_i32(out, e->c);
        }
        dbs_commit_list_clear(s);
    }
    // Takes the place of the next entry's text, so it goes out even when the session is not found
    // or its list is empty.
    dbs_wire_put_i8(out, 0);
}

void dbs_send_command(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i16(out, msg->length);
    dbs_wire_put_bytes(out, msg->data, msg->length);
    dbs_wire_put_i32(out, msg->result);
}

void dbs_send_sql_packet(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i32(out, msg->sql_reply_length);
    dbs_wire_put_bytes(out, msg->sql_reply, msg->sql_reply_length);
    msg->sql_reply = nullptr;
    msg->sql_reply_length = 0;
}

void dbs_send_update(dbs_msg* msg, al_stream* out) { dbs_send_updates(out, msg); }

void dbs_send_read_eq(dbs_msg* msg, al_stream* out) {
    if (msg->result == 0) {
        dbs_wire_put_i16(out, msg->key_length);
        dbs_wire_put_bytes(out, msg->key, msg->key_length);
    } else {
        // A zero length replaces the key, which keeps the result readable right after it.
        dbs_wire_put_i16(out, 0);
    }
    dbs_wire_put_i32(out, msg->result);
    if (msg->result == DBS_E_NO_DD) put_missing_list(msg, out);
}

void dbs_send_alter_table(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i32(out, msg->result);
    // The reply has two fixed slots. With n_missing 5 the count sent is 2 and the first two
    // entries go out; with 1 the second slot is an empty name with company 0.
    int32_t n = msg->n_missing < 2 ? msg->n_missing : 2;
    dbs_wire_put_i32(out, n);
    for (int i = 0; i < 2; ++i) {
        if (i < n) dbs_wire_put_missing(out, msg->missing[i].name, msg->missing[i].compnr);
        else dbs_wire_put_missing(out, "", 0);
    }
    dbs_wire_put_i32(out, msg->alter_result);
}

void dbs_send_query(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i32(out, msg->query_handle);
}

void dbs_send_blob(dbs_msg* msg, al_stream* out) {
    dbs_wire_put_i32(out, msg->result);
    if (msg->action == DBS_BLOB_READ) {
        dbs_wire_put_i16(out, msg->blob_flag);
        dbs_wire_put_i32(out, msg->blob_size);
        // The size is sent even when the bytes are not: a nonzero blob_flag means that no data
        // follows.
        if (msg->blob_size != 0 && msg->blob_flag == 0) dbs_wire_put_bytes(out, msg->blob, msg->blob_size);
    } else if (msg->action == DBS_BLOB_SIZE) {
        dbs_wire_put_i32(out, msg->blob_size);
    }
}

void dbs_msg_add_missing(dbs_msg* msg, const char* name, int32_t compnr) {
    // Names count as equal on their first eight characters. A repeated pair adds nothing, and a
    // new one is dropped without an error once DBS_MISSING_MAX entries are held.
    for (int32_t i = 0; i < msg->n_missing; ++i)
        if (strncmp(msg->missing[i].name, name, 8) == 0 && msg->missing[i].compnr == compnr) return;
    if (msg->n_missing >= DBS_MISSING_MAX) return;
    dbs_missing& m = msg->missing[msg->n_missing++];
    memset(m.name, 0, sizeof m.name);
    strncpy(m.name, name, 8);
    m.compnr = static_cast<int16_t>(compnr);
}
