// The placing loop of one query block: tables placed one by one in
// evaluation order, each with the cheap conditions as its search list, the
// conditions evaluable with the tables placed so far moved in front of its
// table view, and the rest left for later tables.
#include <algorithm>
#include <vector>

#include "qp/opt/qs_optim.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"
#include "qp/view/qp_table_view.h"
#include "qp/view/qp_view.h"

namespace {

// Records that the fixed test was made, whichever way it came out, so that it isn't repeated for
// the block.
constexpr uint32_t QQ_FIXED_DECIDED = 0x100;

int illegal(int line) {
    qp_trace(0, "Illegal condition at %s:%d\n", "qs_optim", line);
    qs_set_errno(215);
    return -1;
}

void trace_list(const char* title, QpEvalNode* list) {
    if (!qp_tracing(QPT_ORDER)) return;
    qp_trace(0, "%s", title);
    qp_dump_tree(list, nullptr, 0, 1);
}

bool has_or(const QpEvalNode* n) {
    // The node's own flag is tested before the leaf test, and the leaf test before the descent,
    // because a leaf's child is an expression and can't be walked as a node.
    if (n->flag & (QN_OR | QN_UNION)) return true;
    if (n->flag & QN_LEAF) return false;
    for (const QpEvalNode* m = static_cast<const QpEvalNode*>(n->child); m; m = m->next)
        if (has_or(m)) return true;
    return false;
}

void cancel_minmax(QPS_QUERY* b, const char* why) {
    // Returning early when no candidate flag is left means the reason is traced only for the first
    // cancellation.
    if (!(b->qflags & (QQ_MIN_CAND | QQ_MAX_CAND))) return;
    if (qp_tracing(QPT_QPS)) qp_trace(0, "%s", why);
    b->qflags &= ~static_cast<uint32_t>(QQ_MIN_CAND | QQ_MAX_CAND);
}

// The FROM list of a subquery block sorted by group number (stable).
void sort_by_group(QPS_QUERY* b) {
    std::vector<QPS_TABLE*> all;
    for (QPS_TABLE* t = b->first_table; t; t = t->next) all.push_back(t);
    // Stability keeps the FROM order within a group: tables A, B, C with groups 2, 1, 2 become B,
    // A, C.
    std::stable_sort(all.begin(), all.end(), [](const QPS_TABLE* x, const QPS_TABLE* y) { return x->group < y->group; });
    QPS_TABLE** link = &b->first_table;
    for (QPS_TABLE* t : all) {
        *link = t;
        link = &t->next;
    }
    *link = nullptr;
}

// Appends the chain n (AND elements) to the list behind *tail.
void append(QpEvalNode*** tail, QpEvalNode* n) {
    **tail = n;
    // Walks to the end of the added chain, marking each node as an AND element. Afterwards the
    // tail points at the last null link, ready for the next append.
    while (**tail) {
        (**tail)->flag = static_cast<uint8_t>(((**tail)->flag & ~(QN_OR | QN_UNION)) | QN_AND);
        *tail = &(**tail)->next;
    }
}

// True when some search-list node can bound a key of the table (class 2 to 5).
bool indexable(const QpEvalNode* search) {
    for (const QpEvalNode* n = search; n; n = n->next) {
        // Relies on the ascending order left by qs_reduce_list: the first class above 1 decides.
        // Classes 1, 3 give true; 1, 6 give false, and so does an empty list.
        if (n->cost <= 1) continue;
        return n->cost <= 5;
    }
    return false;
}

}  // namespace

// Builds the block's root view and its evaluation list. The root view must exist first, since
// qs_orderby_table may set its sort flag; the second ORDER BY step must wait until the tables have
// their final order and views.
int complete_tree(QPS_QUERY* b) {
    QPS* qps = qps_current;
    QpView* root = qps ? qp_new_view(qps) : nullptr;
    if (!root) return -1;
    b->root_view = root;
    if ((b->qflags & QQ_SUBQUERY) && !(b->qflags & QQ_FIXED_DECIDED)) {
        const bool fixed = qp_query_is_fixed(b) != 0;
        if (fixed) b->qflags |= QQ_FIXED;
        b->qflags |= QQ_FIXED_DECIDED;
        if (qp_tracing(QPT_ORDER)) qp_trace(0, "Query %p is%s fixed\n", static_cast<void*>(b), fixed ? "" : " not");
    }
    if (b->qflags & QQ_SUBQUERY) sort_by_group(b);
    trace_list("Initial status complete_tree:\n", b->where);
    QpEvalNode* s = b->where;
    // The loop below treats s as a list of AND elements. An OR chain at the top is therefore hung
    // under a single AND node, so that its alternatives are not taken for separate conditions.
    if (s && (s->flag & QN_OR)) {
        QpEvalNode* g = qp_new_node(qps->mem_id);
        if (!g) return -1;
        g->flag = QN_AND;
        g->child = s;
        s = g;
    }
    QPS_TABLE* order_table = qs_orderby_table(b);
    qs_minmax_candidate(b);

    QpEvalNode** tail = &root->view_expr;
    QPS_TABLE* unplaced = b->first_table;
    QPS_TABLE* placed = nullptr;
    QPS_TABLE** placed_tail = &placed;
    // This points at the link that holds the table being tried, so a table can be taken out of the
    // middle of the unplaced list without a search for its predecessor.
    QPS_TABLE** link = &unplaced;
    while (unplaced) {
        QPS_TABLE* t = *link;
        if (s) {
            t->tflags |= QT_PLACING;
            if (qs_reduce_list(&s, t, b) < 0) return -1;
            if (!s) return illegal(__LINE__);
        }
        // Conditions evaluable now go in front of the table view.
        while (s && s->cost == 0) {
            QpEvalNode* n = s;
            s = s->next;
            n->next = nullptr;
            // Conditions that go in front of the view decide nothing about its rows' order, but
            // one with an OR still ends the min/max candidate.
            if (has_or(n)) cancel_minmax(b, "table preceeded by a search condition containing an OR; min/max optimisation cancelled\n");
            append(&tail, n);
        }
        if (!(t->tflags & QT_FULL_SCAN)) {
            if ((t->tflags & QT_COMPNR_COND) && qs_compnr_needs_full_scan(s)) {
                t->tflags |= QT_FULL_SCAN;
            } else if (s && s->cost >= 8 && t->next && t->next->group == t->group) {
                // Even the cheapest condition left is of class 8 or more, so the next table of the
                // same group gets a try first. The last table of a group can't be passed over,
                // which is why this ends.
                if (qp_tracing(QPT_ORDER)) qp_trace(0, "Try table %.8s before %.8s\n", t->next->name, t->name);
                t->tflags &= ~static_cast<uint32_t>(QT_PLACING);
                link = &t->next;
                continue;
            } else if (s && s->cost >= 6) {
                t->tflags |= QT_FULL_SCAN;
            }
        }
        // The search list: the leading nodes of class 0 to 6.
        QpEvalNode* search = nullptr;
        // The ascending list is cut in two: classes 2, 6, 8 give a search list of 2, 6 and a rest
        // of 8.
        QpEvalNode* rest = s;
        if (s && s->cost <= 6) {
            QpEvalNode* last = s;
            while (last->next && last->next->cost <= 6) last = last->next;
            search = s;
            rest = last->next;
            last->next = nullptr;
        }
        // A search list with nothing in class 2 to 5, such as 1, 6, gives no key bound, so the
        // table is scanned.
        if (search && !(t->tflags & QT_FULL_SCAN) && !indexable(search)) t->tflags |= QT_FULL_SCAN;
        // With a filter behind the view, the first row in index order might be rejected and so
        // would not be the minimum or maximum.
        if (rest) cancel_minmax(b, "Filter after table view; min/max optim cancelled.\n");
        QpEvalNode* leaf = qs_make_table_view(b, t, search, rest);
        if (!leaf) return -1;
        leaf->next = nullptr;
        append(&tail, leaf);
        *link = t->next;
        // The link before t has already taken over t->next, so the pointer can be cleared for the
        // end of the placed list.
        t->next = nullptr;
        *placed_tail = t;
        placed_tail = &t->next;
        t->tflags = (t->tflags & ~static_cast<uint32_t>(QT_PLACING)) | QT_PLACED;
        s = rest;
        // The next round starts again at the front, so tables passed over earlier are costed anew
        // now that one more table is placed.
        link = &unplaced;
    }
    // From here the FROM list is in evaluation order, which qs_orderby_placed relies on when it
    // compares the first table.
    b->first_table = placed;
    if (s) append(&tail, s);
    trace_list("Status of view_expr after total reduction\n", root->view_expr);
    if (order_table) qs_orderby_placed(b, order_table);
    if (b->qflags & QQ_GROUPED) root->flags |= QV_GROUPED;
    QpEvalNode* endq = qp_new_endq_node();
    if (!endq) return -1;
    // The end node must be in the list before the next-evaluation links are set, so that they
    // cover it too.
    append(&tail, endq);
    qp_link_next_eval(root->view_expr, nullptr);
    trace_list("Status of view_expr after completion:\n", root->view_expr);
    return 0;
}
