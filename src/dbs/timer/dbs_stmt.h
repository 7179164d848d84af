// The statement layer of the server's row actions: statements of a session
// table run on the driver's statement slots with state checks, and the bind,
// define and key arrays handed to the driver.
#pragma once

#include <cstdint>

#include "dbsbase/desc/dbs_stmt_head.h"

struct dbs_column;
struct dbs_session_table;

// State bits.
enum : uint32_t {
    DBS_STMT_OPENED = 0x1,
    DBS_STMT_EXECUTED = 0x2,
    DBS_STMT_FETCHED = 0x4,
    DBS_STMT_BROKEN = 0x8,
};

// Option bits.
enum : uint32_t {
    DBS_SO_DEFINE_MASK = 0x7,   // which define parts (1 define columns, 2 all columns, 4 flag 17)
    DBS_SO_BINDS = 0x8,         // bind columns
    DBS_SO_BIND_ALL = 0x10,     // all columns as binds
    DBS_SO_KEYS = 0x20,         // key columns form the key array
    DBS_SO_KEY_ONE = 0x80,      // one key entry
    DBS_SO_OPEN_2 = 0x100,      // open option 2
    DBS_SO_OPEN_130 = 0x400,    // open option 130
    DBS_SO_LANG = 0x800,        // language mode: elements with language slots; open option 0x100
    DBS_SO_ARRAYS = 0x2000,     // array columns present (set by the layer)
};

// One entry of a bind or define array.
struct dbs_bind_entry {
    uint8_t indicator;          // 0
    int32_t flags;              // 1 or 17; +0x20000 kinds 2 and 3; +8 input-only
    dbs_column* column;
    int32_t offset;             // into the caller's buffer
};
struct dbs_bind_array {
    dbs_bind_entry* entries;
    int32_t count;
};

// One entry of a key array.
struct dbs_key_entry {
    dbs_column* column;
    int32_t element;            // array element number, 0 for a plain column
    int32_t kind;               // 9 a value, 10 the language of the element before
};
struct dbs_key_array {
    dbs_key_entry* entries;
    int32_t count;
};

// The owner of a statement's open: kind, session, table and the arrays.
struct dbs_stmt_owner {
    dbs_owner_head head;
    dbs_key_array* keys;
    dbs_bind_array* binds;
    dbs_bind_array* defines;
    int32_t open_options;       // 130, 2 and 0x100 by the option bits
};

struct dbs_stmt {
    dbs_stmt_head head;         // kind, session, text, driver word, trace number
    dbs_stmt* next;
    dbs_column** bind_cols;
    int32_t n_bind;
    dbs_column** define_cols;
    int32_t n_define;
    dbs_column** key_cols;
    int32_t n_key;
    int32_t n_input_only;       // trailing bind columns that are input-only (flag 8)
    uint32_t options;           // DBS_SO_*
    uint32_t state;             // DBS_STMT_*
    dbs_key_array key_array;
    dbs_bind_array bind_array;
    dbs_bind_array define_array;
    dbs_stmt_owner owner;
    int32_t mem_id;             // "make_new_sql_stmt:%s"
    int32_t define_start;       // define offset given at the last execute
    char* lang_slots;           // language mode: 5 bytes per element after a fetch
    int32_t lang_room;
    // The value areas that the offsets of the next execute point into: the
    // bind values, and the define values or a whole row (a fetch's row
    // buffer replaces it). Set by the caller; NULL: no values.
    const char* bind_values;
    char* define_values;
};

int dbs_stmt_check_open(dbs_stmt* statement, dbs_session_table* table);
int dbs_stmt_check_execute(dbs_stmt* statement, int32_t bind_offset, int32_t define_offset, int32_t count);
int dbs_stmt_check_fetch(dbs_stmt* statement, char* row);
int dbs_stmt_check_break(dbs_stmt* statement);
int dbs_stmt_check_close(dbs_stmt* statement);

// Array builders and offset assignment; 0, or -1 with 501.
int dbs_stmt_bind_array(dbs_stmt* statement, dbs_session_table* table, bool defines);
int dbs_stmt_key_array(dbs_stmt* statement, dbs_session_table* table);
void dbs_stmt_bind_offsets(dbs_stmt* statement, int32_t start);
void dbs_stmt_define_offsets(dbs_stmt* statement, int32_t start);
