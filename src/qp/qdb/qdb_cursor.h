// Statements of the database road: the records that the four entry points
// build for the driver (qdb_cursor with its bind and define lists), the
// generation context a driver hands them with its growing text buffer, the
// descriptions they are made from (select with its query node, key select,
// update, delete and insert, text additions) and that the SQL-text generator
// (qp/sqlgen) writes from, the buffer set-up and the child statements of an
// iterated select. The driver calls the entry points from
// its statement-open slot; nothing else does.
#pragma once

#include <cstdint>

#include "dbsbase/desc/dbs_stmt_head.h"

struct dbs_column;
struct dbs_dd;
struct dbs_index;
struct dbs_session;
struct dbs_session_table;
struct QPS_QUERY;
struct QPS_TABLE;
struct QpBind;
struct QpColRef;
struct QpEvalNode;
struct QpExpr;
struct QpHints;
struct QPoperand;

// --- limits -----------------------------------------------------------------
enum {
    QDB_TABLES_USED_MAX = 1024,  // dictionaries one statement may read
    QDB_MAX_ARRAY = 1000,        // rows of one array fetch
};

// --- the text buffer ----------------------------------------------------------
// Grows on demand (malloc'd, owned by the generation context and freed with
// qdb_text_free); always NUL-terminated once anything was written.
struct qdb_text {
    char* buf;
    int32_t len;
    int32_t cap;
};
void qdb_text_free(qdb_text* text);

// --- binds and defines --------------------------------------------------

// Input-bind flags (bflags); the low bits also carry a column-typed bind
// variable's own flags.
enum : uint32_t {
    QDB_BF_CONSTANT = 0x02, QDB_BF_FROM_BIND = 0x04, QDB_BF_NEGATED = 0x08, QDB_BF_INCREMENT = 0x10,
    QDB_BF_ALWAYS = 0x20, QDB_BF_STRING = 0x40, QDB_BF_GENERATED = 0x80, QDB_BF_LONG_TO_FLOAT = 0x100,
    QDB_BF_DOUBLE_TO_INT = 0x200, QDB_BF_EXTRA2 = 0x4000, QDB_BF_SHADOW = 0x10000,
};

// The record whose type and size give a bind's type (1..12) and element
// size when it is not a dictionary column: a bind variable's own type
// field (its rds_type and length), which starts with these two words.
struct qdb_type_field {
    int16_t type;
    int16_t size;
};

// One input bind (shared with the driver and the SQL layer).
struct qdb_input_bind {
    uint8_t bind_kind;
    uint32_t bflags;
    void* type_ref;            // bflags 0x02: qdb_type_field*, else the dbs_column*
    void* value;               // the long, the double, or the text pointer
    void** row_values;         // per-row value addresses in the bind buffer
    char* indicator_area;
    char* length_area;
};

// List flags of a bind list.
enum : uint16_t { QDB_L_SET_UP = 0x1 };
struct qdb_bind_list {
    qdb_input_bind* descs;
    int32_t count;
    uint16_t rows;
    uint16_t lflags;
};

// dkind bits 3-5 of a define: 8 a dictionary column.
enum : uint8_t { QDB_D_KIND_MASK = 0x38, QDB_D_COLUMN = 0x08 };
struct qdb_define {
    dbs_column* column;        // the dictionary column, or NULL
    int16_t type;
    int16_t size;
    uint8_t dkind;
    void** row_values;
    char* indicator_area;
    char* length_area;
};

struct qdb_define_list {
    qdb_define* defines;
    int32_t with_rows;         // row limit (" LIMIT 0,%d"), 0 none; caps the array size
    int32_t count;
    uint16_t array_size;
    uint8_t tail;
};

// --- text additions ---------------------------------------------------------------
enum : uint32_t {
    QDB_ADD_SELECT_VERB = 0x1, QDB_ADD_TABLE_TEXTS = 0x2, QDB_ADD_JOIN_WORD = 0x4, QDB_ADD_SUFFIX = 0x8,
    QDB_ADD_UPDATE_VERB = 0x10, QDB_ADD_DELETE_VERB = 0x20, QDB_ADD_INSERT_VERB = 0x40,
};
struct qdb_table_text {
    int32_t table_no;          // -1 standing first: the default
    const char* text;
};
struct qdb_additions {
    uint32_t aflags;
    const char* verb_text;
    const char* suffix_text;
    const char* join_word;
    qdb_table_text** table_texts;  // NULL-terminated
};

// --- descriptions -------------------------------------------------------

// dflags of a select description.
enum : uint32_t {
    QDB_DF_COMPLEX = 0x1, QDB_DF_FOR_UPDATE = 0x2, QDB_DF_ITERATE = 0x4, QDB_DF_ITER_COPY = 0x8,
    QDB_DF_ITER_CHECKED = 0x10, QDB_DF_BUFFERS = 0x40, QDB_DF_ALL_LANGS = 0x100,
};

// The query node: a select block (node_kind 1) or a UNION node (node_kind
// 2: left, right, union_all).
enum { QDB_NODE_SELECT = 1, QDB_NODE_UNION = 2 };
struct qdb_query_node {
    QpColRef** out_cols;
    uint8_t distinct;
    QPS_TABLE** tables;        // NULL-terminated, in QPS table order
    QpEvalNode* where;
    QpEvalNode* having;
    int16_t* group_pos;        // positions into out_cols
    QpHints* hints;            // every select block has one
    int16_t nr_tables;
    int16_t nr_out;
    int16_t nr_group;
    int16_t node_kind;
    int16_t* order_pos;        // pairs: position, direction (non-zero descending)
    int16_t nr_order;
    QpHints* stmt_hints;
    QPoperand** where_cols;    // NULL-terminated
    qdb_query_node* left;      // UNION node
    qdb_query_node* right;
    uint8_t union_all;
};

// The select description (a database expression, its copy for an
// iteration step, or, without dflags 1, a key select: the table's
// dictionary and its key list in place of the query node).
struct db_expr {
    dbs_owner_head owner;      // kind DBS_OWNER_SELECT; owner.session the query's session
    qdb_define_list row_limits;
    qdb_query_node query;
    dbs_dd* key_dd;            // key select: the table
    qdb_bind_list* key_list;   // key select: type_ref is each key part's column
    uint32_t dflags;
    int16_t iter_step;
    QpExpr* iter_expr;
    qdb_additions* additions;
    dbs_index* order_index;
    int32_t order_dir;
    int32_t mem_id;            // "dbs_own_malid"
    struct qdb_cursor* iter_parent;  // a copy: the statement whose child it opens
    struct qdb_cursor* cursor;       // the record its last open made (NULL: none)
};

// The update and delete descriptions (owner kinds 3 and 4; flags 1: the
// WHERE is the condition list). One record: a delete has no SET list.
struct qdb_change_desc {
    dbs_owner_head owner;      // owner.session the query's session
    dbs_dd* dd;
    qdb_bind_list* keys;
    qdb_bind_list* set_list;   // update only: type_ref the assigned column; bflags 0x10 increments
    QpEvalNode* where;
    uint32_t flags;            // 1 complex
    qdb_additions* additions;
    int32_t mem_id;
};
using QPS_DELETE_STATEMENT = qdb_change_desc;
using QPS_UPDATE_STATEMENT = qdb_change_desc;

// The insert description: the session table gives session and dictionary;
// one value per column in column order.
struct qdb_insert_desc {
    dbs_owner_head owner;      // kind 2: owner.table
    qdb_bind_list* values;
    qdb_additions* additions;
    int32_t mem_id;
};

// --- the generation context ------------------------------------------------

enum : uint32_t { QDB_M_OWN_BINDS = 0x1, QDB_M_COPY_VALUES = 0x2, QDB_M_BUFFERS = 0x4 };
// The driver zeroes it before the entry point and frees `text` with
// qdb_text_free once it took the statement text (sql_len bytes).
struct qdb_gen_ctx {
    int32_t sql_len;           // out
    uint32_t mode;
    int32_t iter_steps;        // out
    int32_t array_switch;      // out: 0 no hint, 1 on, 2 off
    qdb_text text;             // grows as the generator writes; never overrun
    qdb_bind_list* binds;
    qdb_bind_list* values;
    qdb_define_list* defines;
    QpBind** bind_vars;        // room for max_sql_input_binds
};

// --- the statement record ----------------------------------------------------

enum : uint32_t { QDB_S_OPENED = 0x1, QDB_S_EXECUTED = 0x4 };
enum : uint32_t {
    QDB_P_BINDS = 0x1, QDB_P_VALUES = 0x8, QDB_P_DEFINES = 0x40, QDB_P_ARRAY_FETCH = 0x400,
    QDB_P_ARRAY_INSERT = 0x800, QDB_P_ITERATE = 0x2000, QDB_P_CHILDREN = 0x4000,
};
enum : int32_t { QDB_K_SELECT = 1, QDB_K_INSERT = 2, QDB_K_UPDATE = 3, QDB_K_DELETE = 4 };

// A child statement of an iteration: its statement head (the driver's)
// and its record once the driver opened it.
struct qdb_child {
    dbs_stmt_head head;
    struct qdb_cursor* cursor;
};

// The driver sets `head` after the entry point returned and sets
// QDB_S_EXECUTED at each execute; iteration relies on both. With an array
// fetch the driver fills up to `rows` rows of the define buffers at once
// and hands them out one per fetch call: after a fetch that answered >= 0
// the row delivered is row `cur_row` of every define (qdb_define_value).
// The rows after it up to `fetched` are held; a reader may take them at
// once (qdb_take_rows), and the driver's next fetch goes on after them.
// A driver keeps the record as its statement's word (head->driver_data),
// so the processor finds it from the statement; its own data goes in
// driver_word.
struct qdb_cursor {
    dbs_owner_head* owner;
    void* owner2;
    dbs_dd** tables_used;      // NULL-terminated; at most QDB_TABLES_USED_MAX
    qdb_bind_list* binds;
    qdb_bind_list* values;
    qdb_define_list defines;
    QpBind** bind_vars;        // the numbered binds
    int32_t nr_bind_vars;
    uint32_t state;            // QDB_S_*
    int32_t spare[2];          // -1
    int32_t stmt_kind;         // QDB_K_*
    int32_t mem_id;
    uint32_t plan;
    int32_t rows;              // rows per fetch (defines)
    int32_t iter_steps;
    int32_t cur_step;
    qdb_child** iter_children; // one per step beyond the first
    db_expr* iter_desc;
    void* row_target;
    int64_t deadline;
    dbs_stmt_head* head;       // the driver's statement (step 1 of an iteration)
    int32_t fetched;           // rows the driver holds in the define buffers
    int32_t cur_row;           // the row the last fetch delivered (0 .. fetched-1)
    void* driver_word;         // the driver's own record of the statement
};

// --- entry points -----------------------------------------------------------

int qdb_open_select_cursor(db_expr* desc, qdb_cursor** out, qdb_gen_ctx* ctx);
int qdb_open_delete_cursor(qdb_change_desc* desc, qdb_cursor** out, qdb_gen_ctx* ctx);
int qdb_open_update_cursor(qdb_change_desc* desc, qdb_cursor** out, qdb_gen_ctx* ctx);
int qdb_open_insert_cursor(qdb_insert_desc* desc, qdb_cursor** out, qdb_gen_ctx* ctx);
int qdb_setup_fetch(qdb_cursor* st, qdb_gen_ctx* ctx);
// A bind's type (1..12) and element size from its type record: the
// dictionary column of a column-typed bind, else its own type field.
int qdb_bind_type(const qdb_input_bind* bind, int32_t* size);

// The value of define i in the row the last fetch delivered, and its
// indicator entry (NULL when the driver keeps no indicators).
void* qdb_define_value(const qdb_cursor* st, int i);
char* qdb_define_indicator(const qdb_cursor* st, int i);
// The same for a define and a row, for readers that take every define of
// one row (indicator_size from the driver's capabilities).
inline void* qdb_define_row_value(const qdb_define& d, int32_t row) {
    return d.row_values ? d.row_values[row] : nullptr;
}
inline char* qdb_define_row_indicator(const qdb_define& d, int32_t row, int32_t indicator_size) {
    return d.indicator_area ? d.indicator_area + static_cast<int64_t>(row) * indicator_size : nullptr;
}

// The rows of the last array fill that no fetch delivered yet (0 or fewer:
// none), and n of them taken as n fetches would deliver them.
inline int32_t qdb_rows_held(const qdb_cursor* st) { return st->fetched - st->cur_row - 1; }
inline void qdb_take_rows(qdb_cursor* st, int32_t n) { st->cur_row += n; }

// Accessors.
int32_t qdb_stmt_kind(const qdb_cursor* st);
dbs_owner_head* qdb_stmt_owner(const qdb_cursor* st);
void qdb_stmt_set_deadline(qdb_cursor* st, int64_t deadline);
void qdb_stmt_hook(qdb_cursor* st);

// Iteration. 0 a row fetched, -1 end (dbs_errno 110) or error.
int qdb_do_child_iteration(qdb_cursor* parent);
int qdb_iteration_step(qdb_cursor* parent, int mode);
int qdb_close_children(qdb_cursor* parent);
int qdb_break_children(qdb_cursor* parent);
void qdb_restart_iteration(qdb_cursor* parent);

// Driver and storage parameters of a table: params[0] the table's, params[i+1]
// that of index number idx_no[i]. 0 or -1.
int qdb_table_params(const uint8_t* idx_no, int32_t* params, const char* table, int32_t compnr, int n_indexes);
int qdb_copy_dd_storage(const dbs_dd* source, dbs_dd* dd);
