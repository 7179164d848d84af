// Execute functions of the requests that name tables: update (11), blob
// (18) (table action 4 and read by key 12 are in rows/, alter table 15 in
// alter/); and of the SQL packet (10) and the requests whose work is done
// while receiving.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/timer/dbs_timer.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"

namespace {

// Carries out blob requests and holds the small execute functions and helpers of other requests. A
// blob request arrives in the shared record, is resolved to dictionary, column and session, and
// goes to one driver slot, which gets the record's own buffer and size fields to work on.
// Functions return a status and leave the reason in dbs_errno; missing dictionaries are gathered
// in the record.
enum { DBS_E_BAD_LOCATOR = 526 };

// Up to 40 bytes in lower-case hexadecimal.
void hex40(const char* data, int32_t size, char* out) {
    static const char digits[] = "0123456789abcdef";
    // At most 40 bytes give 80 digits and a terminator, so the caller's buffer needs 81
    // characters.
    int32_t n = size < 40 ? size : 40;
    for (int32_t i = 0; i < n; ++i) {
        // The mask keeps the index within 0 to 15 even where char is signed: byte 0xe9 is negative
        // there, but still gives 'e' and then '9'.
        out[2 * i] = digits[(data[i] >> 4) & 0xf];
        out[2 * i + 1] = digits[data[i] & 0xf];
    }
    // A negative size skips the loop, and the terminator then goes to position 0, giving an empty
    // string.
    out[2 * (n > 0 ? n : 0)] = 0;
}

}  // namespace

int dbs_exec_done(dbs_msg*) { return 0; }

int dbs_msg_pending(dbs_msg* msg) {
    if (!detect_pending_dd()) return 0;
    static char list[DBS_MISSING_MAX * DBS_MISSING_ENTRY];
    int n = find_missing_dds(list);
    for (int i = 0; i < n; ++i) {
        const char* e = list + i * DBS_MISSING_ENTRY;
        char name[9] = {};
        // An entry holds 8 name bytes without a terminator; the zeroed ninth byte of name supplies
        // it.
        memcpy(name, e, 8);
        // The company number follows the name with its high byte first: 0x01 0x2c is 300. The
        // uint8_t casts stop a byte of 0x80 or more from spreading its sign into the result.
        dbs_msg_add_missing(msg, name, static_cast<int16_t>((uint8_t(e[8]) << 8) | uint8_t(e[9])));
    }
    if (n == 0) return 0;  // every missing table was asked for already
    dbs_errno = DBS_E_NO_DD;
    return 1;
}

int dbs_exec_sql_packet(dbs_msg* msg) {
    log_mesg(__FILE__, __LINE__, "SQL packet", 0, "SQL packet of %d bytes: no SQL layer in this server",
             msg->packet_length);
    return dbs_sql_packet_reply(msg, nullptr, 0);
}

int dbs_sql_packet_reply(dbs_msg* msg, const char* reply, int32_t length) {
    // The reply goes out from the layer's buffer, not copied again.
    msg->sql_reply = length > 0 ? reply : nullptr;
    // A null reply with a positive length also becomes length 0, so pointer and length agree.
    msg->sql_reply_length = length > 0 && reply ? length : 0;
    return 0;
}

int dbs_exec_blob(dbs_msg* msg) {
    if (dbs_log_on(DBS_LOG_DEBUG))
        dbs_log_printf("\ndbs_exec_blob(table '%s' column '%s' action %d compnr %d)", msg->table, msg->column,
                       msg->action, msg->compnr);
    // For an action outside this range the receive function stops reading, so table, column and
    // locator may still be those of an earlier request and must not be used.
    if (msg->action < DBS_BLOB_READ || msg->action > DBS_BLOB_SIZE) {
        dbs_errno = DBS_E_ILLEGAL_ARG;
        return -1;
    }
    dbs_dd* dd = dbs_dd_find(msg->table, msg->compnr);
    if (!dd) {
        dbs_errno = DBS_E_BAD_LOCATOR;
        return -1;
    }
    dbs_column* column = nullptr;
    // The loop ends at the first match, since a set column fails its condition.
    for (int16_t i = 0; i < dd->n_columns && !column; ++i)
        if (strncmp(dd->columns[i].name, msg->column, 8) == 0) column = &dd->columns[i];
    if (!column || column->type != DBS_T_BLOB) {
        log_mesg(__FILE__, __LINE__, "exec_blob", 0, "column '%s' is not a BLOB column", msg->column);
        dbs_errno = DBS_E_BAD_DD;
        return -1;
    }
    dbs_session* s = dbs_session_lookup(msg->session_id);
    if (!s) return -1;
    const dbs_slots& slot = dbs_desc.slots;
    char hex[81];
    // Starting at -1 lets an empty slot or a read-only refusal simply break out of the switch and
    // still count as a failure.
    int r = -1;
    // The timer codes run parallel to the actions: DBS_BLOB_CLEAR (112) is timed as
    // DBS_OP_BLOB_READ + 2. From here on every path must reach dbs_timer_stop, so the cases break
    // and do not return.
    dbs_timer_start(DBS_OP_BLOB_READ + (msg->action - DBS_BLOB_READ));
    switch (msg->action) {
    case DBS_BLOB_READ:
        if (!slot.db_blob_read) break;
        r = slot.db_blob_read(s, dd, column, msg->locator, msg->offset, msg->blob_length, msg->blob, &msg->blob_size);
        if (r >= 0 && dbs_log_on(DBS_LOG_DEBUG)) {
            hex40(msg->blob, msg->blob_size, hex);
            dbs_log_printf("\ndbs_exec_blob(read) size %d data '%.*s'%s", msg->blob_size, 80, hex,
                           msg->blob_size > 40 ? "..." : "");
        }
        break;
    case DBS_BLOB_APPEND:
        if (dbs_log_on(DBS_LOG_DEBUG)) {
            hex40(msg->blob, msg->blob_length, hex);
            dbs_log_printf("\ndbs_exec_blob(append) size %d data '%.*s'%s", msg->blob_length, 80, hex,
                           msg->blob_length > 40 ? "..." : "");
        }
        // Only append and clear change data and test this flag; read and size are also served in a
        // read-only session.
        if (s->flags & DBS_SES_READONLY) {
            dbs_errno = DBS_E_READ_ONLY;
            break;
        }
        if (slot.db_blob_append) r = slot.db_blob_append(s, dd, column, msg->locator, msg->blob_length, msg->blob);
        break;
    case DBS_BLOB_CLEAR:
        if (s->flags & DBS_SES_READONLY) {
            dbs_errno = DBS_E_READ_ONLY;
            break;
        }
        if (slot.db_blob_clear) r = slot.db_blob_clear(s, dd, column, msg->locator);
        break;
    case DBS_BLOB_SIZE:
        if (slot.db_blob_size) r = slot.db_blob_size(s, dd, column, msg->locator, &msg->blob_size);
        if (r >= 0 && dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\ndbs_exec_blob(size) size %d", msg->blob_size);
        break;
    }
    // A result >= 0 is done; a driver without the blob slot cannot serve
    // the action.
    if (r > 0) r = 0;
    // A number already in dbs_errno, such as the read-only refusal, is kept; only a failure
    // without one is reported as a missing slot.
    if (r != 0 && !dbs_errno) dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, "blob slot");
    dbs_timer_stop();
    if (dbs_log_on(DBS_LOG_DEBUG)) dbs_log_printf("\ndbs_exec_blob returns %d", r);
    return r;
}
