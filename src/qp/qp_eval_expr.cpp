// Deciding a condition leaf by its operator, and AND and OR lists of
// leaves: comparisons of values and lists, BETWEEN and ranges, REF
// conditions, EXISTS, IN and the hand-over to views, searches and checks.
#include <cstdio>
#include <cstring>

#include "platform/vmc/uni_bridge.h"
#include "qp/qp_dump.h"
#include "qp/qp_eval.h"
#include "qp/qp_eval_internal.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_valset.h"
#include "qp/qs_state.h"

namespace {

// Turns an operator and its operands into the leaf codes 0, 1 and -1, and combines leaves into AND
// and OR lists. qp_eval_cond_list walks the nodes and calls itself for nested lists and
// eval_expression for leaves, which picks a handler by operator number. Comparisons and ranges go
// through qp_compare, which owns the scratch and answers 1 for true, so the handlers turn that
// answer round into a leaf code. Lists are compared pair by pair, with walk_on and relation
// sharing the operator numbers: a new operator has to fit both.
bool is_list(const QPoperand* op) {
    return op && (op->kind == QP_COMB_ONE_TABLE || op->kind == QP_OPERAND_LIST || op->kind == QP_INDEX_COL);
}

// The elements of a list operand, or the operand alone.
QPoperand** elements(QPoperand* op, QPoperand** single) {
    // The result is walked up to a null pointer. A lone operand is therefore put into the caller's
    // two-slot array, which has to outlive the walk.
    if (op->kind == QP_COMB_ONE_TABLE || op->kind == QP_OPERAND_LIST) return op->value.list;
    if (op->kind == QP_INDEX_COL) return qp_cost_record_cols(op);
    single[0] = op;
    single[1] = nullptr;
    return single;
}

// Whether a list walk goes on past a pair that compared b.
bool walk_on(int oper, int b) {
    // Operators 7 to 10, 21 and 22 go on while the pair's sign fits their case; the others go on
    // only while pairs are equal, so the first difference decides. For (2,1) against (1,3),
    // operator 4 stops at the first pair with b = 1 and holds, while operator 8 walks on to b = -1
    // and fails.
    switch (oper) {
    case 7: return b > 0;
    case 8: case 21: case 22: return b >= 0;
    case 9: return b < 0;
    case 10: return b <= 0;
    default: return b == 0;
    }
}

// 1, 0, or -1 for an operator without a relation.
int relation(int oper, int b) {
    switch (oper) {
    case 1: case 23: case 24: case 25: case 26: return b == 0;
    case 2: return b != 0;
    case 3: case 7: return b > 0;
    case 4: case 8: case 17: case 21: return b >= 0;
    case 5: case 9: case 20: case 22: return b < 0;
    case 6: case 10: return b <= 0;
    default: qp_illegal("qp_eval_expr", __LINE__); return -1;
    }
}

// One pair's comparison: 0 and *b set, 1 a NULL took part, -1 error.
int compare_pair(QPoperand* l, QPoperand* r, int upper, QpScratch* s, int* b) {
    QPoperand lv{}, rv{};
    if (qp_eval_operand(&lv, l, s) != 0 || qp_eval_operand(&rv, r, s) != 0) return -1;
    if (lv.kind == QP_NULL_VALUE || rv.kind == QP_NULL_VALUE) return 1;
    *b = do_compare(&lv, &rv);
    // Flipping the sign lets one operator serve both bounds of a range. For 5 between 1 and 9 with
    // operator 17, the lower bound gives 1, the upper gives -1 turned into 1, and both pass b >=
    // 0.
    if (upper) *b = -*b;
    return 0;
}

int compare_in(QPoperand* left, QPoperand* right, int oper, int upper, QpScratch* s) {
    int b = 0;
    if (!is_list(left) && !is_list(right)) {
        int r = compare_pair(left, right, upper, s, &b);
        if (r != 0) return r < 0 ? -1 : 0;
        return relation(oper, b);
    }
    QPoperand* one_l[2];
    QPoperand* one_r[2];
    QPoperand** a = elements(left, one_l);
    QPoperand** c = elements(right, one_r);
    if (!a || !c) return -1;
    // The walk ends with the shorter list, and b keeps the result of the last pair compared.
    for (; *a && *c; ++a, ++c) {
        int r = compare_pair(*a, *c, upper, s, &b);
        // A NULL in a pair ends the whole comparison as not holding, even if earlier pairs were
        // equal and also for "not equal".
        if (r != 0) return r < 0 ? -1 : 0;
        if (!walk_on(oper, b)) break;
    }
    return relation(oper, b);
}

QPS_TABLE* operand_table(const QPoperand* op) {
    if (!op) return nullptr;
    if (op->kind == QP_COLREF) return op->value.colref->table;
    if (op->kind == QP_BINDVAR && op->value.bind->column) return op->value.bind->column->table;
    // For a list the first element alone decides which table is meant.
    if (op->kind == QP_COMB_ONE_TABLE && op->value.list[0]) return operand_table(op->value.list[0]);
    return nullptr;
}

int eval_compare_leaf(QpExpr* e) {
    int r = qp_compare(e->left, e->right, e->oper, 0);
    if (r < 0) return -1;
    if (r == 1) return 0;
    // For these operators a failed comparison does not reject the row: the left operand's table is
    // marked through qp_table_set_unref and the leaf still holds. A NULL takes the same path,
    // because qp_compare reports it as 0.
    if (e->oper >= 24 && e->oper <= 26) {
        if (QPS_TABLE* t = operand_table(e->left)) qp_table_set_unref(t);
        return 0;
    }
    return 1;
}

int eval_between(QpExpr* e) {
    if (!e->right || e->right->kind != QP_SUBEXPR) {
        qp_trace(0, "Expected Subexpr entry\n");
        qs_set_errno(215);
        return -1;
    }
    QpSubexpr* bounds = e->right->value.sub;
    // The negated forms hold when either bound is violated, the plain forms only when both are
    // kept. For 12 not between 1 and 9, the lower comparison gives 1 and does not decide; the
    // upper gives 1, flipped to -1, and the leaf holds.
    const bool negated = e->oper == 20 || e->oper == 22;
    int lower = qp_compare(e->left, bounds->op[0], e->oper, 0);
    if (lower < 0) return -1;
    if (negated && lower == 1) return 0;
    if (!negated && lower == 0) return 1;
    int upper = qp_compare(e->left, bounds->op[1], e->oper, 1);
    if (upper < 0) return -1;
    return upper == 1 ? 0 : 1;
}

int eval_exists(QpExpr* e) {
    QpScratch s;
    qp_scratch_init(&s);
    QPoperand v{};
    int r = e->right ? qp_eval_operand(&v, e->right, &s) : -1;
    qp_scratch_release(&s);
    if (r < 0) return -1;
    // No result, a NULL and the number 0 all count as "does not exist"; errors have left already.
    // Only fields held in v itself are read here, since the scratch is gone.
    const bool answer = r == 0 && v.kind != QP_NULL_VALUE && !(v.kind == QP_LONG && v.value.l == 0);
    const bool holds = e->oper == QP_EXISTS ? answer : !answer;
    return holds ? 0 : 1;
}

int eval_in(QpExpr* e) {
    const bool in = e->oper == QP_IN;
    QPoperand* right = e->right;
    // A bind is followed to its value first, so that a set supplied through a bind is recognised
    // below.
    if (right && right->kind == QP_BINDVAR && right->value.bind->value) right = right->value.bind->value;
    QpScratch s;
    qp_scratch_init(&s);
    RDS* set = nullptr;
    int result = -1;
    if (right && (right->kind == QP_SET || right->kind == QP_FIX_SET)) {
        set = right->value.set;
    } else if (right && right->kind == QP_SUBQ) {
        QPoperand v{};
        int r = qp_eval_operand(&v, right, &s);
        if (r != 0) {
            qp_scratch_release(&s);
            // A subquery without result acts as an empty set: IN fails and NOT IN holds, without
            // evaluating the left operand.
            return r < 0 ? -1 : in ? 1 : 0;
        }
        if (v.kind == QP_SET || v.kind == QP_FIX_SET) set = v.value.set;
        if (!set) {
            qs_error("Incorrect operand2 for IN operator (%d)", v.kind);
            qp_illegal("qp_eval_expr", __LINE__);
        }
    } else {
        qs_error("Incorrect operand2 for IN operator (%d)", right ? right->kind : 0);
        qp_illegal("qp_eval_expr", __LINE__);
    }
    if (set) {
        QPoperand lv{};
        if (qp_eval_operand(&lv, e->left, &s) == 0) {
            // A NULL on the left fails both IN and NOT IN, so it must be sorted out before the
            // membership test below.
            if (lv.kind == QP_NULL_VALUE) result = 1;
            else result = (CmpLongSet(set, &lv) == 1) == in ? 0 : 1;
        }
    }
    qp_scratch_release(&s);
    return result;
}

int eval_subquery_expr(QpExpr* e) {
    QpScratch s;
    qp_scratch_init(&s);
    QPoperand v{};
    int r = e->left ? qp_eval_operand(&v, e->left, &s) : -1;
    qp_scratch_release(&s);
    // The operand codes 1 and -1 already mean "does not hold" and "error" for a leaf, so they pass
    // through unchanged.
    if (r != 0) return r;
    return v.kind == QP_NULL_VALUE ? 1 : 0;
}

int not_here(int line, int oper) {
    qs_error_output("Should not come here %s:%d operator %d\n", "qp_eval_expr", line, oper);
    return -1;
}

}  // namespace

int qp_compare(QPoperand* left, QPoperand* right, int oper, int upper) {
    if (!left || !right) {
        qp_illegal("qp_eval_expr", __LINE__);
        qs_set_errno(215);
        return -1;
    }
    QpScratch s;
    qp_scratch_init(&s);
    int r = compare_in(left, right, oper, upper, &s);
    qp_scratch_release(&s);
    // The general status is set only if nothing more specific was recorded on the way.
    if (r < 0 && qps_current && qps_current->error_nr == 0) qs_set_errno(215);
    return r;
}

int do_compare(const QPoperand* a, const QPoperand* b) {
    const bool trace = qp_tracing(QPT_ERRORS);
    if (a->kind == QP_STRING) {
        if (b->kind != QP_STRING) {
            qs_error_output("Illegal type in do_compare %d\n", b->kind);
            return 0;
        }
        int r = VmcMbsPadCmp(a->value.s, static_cast<int>(strlen(a->value.s)), b->value.s,
                             static_cast<int>(strlen(b->value.s)));
        if (trace) qp_trace(0, "CmpStr '%s' and '%s' ret %d\n", a->value.s, b->value.s, r);
        return r;
    }
    if (a->kind == QP_LONG && b->kind == QP_LONG) {
        // Comparing instead of subtracting keeps the sign right at the ends of the range, where a
        // difference such as -2147483648 - 1 would overflow.
        int r = a->value.l < b->value.l ? -1 : a->value.l > b->value.l ? 1 : 0;
        if (trace) qp_trace(0, "CmpLng %d and %d ret %d\n", a->value.l, b->value.l, r);
        return r;
    }
    if (a->kind == QP_LONG || a->kind == QP_DOUBLE) {
        int da = 0, db = 0;
        double x = get_dbl_value(a, &da);
        double y = get_dbl_value(b, &db);
        // The less precise side sets the digits: a value with 2 digits against one with 4 is
        // compared with d = 2.
        int d = da < db ? da : db;
        int r = cmp_dbl_digits(d, x, y);
        if (trace) qp_trace(0, "CmpDbl %f and %f diga %d ret %d\n", x, y, d, r);
        return r;
    }
    qs_error_output("Illegal type in do_compare %d\n", a->kind);
    return 0;
}

int CmpStr(const char* a, const char* b, int length) {
    // The length is an upper limit for both texts, which may end earlier or lack a terminator
    // within it. A negative length counts as 0.
    int m = static_cast<int>(strnlen(a, static_cast<size_t>(length > 0 ? length : 0)));
    int n = static_cast<int>(strnlen(b, static_cast<size_t>(length > 0 ? length : 0)));
    int r = VmcMbsPadCmp(a, m, b, n);
    if (qp_tracing(QPT_ERRORS)) qp_trace(0, "CmpStr '%s' and '%s' len %d ret %d\n", a, b, length, r);
    return r;
}

int eval_expression(QpEvalNode* leaf) {
    auto* e = static_cast<QpExpr*>(leaf->child);
    if (!e) return not_here(__LINE__, 0);
    if (qp_tracing(QPT_COMPNR)) {
        qp_dump_expr(0, e);
        qp_trace(0, "\n");
    }
    switch (e->oper) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
    case 23: case 24: case 25: case 26:
        return eval_compare_leaf(e);
    case 11: case 12: case QP_LIKE2: case QP_NOT_LIKE2: return qp_eval_like(e);
    case QP_IN: case QP_NOT_IN: return eval_in(e);
    case QP_EXISTS: case QP_NOT_EXISTS: return eval_exists(e);
    case 17: case 20: case 21: case 22: return eval_between(e);
    case 18: return qp_eval_fill_check(e);
    case 27:
        if (e->left && e->left->kind == QP_TBL_VIEW) return qp_eval_view(static_cast<QpView*>(e->left->value.p));
        qp_illegal("qp_eval_expr", __LINE__);
        return not_here(__LINE__, e->oper);
    case QP_COMPNR: return qp_eval_compnr_gen(e);
    case QP_COMPNR_CHK: return qp_eval_compnr_chk(e);
    case QP_SEARCH:
        if (e->left && e->left->kind == QP_SRCH_OPER) return qs_srch_eval(e->left->value.p);
        if (e->left && e->left->kind == QP_DB_SRCH) return qp_db_srch_fetch(e->left->value.p);
        qp_illegal("qp_eval_expr", __LINE__);
        return not_here(__LINE__, e->oper);
    case 39: return eval_subquery_expr(e);
    case QP_PERM_OPER: return qs_perm_check(e);
    default:
        qp_trace(0, "Unimplemented operator %d in eval_expression\n", e->oper);
        return not_here(__LINE__, e->oper);
    }
}

int qp_eval_cond_list(QpEvalNode* first) {
    // The first node's flag decides for the whole list. An empty list counts as AND and therefore
    // holds.
    const bool and_list = !first || (first->flag & QN_AND);
    for (QpEvalNode* n = first; n; n = n->next) {
        int r = (n->flag & QN_LEAF) ? eval_expression(n) : qp_eval_cond_list(static_cast<QpEvalNode*>(n->child));
        // AND stops at the first result other than 0, OR at the first other than 1, so an error
        // ends both. In an AND list giving 0 and then 1, a third node is not evaluated. Node order
        // matters, since a leaf such as the company-number generator changes the table that later
        // ones read.
        if (and_list ? r != 0 : r != 1) return r;
    }
    return and_list ? 0 : 1;
}
