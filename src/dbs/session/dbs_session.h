// Sessions, session tables and cursors of the driver server. The records
// hold what the callback wrappers, timers and traces use; the session and
// cursor requests extend them with their own fields.
#pragma once

#include <cstdint>

#include "dbsbase/desc/dbs_stmt_head.h"

struct dbs_dd;
struct dbs_server_desc;
struct dbs_cursor;
struct dbs_stmt;

// Session flags.
enum : uint32_t {
    DBS_SES_OPEN = 0x1,
    DBS_SES_LOGGED_ON = 0x2,
    DBS_SES_TRANS = 0x4,      // transaction started
    DBS_SES_READONLY = 0x8,   // read-only transaction
    DBS_SES_WORK = 0x10,      // the transaction holds statement work
    DBS_SES_TABLE_LOCK = 0x20,// a T_LOCK was taken: counts as a started transaction
    DBS_SES_TRANS_BITS = 0x3c,
};

// Session-table flags.
enum : uint32_t {
    DBS_ST_TOUCHED = 0x1,   // did work in the current transaction
    DBS_ST_DUB = 0x2,       // buffered updates pending
    DBS_ST_LOAD = 0x8,      // load mode between T_LD_START and T_LD_END
};

// Cursor flags.
enum : uint8_t {
    DBS_CUR_ROW_FAILED = 0x1,
    DBS_CUR_IN_TRANS = 0x2,
    DBS_CUR_KNOWN = 0x4,
    DBS_CUR_ROW_READY = 0x8,
    DBS_CUR_DELAYED = 0x80,
};

// The lock-duration profile of a session's transaction.
struct dbs_lock_profile {
    int32_t started;   // 1 once the first lock of the transaction was taken
    int32_t sec;       // start, from dbs_lock_prof_time
    int32_t nsec;
    char text[16];     // the locked table as "%s%03d"
};

// One entry of a session's commit list (no-references mode): filled by the
// driver, sent and emptied by the commit reply, emptied by an abort.
struct dbs_commit_entry {
    dbs_commit_entry* next;
    char* text;
    int16_t a;
    int16_t b;
    int32_t c;
};

struct dbs_session {
    dbs_session* next;              // in the descriptor's session list
    dbs_session* next_free;         // in the descriptor's free list
    dbs_server_desc* server;
    struct dbs_session_table* touched;  // tables that did work in this transaction
    struct dbs_session_table* tables;   // ordered by table name
    dbs_cursor* delayed_detach;
    int32_t session_id;
    uint32_t flags;                 // DBS_SES_*
    int32_t mem_id;                 // "dbs_session:%s"
    char name[16];
    void* pending_updates;
    int32_t trans_values[3];        // handed to the driver and back by request 5
    dbs_lock_profile lock_prof;
    int32_t table_value;            // last word of the latest table request
    dbs_commit_entry* commit_list;  // in the order added
    dbs_commit_entry** commit_tail;
};

// One per session and dictionary. Its head makes it the owner of the
// table's row-action statements (kind 2).
struct dbs_session_table {
    dbs_owner_head owner;           // kind DBS_OWNER_TABLE, table = this record
    dbs_session_table* next;        // in the session's tables
    dbs_session_table* shadow;      // the record of the dictionary's shadow table, or NULL
    dbs_session* session;
    dbs_cursor* active;
    dbs_cursor* free_cursors;
    dbs_dd* dd;
    int32_t mem_id;                 // the session's memory id
    uint32_t flags;                 // DBS_ST_*
    dbs_session_table* next_touched;// in the session's touched list
    void* dub;                      // buffered updates (result data set)
    dbs_cursor* read_eq;
    int32_t n_stmts;
    dbs_stmt* stmts;
    void* query_handles;
    dbs_session_table* next_of_dd;  // in the dictionary's session_tables
};

struct dbs_cursor {
    dbs_cursor* next;               // in the record's active or free list
    dbs_cursor* next_delayed;
    dbs_session_table* table;
    int32_t cursor_id;
    int32_t word;
    char* row;                      // the dictionary's row size
    uint8_t flags;                  // DBS_CUR_*
};

// The commit list: adds an entry at its end (0, or -1 with 501), empties it.
int dbs_commit_list_add(dbs_session* session, const char* text, int16_t a, int16_t b, int32_t c);
void dbs_commit_list_clear(dbs_session* session);

// Marks the table as touched in its session's transaction (once: it joins
// the touched list and gets DBS_ST_TOUCHED).
void dbs_touch_table(dbs_session_table* table);
