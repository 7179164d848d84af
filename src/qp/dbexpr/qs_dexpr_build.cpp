// qs_build_db_expr: a query block cut into database expressions. The
// groups of tables are taken one after the other; each becomes a table view
// whose condition list is the before-list, the Search leaf of its
// expression and the after-list, and whose DBView leaf goes into the block's
// root view. A condition joining a table of an inner block gets that block's
// expressions first. At the end the conditions left over follow the
// expressions, the root view gets its EndQ leaf and kind, and the block's
// hints are given to its expressions.
#include <memory>
#include <new>

#include "qp/dbexpr/db_expr.h"
#include "qp/dbexpr/qs_dexpr_group.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "qp/qp_pending.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"
#include "qp/view/qp_view.h"

namespace {

int illegal(int line) {
    qp_trace(0, "Illegal condition at %s:%d\n", "qs_dexpr", line);
    qs_set_errno(215);
    return -1;
}

// Appends the chain n to the list behind *tail as AND elements.
void append(QpEvalNode*** tail, QpEvalNode* n) {
    **tail = n;
    while (**tail) {
        (**tail)->flag = static_cast<uint8_t>(((**tail)->flag & ~(QN_OR | QN_UNION)) | QN_AND);
        *tail = &(**tail)->next;
    }
}

// Takes node out of the list *head (true when it was there).
bool unlink_node(QpEvalNode** head, QpEvalNode* node) {
    for (QpEvalNode** at = head; *at; at = &(*at)->next)
        if (*at == node) {
            *at = node->next;
            node->next = nullptr;
            return true;
        }
    return false;
}

bool readable_alone(QPS_QUERY* sub) {
    if (!(sub->qflags & QQ_IN_SET) || !(qps_current->flags & QPS_FIX_SETS)) return true;
    const QPoperand* v = qp_view_value(sub->root_view);
    return v && v->kind == QP_FIX_SET;
}

// A condition of the block joins a table of an inner block: that block's
// expressions are built; a condition the placed tables now answer becomes
// its own AND element of the chain. Otherwise it stays in the block's where
// and the links of its subqueries go on the chain, so that each is
// evaluated there (an empty answer ends the rows, a fix set is filled
// before later expressions run). A subquery that still reads a table not
// yet placed gets no link: it would run without that table's row; nor does
// an IN subquery whose answer is not a fix set while the query reads sets
// as fix sets (its set is read only where the condition is evaluated).
// 0 or -1.
int nested_condition(QPS_QUERY* block, QPS_TABLE* nested, void* data, QpEvalNode*** tail) {
    QpEvalNode* cond = nullptr;
    QpWalkCtx ctx{{nested->query, nullptr, nullptr}};
    for (QpEvalNode* n = block->where; n && !cond; n = n->next)
        if (qp_walk_node(n, QW_CONTAINS, &ctx, 0) != 0) cond = n;
    if (!cond) {
        // An expression took the condition: its statement holds the subquery.
        nested->tflags |= QT_PLACED;
        return 0;
    }
    QpEvalNode* links = nullptr;
    if (qp_node_build_db_expr(cond, data, &links) < 0) return -1;
    // The inner block placed its tables; one that stays unplaced is not
    // offered again.
    if (!(nested->tflags & QT_PLACED)) nested->tflags |= QT_PLACED;
    if (qp_node_placed(cond)) {
        if (unlink_node(&block->where, cond)) append(tail, cond);
        return 0;
    }
    while (QpEvalNode* link = links) {
        links = link->next;
        link->next = nullptr;
        if (qp_node_placed(link) && readable_alone(static_cast<QpExpr*>(link->child)->left->value.query))
            append(tail, link);
    }
    return 0;
}

bool of_block(const QpDbSrch* s, const QPS_QUERY* block) {
    return s->expr->query.tables && s->expr->query.tables[0] && s->expr->query.tables[0]->query == block;
}

// Every expression of the block (not those of inner blocks made meanwhile)
// gets its hints (an empty record when the block has none). 0 or -1.
int give_hints(QPS* q, QPS_QUERY* block, QpDbSrch* first_of_block) {
    int n = 0;
    for (QpDbSrch* s = q->db_srchs; s && s != first_of_block; s = s->next) n += of_block(s, block) ? 1 : 0;
    for (QpDbSrch* s = q->db_srchs; s && s != first_of_block; s = s->next) {
        if (!of_block(s, block)) continue;
        QpHints* h = qs_dexpr_hints(q, block->hints, s->expr->query.tables, n);
        if (!h) return -1;
        s->expr->query.hints = h;
    }
    return 0;
}

}  // namespace

int qs_build_db_expr(QPS_QUERY* block, void* data) {
    QPS* q = qps_current;
    if (!q || !block) return illegal(__LINE__);
    // 1. A table read under several company numbers gets an expression of its own.
    for (int i = 0; i < q->nr_tables; ++i)
        if (q->tables[i].tflags & QT_MULTI_COMPNR) q->tables[i].tflags |= QT_REF_NO_RIGHT_A;
    // 2. A subquery that does not depend on the outer rows is evaluated once.
    if ((block->qflags & QQ_SUBQUERY) && (!block->where || qp_query_is_fixed(block))) block->qflags |= QQ_FIXED;
    // 3. A single OR list becomes the child of an AND node.
    if (block->where && (block->where->flag & QN_OR)) {
        QpEvalNode* g = qp_new_node(q->mem_id);
        if (!g) return -1;
        g->flag = QN_AND;
        g->child = block->where;
        block->where = g;
    }
    // 4. The root view, first in the QPS's list.
    QpView* root = qp_new_view(q);
    if (!root) return -1;
    block->root_view = root;
    QpEvalNode** tail = &root->view_expr;
    QpDbSrch* before_block = q->db_srchs;
    std::unique_ptr<QpGroup> group(new (std::nothrow) QpGroup);
    if (!group) {
        qs_set_errno(501);
        return -1;
    }
    // 5. The groups one after the other.
    int g = 1;
    bool first = true;
    uint32_t handover = 0;
    for (;;) {
        const int r = qs_dexpr_next_group(q, block, &g, group.get());
        if (r == 2) {
            if (nested_condition(block, group->nested, data, &tail) < 0) return -1;
            continue;
        }
        if (r == 1) break;
        if (first) {
            handover = qs_dexpr_handover(q, block, group.get());
            if (handover & QDX_GROUP_KEPT) root->flags |= QV_GROUPED;
            if (handover & QDX_ORDER_KEPT) root->flags |= QV_SORTED;
            first = false;
        }
        // Only the first expression can group or order for the block.
        uint32_t mine = handover;
        handover = 0;
        QpEvalNode* leaf = qs_dexpr_make(q, block, group.get(), &mine, data);
        if (!leaf) return -1;
        append(&tail, leaf);
        if ((block->qflags & QQ_GROUPED) && !(mine & QDX_GROUP_DB) && !(root->flags & QV_GROUPED)) {
            // The processor's conditions on the rows come before the grouping.
            root->flags |= QV_GROUPED;
            if (block->nr_order_by > 0) root->flags |= QV_SORTED;
        }
    }
    // What no expression took is evaluated on the joined rows.
    if (block->where) append(&tail, block->where);
    QpEvalNode* endq = qp_new_endq_node();
    if (!endq) return -1;
    append(&tail, endq);
    qp_link_next_eval(root->view_expr, nullptr);
    if (give_hints(q, block, before_block) < 0) return -1;
    if (qp_tracing(QPT_ORDER)) {
        qp_trace(0, "Status of view_expr after completion:\n");
        qp_dump_tree(root->view_expr, nullptr, 0, 1);
    }
    if (!(root->flags & QV_KIND)) root->flags |= (root->flags & (QV_GROUPED | QV_SORTED)) ? QV_MATERIAL : QV_STREAM;
    return 0;
}
