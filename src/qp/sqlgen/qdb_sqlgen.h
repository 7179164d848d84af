// SQL-text generation: the records a statement text is written from (select,
// key-select, delete, update and insert descriptions, text additions), the
// statement record and generation context it is written into, the
// generation state, and the writers of statements, clauses, conditions,
// operands and binds. The text buffer grows; fixed lists are bounded.
#pragma once

#include <cstdint>

#include "dbs/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_stmt_head.h"
#include "qp/qp_records.h"

struct dbs_index;
struct dbs_session_table;

// --- limits and error numbers -------------------------------------------------
enum {
    QDB_TABLES_USED_MAX = 1024,  // dictionaries one select may read
    QDB_SUBQ_TABLES_MAX = 64,    // tables of one subquery
    QDB_TEXT_MAX = 1 << 26,      // bytes of one statement text
    QDB_NAME_MAX = 128,          // characters of a name in SQL text
    QDB_E_TOO_MANY_BINDS = 525,
};

// --- the text buffer ----------------------------------------------------------
// Grows on demand (malloc'd, owned by the generation context); always
// NUL-terminated once anything was written.
struct qdb_text {
    char* buf;
    int32_t len;
    int32_t cap;
};
void qdb_text_free(qdb_text* text);

// --- binds and defines of a statement -----------------------------------------
// Input-bind descriptor (bflags: 0x02 typed by the constant, 0x04 from the
// bind, 0x20 always, 0x40 string, 0x80 made by the generator, 0x100 long to
// float, 0x200 double to integer, 0x4000 two extra bytes).
struct qdb_input_bind {
    uint8_t bind_kind;
    uint32_t bflags;
    void* type_ref;          // dbs_column, or the bind's own type field
    void* value;             // address of the long, the double or the text pointer
    void** row_values;
    void* indicator_area;
    void* length_area;
};
enum : uint32_t {
    QDB_BF_CONSTANT = 0x02, QDB_BF_FROM_BIND = 0x04, QDB_BF_NEGATED = 0x08, QDB_BF_INCREMENT = 0x10,
    QDB_BF_ALWAYS = 0x20, QDB_BF_STRING = 0x40, QDB_BF_GENERATED = 0x80, QDB_BF_LONG_TO_FLOAT = 0x100,
    QDB_BF_DOUBLE_TO_INT = 0x200, QDB_BF_SHADOW = 0x10000,
};
struct qdb_bind_list {
    qdb_input_bind* descs;
    int32_t count;
    int16_t rows;
    uint16_t lflags;         // 1 buffers set up
};
struct qdb_define {
    dbs_column* column;      // the dictionary column, or NULL
    int16_t type;
    int16_t size;
    uint16_t dkind;
    void** row_values;
    void* indicator_area;
    void* length_area;
};
struct qdb_define_list {
    qdb_define* defines;
    int32_t with_rows;       // row limit (" LIMIT 0,%d"), 0 none
    int32_t count;
    int16_t array_size;
    uint8_t flag;
};

// --- text additions ---------------------------------------------------------------
enum : uint32_t {
    QDB_ADD_SELECT_VERB = 0x1, QDB_ADD_TABLE_TEXTS = 0x2, QDB_ADD_JOIN_WORD = 0x4, QDB_ADD_SUFFIX = 0x8,
    QDB_ADD_UPDATE_VERB = 0x10, QDB_ADD_DELETE_VERB = 0x20, QDB_ADD_INSERT_VERB = 0x40,
};
struct qdb_table_text {
    int32_t table_no;        // -1 standing first: the default
    const char* text;
};
struct qdb_additions {
    uint32_t aflags;
    const char* verb_text;
    const char* suffix_text;
    const char* join_word;
    qdb_table_text** table_texts;  // NULL-terminated
};
// The text for table number n: its own entry, else the default, else "".
const char* qdb_table_text_of(const qdb_additions* additions, int32_t table_no);

// --- the query node -----------------------------------------------------------------
enum { QDB_NODE_SELECT = 1, QDB_NODE_UNION = 2 };
// A select block (node_kind 1) or a UNION node (left, right, union_all).
struct qdb_query_node {
    QpColRef** out_cols;
    uint8_t distinct;
    QPS_TABLE** tables;      // NULL-terminated
    QpEvalNode* where;
    QpEvalNode* having;
    int16_t* group_pos;      // positions into out_cols
    QpHints* hints;          // every select block carries one
    int16_t nr_tables;
    int16_t nr_out;
    int16_t nr_group;
    int16_t node_kind;
    int16_t* order_pos;      // pairs: position, direction (non-zero descending)
    int16_t nr_order;
    QpHints* stmt_hints;
    QpColRef** where_cols;
    qdb_query_node* left;    // UNION node
    qdb_query_node* right;
    uint8_t union_all;
};

// --- descriptions -------------------------------------------------------------------
// dflags of a select description.
enum : uint32_t {
    QDB_DF_COMPLEX = 0x1, QDB_DF_FOR_UPDATE = 0x2, QDB_DF_ITERATE = 0x4, QDB_DF_ITER_COPY = 0x8,
    QDB_DF_ITER_CHECKED = 0x10, QDB_DF_BUFFERS = 0x40, QDB_DF_ALL_LANGS = 0x100,
};
// The select description (a database expression) and, without dflags 1,
// the key-select description: the table's dictionary and its key list in
// place of the query node.
struct db_expr {
    dbs_owner_head head;     // kind DBS_OWNER_SELECT, the session
    qdb_define_list row_limits;
    qdb_query_node* query;
    dbs_dd* key_dd;          // key select: the table
    qdb_bind_list* key_list; // key select: type_ref is each key part's column
    uint32_t dflags;
    int16_t iter_step;
    QpExpr* iter_expr;
    qdb_additions* additions;
    dbs_index* order_index;
    int32_t order_dir;
    int32_t mem_id;
};
// Delete and update descriptions (flags 1: the WHERE is the condition list).
struct QPS_DELETE_STATEMENT {
    dbs_owner_head head;     // kind DBS_OWNER_DELETE
    dbs_dd* dd;
    qdb_bind_list* keys;
    QpEvalNode* where;
    uint32_t flags;
    qdb_additions* additions;
    int32_t mem_id;
};
struct QPS_UPDATE_STATEMENT {
    dbs_owner_head head;     // kind DBS_OWNER_UPDATE
    dbs_dd* dd;
    qdb_bind_list* keys;
    qdb_bind_list* set_list; // type_ref the assigned column; bflags 0x10 increments
    QpEvalNode* where;
    uint32_t flags;
    qdb_additions* additions;
    int32_t mem_id;
};
// The insert description: one value per column in column order.
struct qdb_insert_desc {
    dbs_owner_head head;     // the session table gives session and dictionary
    dbs_dd* dd;
    qdb_bind_list* values;
    qdb_additions* additions;
    int32_t mem_id;
};

// A fix set: a subquery result held as constants (one bind per value).
struct QpFixSet {
    RDS* rds;
    int32_t count;
    char* text;
    QpBind** binds;
    QPoperand* values;
};

// The value of a trim operand (kind 82): mode 0 leading, 1 trailing, 2 both.
struct QpTrim {
    QPoperand* operand;
    QPoperand* chars;        // NULL: blanks
    int32_t mode;
};
enum : int16_t { QP_LOWER = 81, QP_TRIM = 82 };
// The language index of a column reference (multi-language columns).
inline int qdb_colref_lang(const QpColRef* ref) { return int((ref->usage >> 24) & 0x3f); }

// --- statement record and generation context ---------------------------------------
struct qdb_cursor {
    dbs_stmt_head head;
    void* owner2;
    dbs_dd** tables_used;    // NULL-terminated
    qdb_bind_list* binds;
    qdb_bind_list* values;
    qdb_define_list* defines;
    QpBind** bind_vars;      // the numbered binds
    int32_t nr_bind_vars;
    uint32_t state;
    int32_t stmt_kind;       // 1 select, 2 insert, 3 update, 4 delete
    int32_t mem_id;
};
struct qdb_gen_ctx {
    int32_t sql_len;
    int32_t mode;
    int32_t iter_steps;
    int32_t array_switch;    // 0 no hint, 1 array fetch on, 2 off
    qdb_text text;
    qdb_bind_list* binds;
    qdb_bind_list* values;
    qdb_define_list* defines;
    QpBind** bind_vars;      // room for max_sql_input_binds entries
};

// --- outer joins ---
// A join tree node: kind 1 first LEFT JOIN second ON conds (the second
// holds the optional table), kind 2 a table leaf (table NULL: the derived
// table of bind values).
enum { QDB_OJ_JOIN = 1, QDB_OJ_LEAF = 2 };
struct qdb_oj_node {
    int32_t kind;
    qdb_oj_node* first;
    qdb_oj_node* second;
    qdb_oj_node* next_tree;
    QPS_TABLE* table;
    QpEvalNode* conds;       // leaves with flag 9, AND-joined
};
struct qdb_oj_item {
    qdb_oj_item* next;
    QpExpr* cond;
};
// The work area of one ANSI FROM clause; everything in its memory id.
struct qdb_oj_area {
    qdb_oj_item* list;       // outer-join conditions, newest first
    qdb_oj_node* trees;      // the first tree
    QPS_TABLE** written;     // tables already in the join clause
    int32_t nr_written;
    int32_t nr_slots;
    int32_t mem_id;
    char* desc;              // readable picture for the trace (1024 bytes)
    int32_t desc_pos;
};

// --- generation state -----------------------------------------------------------------
enum { QDB_GEN_SELECT = 1, QDB_GEN_INSERT = 2, QDB_GEN_UPDATE = 3, QDB_GEN_DELETE = 4 };
struct qdb_gen_state {
    int32_t gen_kind;
    qdb_text* out;           // every writer appends here
    qdb_input_bind* bind_desc;
    QpBind** bind_slot;      // NULL: the statement numbers no binds of its own
    int32_t bind_count;
    int32_t bind_no;
    int32_t iter_step;
    int32_t iter_count;
    QpExpr* iter_expr;
    dbs_index* order_index;
    int32_t col_bind;
    int32_t order_dir;
    const qdb_additions* additions;
    qdb_oj_area oj;
    QpList* ctab_binds;
    int32_t ctab_no;
    char query_text[257];
    QpHints* stmt_hints;
    int32_t mem_id;
    int32_t bind_max;        // number of descriptors behind bind_desc
    uint8_t failed;          // a write failed (text too long, bad name): the text is void
};

// The WHERE mark: set while a WHERE list is written.
extern int qdb_where_mark;

// --- statements -------------------------------------------------------------------------
int qdb_build_sql(qdb_cursor* statement, qdb_gen_ctx* ctx, db_expr* desc);
int qdb_build_delete_sql(QPS_DELETE_STATEMENT* desc, qdb_cursor* statement, qdb_gen_ctx* ctx);
int qdb_build_update_sql(QPS_UPDATE_STATEMENT* desc, qdb_cursor* statement, qdb_gen_ctx* ctx);
int qdb_build_insert_sql(qdb_insert_desc* desc, qdb_cursor* statement, qdb_gen_ctx* ctx);
int qdb_number_bind(QpBind* bind, qdb_gen_state* st);
int qdb_make_input_bind(qdb_input_bind* desc, QpBind* bind);
// The number a bind received (0 none) and setting it.
int32_t qdb_bind_number(const QpBind* bind);
void qdb_set_bind_number(QpBind* bind, int32_t number);

// --- clauses, conditions and operands -----------------------------------------------------
int qdb_write_select_block(qdb_gen_state* st, qdb_query_node* block);
int qdb_write_subquery(qdb_gen_state* st, QPS_QUERY* block, uint32_t oflags);
void qdb_plan_kinds(void);
// Plan kinds: combined, fallback, BETWEEN (1 NESTED, 2 ITERATIVE, 3 FILTER, 5 KEYSTART).
extern int qdb_plan[3];
void qdb_plan_kinds_reset(void);
int qdb_write_condition_list(qdb_gen_state* st, QpEvalNode* first);
int qdb_write_condition(qdb_gen_state* st, QpExpr* expr);
// " WHERE " and the list under the WHERE mark; taken back when the list
// writes nothing (1). 0, 1 or -1.
int qdb_write_where(qdb_gen_state* st, QpEvalNode* where);
int qdb_write_operand(qdb_gen_state* st, QPoperand* operand);
int qdb_write_select_item(qdb_gen_state* st, QpColRef* ref);
int qdb_blob_locator(qdb_gen_state* st, const char* uuid_name, const char* tname, int compnr,
                     const dbs_column* column, const char* alias);
// The ANSI join clause of a block's tables (after " FROM ").
int init_oj_variables(qdb_gen_state* st);
void add_to_oj_list(qdb_gen_state* st, QpEvalNode* where);
int qdb_build_oj_trees(qdb_gen_state* st);
int qdb_write_ansi_from(QPS_TABLE** tables, qdb_gen_state* st, int nr_tables);
// The index a single-table WHERE can use best, by the hint_idx_weight
// resources; NULL when it uses no column of the table.
dbs_index* qdb_where_index(QpEvalNode* where, const QPS_TABLE* table);
dbs_index* qdb_best_index(const dbs_dd* dd, dbs_column* const* single, int n_single, dbs_column* const* range,
                          int n_range);
void generate_ml_inner_join(const char* alias, qdb_gen_state* st, const dbs_dd* dd, uint64_t langs);

// --- writing helpers ------------------------------------------------------------------------
int qdb_printf(qdb_gen_state* st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int qdb_puts(qdb_gen_state* st, const char* text);
// A name admitted by the dictionary's identifier rule, else the text fails.
int qdb_put_name(qdb_gen_state* st, const char* name);
// The code of data language i without trailing blanks into out (6 bytes);
// -1 when it is not 1-5 letters, '_' or inner blanks.
int qdb_lang_code(int index, char* out);
int32_t qdb_mark(const qdb_gen_state* st);
void qdb_take_back(qdb_gen_state* st, int32_t mark);
// Removes n trailing characters (a final separator).
void qdb_chop(qdb_gen_state* st, int32_t n);
// The alias text of a table (its 2-character alias).
const char* qdb_alias(const QPS_TABLE* table);
// The parts of an operand (kinds 66, 70 and 72 are lists); count returned.
int qdb_operand_parts(QPoperand* operand, QPoperand** parts, int max);
