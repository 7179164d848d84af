// Cutting a query block into database expressions: the next group of
// tables (one group number after the other, bounded by the driver's most
// tables per statement, 0 meaning no limit), what of grouping and ordering
// the database can take, and the split of an expression's conditions into
// the before-, in- and after-lists by cost class.
#include "qp/dbexpr/qs_dexpr_group.h"

#include <cassert>
#include <initializer_list>

#include "dbsbase/desc/dbs_server_desc.h"
#include "rds/report/qp_trace.h"

namespace {

// True for the block itself and for a query nested in it, found by climbing the parents; the climb
// gives up after 256 levels.
bool in_block(const QPS_QUERY* q, const QPS_QUERY* block) {
    for (int depth = 0; q && depth < 256; q = q->parent, ++depth)
        if (q == block) return true;
    return false;
}

// The table the reference condition of t refers to, or NULL.
QPS_TABLE* referenced(const QPS_TABLE* t) {
    const QpExpr* e = t->last_ref;
    if (!e) return nullptr;
    for (const QPoperand* op : {e->right, e->left})
        if (op && op->kind == QP_COLREF && op->value.colref && op->value.colref->table != t) return op->value.colref->table;
    return nullptr;
}

// Tests one three-bit field of the usage and ignores the other bits: 0x28 and 0x68 both match,
// 0x08 does not.
bool foreign_usage(uint32_t usage) { return (usage & 0x38) == 0x28; }

}  // namespace

// Tables already flagged as placing or placed are skipped, so repeated calls walk through the
// block. A group may span several numbers: with no limit and two plain tables numbered 0 and 1,
// the pass for 0 takes the first and notes the other, the pass for 1 takes the second, and the
// call returns both with *g at 1.
int qs_dexpr_next_group(QPS* q, QPS_QUERY* block, int* g, QpGroup* out) {
    assert(q && block && g && out);
    out->n = 0;
    out->nested = nullptr;
    int cap = dbs_desc.caps.query_word;  // 0: no limit
    const int g0 = *g;
    for (; *g <= 255; ++*g) {
        bool ended = false, others = false;
        for (int i = 0; i < q->nr_tables && !ended; ++i) {
            QPS_TABLE* t = &q->tables[i];
            if ((t->tflags & (QT_PLACING | QT_PLACED)) || !in_block(t->query, block)) continue;
            // Tested before the group number, so such a table closes the group as soon as the
            // search has moved past its starting number, whatever number the table has.
            if ((t->tflags & QT_COMPNR_NOT_BIND) && *g > g0) {
                ended = true;
                break;
            }
            if (t->group != *g) {
                others = true;
                continue;
            }
            if (t->ref_oper && !(t->tflags & QT_REF_NO_RIGHT_A)) {
                // Only a table placed by an earlier expression counts here; one merely gathered
                // into the current group does not have QT_PLACED yet.
                QPS_TABLE* r = referenced(t);
                if (r && (r->tflags & QT_PLACED)) t->tflags |= 0xC10;
            }
            if (t->tflags & QT_REF_NO_RIGHT_A) {
                // Such a table forms a group alone. If others were gathered first, the group
                // closes without it, and since *g stays put the next call finds it again.
                if (out->n == 0) {
                    t->tflags |= QT_PLACING;
                    out->tables[out->n++] = t;
                    return 0;
                }
                ended = true;
                break;
            }
            bool nested = t->query != block;
            if (nested && (t->tflags & (QT_COMPNR_COND | QT_OPER_SUPPORT))) {
                // The tables gathered so far go out first. The nested table gets no placing flag
                // here, so the caller must mark it or the next call reports it again.
                if (out->n == 0) {
                    out->nested = t;
                    return 2;
                }
                ended = true;
                break;
            }
            if (nested) continue;
            if (out->n >= QP_GROUP_MAX) {
                ended = true;
                break;
            }
            t->tflags |= QT_PLACING;
            out->tables[out->n++] = t;
            // With a limit of 2 the second table ends the call; *g is unchanged, so a third table
            // of the same number opens the next group.
            if (cap > 0 && out->n >= cap) return 0;
        }
        if (ended || !others) return out->n > 0 ? 0 : 1;
    }
    return out->n > 0 ? 0 : 1;
}

// Relies on the placing flags set by qs_dexpr_next_group. A grouped block whose grouping goes to
// the database but whose order column has usage 0x28 gives 0x1 | 0x40 = 0x41.
uint32_t qs_dexpr_handover(const QPS* q, const QPS_QUERY* block, const QpGroup* group) {
    uint32_t r = 0;
    bool all = true;
    // Grouping can be handed over only if the block's own tables are all gathered; tables of inner
    // blocks are not looked at.
    for (int i = 0; i < q->nr_tables; ++i)
        if (q->tables[i].query == block && !(q->tables[i].tflags & QT_PLACING)) all = false;
    bool grouping = (block->qflags & QQ_GROUPED) != 0;
    bool group_db = false;
    if (grouping) {
        group_db = all;
        for (int i = 0; group_db && i < block->nr_group_by; ++i) {
            int pos = block->group_by[i];
            if (pos >= 0 && pos < block->nr_out_cols && foreign_usage(block->out_cols[pos]->usage)) group_db = false;
        }
        r |= group_db ? QDX_GROUP_DB : QDX_GROUP_KEPT;
    }
    if (block->nr_order_by > 0) {
        // Ordering comes after grouping, so it stays with the processor whenever the grouping
        // does.
        bool order_db = !grouping || group_db;
        for (int i = 0; order_db && i < block->nr_order_by; ++i) {
            int pos = block->order_by[i].id;
            if (pos < 0 || pos >= block->nr_out_cols) continue;  // COUNT(*) and the like
            const QpColRef* ref = block->out_cols[pos];
            bool mine = false;
            for (int k = 0; k < group->n; ++k)
                if (ref->table == group->tables[k]) mine = true;
            if (!mine || foreign_usage(ref->usage)) order_db = false;
        }
        r |= order_db ? QDX_ORDER_DB : QDX_ORDER_KEPT;
    }
    return r;
}

namespace {

// Searches siblings and, below nodes that are not leaves, their children. The depth limit counts
// levels, not siblings.
bool has_class7(const QpEvalNode* n, int depth) {
    for (; n && depth < 200; n = n->next) {
        if (n->cost == 7) return true;
        if (!(n->flag & QN_LEAF) && has_class7(static_cast<const QpEvalNode*>(n->child), depth + 1)) return true;
    }
    return false;
}

// The tail points at the slot to fill next, so an empty list needs no special case. It clears
// n->next, so a caller walking the old list must save that link first.
void append(QpEvalNode*** tail, QpEvalNode* n) {
    n->next = nullptr;
    **tail = n;
    *tail = &n->next;
}

}  // namespace

// Relinks the nodes instead of copying them, keeping their order within each list; the AND node's
// child chain is not usable as a whole afterwards, nor after a failure partway.
int qs_dexpr_split(QpEvalNode* list, QpSplit* out) {
    *out = {};
    if (!list) return 0;
    if ((list->flag & QN_AND) && !(list->flag & QN_LEAF)) {
        QpEvalNode **b = &out->before, **in = &out->in, **a = &out->after;
        for (auto* n = static_cast<QpEvalNode*>(list->child); n;) {
            QpEvalNode* next = n->next;
            if (n->cost > 8) {
                qp_trace(0, "Illegal condition at %s:%d\n", "qs_dexpr_group", __LINE__);
                return -1;
            }
            // Classes 1, 7, 3 and 8 in a row give before = 1, after = 7 and in = 3, 8.
            append(n->cost == 1 ? &b : n->cost == 7 ? &a : &in, n);
            n = next;
        }
        return 0;
    }
    if (!(list->flag & QN_LEAF) && !(list->flag & QN_OR)) {
        qp_trace(0, "Expected OrList, found %d\n", list->flag);
        return -1;
    }
    // A leaf's child is an expression, not a node list, so it must not be passed to the search.
    if (list->cost == 7 || has_class7(list->flag & QN_LEAF ? nullptr : static_cast<QpEvalNode*>(list->child), 0))
        out->kept = list;
    else
        out->in = list;
    return 0;
}
