// Wrappers of the server, session, cursor and query-processor slots.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_deps.h"
#include "dbs/desc/dbs_wrappers.h"
#include "dbs/session/dbs_session.h"
#include "dbs/timer/dbs_timer.h"

namespace {

// Forwards server, session, cursor and query-processor calls to the driver through its slot table.
// A slot the driver left empty gives a harmless default, mostly 0, so callers need not ask what
// the driver provides. Being a reference, slot shows functions that are entered in the descriptor
// later.
dbs_slots& slot = dbs_desc.slots;

// An empty slot returns empty without starting a timer. op goes to the start of the timing and
// stat_op to its end.
template <typename Fn, typename... Args>
int timed(Fn fn, int empty, int op, int stat_op, Args... args) {
    if (!fn) return empty;
    dbs_timing t = dbs_timed_begin(op);
    int r = fn(args...);
    dbs_timed_end(t, stat_op);
    return r;
}

}  // namespace

int dbms_init_server(void) { return timed(slot.db_init_server, 0, 0, 0, &dbs_desc); }

// The driver ends first and the segment is detached afterwards, so it is still mapped during the
// driver's exit. The detach does not change the result.
int dbms_exit_server(void) {
    int r = timed(slot.db_exit_server, 0, 0, 0, &dbs_desc);
    if (dbs_deps.shm_not_attached() == 0) dbs_deps.unlink_shm();
    return r;
}

// Without a slot the result is 0 and buffer and count stay untouched, so callers should set them
// beforehand.
int dbs_exec_driver_command(int32_t session_id, char** buffer, uint16_t* count) {
    if (!slot.db_driver_command) return 0;
    return slot.db_driver_command(&dbs_desc, session_id, buffer, count);
}

int dbms_logon_session(dbs_session* s) { return timed(slot.db_logon_session, 0, DBS_OP_LOGON, DBS_OP_LOGON, s); }
int dbms_close_session(dbs_session* s) { return timed(slot.db_close_session, 0, 0, 0, s); }
int dbms_open_session(dbs_session* s) { return timed(slot.db_open_session, 0, 0, 0, s); }
int dbms_set_session_attr(dbs_session* s) { return slot.db_set_session_attr ? slot.db_set_session_attr(s) : 0; }
int dbms_logoff_session(dbs_session* s) { return timed(slot.db_logoff_session, 0, DBS_OP_LOGOFF, DBS_OP_LOGOFF, s); }
int dbms_create_single_row_table(dbs_session* s) {
    return slot.create_single_row_table ? slot.create_single_row_table(s) : 0;
}
int dbms_exec_cursor_row(dbs_cursor* c) { return timed(slot.db_exec_cursor_row, 0, 0, 0, c); }
int dbms_attach_cursor(dbs_cursor* c) { return slot.db_attach_cursor ? slot.db_attach_cursor(c) : 0; }
int dbms_detach_cursor(dbs_cursor* c) { return slot.db_detach_cursor ? slot.db_detach_cursor(c) : 0; }
int dbms_close_cursor(dbs_cursor* c) { return timed(slot.db_close_cursor, 0, 0, 0, c); }

int dbs_operator_support(int32_t op, void* left, void* right) {
    return slot.db_operator_support ? slot.db_operator_support(op, left, right) : 0;
}

void dbs_new_query_hook(dbs_owner_head* owner, char* text256) {
    if (slot.db_new_query_hook) slot.db_new_query_hook(dbs_desc.sessions, owner, text256);
}

// Without a slot the database type and size are taken from the record's own fields, and
// client_column is not read.
int dbs_map_column(dbs_column* client_column, dbs_column* record) {
    if (slot.db_map_column) return slot.db_map_column(client_column, record);
    record->db_size = record->size;
    record->db_type = record->type;
    return 0;
}

int dbms_dd_prepare(dbs_session* session, void* description, int32_t* work) {
    return slot.db_dd_prepare ? slot.db_dd_prepare(session, description, work) : 0;
}

int dbms_dd_defined(dbs_session* session, dbs_dd* dd, int32_t* work) {
    return slot.db_dd_defined ? slot.db_dd_defined(session, dd, work) : 0;
}

// The slot takes the old column first, the reverse of this function's order; its 0 means no change
// is needed. Without a slot, a size going from 10 to 20 gives 1.
int dbs_column_change_needed(dbs_column* new_column, dbs_column* old_column) {
    if (new_column->size == old_column->size && new_column->type == old_column->type) return 0;
    if (slot.db_column_change_possible && slot.db_column_change_possible(old_column, new_column) == 0) return 0;
    return 1;
}

// NULL and "" count as equal, and the result is 0 or 1 rather than the sign strcmp gives.
int dbs_names_differ(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") == 0 ? 0 : 1; }
