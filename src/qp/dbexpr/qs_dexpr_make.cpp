// One database expression of a query block: the table view of the group
// (flags 0x10005) with its fill check, the conditions the group can take,
// the out-columns in three runs (external, internal, company numbers), the
// split of the view's conditions into before-, in- and after-lists with a
// permission node per table, and the db_expr record with its search record,
// whose Search leaf stands between the before- and the after-list.
#include <cassert>
#include <cstring>
#include <initializer_list>

#include "dbs/dd/dbs_dd.h"
#include "dbs/session/dbs_handle.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/dbexpr/qs_dexpr_group.h"
#include "qp/opt/qs_optim.h"
#include "qp/perm/qs_perm.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"
#include "rds/rds.h"
#include "qp/search/qs_srch.h"
#include "qp/view/qp_table_view.h"
#include "qp/view/qp_view.h"

namespace {

template <class T>
T* alloc(int n = 1) {
    return static_cast<T*>(qp_alloc(static_cast<int32_t>(sizeof(T)) * (n > 0 ? n : 1)));
}

QPoperand* operand(int kind, void* p) {
    auto* o = alloc<QPoperand>();
    if (o) {
        o->kind = static_cast<int16_t>(kind);
        o->value.p = p;
    }
    return o;
}

QpEvalNode* leaf_of(QpExpr* e, uint8_t flags) {
    QpEvalNode* n = e ? qp_new_node(qps_current->mem_id) : nullptr;
    if (n) {
        n->child = e;
        n->flag = flags;
    }
    return n;
}

// Appends n (one node) to the list behind *tail as an AND element.
void append(QpEvalNode*** tail, QpEvalNode* n) {
    n->next = nullptr;
    n->flag = static_cast<uint8_t>((n->flag & ~(QN_OR | QN_UNION)) | QN_AND);
    **tail = n;
    *tail = &n->next;
}

void append_chain(QpEvalNode*** tail, QpEvalNode* chain) {
    for (QpEvalNode* n = chain; n;) {
        QpEvalNode* next = n->next;
        append(tail, n);
        n = next;
    }
}

bool in_group(const QpGroup* g, const QPS_TABLE* t) {
    for (int i = 0; i < g->n; ++i)
        if (g->tables[i] == t) return true;
    return false;
}

bool is_count_star(const QpColRef* r) { return (r->usage & 0x1c0) == 5 * 64 && !(r->usage & 1); }

void trace_list(const char* title, QpEvalNode* list) {
    qp_trace(0, "%s", title);
    if (list) qp_dump_tree(list, nullptr, 0, 1);
}

void trace_run(const char* title, const db_expr* e, QpColRef* const* refs, int from, int to) {
    qp_trace(0, title, static_cast<const void*>(e));
    for (int i = from; i < to; ++i) {
        const QpColRef* r = refs[i];
        qp_trace(1, "%.8s(%.3s).%s\n", r->table->name, r->table->alias, qp_colref_is_rownr(r) ? "*" : qp_colref_name(r));
    }
}

// 8. The fill check of a first table joined by a reference that may be
// unfilled; the references become plain comparisons for the database.
int fill_check(QPS_TABLE* t0, QpEvalNode*** tail) {
    if (!(t0->tflags & QT_REF_NO_RIGHT_B) || !(t0->tflags & QT_REF_NO_RIGHT) || !t0->last_ref ||
        t0->last_ref->oper != QP_REF_CLRUNREF)
        return 0;
    auto* fc = alloc<QpFillCheck>();
    auto* e = alloc<QpExpr>();
    QPoperand* op = operand(QP_FILL_CHK, fc);
    QpEvalNode* n = op ? leaf_of(e, QN_LEAF | QN_AND) : nullptr;
    if (!fc || !n) return -1;
    *fc = {t0, t0->last_ref->right, 2};
    e->oper = 18;
    e->left = op;
    n->cost = 1;  // checked before the statement runs
    append(tail, n);
    t0->last_ref->oper = QP_EQ;
    if (t0->ref_exprs)
        for (QpListNode* r = t0->ref_exprs->head; r; r = r->next) static_cast<QpExpr*>(r->data)->oper = QP_EQ;
    return 0;
}

// 9. The block's conditions reduced for every table of the group; those of
// class below 8 go to the view. 0 or -1.
int take_conditions(QPS_QUERY* block, QpGroup* g, QpEvalNode*** tail) {
    for (int i = 0; i < g->n; ++i)
        if (block->where && qs_reduce_list(&block->where, g->tables[i], block) < 0) return -1;
    QpEvalNode* keep = nullptr;
    QpEvalNode** ktail = &keep;
    for (QpEvalNode* n = block->where; n;) {
        QpEvalNode* next = n->next;
        append(n->cost < 8 ? tail : &ktail, n);
        n = next;
    }
    block->where = keep;
    return 0;
}

// 10. The columns the rest of the query needs of table t.
void external_cols(QPS_QUERY* block, QpGroup* g, QPS_TABLE* t, bool group_db, QpView* v, QpColList* ext) {
    qp_collect_table_cols(t, ext, v, block->where);
    for (int i = 0; i < block->nr_out_cols; ++i) {
        QpColRef* r = block->out_cols[i];
        if (!r || qp_colref_is_rownr(r)) continue;
        if (group_db) {
            // The database groups: aggregates are fetched as they are.
            if (r->table == t || (!in_group(g, r->table) && t == g->tables[0])) qp_col_list_add(ext, r);
        } else if (r->table == t) {
            if (!(r->usage & 0x1c0)) qp_col_list_add(ext, r);
            else if (r->column) qp_col_list_add(ext, qp_find_colref(t, r->column->name, QP_KIND_PLAIN, r->column));
            else if (QpColRef* x = qp_exists_colref(QP_KIND_PLAIN, t)) qp_col_list_add(ext, x);
        } else if (t == block->first_table && is_count_star(r)) {
            if (QpColRef* x = qp_exists_colref(QP_KIND_PLAIN, t)) qp_col_list_add(ext, x);
        }
    }
}

// One column fetched when nothing is needed: the first key column of index
// 1, else the first column, else "Refcntu" of a table without dictionary.
QpColRef* placeholder(QPS_TABLE* t) {
    if (!t->dd) return qp_find_colref(t, "Refcntu", QP_KIND_PLAIN, nullptr);
    const dbs_index* x = dbs_dd_find_index(t->dd, 1);
    dbs_column* c = x && x->n_parts > 0 ? x->parts[0] : t->dd->n_columns > 0 ? &t->dd->columns[0] : nullptr;
    return c ? qp_find_colref(t, c->name, QP_KIND_PLAIN, c) : nullptr;
}

// 11. The permission node of t at the end of the after-list: evaluated per
// row like a table view's (operator 80 over the condition list and the
// record {t, -1, -1}).
QpEvalNode* perm_node(QPS_TABLE* t) {
    auto* rec = alloc<QpPermRecord>();
    auto* e = alloc<QpExpr>();
    QPoperand* list = operand(QP_PERM_CHECK, nullptr);
    QPoperand* record = operand(QP_PERM_CHECK, rec);
    if (!rec || !e || !list || !record) return nullptr;
    *rec = {t, -1, -1};
    e->oper = QP_PERM_OPER;
    e->left = list;
    e->right = record;
    t->perm_expr = e;
    QpEvalNode* n = leaf_of(e, QN_LEAF | QN_AND);
    if (n) n->cost = 7;
    return n;
}

// The column operands of the list (also inside subqueries) into out.
void where_cols_of_operand(QPoperand* op, QpColList* out, int depth);
void where_cols_of_list(QpEvalNode* n, QpColList* out, int depth) {
    for (; n && depth < 200; n = n->next) {
        if (!(n->flag & QN_LEAF)) {
            where_cols_of_list(static_cast<QpEvalNode*>(n->child), out, depth + 1);
            continue;
        }
        auto* e = static_cast<QpExpr*>(n->child);
        where_cols_of_operand(e->left, out, depth + 1);
        where_cols_of_operand(e->right, out, depth + 1);
    }
}
// out collects operands here, kept as QpColRef* slots of a column list.
void add_operand(QpColList* out, QPoperand* op) {
    for (int i = 0; i < out->count; ++i)
        if (reinterpret_cast<QPoperand*>(out->refs[i]) == op) return;
    qp_col_list_add(out, reinterpret_cast<QpColRef*>(op));
}
void where_cols_of_operand(QPoperand* op, QpColList* out, int depth) {
    if (!op || depth > 200) return;
    switch (op->kind) {
    case QP_COLREF: add_operand(out, op); return;
    case QP_BINDVAR:
        if (op->value.bind && (op->value.bind->bind_flags & QB_COLUMN) && op->value.bind->column) {
            QPoperand* c = operand(QP_COLREF, op->value.bind->column);
            if (c) add_operand(out, c);
        }
        return;
    case QP_COMB_ONE_TABLE: case QP_OPERAND_LIST:
        for (QPoperand** p = op->value.list; p && *p; ++p) where_cols_of_operand(*p, out, depth + 1);
        return;
    case QP_INDEX_COL:
        for (QPoperand** p = static_cast<QpCostRecord*>(op->value.p)->cols; p && *p; ++p)
            where_cols_of_operand(*p, out, depth + 1);
        return;
    case QP_SUBEXPR:
        for (QPoperand* p : op->value.sub->op) where_cols_of_operand(p, out, depth + 1);
        return;
    case QP_SUBQ:
        where_cols_of_list(op->value.query->where, out, depth + 1);
        where_cols_of_list(op->value.query->having, out, depth + 1);
        return;
    default: return;
    }
}

// The binds the database gets for columns of tables outside the group.
void outer_binds_of(QpEvalNode* n, const QpGroup* g, QpColList* out, int depth);
void outer_binds_of_operand(QPoperand* op, const QpGroup* g, QpColList* out, int depth) {
    if (!op || depth > 200) return;
    switch (op->kind) {
    case QP_BINDVAR: {
        QpBind* b = op->value.bind;
        // A client's constant typed by the column it is compared with keeps
        // its value: it is no column value of an earlier expression.
        if (op->oflags & QO_LITERAL) return;
        if (b && (b->bind_flags & QB_COLUMN) && b->column && b->column->table && !in_group(g, b->column->table))
            qp_col_list_add(out, reinterpret_cast<QpColRef*>(b));
        return;
    }
    case QP_COMB_ONE_TABLE: case QP_OPERAND_LIST:
        for (QPoperand** p = op->value.list; p && *p; ++p) outer_binds_of_operand(*p, g, out, depth + 1);
        return;
    case QP_INDEX_COL:
        for (QPoperand** p = static_cast<QpCostRecord*>(op->value.p)->cols; p && *p; ++p)
            outer_binds_of_operand(*p, g, out, depth + 1);
        return;
    case QP_SUBEXPR:
        for (QPoperand* p : op->value.sub->op) outer_binds_of_operand(p, g, out, depth + 1);
        return;
    default: return;
    }
}
void outer_binds_of(QpEvalNode* n, const QpGroup* g, QpColList* out, int depth) {
    for (; n && depth < 200; n = n->next) {
        if (!(n->flag & QN_LEAF)) {
            outer_binds_of(static_cast<QpEvalNode*>(n->child), g, out, depth + 1);
            continue;
        }
        auto* e = static_cast<QpExpr*>(n->child);
        outer_binds_of_operand(e->left, g, out, depth + 1);
        outer_binds_of_operand(e->right, g, out, depth + 1);
    }
}

// Adds r and, for an array column, one reference per further element
// whose holder is that element's place in r's holder. 0 or -1.
int add_expanded(QpColList* all, QpColRef* r) {
    if (qp_col_list_add(all, r) < 0) return -1;
    dbs_column* c = r->column;
    auto* holder = static_cast<QpBinding*>(r->eval[0]);
    if (!c || !(c->flags & DBS_COL_ARRAY) || (r->usage & 0x1c0) || !holder) return 0;
    int at = c->size;
    for (dbs_column* e = c; e->flags & DBS_COL_CONT; at += e->size) {
        ++e;
        if (at + e->size > holder->width) break;
        auto* ref = alloc<QpColRef>();
        auto* b = alloc<QpBinding>();
        if (!ref || !b) return -1;
        *ref = *r;
        ref->next = nullptr;
        ref->column = e;
        *b = *holder;
        b->column = e;
        b->value = holder->value + at;
        b->width = e->size;
        ref->eval[0] = b;
        if (qp_col_list_add(all, ref) < 0) return -1;
    }
    return 0;
}

// The further elements of the array column at position pos (0: none).
int elements_after(const db_expr* d, int pos) {
    int n = 0;
    const QpColRef* base = d->query.out_cols[pos];
    // An element follows only a record of the same array that continues.
    for (int i = pos + 1; i < d->query.nr_out && d->query.out_cols[i]->table == base->table && base->column &&
                          d->query.out_cols[i]->column == base->column + (i - pos) &&
                          (d->query.out_cols[i - 1]->column->flags & (DBS_COL_ARRAY | DBS_COL_CONT)) ==
                              (DBS_COL_ARRAY | DBS_COL_CONT);
         ++i)
        ++n;
    return n;
}

// The position of ref among the out-columns (a COUNT(*) matches the first
// COUNT(*)), or -1.
int16_t position(const db_expr* d, const QpColRef* ref) {
    return static_cast<int16_t>(ref ? qp_colref_index(d->query.out_cols, d->query.nr_out, ref) : -1);
}

// The define of one out-column: a dictionary column, or a computed value
// by the binding's type.
void make_define(qdb_define* d, const QpColRef* r) {
    const auto* b = static_cast<const QpBinding*>(r->eval[0]);
    if (r->column && (r->usage & 0x38) == 0x08) {
        d->column = r->column;
        d->dkind = QDB_D_COLUMN;
        d->type = r->column->type;
        d->size = r->column->db_size ? r->column->db_size : r->column->size;
        return;
    }
    switch (b ? b->type : 0) {
    case RDS_SHT: d->type = DBS_T_SHORT, d->size = 2; break;
    case RDS_DBL: d->type = DBS_T_DOUBLE, d->size = 8; break;
    default: d->type = DBS_T_LONG, d->size = 4; break;
    }
}

// 12. The record: out-columns, tables, conditions, grouping and ordering,
// defines. 0 or -1.
int fill_expr(QPS_QUERY* block, QpGroup* g, uint32_t handover, QpView* v, QpColList& all, const QpSplit& sp,
              db_expr* d) {
    qdb_query_node& n = d->query;
    n.out_cols = all.refs;
    n.nr_out = static_cast<int16_t>(all.count);
    n.tables = alloc<QPS_TABLE*>(g->n + 1);
    if (!n.tables) return -1;
    for (int i = 0; i < g->n; ++i) n.tables[i] = g->tables[i];
    n.nr_tables = static_cast<int16_t>(g->n);
    n.where = sp.in;
    if (handover & QDX_GROUP_DB) {
        n.having = block->having;
        n.group_pos = alloc<int16_t>(block->nr_group_by);
        if (!n.group_pos) return -1;
        for (int i = 0; i < block->nr_group_by; ++i) {
            const int id = block->group_by[i];
            n.group_pos[i] = position(d, id >= 0 && id < block->nr_out_cols ? block->out_cols[id] : nullptr);
        }
        n.nr_group = block->nr_group_by;
    }
    if (handover & QDX_ORDER_DB) {
        // An array column gives one pair per element, all in its direction.
        n.order_pos = alloc<int16_t>(2 * n.nr_out + 2 * block->nr_order_by);
        if (!n.order_pos) return -1;
        int k = 0;
        for (int i = 0; i < block->nr_order_by; ++i) {
            const int id = block->order_by[i].id;
            const int16_t pos = position(d, id >= 0 && id < block->nr_out_cols ? block->out_cols[id] : nullptr);
            const int more = pos >= 0 ? elements_after(d, pos) : 0;
            for (int e = 0; e <= more; ++e) {
                n.order_pos[2 * k] = static_cast<int16_t>(pos < 0 ? -1 : pos + e);
                n.order_pos[2 * k + 1] = block->order_by[i].direction;
                ++k;
            }
        }
        n.nr_order = static_cast<int16_t>(k);
    }
    QpColList wc{};
    where_cols_of_list(n.where, &wc, 0);
    where_cols_of_list(n.having, &wc, 0);
    n.where_cols = alloc<QPoperand*>(wc.count + 1);
    if (!n.where_cols) return -1;
    for (int i = 0; i < wc.count; ++i) n.where_cols[i] = reinterpret_cast<QPoperand*>(wc.refs[i]);
    d->row_limits.defines = alloc<qdb_define>(all.count);
    if (!d->row_limits.defines) return -1;
    for (int i = 0; i < all.count; ++i) make_define(&d->row_limits.defines[i], all.refs[i]);
    d->row_limits.count = all.count;
    (void)v;
    return 0;
}

}  // namespace

QpEvalNode* qs_dexpr_make(QPS* q, QPS_QUERY* block, QpGroup* g, uint32_t* handover, void* data) {
    assert(q && block && g && g->n > 0 && handover);
    QPS_TABLE* t0 = g->tables[0];
    // 8. The expression's view and its DBView leaf.
    QpView* v = qp_new_view(q);
    auto* dbv = alloc<QpExpr>();
    QPoperand* tv = operand(QP_TBL_VIEW, v);
    QpEvalNode* leaf = tv ? leaf_of(dbv, QN_LEAF | QN_AND) : nullptr;
    if (!v || !leaf) return nullptr;
    dbv->oper = 27;
    dbv->left = tv;
    v->flags = QV_TABLE | QV_STREAM;
    v->table = t0;
    v->state = QVS_RESET;
    QpEvalNode* conds = nullptr;
    QpEvalNode** ctail = &conds;
    if (fill_check(t0, &ctail) < 0) return nullptr;
    // 9. Conditions.
    if (take_conditions(block, g, &ctail) < 0) return nullptr;
    for (int i = 0; i < g->n; ++i) g->tables[i]->view = v;
    // 10. External columns, the company-number searches, the key of a
    // table read under several company numbers.
    const bool group_db = (*handover & QDX_GROUP_DB) != 0;
    QpColList ext{}, in{}, cmp{};
    for (int i = 0; i < g->n; ++i) external_cols(block, g, g->tables[i], group_db, v, &ext);
    if (ext.count == 0)
        if (QpColRef* r = placeholder(t0)) qp_col_list_add(&ext, r);
    for (int i = 0; i < g->n; ++i)
        if ((g->tables[i]->tflags & QT_COMPNR_COND) && make_fts_srch_with_compnr(&conds, g->tables[i]) < 0) return nullptr;
    if (t0->tflags & QT_MULTI_COMPNR) {
        t0->tflags |= QT_ONCE_PER_KEY;
        const dbs_index* x = t0->dd ? dbs_dd_find_index(t0->dd, 1) : nullptr;
        for (int k = 0; x && k < x->n_parts; ++k)
            qp_col_list_add(&in, qp_find_colref(t0, x->parts[k]->name, QP_KIND_PLAIN, x->parts[k]));
    }
    // 11. The split by cost class.
    QpSplit sp{};
    QpEvalNode wrap{};
    wrap.flag = QN_AND;
    wrap.child = conds;
    if (conds && qs_dexpr_split(&wrap, &sp) < 0) return nullptr;
    QpEvalNode* after = sp.after;
    QpEvalNode** atail = &after;
    while (*atail) atail = &(*atail)->next;
    if (sp.kept) append_chain(&atail, sp.kept);
    if (qp_tracing(QPT_TREE)) {
        trace_list("Before DB_EXPR\n", sp.before);
        trace_list("In DB_EXPR\n", sp.in);
        trace_list("After DB_EXPR\n", after);
    }
    // Columns of earlier expressions' tables reach the database as binds.
    qp_bind_outer_cols(sp.in);
    // 12. Internal columns: of the after-list (taken before its subqueries'
    // expressions turn the columns they read of this row into binds), the
    // permissions and the references; then the company-number columns.
    for (int i = 0; i < g->n; ++i) qp_collect_table_cols(g->tables[i], &in, v, after);
    for (int i = 0; i < g->n; ++i) g->tables[i]->tflags |= QT_PLACED;
    // Subqueries in the after-list get their own expressions.
    for (QpEvalNode* n = after; n; n = n->next)
        if (qp_node_build_db_expr(n, data) < 0) return nullptr;
    for (int i = 0; i < g->n; ++i) {
        QPS_TABLE* t = g->tables[i];
        if (qs_perm_columns(t, &in) < 0) return nullptr;
        if (t->last_ref) {
            qp_collect_operand_cols(t, &in, v, t->last_ref->left);
            qp_collect_operand_cols(t, &in, v, t->last_ref->right);
        }
    }
    for (int i = 0; i < in.count;) {  // a column fetched as external is not fetched twice
        bool dup = false;
        for (int k = 0; k < ext.count && !dup; ++k) dup = ext.refs[k] == in.refs[i];
        if (dup) {
            for (int k = i + 1; k < in.count; ++k) in.refs[k - 1] = in.refs[k];
            --in.count;
        } else {
            ++i;
        }
    }
    for (int i = 0; i < g->n; ++i) {
        QPS_TABLE* t = g->tables[i];
        if (!(t->tflags & QT_COMPNR_SELECTED)) continue;
        QpColRef* r = qp_find_colref(t, "_compnr", 8, nullptr);
        bool have = false;
        for (int k = 0; r && k < ext.count && !have; ++k) have = ext.refs[k] == r;
        if (r && !have) qp_col_list_add(&cmp, r);
    }
    if (group_db && in.count > 0) {
        // Conditions stay with the processor: it groups, so the columns are
        // fetched plain.
        QpColList plain{};
        for (int i = 0; i < ext.count; ++i) {
            QpColRef* r = ext.refs[i];
            if (is_count_star(r)) continue;
            if ((r->usage & 0x1c0) && r->column) r = qp_find_colref(r->table, r->column->name, QP_KIND_PLAIN, r->column);
            qp_col_list_add(&plain, r);
        }
        // and the values that HAVING's set functions take
        for (QpHavingCol* h = block->having_cols; h; h = h->next) {
            QpColRef* r = h->ref;
            if (r && (r->usage & 0x1c0) && r->column && in_group(g, r->table))
                qp_col_list_add(&plain, qp_find_colref(r->table, r->column->name, QP_KIND_PLAIN, r->column));
        }
        ext = plain;
        *handover &= ~static_cast<uint32_t>(QDX_GROUP_DB | QDX_ORDER_DB);
    }
    // The permission nodes end the after-list.
    for (int i = 0; i < g->n; ++i) {
        QpEvalNode* p = perm_node(g->tables[i]);
        if (!p) return nullptr;
        append(&atail, p);
    }
    if (qs_view_bind(v, ext, in, cmp) < 0) return nullptr;
    // Array columns: every further element is an out-column of its own
    // right after the column, its holder the element's place in the
    // column's holder. The three runs are counted again.
    QpColList all{};
    int runs[3] = {0, 0, 0};
    int run = 0;
    for (const QpColList* l : {&ext, &in, &cmp}) {
        const int before = all.count;
        for (int i = 0; i < l->count; ++i)
            if (add_expanded(&all, l->refs[i]) < 0) return nullptr;
        runs[run++] = all.count - before;
    }
    dbs_session* session = dbs_session_by_id(q->session);
    QpDbSrch* s = qs_dexpr_new(q, session);
    if (!s) return nullptr;
    s->view = v;
    s->view_flags = v->flags;
    db_expr* d = s->expr;
    if (fill_expr(block, g, *handover, v, all, sp, d) < 0) return nullptr;
    QpColList outer{};
    outer_binds_of(sp.in, g, &outer, 0);
    if (!(s->outer_binds = alloc<QpBind*>(outer.count + 1))) return nullptr;
    for (int i = 0; i < outer.count; ++i) s->outer_binds[i] = reinterpret_cast<QpBind*>(outer.refs[i]);
    if (!(s->perm_where = alloc<QpEvalNode*>(g->n))) return nullptr;
    if (qp_tracing(QPT_TREE)) {
        trace_run("Ext Outcols for %p\n", d, all.refs, 0, runs[0]);
        trace_run("Int Outcols for %p\n", d, all.refs, runs[0], runs[0] + runs[1]);
        trace_run("Cmp Outcols for %p\n", d, all.refs, runs[0] + runs[1], all.count);
    }
    // The chain: before-list, Search, after-list.
    auto* se = alloc<QpExpr>();
    QPoperand* so = operand(QP_DB_SRCH, s);
    QpEvalNode* search = so ? leaf_of(se, QN_LEAF | QN_AND) : nullptr;
    if (!search) return nullptr;
    se->oper = QP_SEARCH;
    se->left = so;
    QpEvalNode* chain = nullptr;
    QpEvalNode** tail = &chain;
    append_chain(&tail, sp.before);
    append(&tail, search);
    append_chain(&tail, after);
    v->view_expr = chain;
    qp_link_next_eval(v->view_expr, nullptr);
    if (qp_tracing(QPT_TREE)) {
        qp_trace(0, "Final Table View\n");
        qp_dump_tree(leaf, nullptr, 2, 1);
    }
    return leaf;
}
