// The operations built on the walker: costing, fixedness, table use,
// resets, column collection, company-number fixing, placement, outer
// binds, and what the database may take over.
#include <cstring>

#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk_internal.h"
#include "qp/qs_state.h"
#include "qp/search/qs_srch.h"

namespace {
// Turns the general walk into named questions and actions on tables, query blocks and condition
// lists. Each walking operation packs its arguments into a context in the word order its mode
// expects, starts the walk at a node, list or operand, and translates the result for its caller.
// The context lives on the stack for that one walk, so what outlasts it is what the walk changed
// in the tree, the tables or the caller's lists.
QpWalkCtx ctx_of(void* a, void* b = nullptr, void* c = nullptr) { return QpWalkCtx{{a, b, c}}; }
}  // namespace

int qp_cost_node(int flag, QPS_TABLE* table, QPS_QUERY* query, QpEvalNode* node) {
    QpWalkCtx ctx = ctx_of(table, query);
    int c = qp_walk_node(node, QW_COST, &ctx, flag);
    // A failed walk leaves the node's earlier cost alone; stored in the unsigned byte, -1 would
    // read as 255.
    if (c >= 0) node->cost = static_cast<uint8_t>(c);
    return c;
}

int qp_query_is_fixed(QPS_QUERY* query) {
    if (!query->where) return 1;
    int n = 0;
    for (QPS_TABLE* t = query->first_table; t; t = t->next) ++n;
    // The extra slot keeps the request above zero bytes for a query without tables; the count
    // passed to the walk is still n.
    auto* tables = static_cast<QPS_TABLE**>(qp_alloc(static_cast<int32_t>((n + 1) * sizeof(QPS_TABLE*))));
    if (!tables) {
        qs_error("No memory for a table list");
        return 0;
    }
    int i = 0;
    for (QPS_TABLE* t = query->first_table; t; t = t->next) tables[i++] = t;
    QpWalkCtx ctx = ctx_of(reinterpret_cast<void*>(static_cast<intptr_t>(n)), tables);
    return qp_walk_list(query->where, QW_FIXED, &ctx, 0);
}

int qp_uses_table(QPS_TABLE* table, QpEvalNode* list) {
    QpWalkCtx ctx = ctx_of(table);
    for (QpEvalNode* n = list; n; n = n->next)
        if (qp_walk_node(n, QW_USES, &ctx, 0) != 0) return 1;
    return 0;
}

void qp_mark_operator_tables(QpExpr* e) {
    QPS* q = qps_current;
    if (!q) return;
    for (int i = 0; i < q->nr_tables; ++i) {
        QpWalkCtx ctx = ctx_of(&q->tables[i]);
        if (do_on_operand(e->left, QW_USES, &ctx, 0) || do_on_operand(e->right, QW_USES, &ctx, 0))
            q->tables[i].tflags |= QT_OPER_SUPPORT;
    }
}

QpEvalNode* qp_find_node_of_query(QPS_QUERY* query, QpEvalNode* list) {
    // The match may lie in a nested subquery, but the node returned is the one in this list that
    // contains it. A block found nowhere is reported as an internal error and gives null.
    QpWalkCtx ctx = ctx_of(query);
    for (QpEvalNode* n = list; n; n = n->next)
        if (qp_walk_node(n, QW_CONTAINS, &ctx, 0) != 0) return n;
    qp_illegal("qp_walk_ops", __LINE__);
    return nullptr;
}

void qp_reset_list(QpEvalNode* first) {
    QpWalkCtx ctx = ctx_of(nullptr);
    qp_walk_list(first, QW_RESET, &ctx, 0);
}

void qp_reset_tree(SrchBound* tree) {
    QpWalkCtx ctx = ctx_of(nullptr);
    for (; tree; tree = tree->next) {
        do_on_operand(tree->value, QW_RESET, &ctx, 0);
        qp_reset_tree(tree->next_comp);
    }
}

void* qp_collect_table_cols(QPS_TABLE* table, QpColList* cols, void* view_data, QpEvalNode* list) {
    QpWalkCtx ctx = ctx_of(view_data, table, cols);
    qp_walk_list(list, QW_COLLECT, &ctx, 0);
    return ctx.w[0];
}

void qp_collect_operand_cols(QPS_TABLE* table, QpColList* cols, void* view_data, QPoperand* op) {
    QpWalkCtx ctx = ctx_of(view_data, table, cols);
    // The flag of 1 makes the walk take columns of every table, where qp_collect_table_cols passes
    // 0 and gets only those of its table.
    do_on_operand(op, QW_COLLECT, &ctx, 1);
}

int qp_compnr_is_fixed(QPS_TABLE* table, QpEvalNode* list) {
    QpWalkCtx ctx = ctx_of(table);
    // Only 2 counts as fixed; 1, the answer for another table's company number, does not.
    return qp_walk_list(list, QW_COMPNR_FIXED, &ctx, 0) == 2;
}

int qp_node_placed(QpEvalNode* node) {
    QpWalkCtx ctx = ctx_of(nullptr);
    return qp_walk_node(node, QW_PLACED, &ctx, 0);
}

void qp_bind_outer_cols(QpEvalNode* list) {
    QpWalkCtx ctx = ctx_of(nullptr);
    qp_walk_list(list, QW_BIND_OUTER, &ctx, 0);
}

int qp_cost_operand(QPS_TABLE* table, QPoperand* op) {
    QpWalkCtx ctx = ctx_of(table, table->query);
    return do_on_operand(op, QW_SUBQ_COST, &ctx, 0);
}

int qp_cost_list(QPS_TABLE* table, QpEvalNode* list) {
    QpWalkCtx ctx = ctx_of(table, table->query);
    return qp_walk_list(list, QW_SUBQ_COST, &ctx, 0);
}

int qp_list_stays_local(QpEvalNode* list) {
    QpWalkCtx ctx = ctx_of(nullptr);
    return qp_walk_list(list, QW_LOCAL, &ctx, 0);
}

int qp_query_stays_local(QPS_QUERY* query) {
    return qp_list_stays_local(query->where) && qp_list_stays_local(query->having);
}

int qp_node_build_db_expr(QpEvalNode* node, void* data, QpEvalNode** links) {
    // New links go behind those already in the list. The walk gets the address of tail, so each
    // link added moves it on and several subqueries in one node keep their order.
    QpEvalNode** tail = links;
    while (tail && *tail) tail = &(*tail)->next;
    QpWalkCtx ctx = ctx_of(nullptr, data, tail ? &tail : nullptr);
    return qp_walk_node(node, QW_DB_EXPR, &ctx, 0);
}

int qp_col_list_add(QpColList* cols, QpColRef* ref) {
    // References are compared by address, so two separate QpColRef objects for the same column are
    // both kept.
    for (int32_t i = 0; i < cols->count; ++i)
        if (cols->refs[i] == ref) return 0;
    if (cols->count == cols->capacity) {
        // Capacity runs 16, 32, 64, so the 17th reference causes the first copy. If the allocation
        // fails, the list is left as it was.
        int32_t capacity = cols->capacity ? cols->capacity * 2 : 16;
        auto* refs = static_cast<QpColRef**>(qp_alloc(capacity * static_cast<int32_t>(sizeof(QpColRef*))));
        if (!refs) return -1;
        if (cols->count) memcpy(refs, cols->refs, sizeof(QpColRef*) * static_cast<size_t>(cols->count));
        cols->refs = refs;
        cols->capacity = capacity;
    }
    cols->refs[cols->count++] = ref;
    return 1;
}
