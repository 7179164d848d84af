// The table view of one FROM table: its DBView leaf, the search leaves (an
// index search per search operator, or a full table scan), the filters, the
// permission-check leaf at the end, index hints, and the out-column
// bindings through which the rest of the query reads the table's row.
#include <cstring>
#include <initializer_list>

#include "dbs/dd/dbs_dd.h"
#include "dbs/dd/dbs_row.h"
#include "dbsbase/err/detail_error.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk.h"
#include "qp/perm/qs_perm.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/search/qs_srch.h"
#include "qp/view/qp_table_view.h"
#include "qp/view/qp_view.h"

namespace {

// Turns one FROM table and its conditions into a view that delivers the table's rows.
// qs_make_table_view is the entry: it chooses between search and scan, has build_searches or a
// scan leaf supply the rows, appends the permission check, and then gathers the columns to bind.
// qs_view_bind gives those columns their bindings and divides one row buffer among them, so that a
// value is reached through its reference's eval[0]. A failure is passed up as NULL or -1 without
// undoing the earlier steps.
QpExpr* expr_of(QpEvalNode* n) { return static_cast<QpExpr*>(n->child); }

template <class T>
T* alloc() {
    return static_cast<T*>(qp_alloc(sizeof(T)));
}

QPoperand* operand(int kind, void* p) {
    auto* o = alloc<QPoperand>();
    if (o) {
        o->kind = static_cast<int16_t>(kind);
        o->value.p = p;
    }
    return o;
}

QpEvalNode* leaf_node(QpExpr* e, uint8_t flags) {
    QpEvalNode* n = qp_new_node(qps_current ? qps_current->mem_id : 0);
    if (!n) return nullptr;
    n->child = e;
    n->flag = flags;
    return n;
}

int16_t rds_type_of(const dbs_column* c) {
    switch (c->type) {
    case DBS_T_CHAR: return RDS_CHR;
    case DBS_T_SHORT: return RDS_SHT;
    case DBS_T_FLOAT: return RDS_FLT;
    case DBS_T_DOUBLE: return RDS_DBL;
    case DBS_T_STRING: case DBS_T_TSTRING: return RDS_STR;
    case DBS_T_RAW: return RDS_RAW;
    default: return RDS_LNG;
    }
}

// Type and width of a binding by its reference's usage. 0, or -1 (the
// usage cannot be bound).
int bind_type(const QpColRef* ref, QpBinding* b) {
    b->column = ref->column;
    b->usage = ref->usage;
    // Bits 0x38 of the usage choose the kind of value: 0x08 takes type and width from the
    // dictionary column, the others have fixed ones. Clearing column for those makes
    // qp_view_copy_row pass them by, as they have no place in the table's row. For example, usage
    // 0x68 masks to 0x28 and gives a short of 2 bytes.
    switch (ref->usage & 0x38) {
    case 0x08:
        if (!ref->column) break;
        b->type = rds_type_of(ref->column);
        b->width = static_cast<int16_t>(dbs_column_total_size(ref->column));
        return 0;
    case 0x10: b->type = RDS_LNG, b->width = 4; b->column = nullptr; return 0;
    case 0x18: b->type = RDS_DBL, b->width = 8; b->column = nullptr; return 0;
    case 0x28: b->type = RDS_SHT, b->width = 2; b->column = nullptr; return 0;
    default: break;
    }
    return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, qp_colref_name(ref), DBS_ARG_INT,
                              static_cast<int>(ref->usage));
}

void add_col(QpColList* cols, QpColRef* ref) { qp_col_list_add(cols, ref); }

int make_binds(QpBindList* list, const QpColList& cols) {
    list->count = cols.count;
    list->flags = 1;
    if (!cols.count) return 0;
    list->binds = static_cast<QpBinding*>(qp_alloc(cols.count * static_cast<int32_t>(sizeof(QpBinding))));
    if (!list->binds) return -1;
    for (int i = 0; i < cols.count; ++i) {
        if (bind_type(cols.refs[i], &list->binds[i]) != 0) return -1;
        // A reference has one eval[0], so a reference that stood in two lists would end up with
        // the later binding; qs_make_table_view drops such doubles first.
        cols.refs[i]->eval[0] = &list->binds[i];
        if ((cols.refs[i]->usage & 0x38) == 0x28) {
            cols.refs[i]->table->compnr_bind = &list->binds[i];
            list->binds[i].state = QV_VALUE;
        }
    }
    return 0;
}

int32_t width_of(const QpBindList& l) {
    int32_t n = 0;
    for (int i = 0; i < l.count; ++i) n += l.binds[i].width;
    return n;
}

void place(QpBindList& l, char** at) {
    for (int i = 0; i < l.count; ++i) {
        // The position carries on from one list to the next, which keeps the three runs side by
        // side: after widths 8 and 2, the next binding starts at offset 10.
        l.binds[i].value = *at;
        *at += l.binds[i].width;
    }
}

void trace_cols(const char* title, const QPS_TABLE* t, const QpColList& cols) {
    qp_trace(0, "%s for %.8s\n", title, t->name);
    for (int i = 0; i < cols.count; ++i) {
        const QpColRef* r = cols.refs[i];
        qp_trace(1, "%.8s(%.3s).%s\n", t->name, t->alias, r->column || r->name ? qp_colref_name(r) : "*");
    }
}

// The search operators of the list (OR elements one each).
int build_searches(QpEvalNode* list, QPS_QUERY* block, QPS_TABLE* t) {
    // Without the OR flag, nodes of cost 1 or less are passed over and the first of cost 2 to 5
    // ends the loop: a leaf becomes a search operator, a group is entered.
    for (QpEvalNode* n = list; n; n = n->next) {
        if (n->cost > 5) {
            qp_illegal("qp_view", __LINE__);
            continue;
        }
        if (n->flag & QN_OR) {
            if (qp_tracing(QPT_QPS)) qp_trace(0, "Multiple srch opers; min/max optimisation cancelled\n");
            // With several searches the first row found need not be the smallest or largest, so
            // the one-row shortcut is withdrawn here; qs_make_table_view reads these flags
            // afterwards.
            block->qflags &= ~static_cast<uint32_t>(QQ_MIN_CAND | QQ_MAX_CAND);
            for (QpEvalNode* e = n; e; e = e->next) {
                if (!(e->flag & QN_OR) && e->next) qp_trace(0, "Expected OrList, found %d\n", e->flag);
                e->flag = static_cast<uint8_t>((e->flag & ~QN_OR) | QN_UNION);
                // Each OR element counts as an operator, whether leaf or group: an OR of three
                // plain leaves gives 3, and the caller then marks the table against a row found
                // twice.
                ++t->nr_srch_opers;
                if (!(e->flag & QN_LEAF)) {
                    if (build_searches(static_cast<QpEvalNode*>(e->child), block, t) < 0) return -1;
                } else if (e->cost >= 2 && e->cost <= 5) {
                    // After wrapping, e is a group and the leaf is its child, so the search
                    // operator is made from e->child while e keeps its place in the OR chain.
                    QpEvalNode* wrapped = qp_wrap_node(e, 1);
                    if (!wrapped) return -1;
                    if (qs_make_srch_oper(static_cast<QpEvalNode*>(e->child), block) < 0) return -1;
                }
            }
            return 0;
        }
        if (n->cost > 1) {
            if (n->flag & QN_LEAF) {
                if (!t->nr_srch_opers) t->nr_srch_opers = 1;
                return qs_make_srch_oper(n, block);
            }
            return build_searches(static_cast<QpEvalNode*>(n->child), block, t);
        }
    }
    return 0;
}

}  // namespace

int qs_view_bind(QpView* v, const QpColList& ext, const QpColList& in, const QpColList& compnr) {
    if (make_binds(&v->ext_binds, ext) < 0 || make_binds(&v->int_binds, in) < 0 ||
        make_binds(&v->compnr_binds, compnr) < 0)
        return -1;
    const int32_t width = width_of(v->ext_binds) + width_of(v->int_binds) + width_of(v->compnr_binds);
    v->row_buf = static_cast<char*>(qp_alloc(width + 1));
    if (!v->row_buf) return -1;
    char* at = v->row_buf;
    place(v->ext_binds, &at);
    place(v->int_binds, &at);
    place(v->compnr_binds, &at);
    // "_compnr" starts as the logical company number of the table's dictionary.
    for (const QpColList* l : {&ext, &in, &compnr})
        for (int i = 0; i < l->count; ++i) {
            const QpColRef* r = l->refs[i];
            auto* b = static_cast<QpBinding*>(r->eval[0]);
            if ((r->usage & 0x38) == 0x28 && r->table && r->table->dd && b && b->value)
                dbs_row_put_short(b->value, r->table->dd->compnr);
        }
    if (qp_tracing(QPT_TREE)) {
        qp_trace(0, "Bind out:\n");
        for (const QpBindList* l : {&v->ext_binds, &v->int_binds, &v->compnr_binds})
            for (int i = 0; i < l->count; ++i)
                qp_trace(1, "%s : type %d size %d flag %d\n", l->binds[i].column ? l->binds[i].column->name : "Func",
                         l->binds[i].type, l->binds[i].width, static_cast<int>(l->binds[i].usage));
    }
    return 0;
}

int qs_apply_index_hints(QpEvalNode** list, QPS_QUERY* block, QPS_TABLE* t) {
    QpEvalNode* first = *list;
    if (!first || first->cost <= 2 || !block->hints || !block->hints->index_hints) return 0;
    QpEvalNode* hinted = nullptr;
    QpEvalNode* before = nullptr;
    QpEvalNode* prev = nullptr;
    for (QpEvalNode* n = first; n && n->cost < 6; prev = n, n = n->next) {
        bool is = (n->flag & QN_HINTED) != 0;
        // A node is matched once; its verdict stays in QN_HINTED or QN_NOT_HINTED, and a later
        // call over the same list uses that.
        if (!is && !(n->flag & QN_NOT_HINTED) && (n->flag & QN_LEAF)) {
            QpExpr* e = expr_of(n);
            auto* rec = e->left && e->left->kind == QP_INDEX_COL ? static_cast<QpCostRecord*>(e->left->value.p) : nullptr;
            if (rec && rec->cols) {
                dbs_column* cols[DBS_DD_MAX_KEYPARTS];
                int nc = 0;
                while (rec->cols[nc] && nc < DBS_DD_MAX_KEYPARTS) {
                    cols[nc] = rec->cols[nc]->value.colref->column;
                    ++nc;
                }
                // A lower kind is a better match, and 5 or more is no match. Ties keep the earlier
                // hint: kinds 3, 2, 2 choose the second.
                int best = 5;
                dbs_index* best_index = nullptr;
                int mode = 0;
                for (auto* h = static_cast<QpIndexHint*>(qp_list_first(block->hints->index_hints)); h;
                     h = static_cast<QpIndexHint*>(qp_list_next(block->hints->index_hints))) {
                    if (h->table != t || !t->dd) continue;
                    for (int k = 0; k < h->nr_parts && k < 4; ++k) {
                        dbs_index* x = dbs_dd_find_index(t->dd, h->parts[k]);
                        if (!x) continue;
                        int kind = x == rec->index ? rec->match : dbs_index_match(x, cols, nc);
                        if (kind < best) {
                            best = kind;
                            best_index = x;
                            mode = h->mode;
                        }
                    }
                }
                if (best_index) {
                    rec->index = best_index;
                    rec->match = static_cast<int16_t>(best);
                    rec->parts = 0;
                    rec->hint_mode = static_cast<uint8_t>(mode);
                    if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Hints: found index hint match\n");
                    is = true;
                }
            }
            n->flag |= is ? QN_HINTED : QN_NOT_HINTED;
        }
        if (is && !hinted) {
            hinted = n;
            before = prev;
        }
    }
    if (!hinted) return 0;
    if (qp_tracing(QPT_ERRORS)) {
        qp_trace(0, "Hints: found hinted node\n");
        qp_dump_tree(hinted, nullptr, 2, 1);
    }
    // With A, B, C, D and C hinted, the order becomes C, A, B, D. No predecessor means the hinted
    // node is already first. The evaluation links follow the list and have to be made anew after
    // the move.
    if (before) {
        before->next = hinted->next;
        hinted->next = first;
        *list = hinted;
        qp_link_next_eval(*list, nullptr);
    }
    return 1;
}

// The order of steps matters: the searches are settled before the row limit, the permission leaf
// goes behind them, and the columns are gathered last. The search list is relinked and becomes
// part of the view.
QpEvalNode* qs_make_table_view(QPS_QUERY* block, QPS_TABLE* t, QpEvalNode* search, QpEvalNode* rest) {
    QPS* qps = qps_current;
    QpView* v = qps ? qp_new_view(qps) : nullptr;
    auto* e = alloc<QpExpr>();
    QPoperand* tv = operand(QP_TBL_VIEW, v);
    if (!v || !e || !tv) return nullptr;
    e->oper = QP_DBVIEW;
    e->left = tv;
    QpEvalNode* leaf = leaf_node(e, QN_LEAF);
    if (!leaf) return nullptr;
    v->table = t;
    t->view = v;
    v->flags = QV_TABLE;
    // Search conditions do not rule out a scan: under QT_FULL_SCAN they stay in the view as
    // filters behind the scan leaf.
    const bool scan = (t->tflags & QT_FULL_SCAN) || !search;
    if (scan) {
        v->flags |= QV_SCAN;
        if (qp_tracing(QPT_FTS)) qp_trace(0, "FullTableScan for table %.8s (QID : %d)\n", t->name, qps->qid);
    } else {
        v->flags |= QV_SEARCH;
    }
    t->nr_srch_opers = 0;
    v->view_expr = search;
    qp_link_next_eval(search, nullptr);
    const bool compnrs = (t->tflags & QT_COMPNR_COND) != 0;
    if (!scan) {
        if (compnrs && make_fts_srch_with_compnr(&v->view_expr, t) < 0) return nullptr;
        if (!(v->view_expr->flag & QN_OR) && block->hints && qp_hints_has(block->hints, QH_INDEX))
            qs_apply_index_hints(&v->view_expr, block, t);
        if (build_searches(v->view_expr, block, t) < 0) return nullptr;
        if (t->nr_srch_opers >= 2) {
            // Two searches can reach the same row, as with a = 1 OR b = 2 for a row where both
            // hold, so the table is marked to deliver a key once.
            t->tflags |= QT_ONCE_PER_KEY;
            if (qp_tracing(QPT_ERRORS)) qp_trace(0, "Check dups for %.8s (%d)\n", t->name, t->nr_srch_opers);
        }
    } else if (compnrs) {
        // The scan runs once per company number, behind its leaf.
        if (qs_make_compnr_scans(&v->view_expr, block, t) < 0) return nullptr;
    } else {
        QpEvalNode* s = qs_make_scan_leaf(t, block);
        if (!s) return nullptr;
        // An OR list stays whole, as one filter behind the scan.
        if (v->view_expr && (v->view_expr->flag & QN_OR)) {
            QpEvalNode* g = qp_new_node(qps->mem_id);
            if (!g) return nullptr;
            g->flag = QN_AND;
            g->child = v->view_expr;
            v->view_expr = g;
        }
        s->next = v->view_expr;
        v->view_expr = s;
    }
    // A single row answers a MIN or MAX candidate. The test stands after build_searches because an
    // OR list clears both flags.
    if (block->qflags & (QQ_MIN_CAND | QQ_MAX_CAND)) v->row_limit = 1;
    // The permission check ends the list.
    auto* rec = alloc<QpPermRecord>();
    auto* pe = alloc<QpExpr>();
    QPoperand* check = operand(QP_PERM_CHECK, nullptr);  // its condition list: none yet
    QPoperand* record = operand(QP_PERM_CHECK, rec);
    if (!rec || !pe || !check || !record) return nullptr;
    *rec = {t, -1, -1};
    pe->oper = QP_PERM_OPER;
    pe->left = check;
    pe->right = record;
    QpEvalNode* perm = leaf_node(pe, QN_LEAF | QN_AND);
    if (!perm) return nullptr;
    t->perm_expr = pe;
    // The permission leaf is chained with AND. A head without that flag is therefore wrapped in an
    // AND group first, or the check would be joined to a list of another kind.
    if (v->view_expr && !(v->view_expr->flag & QN_AND)) {
        QpEvalNode* g = qp_new_node(qps->mem_id);
        if (!g) return nullptr;
        g->flag = QN_AND;
        g->child = v->view_expr;
        v->view_expr = g;
    }
    QpEvalNode** tail = &v->view_expr;
    while (*tail) tail = &(*tail)->next;
    *tail = perm;
    qp_link_next_eval(v->view_expr, nullptr);
    // The out columns: those needed outside, then those of the view itself.
    QpColList ext{}, in{};
    qp_collect_table_cols(t, &ext, v, rest);
    for (int i = 0; i < block->nr_out_cols; ++i) {
        QpColRef* r = block->out_cols[i];
        if (!r) continue;
        // Usage bits 0x1c0 mark an aggregate. For the AVG of a column a, the view binds the plain
        // reference of a, since the table supplies the input value and not the result.
        if (r->table == t) {
            // An aggregate brings in the plain reference of its column.
            if (!(r->usage & 0x1c0)) add_col(&ext, r);
            else if (r->column) add_col(&ext, qp_find_colref(t, r->column->name, QP_KIND_PLAIN, r->column));
        } else if (t == block->first_table && (r->usage & 0x1c0) == 5 * 64) {
            // 5 * 64 is 0x140, the code of a COUNT. One that does not belong to this table is seen
            // at the first table only, and it binds a plain reference just if one exists already.
            if (QpColRef* x = qp_exists_colref(QP_KIND_PLAIN, t)) add_col(&ext, x);
        }
    }
    qp_collect_table_cols(t, &in, v, search);
    if (qs_perm_columns(t, &in) < 0) return nullptr;  // what the permission conditions read
    // The last entry fills the gap and i stays put so that it is checked too: with ext {a} and in
    // {a, b, c}, in becomes {c, b}.
    for (int i = 0; i < in.count;) {  // a column bound outside is not bound twice
        bool dup = false;
        for (int k = 0; k < ext.count; ++k) dup = dup || ext.refs[k] == in.refs[i];
        if (dup) in.refs[i] = in.refs[--in.count];
        else ++i;
    }
    if (qp_tracing(QPT_TREE)) {
        trace_cols("Ext Outcols", t, ext);
        trace_cols("Int Outcols", t, in);
    }
    QpColList compnr{};
    if (compnrs) {
        bool selected = false;
        // A _compnr already among the external columns is only noted on the table; otherwise it
        // gets the third run to itself.
        for (int i = 0; i < ext.count; ++i) selected = selected || (ext.refs[i]->usage & 0x38) == 0x28;
        if (selected) t->tflags |= QT_COMPNR_SELECTED;
        else if (QpColRef* r = qp_find_colref(t, "_compnr", 8, nullptr)) add_col(&compnr, r);
    }
    if (qs_view_bind(v, ext, in, compnr) < 0) return nullptr;
    // This is the table's own row as stored, separate from v->row_buf: qp_view_copy_row takes each
    // column from its offset here and puts it at its binding. Without a dictionary, one byte is
    // allocated.
    t->row_buf = static_cast<char*>(qp_alloc((t->dd ? t->dd->row_len : 0) + 1));
    if (!t->row_buf) return nullptr;
    if (qp_tracing(QPT_TREE)) {
        qp_trace(0, "Final Table View\n");
        qp_dump_tree(leaf, nullptr, 2, 1);
    }
    v->flags |= QV_STREAM;
    v->state = QVS_RESET;
    return leaf;
}
