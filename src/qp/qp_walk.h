// The query-tree walker: one walk over eval-node lists, conditions and
// operands, parameterised by a mode (fmode in its messages), and the small
// operations built on it; eval-node constructors, next_eval links, and the
// extraction of fixed company-number conditions.
#pragma once

#include <cstdint>

#include "qp/qp_records.h"

struct SrchBound;

// Walk modes.
enum {
    QW_COST = 1, QW_SUBEXPR = 2, QW_USES = 3, QW_COMPNR_OF = 4, QW_COLLECT = 5, QW_CONST = 6,
    QW_CONTAINS = 8, QW_LOCAL = 9, QW_DB_EXPR = 10, QW_FIXED = 12, QW_RESET = 13, QW_BIND_OUTER = 14,
    QW_COMPNR_FIXED = 15, QW_PLACED = 16, QW_SUBQ_COST = 17,
};

// The walk context: three words whose meaning is the mode's.
//  1, 17: table, its query block     3, 4, 15: table      8: query block
//  5: view data, table, QpColList*   10: operator word, expression data, QpEvalNode*** link tail
//  12: count (intptr_t), QPS_TABLE** array
struct QpWalkCtx {
    void* w[3];
};

// A view's column list: the references collected in mode 5, each once.
struct QpColList {
    QpColRef** refs;
    int32_t count;
    int32_t capacity;
};

// Adds ref to cols unless present: 1 added, 0 present, -1 no memory.
int qp_col_list_add(QpColList* cols, QpColRef* ref);

int qp_walk_list(QpEvalNode* first, int mode, QpWalkCtx* ctx, int flag);
int qp_walk_expr(QpExpr* e, int mode, QpWalkCtx* ctx, int flag);
int do_on_operand(QPoperand* op, int mode, QpWalkCtx* ctx, int flag);
int qp_walk_subexpr(QpSubexpr* sub, int flag, int mode, QpWalkCtx* ctx);
// One node: a leaf by its condition, a group by its child list.
int qp_walk_node(QpEvalNode* node, int mode, QpWalkCtx* ctx, int flag);

// --- operations on the walk ---
int qp_cost_node(int flag, QPS_TABLE* table, QPS_QUERY* query, QpEvalNode* node);
int qp_query_is_fixed(QPS_QUERY* query);
int qp_uses_table(QPS_TABLE* table, QpEvalNode* list);
void qp_mark_operator_tables(QpExpr* e);
QpEvalNode* qp_find_node_of_query(QPS_QUERY* query, QpEvalNode* list);
void qp_reset_list(QpEvalNode* first);
// Mode 13 over every bound's value, then along its two links (the next
// bound of the part and the next component of a combined bound).
void qp_reset_tree(SrchBound* tree);
void* qp_collect_table_cols(QPS_TABLE* table, QpColList* cols, void* view_data, QpEvalNode* list);
void qp_collect_operand_cols(QPS_TABLE* table, QpColList* cols, void* view_data, QPoperand* op);
int qp_compnr_is_fixed(QPS_TABLE* table, QpEvalNode* list);
int qp_node_placed(QpEvalNode* node);
void qp_bind_outer_cols(QpEvalNode* list);
int qp_cost_operand(QPS_TABLE* table, QPoperand* op);
int qp_cost_list(QPS_TABLE* table, QpEvalNode* list);
int qp_list_stays_local(QpEvalNode* list);
int qp_query_stays_local(QPS_QUERY* query);
// Builds the database expressions of the subqueries in node; with links,
// the QpsSubQueryExpr link of each such block is appended to that list.
int qp_node_build_db_expr(QpEvalNode* node, void* data, QpEvalNode** links = nullptr);

// --- nodes ---
QpEvalNode* qp_new_node(int32_t mem_id);
QpEvalNode* qp_wrap_node(QpEvalNode* node, int in_place);
QpEvalNode* qp_new_endq_node(void);
// Appends to *tail an AND leaf QpsSubQueryExpr (39) over the subquery block
// and moves *tail behind it. 0, or -1 without memory.
int qp_add_subquery_link(QpEvalNode*** tail, QPS_QUERY* block);
void qp_link_next_eval(QpEvalNode* list, QpEvalNode* follower);

// --- company-number sets ---
// Takes every fixed Compnr condition out of the WHERE lists into *sets (a
// list of conditions, created in the QPS pool when NULL). 1 all taken, 2
// some stay, -1 allocation failure.
int qp_extract_compnr_sets(QPS* qps, QpList** sets);
int qp_compnr_cond_is_fixed(const QpExpr* e);
