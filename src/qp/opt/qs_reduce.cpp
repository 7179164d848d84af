// Reduction of a condition list for the table being placed: column
// operands of the table become index cost records, leaves are costed by the
// walker, groups take their class from their children, and every list is
// kept sorted ascending by class.
#include "dbs/dd/dbs_dd.h"
#include "qp/opt/qs_optim.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"

namespace {

// Comparisons whose column side can bound an index key.
bool keyable(int oper) {
    switch (oper) {
    case 1: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 17: case 21:
    case 23: case 24: case 25: case 26: return true;
    default: return false;
    }
}

// The dictionary columns of op when it is a column (60) or a column list
// (66) of t; false otherwise.
bool columns_of(const QPoperand* op, const QPS_TABLE* t, dbs_column** out, int cap) {
    if (!op) return false;
    if (op->kind == QP_COLREF) {
        const QpColRef* r = op->value.colref;
        if (r->table != t || !r->column || (r->usage & 0x38) != 0x08 || (r->usage & 0x1c0)) return false;
        out[0] = r->column;
        out[1] = nullptr;
        return true;
    }
    if (op->kind != QP_COMB_ONE_TABLE || !op->value.list) return false;
    int n = 0;
    for (QPoperand** p = op->value.list; *p; ++p) {
        if (n + 1 >= cap || (*p)->kind != QP_COLREF) return false;
        const QpColRef* r = (*p)->value.colref;
        if (r->table != t || !r->column) return false;
        out[n++] = r->column;
    }
    out[n] = nullptr;
    return n > 0;
}

// op as an index cost record of t when an index serves it (match 1 to 4).
void make_record(QPoperand* op, QPS_TABLE* t) {
    dbs_column* cols[DBS_DD_MAX_KEYPARTS + 2];
    if (!t->dd || !columns_of(op, t, cols, DBS_DD_MAX_KEYPARTS + 1)) return;
    int kind = 5, length = 0;
    dbs_index* index = nullptr;
    dbs_dd_match_index(t->dd, cols, &kind, &length, &index);
    if (kind < 1 || kind > 4 || !index) return;
    auto* rec = static_cast<QpCostRecord*>(qp_alloc(sizeof(QpCostRecord)));
    auto* copy = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    if (!rec || !copy) return;
    *copy = *op;
    int n = 0;
    if (op->kind == QP_COLREF) {
        rec->cols = static_cast<QPoperand**>(qp_alloc(2 * sizeof(QPoperand*)));
        if (!rec->cols) return;
        rec->cols[0] = copy;
        n = 1;
    } else {
        rec->cols = op->value.list;
        for (QPoperand** p = rec->cols; *p; ++p) ++n;
    }
    rec->index = index;
    rec->match = static_cast<int16_t>(kind);
    rec->parts = static_cast<int16_t>(length);
    op->kind = QP_INDEX_COL;
    op->value.p = rec;
    (void)n;
}

int reduce_leaf(QpEvalNode* n, QPS_TABLE* t, QPS_QUERY* block) {
    auto* e = static_cast<QpExpr*>(n->child);
    if (e->oper == QP_ENDQ) {
        n->cost = 0;
        return 0;
    }
    if (keyable(e->oper)) {
        make_record(e->left, t);
        make_record(e->right, t);
    }
    return qp_cost_node(1, t, block, n) < 0 ? -1 : 0;
}

int group_class(const QpEvalNode* first) {
    if (!first) return 0;
    if (first->flag & QN_OR) {
        const QpEvalNode* last = first;
        while (last->next) last = last->next;
        if (first->cost == 0 && last->cost >= 1 && last->cost <= 5) return 6;
        return last->cost;
    }
    const QpEvalNode* n = first;
    while (n && n->cost <= 1) n = n->next;
    if (!n) return 0;
    int c = n->cost;
    bool seven = false;
    for (const QpEvalNode* m = n; m; m = m->next) {
        if (m->cost >= 8) return 8;
        seven = seven || m->cost == 7;
    }
    return seven ? 7 : c;
}

// Inserts n into the sorted list *head, which holds the nodes after n: a
// leaf goes before the first node of equal or higher class, a group behind
// the leaves of its own class (before the first group of its class or the
// first node of a higher one). Fed from the last node to the first, nodes
// of one class keep their order, and a second reduction changes nothing.
void insert_sorted(QpEvalNode** head, QpEvalNode* n) {
    const bool leaf = (n->flag & QN_LEAF) != 0;
    QpEvalNode** at = head;
    while (*at && ((*at)->cost < n->cost || (!leaf && (*at)->cost == n->cost && ((*at)->flag & QN_LEAF))))
        at = &(*at)->next;
    n->next = *at;
    *at = n;
}

}  // namespace

int qs_reduce_list(QpEvalNode** list, QPS_TABLE* t, QPS_QUERY* block) {
    QpEvalNode* n = *list;
    if (!n) return 0;
    const uint8_t connector = n->flag & (QN_AND | QN_OR | QN_UNION);
    for (QpEvalNode* m = n; m; m = m->next) {
        if (m->flag & QN_LEAF) {
            if (reduce_leaf(m, t, block) < 0) return -1;
        } else {
            auto* child = static_cast<QpEvalNode*>(m->child);
            if (qs_reduce_list(&child, t, block) < 0) return -1;
            m->child = child;
            m->cost = static_cast<uint8_t>(group_class(child));
        }
    }
    // Each node is inserted into its reduced siblings, the last one first.
    QpEvalNode* reversed = nullptr;
    for (QpEvalNode* m = n; m;) {
        QpEvalNode* next = m->next;
        m->next = reversed;
        reversed = m;
        m = next;
    }
    QpEvalNode* sorted = nullptr;
    for (QpEvalNode* m = reversed; m;) {
        QpEvalNode* next = m->next;
        insert_sorted(&sorted, m);
        m = next;
    }
    // The list's connector stays with its nodes: all nodes of one list
    // share it, so the new head carries it too.
    for (QpEvalNode* m = sorted; m; m = m->next)
        m->flag = static_cast<uint8_t>((m->flag & ~(QN_AND | QN_OR | QN_UNION)) | connector);
    *list = sorted;
    return 0;
}

int qps_cost_of_column(QpColRef* ref, QPS_TABLE* table, QPS_QUERY*) {
    dbs_column* cols[2] = {ref ? ref->column : nullptr, nullptr};
    if (!ref || !table || !table->dd || !cols[0]) return 6;  // no index can serve it
    int kind = 5, length = 0;
    dbs_index* index = nullptr;
    dbs_dd_match_index(table->dd, cols, &kind, &length, &index);
    switch (kind) {
    case 1: return 3;
    case 2: return 4;
    case 3: case 4: return 5;
    case 5: return 6;
    default:
        qp_trace(0, "Illegal condition at %s:%d\n", "qs_optim", __LINE__);
        return 8;
    }
}

namespace {

// 1 full scan, 0 an index serves beyond the company number.
int compnr_decide(const QpEvalNode* n) {
    if (!n) return 1;
    if (n->flag & QN_OR) {
        if (n->flag & QN_LEAF) return 1;
        const auto* m = static_cast<const QpEvalNode*>(n->child);
        while (m && m->cost == 0) m = m->next;
        if (!m || m->cost != 1) return 1;
        for (m = m->next; m; m = m->next)
            if (m->cost != 6) return 0;
        return 1;
    }
    if (!(n->flag & QN_AND)) return 0;
    for (const QpEvalNode* m = n; m; m = m->next) {
        if (m->flag & QN_LEAF) {
            if (m->cost <= 1) continue;
            return m->cost > 5 ? 1 : 0;
        }
        return compnr_decide(static_cast<const QpEvalNode*>(m->child));
    }
    return 1;
}

}  // namespace

bool qs_compnr_needs_full_scan(const QpEvalNode* list) { return compnr_decide(list) != 0; }
