// ORDER BY elimination (the first table read in index order) and the
// MIN/MAX candidate of a block (one row in index order).
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "qp/opt/qs_optim.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/search/qs_srch.h"
#include "qp/view/qp_view.h"

namespace {

bool tracing() { return qp_tracing(QPT_ORDER); }

// An ORDER BY item refers to its column by position in the out columns. An id outside that range
// gives null, which the elimination steps take as a failure.
QpColRef* item_ref(const QPS_QUERY* b, int i) {
    const int id = b->order_by[i].id;
    return id >= 0 && id < b->nr_out_cols ? b->out_cols[id] : nullptr;
}

// The first Search leaf of a table view (company-number leaves passed over).
SrchOper* first_search(QpView* v) {
    for (QpEvalNode* n = v->view_expr; n; n = n->next) {
        // Only the first child is followed at each level down to a leaf. The child of a leaf is an
        // expression, not another node, so the descent must stop at QN_LEAF.
        QpEvalNode* leaf = n;
        while (leaf && !(leaf->flag & QN_LEAF)) leaf = static_cast<QpEvalNode*>(leaf->child);
        if (!leaf) continue;
        auto* e = static_cast<QpExpr*>(leaf->child);
        if (e->oper == QP_SEARCH && e->left && e->left->kind == QP_SRCH_OPER) return static_cast<SrchOper*>(e->left->value.p);
    }
    return nullptr;
}

// 0 served by the index order, -1 not.
int try_index_order(QPS_QUERY* b, QPS_TABLE* o, QpView* v, bool* descending) {
    // Each union part is read on its own, so index order within one part says nothing about the
    // order of the joined rows.
    if (o->nr_srch_opers >= 2) {
        if (tracing()) qp_trace(0, " Fails: %d union parts (table %.8s)\n", o->nr_srch_opers, o->name);
        return -1;
    }
    *descending = b->order_by[0].direction != 0;
    dbs_column* cols[DBS_DD_MAX_KEYPARTS + 1];
    int n = 0;
    for (int i = 0; i < b->nr_order_by; ++i) {
        // One index read runs in a single direction, set by the first item. With a ASC, b DESC the
        // second item differs and the attempt fails.
        if ((b->order_by[i].direction != 0) != *descending) {
            if (tracing()) qp_trace(0, " Fails: mixed ASC and DESC parts\n");
            return -1;
        }
        QpColRef* r = item_ref(b, i);
        if (!r || !r->column || n >= DBS_DD_MAX_KEYPARTS) return -1;
        cols[n++] = r->column;
    }
    // The list handed to the dictionary ends with a null, for which the array has one slot more
    // than the largest number of key parts.
    cols[n] = nullptr;
    if (v->flags & QV_SCAN) {
        // The starting value 5 lies outside the accepted kinds 1 to 3, so a table without a
        // dictionary entry fails the test below.
        int kind = 5, length = 0;
        dbs_index* index = nullptr;
        if (o->dd) dbs_dd_match_index(o->dd, cols, &kind, &length, &index);
        if (kind < 1 || kind > 3 || !index) {
            if (qp_tracing(QPT_ORDER_ELIM)) qp_trace(0, " Fails: No key available for FTS on %.8s\n", o->name);
            return -1;
        }
        // A full scan has no index of its own, so the one that gives the order is noted on the
        // table.
        o->scan_index = index->idx_no;
        if (qp_tracing(QPT_ORDER_ELIM))
            qp_trace(0, " Key %d is used for FTS on %.8s for OrderBy (mode %d)\n", index->idx_no, o->name, kind);
        return 0;
    }
    SrchOper* op = first_search(v);
    // The ORDER BY columns must be the first parts of the search's index, in the same sequence. An
    // index on (a, b, c) serves ORDER BY a, b but not ORDER BY b or a, c.
    bool leading = op && op->index && op->index->n_parts >= n;
    for (int i = 0; leading && i < n; ++i)
        leading = op->index->parts[i] == cols[i] || strcmp(op->index->parts[i]->name, cols[i]->name) == 0;
    if (!leading) {
        if (qp_tracing(QPT_ORDER_ELIM)) qp_trace(0, " Fails: No key available for RAN on %.8s\n", o->name);
        return -1;
    }
    // A hint for the opposite direction wins over the elimination: the attempt fails and the root
    // view sorts.
    if (!*descending && (op->flags & SO_HINT_DESC)) return -1;
    if (*descending && (op->flags & SO_HINT_ASC)) return -1;
    return 0;
}

}  // namespace

// First step, run before the tables are placed. When there is an ORDER BY but no single table for
// it, the root view is told to sort at once; a returned table leaves that decision to
// qs_orderby_placed.
QPS_TABLE* qs_orderby_table(QPS_QUERY* b) {
    if (!b->nr_order_by || !b->order_by) return nullptr;
    QpView* root = b->root_view;
    if (tracing()) qp_trace(0, "Try to eliminatie order by(1):\n");
    if (b->qflags & QQ_GROUPED) {
        if (tracing()) qp_trace(0, "Fails: combined groupby/orderby\n");
        root->flags |= QV_SORTED;
        return nullptr;
    }
    QPS_TABLE* table = nullptr;
    for (int i = 0; i < b->nr_order_by; ++i) {
        QpColRef* r = item_ref(b, i);
        QPS_TABLE* t = r ? r->table : nullptr;
        // An item without a table, or from another table than the items before it, ends the
        // attempt, since one table's index can't order by both.
        if (!t || (table && t != table)) {
            if (tracing() && t && table)
                qp_trace(0, " Fails: OrderBy for different tables (at least %.8s and %.8s)\n", table->name, t->name);
            root->flags |= QV_SORTED;
            return nullptr;
        }
        table = t;
    }
    if (tracing()) qp_trace(0, "-> Probably optimization for %.8s\n", table->name);
    return table;
}

void qs_orderby_placed(QPS_QUERY* b, QPS_TABLE* o) {
    QpView* root = b->root_view;
    if (tracing()) qp_trace(0, "Try to eliminatie order by(2):\n");
    // Only the first table's order carries through to the result: the rows of a later table are
    // read again for each row before it.
    if (b->first_table != o || !o->view) {
        root->flags |= QV_SORTED;
        if (tracing()) qp_trace(0, "Fails because not first evaluated table\n");
        return;
    }
    QpView* v = o->view;
    bool descending = false;
    if (try_index_order(b, o, v, &descending) == 0) {
        // The flags go on the table's view, not the root view, whose QV_SORTED stays clear so that
        // it needs no row set for sorting.
        v->flags |= QV_SORTED | (descending ? QV_DESCENDING : QV_ASCENDING);
        if (tracing()) {
            qp_trace(0, "Order by defined for table %.8s\nCols: ", o->name);
            for (int i = 0; i < b->nr_order_by; ++i)
                if (QpColRef* r = item_ref(b, i)) qp_trace(0, "%s ", qp_colref_name(r));
            qp_trace(0, "\n");
        }
        return;
    }
    // The rows are sorted where they are delivered: the root view sorts.
    for (int i = 0; i < b->nr_order_by; ++i)
        if (QpColRef* r = item_ref(b, i); r && (r->usage & 0x38) == 0x28) o->tflags |= 0x2000u;  // the company number is sorted on
    root->flags |= QV_SORTED;
    if (tracing()) qp_trace(0, "Order by can not be optimized for %.8s\n", o->name);
}

// Marks a block that selects just one MIN or MAX from one table. It runs before placing, and
// complete_tree takes the mark back when a condition gets in the way.
void qs_minmax_candidate(QPS_QUERY* b) {
    const bool trace = qp_tracing(QPT_QPS);
    if (b->nr_out_cols != 1) {
        if (trace && b->nr_out_cols > 1) qp_trace(0, "no min/max optimisation: more than 1 column in select\n");
        return;
    }
    if (!b->first_table || b->first_table->next) {
        if (trace) qp_trace(0, "no min/max optimisation: more than 1 table in query\n");
        return;
    }
    // Each company-number condition must be bound to one long value. A set could cover several
    // companies, and the first row in index order would then answer for only one of them. A table
    // without such conditions passes.
    for (QpCompnrCond* c = b->first_table->compnr_conds; c; c = c->next) {
        const QPoperand* v = c->operand;
        const bool single = v && v->kind == QP_BINDVAR && v->value.bind && v->value.bind->value &&
                            v->value.bind->value->kind == QP_LONG;
        if (!single) {
            if (trace) qp_trace(0, "no min/max optimisation: possibly selected from more than 1 company\n");
            return;
        }
    }
    // The function bits of the column's usage decide: 64 marks a minimum and 128 a maximum. Other
    // values, or a missing column, set no flag.
    const uint32_t fn = b->out_cols[0] ? b->out_cols[0]->usage & 0x1c0 : 0;
    if (fn == 128) {
        b->qflags |= QQ_MAX_CAND;
        if (trace) qp_trace(0, "candidate max optimisation\n");
    } else if (fn == 64) {
        b->qflags |= QQ_MIN_CAND;
        if (trace) qp_trace(0, "candidate min optimisation\n");
    }
}
