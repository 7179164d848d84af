// The evaluation plan: per table how it is read (a full scan on an index,
// or an index search with its conditions), row limits, MIN/MAX by index,
// and whether the whole result is prepared before the first row.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_dump.h"
#include "rds/report/qp_trace.h"
#include "qp/search/qs_srch_int.h"
#include "qp/view/qp_view.h"

namespace {

// The buffer holds 48 characters and the terminating zero.
void rule(char c) {
    char line[49];
    memset(line, c, 48);
    line[48] = 0;
    qp_trace(0, "%s\n", line);
}

// Valid only for a node with QN_LEAF; in other nodes child points to a node, not an expression.
const QpExpr* expr_of(const QpEvalNode* n) { return static_cast<const QpExpr*>(n->child); }

bool is_search(const QpEvalNode* n) {
    if (!(n->flag & QN_LEAF)) return false;
    const QpExpr* e = expr_of(n);
    return e->left && (e->left->kind == QP_SRCH_OPER || e->left->kind == QP_DB_SRCH);
}

void walk(const QpEvalNode* node);

}  // namespace

void qp_plan_leaf(const QpExpr* e) {
    if (!e || !e->left) return;
    if (e->left->kind == QP_DB_SRCH) {
        const auto* s = static_cast<const QpDbSrch*>(e->left->value.p);
        const db_expr* d = s ? s->expr : nullptr;
        // A search without a database expression counts as a SELECT and prints only its heading.
        const int kind = d ? d->owner.kind : DBS_OWNER_SELECT;
        if (kind == DBS_OWNER_UPDATE) return qp_trace(1, "SQL UPDATE expression\n");
        if (kind == DBS_OWNER_DELETE) return qp_trace(1, "SQL DELETE expression\n");
        qp_trace(1, "SQL SELECT expression on Tables:\n");
        if (!d) return;
        for (int i = 0; d->query.tables && i < d->query.nr_tables && d->query.tables[i]; ++i)
            qp_trace(2, "Table %.8s (alias %s)\n", d->query.tables[i]->name, d->query.tables[i]->alias);
        if (d->query.nr_order > 0) qp_trace(2, "Includes ORDERBY Clause\n");
        if (d->query.nr_group > 0) qp_trace(2, "Includes GROUPBY Clause\n");
        return;
    }
    if (e->left->kind != QP_SRCH_OPER) return;
    const auto* op = static_cast<const SrchOper*>(e->left->value.p);
    const QPS_TABLE* t = op->table;
    const QpView* v = t ? t->view : nullptr;
    // The operator's own index comes first, then a positive scan_index of the table, then index 1.
    // With no operator index, scan_index 3 gives 3 and scan_index 0 gives 1.
    const int index = op->index ? op->index->idx_no : t && t->scan_index > 0 ? t->scan_index : 1;
    // A missing view is reported as a full scan. The other branch may use t unchecked, because a
    // view can only have come from a table.
    if (!v || (v->flags & QV_SCAN)) {
        qp_trace(1, "Table %.8s (alias: %s): FullTableScan on index %d\n", t ? t->name : "", t ? t->alias : "", index);
    } else {
        qp_trace(1, "Table %.8s (alias: %s): IndexSearch with condition(s):\n", t->name, t->alias);
        qp_dump_srch_oper(op, 2);
    }
    if (v && (v->flags & (QV_ASCENDING | QV_DESCENDING)))
        qp_trace(1, "Forced Order: %sscending (index %d)\n", (v->flags & QV_ASCENDING) ? "A" : "De", index);
}

void qp_plan_walk(const QpEvalNode* node) { walk(node); }

namespace {

// Siblings are handled in list order and groups by recursion, so the output follows the order of
// the tree.
void walk(const QpEvalNode* node) {
    for (const QpEvalNode* n = node; n; n = n->next) {
        if (n->flag & QN_LEAF) {
            const QpExpr* e = expr_of(n);
            if (is_search(n)) {
                qp_plan_leaf(e);
            } else if (e->left && e->left->kind == QP_TBL_VIEW) {
                // A table view is unfolded in place: its inner plan is printed first, then its row
                // limit, where 0 prints no line.
                const auto* v = static_cast<const QpView*>(e->left->value.p);
                walk(v->view_expr);
                if (v->row_limit) qp_trace(1, "Table view will return at most %d rows\n", v->row_limit);
            }
            continue;
        }
        const auto* child = static_cast<const QpEvalNode*>(n->child);
        if (!child) continue;
        // The first child's flag decides for the whole list, as its members are joined by one
        // operator.
        if (child->flag & QN_AND) {
            walk(child);
            continue;
        }
        // A search part is printed directly, another leaf is followed through next_eval, and a
        // nested group yields only the warning. A list that starts without QN_UNION prints
        // nothing.
        for (const QpEvalNode* part = child; part && (part->flag & QN_UNION); part = part->next) {
            if (is_search(part)) qp_plan_leaf(expr_of(part));
            else if (part->flag & QN_LEAF) walk(part->next_eval);
            else qp_trace(1, "Warning: Not all parts are displayed because of query complexity\n");
        }
    }
}

}  // namespace

// Without a root view nothing is printed, not even the heading, so the execution tree must be
// built before this call.
void qp_print_plan(const QPS* q) {
    const QpView* root = q->query ? q->query->root_view : nullptr;
    if (!root) return;
    qp_trace(0, "\nQuery Evaluation Plan (QID : %d)\n", q->qid);
    rule('-');
    walk(root->view_expr);
    if (q->query->qflags & (QQ_MAX_CAND | QQ_MIN_CAND)) qp_trace(0, "Select Min/Max optimization applied\n");
    // Any root view kind except QV_STREAM means that the first row waits for the whole result.
    if (qp_view_kind(root) != QV_STREAM) qp_trace(0, "Total Set will be prepared before returning any result\n");
    rule('=');
}
