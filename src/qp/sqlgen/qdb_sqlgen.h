// SQL-text generation: the generation state and the writers of statements,
// clauses, conditions, operands and binds. The descriptions it writes from,
// the statement record and the generation context with its growing text
// buffer are the statement layer's (qp/qdb/qdb_cursor.h); fixed lists are
// bounded.
#pragma once

#include <cstdint>

#include "dbsbase/desc/dbs_server_desc.h"
#include "dbsbase/desc/dbs_stmt_head.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qdb/qdb_cursor.h"
#include "qp/qp_records.h"

struct dbs_index;
struct dbs_session_table;

// --- limits and error numbers -------------------------------------------------
enum {
    QDB_SUBQ_TABLES_MAX = 64,    // tables of one subquery
    QDB_TEXT_MAX = 1 << 26,      // bytes of one statement text
    QDB_NAME_MAX = 128,          // characters of a name in SQL text
    QDB_E_TOO_MANY_BINDS = 525,
};

// The input binds one statement takes: max_sql_input_binds, 512 when unset.
int qdb_max_binds(void);

// The text for table number n of the additions: its own entry, else the
// default, else "".
const char* qdb_table_text_of(const qdb_additions* additions, int32_t table_no);

// The value of a trim operand (kind 82): mode 0 leading, 1 trailing, 2 both.
struct QpTrim {
    QPoperand* operand;
    QPoperand* chars;        // NULL: blanks
    int32_t mode;
};
enum : int16_t { QP_LOWER = 81, QP_TRIM = 82 };
// The language index of a column reference (multi-language columns).
inline int qdb_colref_lang(const QpColRef* ref) { return int((ref->usage >> 24) & 0x3f); }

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
// After a text function's result: the dialect's text_result_collate for
// the text type of the operand's column; nothing for other operands.
int qdb_write_text_result(qdb_gen_state* st, QPoperand* operand);
// After the left operand of a comparison in which neither side is a text
// column or a text result: the dialect's text_result_collate for a text
// bind on either side, else for a subquery that gives a text column's
// value (two binds, or two subqueries, compare as fixed-width texts do).
int qdb_write_bind_collate(qdb_gen_state* st, QPoperand* left, QPoperand* right);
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
// The columns of an index cost record (72), NULL-ended (search/).
QPoperand** qp_cost_record_cols(QPoperand* record);
