// The list and condition layers of the walker: how each mode combines the
// results of a list's nodes and of a condition's two sides.
#include <algorithm>

#include "dbs/desc/dbs_wrappers.h"
#include "dbsbase/err/detail_error.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk_internal.h"
#include "qp/qs_state.h"

// Walks a condition tree in one of several modes and combines the results on the way up.
// qp_walk_node sends a leaf to qp_walk_expr and anything else to qp_walk_list, which calls it
// again for each element; at the leaves do_on_operand usually supplies a result for each side. The
// mode decides what a number means: a yes or no, a cost class, or a status. The cost modes also
// change the tree, storing a list's cost in its first node and, when flag is set, swapping the
// sides of comparisons. An unknown mode is recorded as an internal error and gives 0.
int qp_walk_error(const char* where, int mode, int kind) {
    qp_illegal(where, mode);
    dbs_internal_error(where, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_INT, mode, DBS_ARG_INT, kind);
    qs_set_errno(215);
    return 0;
}

int qp_walk_node(QpEvalNode* node, int mode, QpWalkCtx* ctx, int flag) {
    // child is untyped, so QN_LEAF alone decides the cast; a node whose flag and child disagree
    // would be read as the wrong structure.
    if (node->flag & QN_LEAF) return qp_walk_expr(static_cast<QpExpr*>(node->child), mode, ctx, flag);
    return qp_walk_list(static_cast<QpEvalNode*>(node->child), mode, ctx, flag);
}

namespace {

bool valid_mode(int mode) { return mode >= 1 && mode <= 17; }

// Copies all 8 characters and adds the NUL itself, so the name needs no terminator of its own.
void table_name(const QPS_TABLE* t, char out[9]) {
    for (int i = 0; i < 8; ++i) out[i] = t->name[i];
    out[8] = 0;
}

int cost_list(QpEvalNode* first, int mode, QpWalkCtx* ctx, int flag) {
    const bool and_list = first->flag & QN_AND;
    // An AND list in QW_COST looks for its cheapest element and so starts from 8; the other cases
    // build up from 0.
    int acc = mode == QW_COST && and_list ? 8 : 0;
    bool zero = false;
    for (QpEvalNode* n = first; n; n = n->next) {
        int b = qp_walk_node(n, mode, ctx, flag);
        // A failure leaves at once, without touching the cost stored in the first node.
        if (b < 0) return b;
        const bool and_element = n->flag & QN_AND;
        if (mode == QW_COST) {
            if (and_element) {
                // Elements of cost 0 are passed over: 0, 5, 3 gives 3.
                if (b != 0 && b < acc) acc = b;
            } else if (b == 0) {
                zero = true;
            } else {
                // Alternatives cost at least 6 together, however cheap each one is: 3 and then 4
                // gives 6.
                acc = acc < 6 ? 6 : std::max(acc, b);
            }
        } else if (and_element) {
            // The first nonzero cost is taken, then the smaller one wins unless either reaches 7:
            // 4 and 2 give 2, but 4 and 7 give 7.
            if (acc == 0) acc = b;
            else if (std::max(acc, b) >= 7) acc = std::max(acc, b);
            else if (b > 0 && b <= acc) acc = b;
        } else {
            acc = std::max(acc, b);
            if (b == 0) zero = true;
        }
    }
    // One alternative of cost 0 takes the benefit from the others: 0 and 3 first give 3, which
    // becomes 6 here.
    if (mode == QW_SUBQ_COST && !and_list && zero && acc >= 1 && acc <= 6) acc = 6;
    first->cost = static_cast<uint8_t>(acc);
    return acc;
}

// Each element answers 1, 2 or 3, where 3 means an error and ends the walk. Under AND one 2 is
// allowed among 1s, so 1, 2, 1 gives 2 and a second 2 is an error. Under OR all elements must
// agree: 2, 2 gives 2, while 1, 2 is an error.
int compnr_fixed_list(QpEvalNode* first, QpWalkCtx* ctx, int flag) {
    int acc = (first->flag & QN_AND) ? 1 : -1;
    bool seen = false;
    auto* t = qp_ctx_table(ctx);
    char name[9] = "";
    if (t) table_name(t, name);
    for (QpEvalNode* n = first; n; n = n->next) {
        int b = qp_walk_node(n, QW_COMPNR_FIXED, ctx, flag);
        if (b == 3) return 3;
        if (n->flag & QN_AND) {
            if (b != 2) continue;
            if (acc == 2) {
                qs_error("Multiple AND's for %s.%s not allowed", name, "_compnr");
                return 3;
            }
            acc = 2;
        } else if (!seen) {
            acc = b;
            seen = true;
        } else if (b != acc) {
            qs_error("Incorrect usage of OR for %s.%s", name, "_compnr");
            return 3;
        }
    }
    return acc == -1 ? 1 : acc;
}

}  // namespace

int qp_walk_list(QpEvalNode* first, int mode, QpWalkCtx* ctx, int flag) {
    if (!valid_mode(mode)) return qp_walk_error("qp_walk_list", mode, 0);
    if (!first) {
        // Modes that ask whether everything qualifies hold for an empty list; the others find
        // nothing in it.
        switch (mode) {
        case QW_CONST: case QW_LOCAL: case QW_FIXED: case QW_COMPNR_FIXED: case QW_PLACED: return 1;
        default: return 0;
        }
    }
    switch (mode) {
    case QW_COST: case QW_SUBQ_COST: return cost_list(first, mode, ctx, flag);
    case QW_COMPNR_FIXED: return compnr_fixed_list(first, ctx, flag);
    case QW_USES: case QW_CONTAINS:
        for (QpEvalNode* n = first; n; n = n->next)
            if (qp_walk_node(n, mode, ctx, flag) != 0) return 1;
        return 0;
    case QW_CONST: case QW_LOCAL: case QW_FIXED: case QW_PLACED:
        for (QpEvalNode* n = first; n; n = n->next)
            if (qp_walk_node(n, mode, ctx, flag) == 0) return 0;
        return 1;
    default:
        // These modes work through their side effects, so every node is visited and the results
        // are not looked at.
        for (QpEvalNode* n = first; n; n = n->next) qp_walk_node(n, mode, ctx, flag);
        return 0;
    }
}

namespace {

// Class 1 to hi becomes to.
int fold(int c, int hi, int to) { return c >= 1 && c <= hi ? to : c; }

// Compares addresses: an equal condition stored elsewhere in the tree does not count.
bool is_ref_expr(const QPS_TABLE* t, const QpExpr* e) {
    for (QpListNode* n = t->ref_exprs ? t->ref_exprs->head : nullptr; n; n = n->next)
        if (n->data == e) return true;
    return false;
}

// Applying this twice gives the first operator back; 1 and 2 stay as they are because swapping
// sides does not change them.
int mirrored_oper(int o) {
    switch (o) {
    case 3: return 5;
    case 4: return 6;
    case 5: return 3;
    case 6: return 4;
    case 7: return 9;
    case 8: return 10;
    case 9: return 7;
    case 10: return 8;
    default: return o;
    }
}

int cost_expr(QpExpr* e, int mode, QpWalkCtx* ctx, int flag) {
    int l = do_on_operand(e->left, mode, ctx, flag);
    int r = do_on_operand(e->right, mode, ctx, flag);
    if (l < 0 || r < 0) return -1;
    const int o = e->oper;
    bool plain = true;  // mirroring and the 8/0 results apply
    switch (o) {
    case 1: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 17: case 21: break;
    case 2: case 11: case 12: case 13: case 14: case 20: case 22: case QP_LIKE2: case QP_NOT_LIKE2:
        // These operators get no better than 6 from either side; 0, 7 and 8 pass unchanged.
        l = fold(l, 6, 6);
        r = fold(r, 6, 6);
        break;
    case 15: case 16:
        // Only the right side counts for these two operators.
        l = 0;
        r = r > 7 ? 8 : fold(r, 6, 6);
        plain = false;
        break;
    case 23: case 24: case 25: case 26:
        if (l > 7 || r > 7) return 8;
        l = fold(l, 5, 2);
        plain = false;
        break;
    case QP_COMPNR: case QP_COMPNR_CHK:
        if (l == 1 && r >= 1 && r <= 7) {
            qs_error("Illegal usage of companynr specification");
            return -1;
        }
        break;
    default:
        qp_walk_error("qp_walk_expr", mode, o);
        l = r = 0;
    }
    if (plain) {
        // Only a comparison keeps its meaning with its sides swapped.
        if (flag && o >= 1 && o <= 10 && r >= 1 && r <= 5 && (l == 0 || l >= 8)) {
            std::swap(e->left, e->right);
            e->oper = static_cast<int16_t>(mirrored_oper(e->oper));
            std::swap(l, r);
        }
        if (l >= 8 || r >= 8) return 8;
        if (l == 0 && r == 0) return 0;
    }
    // Reads the operator from e again, because the swap may have replaced it; o still holds the
    // earlier one.
    if (dbs_operator_support(e->oper, e->left, e->right) == 1) return 7;
    // A condition beside the references of the table being placed is tested
    // on the joined rows; another table's reference is that table's join.
    const QPS_TABLE* t = qp_ctx_table(ctx);
    const bool other_ref = o >= 23 && o <= 26;
    if (((l >= 3 && l <= 6) || (r >= 3 && r <= 6)) && t && t->ref_exprs && t->ref_exprs->head && !other_ref &&
        !is_ref_expr(t, e))
        return 7;
    // With one side at 0 the other side's class is the result; two nonzero sides give 6, so 2 and
    // 3 end as 6.
    if (l == 0) return r;
    if (r == 0) return l;
    return 6;
}

bool subquery_local(const QPoperand* op) {
    if (!op || op->kind != QP_SUBQ) return true;
    // The subquery's conditions are walked with an empty context of their own, so nothing from the
    // outer walk reaches them.
    QpWalkCtx inner{};
    return qp_walk_list(op->value.query->where, QW_LOCAL, &inner, 0) != 0;
}

}  // namespace

int qp_walk_expr(QpExpr* e, int mode, QpWalkCtx* ctx, int flag) {
    switch (mode) {
    case QW_COST: case QW_SUBQ_COST: return cost_expr(e, mode, ctx, flag);
    case QW_USES: case QW_CONTAINS: {
        // Both sides are walked before the results are combined, so the right one is visited even
        // when the left already decides.
        int l = do_on_operand(e->left, mode, ctx, flag);
        int r = do_on_operand(e->right, mode, ctx, flag);
        return l != 0 || r != 0;
    }
    case QW_COMPNR_OF: case QW_COLLECT: case QW_RESET: case QW_BIND_OUTER:
        do_on_operand(e->left, mode, ctx, flag);
        do_on_operand(e->right, mode, ctx, flag);
        return 0;
    case QW_CONST: case QW_FIXED: case QW_PLACED: {
        int l = do_on_operand(e->left, mode, ctx, flag);
        int r = do_on_operand(e->right, mode, ctx, flag);
        return l != 0 && r != 0;
    }
    case QW_LOCAL: {
        // This mode judges by the operator and any subqueries and does not call do_on_operand.
        if (e->oper == QP_COMPNR) return 0;
        int support = dbs_operator_support(e->oper, e->left, e->right);
        if (support == 1 || support == 2) return 0;
        if (!subquery_local(e->left)) return 0;
        return subquery_local(e->right) ? 1 : 0;
    }
    case QW_DB_EXPR: {
        int word = e->oper;
        if (e->oper == QP_COMPNR) {
            const QPoperand* r = e->right;
            const QPoperand* inner = r && r->kind == QP_COMPNR_OPER ? r->value.compnr->operand : nullptr;
            word = inner && (inner->kind == QP_SUBQUERY || inner->kind == QP_SUBQ) ? 13 : 1;
        }
        // Stored before the operands are walked, so it is in the context during both calls.
        ctx->w[0] = reinterpret_cast<void*>(static_cast<intptr_t>(word));
        int l = do_on_operand(e->left, mode, ctx, flag);
        int r = do_on_operand(e->right, mode, ctx, flag);
        return l < 0 || r < 0 ? -1 : 0;
    }
    case QW_COMPNR_FIXED: {
        int l = do_on_operand(e->left, mode, ctx, flag);
        int r = do_on_operand(e->right, mode, ctx, flag);
        // The higher status wins: an error (3) on either side outranks a 2, and a 2 outranks a 1.
        if (l == 3 || r == 3) return 3;
        if (l == 2 || r == 2) return 2;
        return 1;
    }
    default: return qp_walk_error("qp_walk_expr", mode, e->oper);
    }
}
