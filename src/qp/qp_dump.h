// Dumps of the query records through qp_trace: the QPS, its query blocks,
// tables, column references, condition trees, operands and hints, and the
// evaluation plan. Each prints at the depth it is given, children one level
// deeper.
#pragma once

#include "qp/qp_records.h"

struct SrchOper;
struct SrchBound;
struct QpDbSrch;

void qp_dump_qps(const QPS* qps);
void qp_dump_query(int depth, const QPS_QUERY* q);
void qp_dump_tables(int depth, const QPS_TABLE* first);
void qp_dump_table(int depth, const QPS_TABLE* t);
void qp_dump_outcols(int count, QpColRef* const* refs, int depth);
void qp_dump_having_cols(const QpHavingCol* list, int depth);
void qp_dump_group_by(int depth, const int16_t* ids, int count);
void qp_dump_order_by(int depth, const QpOrderItem* items, int count);
void qp_dump_hints(const QpHints* hints, int depth);
void qp_dump_colref(const QpColRef* ref, int depth);
// mode 0 siblings, 1 evaluation order, 2 the node alone; stops at stop.
void qp_dump_tree(const QpEvalNode* node, const QpEvalNode* stop, int mode, int depth);
void qp_dump_node(const QpEvalNode* node, int depth);
void qp_dump_expr(int depth, const QpExpr* e);
void qp_dump_operand(const QPoperand* op, int depth);
void qp_dump_subexpr(int depth, const QpSubexpr* s);
void qp_dump_compnr_spec(int depth, const QpCompnrOper* c);
void qp_dump_combined(QPoperand* const* parts, int depth);
void qp_dump_index_col(const QpCostRecord* record, int depth);
// mode 1 reads the tree in evaluation order.
void qp_dump_table_view(int depth, const struct QpView* view, int mode);
// A search operator (search/qs_srch_dump.cpp): its key parts' bound lists
// (each entry "label: [operator] " and its value, the components of a
// combined bound after "Cat: ").
void qp_dump_srch_oper(const SrchOper* op, int depth);
void qp_dump_key_values(const SrchBound* list, int depth, const char* label);
void qp_dump_key_cats(const SrchBound* bound, int depth);
// A database expression (dbexpr/qs_dexpr_dump.cpp): its tables, condition
// tree, out-columns, ordering, grouping and HAVING.
void qp_dump_db_expr(const QpDbSrch* srch, int depth);
// The evaluation plan (qp_plan.cpp); nothing while the top block has no
// root view. The walk prints the plan line of each search it meets.
void qp_print_plan(const QPS* qps);
void qp_plan_walk(const QpEvalNode* node);
void qp_plan_leaf(const QpExpr* e);

const char* qp_subexpr_op_name(int oper);
const char* qp_value_kind_name(const QPoperand* op);
const char* qp_function_name(int kind);
void qp_dump_rule(char c);
