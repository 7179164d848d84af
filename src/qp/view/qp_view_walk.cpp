// The walk of a view: its evaluation stack, the descent into a condition
// list, the next row with backtracking, and the unwind at an end of query.
#include <cstring>

#include "qp/qp_eval.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/search/qs_srch.h"
#include "qp/view/qp_view.h"
#include "qp/view/qp_view_int.h"

namespace {

QpExpr* expr_of(const QpEvalNode* n) { return static_cast<QpExpr*>(n->child); }
bool is_leaf(const QpEvalNode* n) { return (n->flag & QN_LEAF) != 0; }

int depth_of(const QpEvalNode* list) {
    int best = 0;
    for (const QpEvalNode* n = list; n; n = n->next) {
        int d = is_leaf(n) ? 1 : 1 + depth_of(static_cast<const QpEvalNode*>(n->child));
        if (d > best) best = d;
    }
    return best;
}

int push(QpView* v, QpEvalNode* n) {
    if (v->stack_cap == 0) {
        int cap = depth_of(v->view_expr) + ((v->flags & QV_TABLE) ? 2 : 0);
        if (cap < 1) cap = 1;
        v->stack_base = static_cast<QpEvalNode**>(qp_alloc(cap * static_cast<int32_t>(sizeof(QpEvalNode*))));
        if (!v->stack_base) return -1;
        v->stack_top = v->stack_base;
        v->stack_cap = static_cast<int16_t>(cap);
    }
    int used = static_cast<int>(v->stack_top - v->stack_base);
    if (used >= v->stack_cap) {
        if (v->stack_cap > INT16_MAX - 32) {
            qs_error("Stack overflow [QueryId = %u]", qps_current ? static_cast<unsigned>(qps_current->mem_id) : 0u);
            return -1;
        }
        int cap = v->stack_cap + 32;
        auto** grown = static_cast<QpEvalNode**>(qp_alloc(cap * static_cast<int32_t>(sizeof(QpEvalNode*))));
        if (!grown) return -1;
        memcpy(grown, v->stack_base, static_cast<size_t>(used) * sizeof(QpEvalNode*));
        v->stack_base = grown;
        v->stack_top = grown + used;
        v->stack_cap = static_cast<int16_t>(cap);
    }
    *v->stack_top++ = n;
    return 0;
}

bool empty(const QpView* v) { return v->stack_top == v->stack_base; }
QpEvalNode* top(const QpView* v) { return v->stack_top[-1]; }
void pop(QpView* v) { --v->stack_top; }

RDS* compnr_set(const QpEvalNode* n) {
    const QpExpr* e = expr_of(n);
    return e->right && e->right->kind == QP_COMPNR_OPER ? e->right->value.compnr->allowed : nullptr;
}
bool compnr_has_more(const QpEvalNode* n) {
    RDS* s = compnr_set(n);
    return s && !rds_at_end(s);
}
void compnr_rewind(const QpEvalNode* n) {
    if (RDS* s = compnr_set(n)) rds_rewind(s);
}
// A Search or database-search leaf whose operator is reading.
bool search_running(const QpEvalNode* n) {
    const QpExpr* e = expr_of(n);
    if (e->oper != QP_SEARCH || !e->left) return false;
    if (e->left->kind == QP_SRCH_OPER) return static_cast<SrchOper*>(e->left->value.p)->state == SS_READING;
    if (e->left->kind == QP_DB_SRCH) return qp_db_srch_running(e->left->value.p);
    return false;
}
QpView* leaf_view(const QpEvalNode* n) {
    const QpExpr* e = expr_of(n);
    if (!e->left || e->left->kind != QP_TBL_VIEW) {
        qp_illegal("qp_view", __LINE__);
        return nullptr;
    }
    return static_cast<QpView*>(e->left->value.p);
}

// True for a leaf the walk must step through itself: a table view, a
// company-number generator or a search.
bool walk_leaf(const QpEvalNode* n) {
    const int oper = expr_of(n)->oper;
    return oper == 27 || oper == QP_COMPNR || oper == QP_SEARCH;
}

// A group over an OR list of plain conditions: it is evaluated whole, so a
// row that meets two alternatives comes once.
bool or_filter(const QpEvalNode* g) {
    const auto* c = static_cast<const QpEvalNode*>(g->child);
    if (is_leaf(g) || !c || !(c->flag & QN_OR) || (c->flag & QN_UNION)) return false;
    struct Walk {
        static bool plain(const QpEvalNode* n) {
            for (; n; n = n->next)
                if (is_leaf(n) ? walk_leaf(n) : !plain(static_cast<const QpEvalNode*>(n->child))) return false;
            return true;
        }
    };
    return Walk::plain(c);
}

// Where the path goes on behind group g: the next_eval of its leaves'
// ends (an AND list's last element, an OR list's first alternative).
QpEvalNode* follower(const QpEvalNode* g) {
    for (;;) {
        if (is_leaf(g)) return g->next_eval;
        const auto* c = static_cast<const QpEvalNode*>(g->child);
        if (!c) return nullptr;
        if (c->flag & QN_AND)
            while (c->next) c = c->next;
        g = c;
    }
}

// Pops what cannot produce more (the end of the query).
void unwind(QpView* v) {
    while (!empty(v)) {
        QpEvalNode* n = top(v);
        if (is_leaf(n)) {
            int oper = expr_of(n)->oper;
            if (oper == 27) return;
            if (oper == QP_COMPNR) {
                if (compnr_has_more(n)) return;
                compnr_rewind(n);
            }
            if (oper == QP_SEARCH && search_running(n)) return;
        }
        pop(v);
    }
    v->state = QVS_DONE;
}

int descend(QpView* v, QpEvalNode* q);

// True when a later sibling of the group at *at is on the stack above it:
// the path already went on past the group (its last leaf's next_eval).
bool continued(QpEvalNode** at, QpEvalNode** top) {
    for (const QpEvalNode* s = (*at)->next; s; s = s->next)
        for (QpEvalNode** p = at + 1; p != top; ++p)
            if (*p == s) return true;
    return false;
}

// The continuation at the end of a path: 0 pushed, 1 complete, -1 error.
int continuation(QpView* v) {
    for (QpEvalNode** at = v->stack_top; at != v->stack_base;) {
        QpEvalNode* n = *--at;
        if (is_leaf(n) && expr_of(n)->oper == QP_SEARCH) return 1;
        if (n->flag & QN_UNION) return 1;
        if (!is_leaf(n) && (n->flag & QN_AND) && n->next && !continued(at, v->stack_top)) return descend(v, n->next);
    }
    return 1;
}

// 0 a leaf was pushed (to be evaluated), 1 the row is complete, -1 error.
int descend(QpView* v, QpEvalNode* q) {
    for (;;) {
        if (!q) {
            if (v->flags & QV_ROOT) {
                qp_illegal("qp_view", __LINE__);
                unwind(v);
                return 1;
            }
            int r = continuation(v);
            if (r == 1 && v->table && (v->table->tflags & QT_ONCE_PER_KEY) && qs_key_add(v->table) < 0) return -1;
            return r;
        }
        if (is_leaf(q)) {
            QpExpr* e = expr_of(q);
            if (e->oper == 27) {
                QpView* inner = leaf_view(q);
                if (!inner) return -1;
                if ((inner->flags & QV_TABLE) && inner->state == QVS_DONE) qp_view_reset(inner);
            } else if (e->oper == QP_COMPNR) {
                if (!e->right || e->right->kind != QP_COMPNR_OPER) {
                    qp_illegal("qp_view", __LINE__);
                    return -1;
                }
                compnr_rewind(q);
            } else if (e->oper == QP_ENDQ) {
                unwind(v);
                return 1;
            }
            return push(v, q) < 0 ? -1 : 0;
        }
        if (push(v, q) < 0) return -1;
        if (or_filter(q)) return 0;  // evaluated whole by the walk
        q = static_cast<QpEvalNode*>(q->child);
    }
}

// Pops back to the latest entry that can produce more: 0 stopped there (or
// the stack is empty), 1 a sibling completed a row, -1 error.
int backtrack(QpView* v) {
    while (!empty(v)) {
        QpEvalNode* n = top(v);
        if (is_leaf(n)) {
            int oper = expr_of(n)->oper;
            if (oper == 27) {
                QpView* inner = leaf_view(n);
                if (!inner) return -1;
                if (inner->state == QVS_RUNNING) return 0;
            } else if (oper == QP_COMPNR) {
                if (compnr_has_more(n)) return 0;
                compnr_rewind(n);
            } else if (oper == QP_SEARCH && search_running(n)) {
                return 0;
            }
        }
        pop(v);
        if ((n->flag & (QN_OR | QN_UNION)) && n->next) {
            int r = descend(v, n->next);
            if (r != 0) return r;
            return 0;
        }
    }
    return 0;
}

}  // namespace

int qp_view_start_walk(QpView* v) { return descend(v, v->view_expr); }

int qp_view_walk(QpView* v, int resume) {
    if (resume) {
        int r = backtrack(v);
        if (r != 0) return r < 0 ? -1 : 0;
    }
    while (!empty(v)) {
        QpEvalNode* n = top(v);
        int r;
        if (is_leaf(n) || or_filter(n)) {
            r = is_leaf(n) ? eval_expression(n) : qp_eval_cond_list(static_cast<QpEvalNode*>(n->child));
            if (r < 0) return -1;
            if (r == 0) {
                int d = descend(v, is_leaf(n) ? n->next_eval : follower(n));
                if (d < 0) return -1;
                if (d == 1) return 0;
                continue;
            }
            r = backtrack(v);
            if (r < 0) return -1;
            if (r == 1) return 0;
            continue;
        }
        int d = descend(v, static_cast<QpEvalNode*>(n->child));
        if (d < 0) return -1;
        if (d == 1) return 0;
    }
    if (v->flags & QV_TABLE) v->state = QVS_DONE;
    return 1;
}

void qp_view_clear_stack(QpView* v) { v->stack_top = v->stack_base; }
