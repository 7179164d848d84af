// Buffered updates (request 11): the DUB model, the waiting list of tables
// without a dictionary, the error record of the request, the dispatcher of
// one DUB, the statement cache of the row actions, and the insert, delete
// and update actions with their delayed-lock checks.
#pragma once

#include <cstdint>

#include "dbsbase/err/detail_error.h"

struct al_stream;
struct dbs_column;
struct dbs_cursor;
struct dbs_dd;
struct dbs_msg;
struct dbs_session;
struct dbs_session_table;
struct dbs_stmt;
struct dbs_wire_in;

// Action codes of a DUB.
enum : int32_t {
    DUB_INSERT = 1, DUB_DELETE = 2, DUB_SET_ROW = 3, DUB_UPDATE = 4, DUB_REFCNT = 5, DUB_COMPLEX_DELETE = 6,
    DUB_COMPLEX_UPDATE = 7, DUB_READ = 8, DUB_CLEAR_TABLE = 9, DUB_DROP_TABLE = 10, DUB_REPAIR_MLF = 11,
};

// Bits of a DUB's flags word.
enum : uint32_t {
    DUB_F_SEND = 0x1,             // insert: send held rows; clear: commit or abort after it
    DUB_F_NOREC_OK = 0x4,         // 111 is success
    DUB_F_DUP_OK = 0x10,          // 100 is success; an insert may be held back
    DUB_F_CHANGED_OK = 0x40,      // 201 is success
    DUB_F_ALL_REFS = 0x10000,     // references with 0x100 take part
    DUB_F_CHECK_ONLY = 0x20000,   // update: read and check, no write
    DUB_F_NO_COMPARE = 0x40000,   // no delayed-lock comparison
    DUB_F_PERM = 0x80000,         // permission check of the row
    DUB_F_RUNTIME_REFS = 0x100000,// restrict checks before delete and key update
    DUB_F_REFCNT = 0x200000,      // maintain the counters of referenced rows
    DUB_F_COMPARE_ONLY = 0x1000000,// delete: compare only
    DUB_F_REPORT_MASK = 0x40F001, // an action with one of these reports its own code
    DUB_F_CASCADE = 0x180000,     // or-ed into the flags of nested cascade actions
};

// Row commands of the no-references mode.
enum : int32_t { R_DEL = 21, R_INS = 22, R_UPD = 23 };

// Codes of the reference work.
enum : int32_t {
    DBS_E_DUB = 520, DBS_E_DRIVER_WORD = 524, DBS_E_BLOB_LOCATOR = 526, DBS_E_REF_LOCKED = 601,
    DBS_E_REF_EXISTS = 605, DBS_E_REF_MISSING = 606, DBS_E_CHANGED = 201, DBS_E_DUP = 100, DBS_E_CASCADE = 600,
};

// A DUB in its buffer: three big-endian words, then the row image.
enum { DUB_HEAD = 12 };

// The error record of the request being served: the failed action's code,
// its table and company number, and the detail text (NULL when empty).
struct dbs_upd_error_rec {
    int32_t code;
    char table[9];
    int16_t compnr;
    const char* detail;
};
extern dbs_upd_error_rec dbs_upd_error;
// The detail text of the current DUB (emptied at the start of each).
extern char dbs_upd_detail[DETAIL_ERROR_SIZE];
void dbs_upd_detail_clear(void);
int dbs_upd_detail_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The per-table state of the buffered updates, kept in the session-table
// record's `dub` slot.
struct dbs_dub_state;

// --- request 11 ---
int dbs_recv_update_list(int32_t session_id, dbs_session** session, dbs_wire_in* in);
int dbs_exec_update(dbs_msg* msg);
void dbs_send_updates(al_stream* out, dbs_msg* msg);
int dbs_row_action(dbs_session* session, dbs_session_table* table, int32_t sequence);
// Frees the session's waiting list with the DUBs its update left in the
// tables' RDSs (abort), and a table record's buffered updates and
// statements (session close).
void dbs_update_forget_waiting(dbs_session* session);
void dbs_update_table_release(dbs_session_table* table);

// The shared cursor of a table in a session (attach kind 2) with its DUB
// state made; NULL with dbs_errno (513, 506 ...).
dbs_cursor* dbs_attach_dub_cursor(dbs_session* session, const char* table, int32_t compnr);
// Prepares the cursor and starts the session's transaction.
int dbs_cursor_ready(dbs_cursor* cursor);
// The DUB state of a table record, made on first use; NULL with 501.
dbs_dub_state* dbs_dub_of(dbs_session_table* table);

// --- the statement cache ---
// Statement kinds: 1 select, 2 insert, 3 update, 4 delete.
enum { STMT_CACHE_MAX = 5 };
dbs_stmt* find_sql_stmt(dbs_column** list2, dbs_session_table* table, dbs_column** list1, int32_t n1, int32_t n2,
                        int32_t kind, uint32_t options);
dbs_stmt* make_new_sql_stmt(dbs_session_table* table, int32_t kind, uint32_t options, dbs_column** list1, int32_t n1,
                            dbs_column** list2, int32_t n2);
int stmt_to_front(dbs_stmt* statement, dbs_session_table* table);
// Closes and frees every cached statement of the record and forgets held
// inserts (the session's transaction is over); dbs_errno is kept. The
// statements are of the session's driver connection: they go before it
// closes, at the session's end.
void dbs_drop_table_statements(dbs_session_table* table);
int flush_buffered_inserts(dbs_session_table* table);
int exec_stmt_profiled(const char* input, dbs_session_table* table, dbs_stmt* statement, char* values,
                       int32_t option);
int fetch_stmt_profiled(dbs_session_table* table, char* buffer, dbs_stmt* statement);
int exec_row_profiled(void* input, dbs_cursor* cursor, int32_t command);
// Breaks a statement off, keeping dbs_errno.
void stmt_break_keep(dbs_stmt* statement);
// Flushes the table's held inserts when it has the mark.
int flush_if_marked(dbs_session_table* table);
// Before a commit inside an update (send 1): sends the held inserts of
// every table of the session, so the commit holds them; before an abort
// (send 0) forgets them. 0, or -1 when a send failed.
int dbs_end_held_inserts(dbs_session* session, int send);

// --- row actions ---
int do_act_insert(dbs_cursor* cursor, char* row, uint32_t flags);
int do_act_delete(dbs_cursor* cursor, char* row, uint32_t flags, int32_t self_refs);
int do_act_update(dbs_cursor* cursor, uint32_t flags, char* old_row, char* new_row);
int do_act_sql_update(dbs_cursor* cursor, char* old_row, char* new_row, uint32_t flags);
// The columns to update; marks (64 entries, or NULL) get the language
// positions whose multi-language values changed.
int collect_update_columns(const dbs_dd* dd, const char* old_row, const char* new_row, int32_t* count,
                           dbs_column** list, int* base_changed, uint8_t* marks = nullptr);
void set_changed_per_lang(const dbs_column* column, const char* old_row, const char* new_row, uint8_t* marks,
                          int* base_changed);
// The shadow-row updates of an update: the changed language values, and
// the base value mirrored into languages being added. 0 or -1.
int mlf_update_shadows(dbs_session_table* table, dbs_column* const* list, int32_t n, const char* db_row,
                       const char* new_row, const uint8_t* marks, int base_changed);
// Reads the row of the key values into row (server row size), locked
// unless lock is 0; 110 becomes 111.
int read_row_by_key(dbs_session_table* table, const char* key, char* row, int lock);
// The same for a read command (R_EQUAL, R_EQUAL*, R_REF*), through the
// cached select of its option word (dbs_read_option).
int read_row_by_command(dbs_session_table* table, const char* key, char* row, int32_t command);
// The primary-key values of row packed; the bytes written.
int32_t pack_primary_key(const dbs_dd* dd, const char* row, char* out);
int32_t server_row_bytes(const dbs_dd* dd);

// --- multi-language fields ---
// Writes the translation indicator of each multi-language column.
void mlf_write_indicators(const dbs_dd* dd, char* row);
// The code of the language of the first value of a translation indicator's
// multi-language column in row (five characters into out).
void mlf_indicator(const dbs_column* trin, const char* row, char* out);
// Builds the shadow row of row for a language code from the value at a
// language position (0: the base value) into shadow.
void mlf_shadow_row(dbs_session_table* table, const char* row, const char* code, int position, char* shadow);
// The repair of the shadow rows (DUB action 11): -1, 0 or 1; answers
// through the error record.
int do_act_repair_mlf(dbs_cursor* cursor, uint32_t flags);
// Inserts the shadow rows of a row just inserted: 0 or -1.
int mlf_insert_shadows(dbs_session_table* table, const char* row, uint32_t flags, int32_t option);

// --- delayed-lock checks ---
int check_update(const dbs_dd* dd, const char* old_row, char* db_row, const char* new_row, uint32_t flags);
int check_delayed_lock(const dbs_dd* dd, const char* old_row, char* db_row, const char* new_row, char* text,
                       int room);
int check_delete_row(const dbs_dd* dd, const char* row, char* db_row, uint32_t flags);
int primary_key_changed(const dbs_dd* dd, const char* a, const char* b);
int filter_row_error(uint32_t flags);
// Two images differ in a column (blob, TRIN and uuid columns never do).
int dbs_column_differs(const dbs_dd* dd, const dbs_column* column, const char* a, const char* b);
