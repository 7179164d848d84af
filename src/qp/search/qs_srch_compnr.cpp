// A table read under several company numbers: a company-number leaf at the
// head of its table view's conditions runs the searches or the scan once
// per company number; an OR of company-number conditions gives one scan
// per alternative, behind its own company-number leaf.
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_valset.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/search/qs_srch.h"

namespace {

template <class T>
T* alloc() {
    return static_cast<T*>(qp_alloc(sizeof(T)));
}

const QpExpr* expr_of(const QpEvalNode* n) { return static_cast<const QpExpr*>(n->child); }

// The company-number table of a Compnr leaf, or NULL.
QPS_TABLE* compnr_table(const QpEvalNode* n) {
    if (!(n->flag & QN_LEAF) || !n->child) return nullptr;
    const QpExpr* e = expr_of(n);
    if (e->oper != QP_COMPNR || !e->left || e->left->kind != QP_QPS_COMPNR_TBL) return nullptr;
    return e->left->value.table;
}

bool has_compnr_of(const QpEvalNode* list, const QPS_TABLE* t) {
    for (const QpEvalNode* n = list; n; n = n->next) {
        if (n->flag & QN_LEAF) {
            if (compnr_table(n) == t) return true;
        } else if (has_compnr_of(static_cast<const QpEvalNode*>(n->child), t)) {
            return true;
        }
    }
    return false;
}

// Company-number conditions of placed tables that the list repeats become
// checks: those tables' own leaves switch their numbers.
void placed_to_checks(QpEvalNode* list, const QPS_TABLE* t) {
    for (QpEvalNode* n = list; n; n = n->next) {
        if (!(n->flag & QN_LEAF)) {
            placed_to_checks(static_cast<QpEvalNode*>(n->child), t);
            continue;
        }
        QPS_TABLE* of = compnr_table(n);
        if (of && of != t && (of->tflags & QT_PLACED)) static_cast<QpExpr*>(n->child)->oper = QP_COMPNR_CHK;
    }
}

// The table's allowed company numbers as a sorted set of 4-byte longs.
RDS* allowed_set(const QPS_TABLE* t) {
    RDS* set = qp_set_open_lng(0);
    if (!set) return nullptr;
    for (int i = 0; i < t->nr_allowed_compnrs; ++i)
        if (qp_set_add_distinct_long(set, t->allowed_compnrs[i]) != 0) return nullptr;
    qp_set_rewind(set);
    return set;
}

int inconsistent(int line) {
    qp_illegal("qs_optim", line);
    qs_set_errno(215);
    return -1;
}

int scans_behind(QpEvalNode** list, QPS_QUERY* block, QPS_TABLE* t);

// Every alternative of an OR list becomes a UNION element with a scan
// behind its company-number leaf.
int union_scans(QpEvalNode* first, QPS_QUERY* block, QPS_TABLE* t) {
    if (qp_tracing(QPT_QPS)) qp_trace(0, "Multiple srch opers; min/max optimisation cancelled\n");
    if (block) block->qflags &= ~static_cast<uint32_t>(QQ_MIN_CAND | QQ_MAX_CAND);
    for (QpEvalNode* e = first; e; e = e->next) {
        e->flag = static_cast<uint8_t>((e->flag & ~QN_OR) | QN_UNION);
        ++t->nr_srch_opers;
        if ((e->flag & QN_LEAF) && !qp_wrap_node(e, 1)) return -1;
        auto* child = static_cast<QpEvalNode*>(e->child);
        if (scans_behind(&child, block, t) < 0) return -1;
        e->child = child;
    }
    return 0;
}

// A scan right behind the company-number leaf of an AND list, or one per
// alternative of an OR list. 0, or -1.
int scans_behind(QpEvalNode** list, QPS_QUERY* block, QPS_TABLE* t) {
    QpEvalNode* first = *list;
    if (!first) return inconsistent(__LINE__);
    if (first->flag & QN_OR) return union_scans(first, block, t);
    if (!(first->flag & QN_AND)) return inconsistent(__LINE__);
    for (QpEvalNode* n = first; n; n = n->next) {
        if (compnr_table(n) == t) {
            QpEvalNode* scan = qs_make_scan_leaf(t, block);
            if (!scan) return -1;
            scan->next = n->next;
            n->next = scan;
            if (!t->nr_srch_opers) t->nr_srch_opers = 1;
            return 0;
        }
        if (!(n->flag & QN_LEAF) && has_compnr_of(static_cast<QpEvalNode*>(n->child), t)) {
            auto* child = static_cast<QpEvalNode*>(n->child);
            if (scans_behind(&child, block, t) < 0) return -1;
            n->child = child;
            return 0;
        }
    }
    return inconsistent(__LINE__);
}

}  // namespace

int make_fts_srch_with_compnr(QpEvalNode** list, QPS_TABLE* table) {
    placed_to_checks(*list, table);
    if (qp_compnr_is_fixed(table, *list)) return 0;
    if (!table->compnr_conds && table->nr_allowed_compnrs <= 0) return inconsistent(__LINE__);
    auto* c = alloc<QpCompnrOper>();
    auto* e = alloc<QpExpr>();
    auto* left = alloc<QPoperand>();
    auto* right = alloc<QPoperand>();
    QpEvalNode* n = qp_new_node(qps_current ? qps_current->mem_id : 0);
    if (!c || !e || !left || !right || !n) return -1;
    if (table->compnr_conds) {
        // The set's condition becomes a check; the leaf generates its numbers.
        c->operand = table->compnr_conds->operand;
        for (QpCompnrCond* k = table->compnr_conds; k; k = k->next)
            if (k->expr) k->expr->oper = QP_COMPNR_CHK;
    } else {
        // A list of numbers: evaluated now into a sorted set.
        if (!(c->allowed = allowed_set(table))) {
            qs_error("No memory for a company-number set");
            return -1;
        }
        if (qp_tracing(QPT_COMPNR)) {
            qp_trace(0, "Evaluated CompnrSet in make_fts_srch_with_compnr() for %.8s\n", table->name);
            rds_dump(c->allowed);
        }
    }
    left->kind = QP_QPS_COMPNR_TBL;
    left->value.table = table;
    right->kind = QP_COMPNR_OPER;
    right->value.compnr = c;
    e->oper = QP_COMPNR;
    e->left = left;
    e->right = right;
    n->child = e;
    n->flag = QN_LEAF | QN_AND;
    n->cost = 1;
    n->next = *list;
    *list = n;
    return 0;
}

int qs_make_compnr_scans(QpEvalNode** list, QPS_QUERY* block, QPS_TABLE* table) {
    // An OR list first becomes one AND element, so the leaf can go in front.
    if (*list && !((*list)->flag & QN_AND)) {
        QpEvalNode* g = qp_new_node(qps_current ? qps_current->mem_id : 0);
        if (!g) return -1;
        g->flag = QN_AND;
        g->child = *list;
        *list = g;
    }
    if (make_fts_srch_with_compnr(list, table) < 0) return -1;
    if (scans_behind(list, block, table) < 0) return -1;
    if (table->nr_srch_opers >= 2) {
        table->tflags |= QT_ONCE_PER_KEY;
        if (qp_tracing(QPT_COMPNR)) qp_trace(0, "Check fts dups for %.8s (%d)\n", table->name, table->nr_srch_opers);
    }
    return 0;
}
