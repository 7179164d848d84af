// The driver descriptor: the one process-wide record through which the
// framework reaches the database. A database-specific driver fills its 47
// callback slots and its capability block before the first request; an empty
// slot (NULL) is never called, its wrapper answers a fixed value instead.
// Every slot and capability field of the system is named here.
#pragma once

#include <cstdint>

#include "dbsbase/desc/dbs_stmt_head.h"

struct AlHashTable;
struct dbs_column;
struct dbs_cursor;
struct dbs_dd;
struct dbs_index;
struct dbs_server_desc;
struct dbs_session;

// --- callback slots -------------------------------------------------------
// Records of later layers pass as void*: the query node, operand, SQL-text
// generation state and the alter-table list belong to the query processor
// and the alter-table request, which name their types.
typedef int (*db_server_fn)(dbs_server_desc* desc);
typedef int (*db_driver_command_fn)(dbs_server_desc* desc, int32_t session_id, char** buffer,
                                    uint16_t* count);
typedef int (*db_session_fn)(dbs_session* session);
typedef int (*db_transaction_fn)(dbs_session* session, int32_t command);
typedef int (*db_table_action_fn)(dbs_cursor* cursor, int32_t command, int32_t* argument);
typedef int (*db_column_change_fn)(dbs_column* old_column, dbs_column* new_column);
typedef int (*db_index_change_fn)(dbs_index* old_index, dbs_index* new_index);
typedef int (*db_alter_table_fn)(dbs_session* session, void* commands, int32_t mode);
typedef int (*db_cursor_fn)(dbs_cursor* cursor);
typedef int (*db_exec_row_fn)(dbs_cursor* cursor, int32_t command, void* argument);
typedef int (*db_stmt_open_fn)(int32_t kind, dbs_owner_head* owner, dbs_stmt_head* statement);
typedef int (*db_stmt_fn)(dbs_stmt_head* statement);
typedef int (*db_stmt_execute_fn)(dbs_stmt_head* statement, int32_t count, int32_t* result);
typedef int (*db_operator_support_fn)(int32_t op, void* left, void* right);
typedef int (*db_dd_defined_fn)(dbs_session* session, dbs_dd* dd, int32_t* work);
typedef void (*db_new_query_hook_fn)(dbs_session* sessions, dbs_owner_head* owner, char* text256);
typedef int (*db_map_column_fn)(dbs_column* client_column, dbs_column* record);
typedef int (*db_select_column_hook_fn)(void* type_ref);
typedef int (*db_write_subexpr_fn)(void* state, void* subexpr);
typedef int (*db_write_expr_cb_fn)(void* state, void* operand, int (*writer)(void* state, void* operand));
typedef int (*db_write_node_fn)(void* state, void* node);
typedef void* (*db_select_prefix_fn)(void* state, void* block);
typedef int (*db_write_like_fn)(void* state, void* left, void* right);
typedef int (*db_write_for_update_fn)(void* state, int32_t dflags);
typedef void* (*db_prepare_query_hook_fn)(void* query_node, int32_t mem_id);
typedef int (*db_align_fn)(int32_t type, int32_t offset);
typedef int (*db_dd_prepare_fn)(dbs_session* session, void* description, int32_t* work);
typedef int (*db_blob_append_fn)(dbs_session* session, dbs_dd* dd, dbs_column* column, const char* locator,
                                 int32_t length, const void* data);
typedef int (*db_blob_size_fn)(dbs_session* session, dbs_dd* dd, dbs_column* column, const char* locator,
                               int32_t* size);
typedef int (*db_blob_read_fn)(dbs_session* session, dbs_dd* dd, dbs_column* column, const char* locator,
                               int32_t offset, int32_t length, void* buffer, int32_t* size);
typedef int (*db_blob_clear_fn)(dbs_session* session, dbs_dd* dd, dbs_column* column, const char* locator);

// The slots in their fixed order.
struct dbs_slots {
    db_server_fn db_init_server;
    db_server_fn db_exit_server;
    db_driver_command_fn db_driver_command;
    db_session_fn db_logon_session;
    db_session_fn db_close_session;
    db_session_fn db_open_session;
    db_session_fn db_set_session_attr;
    db_session_fn db_logoff_session;
    db_transaction_fn db_transaction;
    db_table_action_fn db_table_action;
    db_session_fn create_single_row_table;
    db_column_change_fn db_column_change_possible;
    db_index_change_fn db_index_change_possible;
    db_alter_table_fn db_alter_table;
    db_cursor_fn db_exec_cursor_row;
    db_cursor_fn db_detach_cursor;
    db_cursor_fn db_attach_cursor;
    db_cursor_fn db_close_cursor;
    db_exec_row_fn db_exec_row;
    db_stmt_open_fn db_stmt_open;
    db_stmt_fn db_stmt_close;
    db_stmt_execute_fn db_stmt_execute;
    db_stmt_fn db_stmt_fetch;
    db_stmt_fn db_stmt_break;
    db_operator_support_fn db_operator_support;
    db_dd_defined_fn db_dd_defined;
    db_new_query_hook_fn db_new_query_hook;
    db_map_column_fn db_map_column;
    db_select_column_hook_fn db_select_column_hook;
    db_write_subexpr_fn db_write_subexpr_op155;
    db_write_subexpr_fn db_write_subexpr_op154;
    db_write_subexpr_fn db_write_subexpr_op158;
    db_write_expr_cb_fn db_write_expr_cb;
    db_write_node_fn db_write_node_r;
    db_select_prefix_fn db_select_prefix;
    db_write_like_fn db_write_like;
    db_write_node_fn db_write_special_column;
    db_write_node_fn db_write_flagged_expr;
    db_write_node_fn db_write_column_ref;
    db_write_for_update_fn db_write_for_update;
    db_prepare_query_hook_fn db_prepare_query_hook;
    db_align_fn db_align;
    db_dd_prepare_fn db_dd_prepare;
    db_blob_append_fn db_blob_append;
    db_blob_size_fn db_blob_size;
    db_blob_read_fn db_blob_read;
    db_blob_clear_fn db_blob_clear;
};
enum { DBS_SLOT_COUNT = 47 };
static_assert(sizeof(dbs_slots) == DBS_SLOT_COUNT * sizeof(void*), "every slot is one function pointer");

// --- capability block -------------------------------------------------------
// Filled by the driver at its init (dbs_capabilities gives its address).

// The logon records, allocated on the first logon by the driver-information
// reader and kept for the process. Passwords are plain only in memory.
struct dbs_logon_user {
    char name[257];      // the database logon name
    char password[257];  // the decrypted password, at most 256 characters
};
struct dbs_logon_group {
    char name[257];      // the group name
    char password[257];  // the decrypted password
};

struct dbs_capability_block {
    int32_t max_columns;        // MAXCOLS: database columns of a table (512 above it)
    int32_t max_column_length;  // MAXLEN: an ordinary column; longer values are split
    int32_t max_length9;        // MAXLEN9: a type 9 column (0: MAXLEN - 3 when needed)
    int32_t max_length8;        // MAXLEN8: a type 8 column
    int32_t array_mode;         // 1 arrays compressed, 2 one column per element
    uint8_t raw_hex;            // 2: raw values are kept as hexadecimal text
    char array_separator;       // between a column name and an element number
    char hidden_prefix;         // first character of the hidden uuid and lang columns
    char split_separator;       // between a column name and a split-part number
    const char* column_prefix;  // its first two characters start every database column name
    const char* op155_text;     // infix text of operator 155 without db_write_subexpr_op155
    const char* bind_marker;    // bind-marker text; NULL: binds are written ":%d"
    const char* users_file;           // driver-information files (query processor)
    const char* groups_file;
    const char* third_file;
    const char* storage_param_file;
    const char* driver_param_file;
    int32_t flags1;             // 0x400000 admits Unicode mode; other bits: SQL generation
    int32_t flags2;             // SQL generation
    int16_t array_fetch_size;   // default rows per array fetch
    int16_t array_insert_max;   // most rows of an array insert
    const char* profile_resource;     // name of the profiling resource; NULL: off
    const char* statistics_resource;  // name of the statistics resource; NULL: off
    uint8_t array_fetch_default;      // array fetching on by default
    uint8_t array_insert_default;     // array inserts on by default
    uint8_t wide_values;              // 2: a type 8 value takes twice its size in a buffer
    int16_t indicator_size;           // bytes of one fetch indicator
    int32_t length_size;              // bytes of one fetch length entry
    int32_t query_word;               // most tables in one statement (query processor, SQL layer)
    int32_t yes_no[13];               // yes/no words of the SQL layer (10th plain columns, 12th LIMIT)
    const char* date_format;          // format of the fixed date literal
    // Written after the result of a text function ("%d": the text type, 6
    // or 9) where the database compares such results byte by byte; NULL:
    // the database compares texts as fixed-width values itself.
    const char* text_result_collate;
    const char* binary_columns;       // the driver's extra list of binary columns
    int32_t blob_no_hex;              // blob locators without the hexadecimal form
    const char* blob_locator_template;
    const char* blob_value_text;      // the blob value text of an INSERT
    dbs_logon_user* logon_user;       // NULL until the first logon
    dbs_logon_group* logon_group;
};

// --- the descriptor ------------------------------------------------------

// Server state flags.
enum : uint32_t { DBS_SERVER_INITIALISED = 0x1 };

struct dbs_server_desc {
    dbs_session* sessions;       // open sessions, newest first
    dbs_session* free_sessions;  // closed sessions kept for reuse
    dbs_slots slots;
    dbs_capability_block caps;
    AlHashTable* dictionaries;   // dbs_dd by key, 257 buckets; made at init
    int32_t client_value;        // first word of the init request (SQL network agent)
    const char* program_name;    // "local_server" or the first argument
    int32_t mem_id;              // memory id "dbs_server" (block size 0x8000)
    int32_t pid;                 // process id shown in driver-log lines
    uint32_t state;              // DBS_SERVER_*
    int16_t client_float_format; // 2 is the server's own
    int16_t client_number_format;
    int32_t sql_protocol;        // must be 10
    int32_t max_sessions;        // the driver's, or zdb_max_sessions when above 0
    uint8_t session_schedule;    // zdb_max_session_schedule when above 0, else 3
    char client_name[9];         // first string of the init request
    int32_t client_no_refs;      // 1: the init sent "NO REFS", the client ignores all references
};

// The descriptor; all zero until the driver fills it.
extern dbs_server_desc dbs_desc;

// The server flags word: 0x40 at start-up; bit 2 the no-references mode,
// which only the driver sets.
extern int32_t dbs_server_flags;
enum : int32_t {
    DBS_FLAGS_START = 0x40,
    DBS_NO_REFERENCES = 0x2,
};

// --- offered to the driver -------------------------------------------------
dbs_capability_block* dbs_capabilities(void);
const char* dbs_program_name(void);
// The platform's lower-case short product name, used in log headers.
const char* dbs_platform_name(void);
// 1 when the client float format is not 2, else 0.
int dbs_client_float_differs(void);
// Bit 2 of dbs_server_flags: 2 or 0.
int dbs_no_references_mode(void);
// Frees the dictionary table.
void dbs_dict_pool_free(void);
// Run first by dbs_dict_pool_free (detach, a new init): the SQL layer drops
// what borrows from the dictionaries, its schema cache. NULL: nothing.
extern void (*dbs_dict_free_hook)(void);
// The driver's word of a statement.
void* dbs_stmt_driver_data(const dbs_stmt_head* statement);
void dbs_stmt_set_driver_data(dbs_stmt_head* statement, void* data);

// Checks the capability values the framework divides by or compares with:
// MAXCOLS, MAXLEN and MAXLEN8 above 0, MAXLEN above 3 while MAXLEN9 is 0.
// 0, or -1 with dbs_errno 512 and a detail record naming the value.
int dbs_check_capabilities(void);
