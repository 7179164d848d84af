// Read by key: request 12 (dbs_exec_read_eq), the row read by the primary
// key, the lock of a row by its key, and the reference checks of modes 3
// to 8 (the counters, then for 3, 4, 7 and 8 the restrict checks).
#include <cstring>
#include <vector>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/log/dbs_log.h"
#include "dbs/proto/dbs_msg.h"
#include "dbs/refs/dbs_refs.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/role/dbs_role.h"
#include "dbs/rows/dbs_rows.h"
#include "dbs/rows/dbs_rows_int.h"
#include "dbs/session/dbs_session.h"
#include "dbs/session/dbs_session_ops.h"
#include "dbs/update/dbs_update.h"
#include "platform/log/log.h"
#include "platform/mem/mem.h"

namespace {

// Reads a row by its primary key for a client, or checks by key whether references forbid deleting
// or updating it. dbs_exec_read_eq attaches a cursor, lets read_body do the work and detaches
// again. Keys are converted from the client's float format to format 2 before the search, and a
// row found is converted back before it goes into the message. Rows are first read into a work
// buffer of the server's row size. Failures return -1 with the reason in dbs_errno.
enum { E_REF_EXISTS = 605, COM_READ_ROW = 26, E_BAD_CURSOR = 509 };

// Bytes of the server's row image: the client's row and the hidden columns.
int32_t server_row_size(const dbs_dd* dd) { return dd->row_len_server > dd->row_len ? dd->row_len_server : dd->row_len; }

// Prepares the cursor and starts the session's transaction, as every read
// by key does.
int prepare_for_read(dbs_cursor* cursor) { return dbs_cursor_ready(cursor); }

// Reads the row by key into work through the table's cached select of the
// command's option word; 110 becomes 111.
int read_into(dbs_cursor* cursor, int32_t command, const char* key, char* work) {
    const dbs_dd* dd = cursor->table->dd;
    memset(work, 0, size_t(server_row_size(dd)));
    return read_row_by_command(cursor->table, key, work, command);
}

// Mode 0 reads the row, mode 1 uses the locking command, and modes 3 to 8 only check references.
// Any other mode passes the key checks and then ends with DBS_E_STATE.
int read_body(dbs_msg* msg, dbs_cursor* cursor) {
    dbs_dd* dd = cursor->table->dd;
    if (prepare_for_read(cursor) < 0) return -1;
    int32_t mode = msg->mode;
    int32_t command;
    switch (mode) {
    case 0: command = R_EQUAL; break;
    case 1: command = R_EQUAL_LOCK; break;
    default: command = 0; break;
    }
    // The completeness of the references is looked at again for every
    // read, so a referencing table that came meanwhile is asked for.
    check_dd_references_complete_for_update(dd);
    // Whatever the reference check left pending ends the request here, before the key is examined
    // or a row read.
    if (dbs_msg_pending(msg)) return -1;
    const dbs_index* primary = dbs_dd_find_index(dd, 1);
    // The comma expression sets dbs_errno and returns -1; the same form is used throughout.
    if (!primary) return dbs_errno = DBS_E_STATE, -1;
    int key_len = dbs_key_length(primary->parts, primary->n_parts);
    // The copy below takes key_len bytes, so a shorter key is refused. Extra bytes in a longer one
    // are ignored.
    if (msg->key_length < key_len) return dbs_errno = DBS_E_ILLEGAL_ARG, -1;
    char* row = cursor->row;
    std::vector<char> key(size_t(key_len) + 1);
    memcpy(key.data(), msg->key, size_t(key_len));
    if (dd->float_key_list) {
        // The converter works on columns at their row offsets, not on a packed key. The key is
        // therefore spread into the cursor's row, converted there and packed again.
        dbs_index_key_put(primary, row, key.data());
        dbs_convert_float_keys(dbs_desc.client_float_format, 2, dd, row);
        dbs_index_key_get(primary, key.data(), row);
    }
    // These modes have command 0, so they must branch off before the test below. Their reply
    // carries no row, hence the key length of 0.
    if (mode >= 3 && mode <= 8) {
        msg->key_length = 0;
        return dbs_check_refcount(cursor, mode, primary, key.data());
    }
    if (command == 0) return dbs_errno = DBS_E_STATE, -1;
    if (dbs_read_by_primary_key(cursor, command, key.data()) != 0) return -1;
    // Checked while the row is still in the server's float format and before anything reaches the
    // message. A refused row ends with DBS_E_NOREC.
    if (dbs_perm_check(row, cursor, COM_READ_ROW) != 0) return dbs_errno = DBS_E_NOREC, -1;
    // The client receives 0 in place of the reference counters.
    if (dd->refcntd_col) memset(row + dd->refcntd_col->offset, 0, 4);
    if (dd->refcntu_col) memset(row + dd->refcntu_col->offset, 0, 4);
    dbs_convert_float_keys(2, dbs_desc.client_float_format, dd, row);
    dbs_convert_float_nonkeys(2, dbs_desc.client_float_format, dd, row);
    if (dd->row_len > msg->key_capacity || !msg->key) {
        // The new buffer is obtained before the old one is freed, so a failed allocation leaves
        // the message with its old buffer and capacity.
        char* grown = static_cast<char*>(mal_alloc(dd->row_len + 1, MAL_DEFAULT | MAL_TRACKED | MAL_ZERO));
        if (!grown) return dbs_errno = DBS_E_MEMORY, -1;
        if (msg->key) mal_free(msg->key);
        msg->key = grown;
        msg->key_capacity = dd->row_len + 1;
    }
    // Only the client's part of the row is sent; hidden server columns beyond row_len stay behind.
    memcpy(msg->key, row, size_t(dd->row_len));
    msg->key_length = dd->row_len;
    return 0;
}

}  // namespace

int dbs_exec_read_eq(dbs_msg* msg) {
    dbs_errno = 0;
    msg->n_missing = 0;
    if (!dbs_session_checked(msg->session_id)) return -1;
    int32_t cursor_id = 0;
    // The low bit of the mode is passed on: 1 for the locking read and for the odd check modes 3,
    // 5 and 7.
    if (dbs_rows_attach(msg, msg->mode & 1, &cursor_id, "dbs_exec_read_eq") < 0) return -1;
    dbs_cursor* cursor = dbs_cursor_by_id(cursor_id);
    int r = cursor ? read_body(msg, cursor) : (dbs_errno = E_BAD_CURSOR, -1);
    // Detaching may change dbs_errno, so the result of the read is kept and put back. If detaching
    // itself fails, its error replaces even a successful read.
    int32_t keep = dbs_errno;
    if (dbs_detach_cursor(cursor_id) < 0) return -1;
    dbs_errno = keep;
    return r;
}

// Builds the option word for a read command; an unknown command gives 0.
uint32_t dbs_read_option(int32_t command, const dbs_dd* dd) {
    enum : uint32_t { OPT_EQUAL = 0x248, OPT_EQUAL_LOCK = 0x348, OPT_REF_LOCK = 0x288, OPT_NO_INIT = 0x400,
                      OPT_LANG = 0x800, OPT_KEYED = 0x40 };
    uint32_t option;
    switch (command) {
    case R_EQUAL: option = OPT_EQUAL; break;
    case R_EQUAL_LOCK: option = OPT_EQUAL_LOCK; break;
    // With bit 0 of dbsinit clear the word is 0x288 | 0x400 = 0x688; with it set, 0x288.
    case R_REF_LOCK: option = OPT_REF_LOCK | ((dbs_res.dbsinit & 0x1) ? 0u : uint32_t(OPT_NO_INIT)); break;
    default: return 0;
    }
    // 0x248 and 0x348 contain bit 0x40 and become 0xa48 and 0xb48 for a table with such columns;
    // 0x288 lacks it and is left alone.
    if (dd && dd->n_mlf_columns > 0 && (option & OPT_KEYED)) option |= OPT_LANG;
    return option;
}

// The cursor's row is overwritten only after a successful read, so a failure leaves it as it was.
// The copy includes the hidden columns, so cursor->row must hold the server's row size.
int dbs_read_by_primary_key(dbs_cursor* cursor, int32_t command, const char* key) {
    if (command != R_EQUAL && command != R_EQUAL_LOCK && command != R_REF_LOCK) return dbs_errno = DBS_E_STATE, -1;
    const dbs_dd* dd = cursor->table->dd;
    std::vector<char> work(size_t(server_row_size(dd)) + 1);
    if (read_into(cursor, command, key, work.data()) < 0) return -1;
    memcpy(cursor->row, work.data(), size_t(server_row_size(dd)));
    return 0;
}

// For callers that have not prepared the cursor. The key goes to the read as given, with no float
// conversion on the way.
int dbs_lock_row_by_key(dbs_cursor* cursor, const char* key, int32_t command) {
    if (prepare_for_read(cursor) < 0) return -1;
    return dbs_read_by_primary_key(cursor, command, key);
}

// Reads the row into a local buffer, leaving the cursor's row untouched. A nonzero counter refuses
// at once; otherwise the result is that of the restrict checks.
int dbs_check_refcount(dbs_cursor* cursor, int32_t mode, const dbs_index*, const char* key) {
    dbs_dd* dd = cursor->table->dd;
    if (mode < 3 || mode > 8) return dbs_errno = DBS_E_STATE, -1;
    std::vector<char> work(size_t(server_row_size(dd)) + 1);
    if (read_into(cursor, R_EQUAL, key, work.data()) < 0) return -1;
    // The odd modes concern a delete and use ref_mode bit 0x2 with refcntd_col; the even ones
    // concern an update and use bit 0x1 with refcntu_col.
    bool deleting = mode == 3 || mode == 5 || mode == 7;
    // Modes 3, 4, 7 and 8 then look for referring rows: 7 and 8 through
    // every incoming reference, 3 and 4 through the restrict ones.
    auto restrict_checks = [&]() {
        // Modes 5 and 6 stop at the counters, so reaching this point means success for them.
        if (mode == 5 || mode == 6) return 0;
        return check_runtime_references(cursor, work.data(), deleting ? 3 : 4, 0, mode >= 7);
    };
    // A table that keeps no counter for this operation is judged by the restrict checks alone.
    if (!(dd->ref_mode & (deleting ? 0x2 : 0x1))) return restrict_checks();
    const dbs_column* counter = deleting ? dd->refcntd_col : dd->refcntu_col;
    if (!counter) return restrict_checks();
    int32_t n = dbs_row_get_long(work.data() + counter->offset);
    if (n == 0) return restrict_checks();
    // The setting decides only whether a message is logged; the refusal below is the same. The key
    // text is built just for that message.
    if (dbs_res.enable_refmsg) {
        const dbs_index* primary = dbs_dd_find_index(dd, 1);
        char keys[DBS_KEY_TEXT];
        format_key_values(primary ? primary->parts : nullptr, primary ? primary->n_parts : 0, dd, work.data(), keys,
                          sizeof keys, '\t');
        if (deleting)
            log_mesg(__FILE__, __LINE__, "refdel", 0, "Refcntd = %d for %s ( key `%s` ) => can't delete", int(n), dd->tname, keys);
        else
            log_mesg(__FILE__, __LINE__, "refupd", 0, "Refcntu = %d for %s ( key `%s` ) => can't update", int(n), dd->tname, keys);
    }
    return dbs_errno = E_REF_EXISTS, -1;
}
