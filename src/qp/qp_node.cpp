// Eval nodes: the node counter, new nodes, AND groups around a node, the
// end-of-query leaf, subquery links, and the next_eval links of a list.
#include "platform/mem/mem.h"
#include "qp/qp_func.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"

namespace {
// One counter serves the nodes of every query; the first number handed out is 1.
int16_t node_counter = 0;
}

int16_t qp_next_node_number(void) { return ++node_counter; }

QpEvalNode* qp_new_node(int32_t mem_id) {
    auto* node = static_cast<QpEvalNode*>(mal_alloc(sizeof(QpEvalNode), MAL_BY_ID | MAL_ZERO, mem_id));
    if (node) node->number = qp_next_node_number();
    return node;
}

// In place, node keeps its address and next link, so pointers to it stay valid, while its content
// moves into a new only child. A node with flag 10 (OR and leaf) becomes a group with flag 2 over
// an inner leaf with flag 9. Otherwise a new group is returned, which the caller must put where
// node stood.
QpEvalNode* qp_wrap_node(QpEvalNode* node, int in_place) {
    if (!qps_current) return nullptr;
    QpEvalNode* inner = qp_new_node(qps_current->mem_id);
    if (!inner) return nullptr;
    if (!in_place) {
        inner->flag = QN_AND;
        inner->child = node;
        return inner;
    }
    inner->child = node->child;
    inner->cost = node->cost;
    inner->next_eval = node->next_eval;
    inner->flag = static_cast<uint8_t>((node->flag & ~(QN_OR | QN_UNION)) | QN_AND);
    node->child = inner;
    node->flag = static_cast<uint8_t>(node->flag & ~QN_LEAF);
    return node;
}

QpEvalNode* qp_new_endq_node(void) {
    if (!qps_current) return nullptr;
    auto* e = static_cast<QpExpr*>(qp_alloc(sizeof(QpExpr)));
    QpEvalNode* node = e ? qp_new_node(qps_current->mem_id) : nullptr;
    if (!node) return nullptr;
    e->oper = QP_ENDQ;
    node->flag = QN_AND | QN_LEAF;
    node->child = e;
    return node;
}

int qp_add_subquery_link(QpEvalNode*** tail, QPS_QUERY* block) {
    if (!qps_current) return -1;
    auto* e = static_cast<QpExpr*>(qp_alloc(sizeof(QpExpr)));
    auto* op = e ? static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand))) : nullptr;
    // A failed allocation passes NULL down this chain, so one test covers all three, and the list
    // is still unchanged then.
    QpEvalNode* node = op ? qp_new_node(qps_current->mem_id) : nullptr;
    if (!node) {
        qs_set_errno(501);
        return -1;
    }
    op->kind = QP_SUBQ;
    op->value.query = block;
    e->oper = QP_QPS_SUBQ_EXPR;
    e->left = op;
    node->flag = QN_AND | QN_LEAF;
    node->child = e;
    **tail = node;
    *tail = &node->next;
    return 0;
}

// In an AND list each member leads to its next sibling and the last to follower; in other lists
// every member leads to follower. For a, (b OR c), d this gives a to the group, b and c to d, and
// d to follower.
void qp_link_next_eval(QpEvalNode* list, QpEvalNode* follower) {
    const bool and_list = list && (list->flag & QN_AND);
    for (QpEvalNode* n = list; n && n != follower; n = n->next) {
        QpEvalNode* f = and_list && n->next ? n->next : follower;
        if (n->flag & QN_LEAF) n->next_eval = f;
        else qp_link_next_eval(static_cast<QpEvalNode*>(n->child), f);
    }
}
