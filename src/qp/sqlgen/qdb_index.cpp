// The index choice of a single-table select: the columns its WHERE uses in
// single-value and in range conditions, weighed against every index of the
// table by the hint_idx_weight resources.
#include <cstring>
#include <new>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "qp/sqlgen/qdb_sqlgen.h"

namespace {

// LIST_MAX caps a column list, and add drops whatever comes after it without an error. PARTS_MAX
// is the size of the part arrays handed to qdb_operand_parts.
enum { LIST_MAX = 1023, PARTS_MAX = 64 };

// Duplicates stay in the list, because count turns each occurrence into weight.
struct ColumnList {
    dbs_column* cols[LIST_MAX + 1];
    int n = 0;
};

// The column of a part: a reference of the table, or the first column of an
// index cost record.
dbs_column* part_column(QPoperand* o, const QPS_TABLE* table) {
    if (o && o->kind == QP_INDEX_COL) o = qp_cost_record_cols(o) ? qp_cost_record_cols(o)[0] : nullptr;
    if (!o || o->kind != QP_COLREF || !o->value.colref || o->value.colref->table != table) return nullptr;
    return o->value.colref->column;
}

// Ignores a null column, so the result of part_column can be passed in unchecked.
void add(ColumnList& l, dbs_column* c) {
    if (c && l.n < LIST_MAX) l.cols[l.n++] = c;
}

// Both operands part by part, as far as both reach.
void add_pairs(ColumnList& l, QPoperand* left, QPoperand* right, const QPS_TABLE* table) {
    QPoperand *lp[PARTS_MAX], *rp[PARTS_MAX];
    int nl = qdb_operand_parts(left, lp, PARTS_MAX);
    int nr = qdb_operand_parts(right, rp, PARTS_MAX);
    for (int i = 0; i < nl && i < nr; ++i) {
        add(l, part_column(lp[i], table));
        add(l, part_column(rp[i], table));
    }
}

void add_parts(ColumnList& l, QPoperand* o, const QPS_TABLE* table) {
    QPoperand* p[PARTS_MAX];
    int n = qdb_operand_parts(o, p, PARTS_MAX);
    for (int i = 0; i < n; ++i) add(l, part_column(p[i], table));
}

void walk(QpEvalNode* node, const QPS_TABLE* table, ColumnList& single, ColumnList& range) {
    // The flag of the first node decides for its whole list: an OR list adds no columns, neither
    // its own nor those of the lists below it.
    if (node && (node->flag & QN_OR)) return;
    for (; node; node = node->next) {
        if (!(node->flag & QN_LEAF)) {
            walk(static_cast<QpEvalNode*>(node->child), table, single, range);
            continue;
        }
        auto* e = static_cast<QpExpr*>(node->child);
        int op = e->oper;
        if (op == 1) {
            add_pairs(single, e->left, e->right, table);
        } else if ((op >= 3 && op <= 10) || (op >= 23 && op <= 26)) {
            add_pairs(range, e->left, e->right, table);
        } else if (op == 17 || op == 21) {
            add_parts(range, e->left, table);
            if (e->right && e->right->kind == QP_SUBEXPR && e->right->value.sub) {
                add_parts(range, e->right->value.sub->op[0], table);
                add_parts(range, e->right->value.sub->op[1], table);
            }
        }
    }
}

void trace_list(const char* head, int weight, const ColumnList& l) {
    dbs_log_debug(head, weight);
    for (int i = 0; i < l.n; ++i) dbs_log_debug("%s %s", i % 5 == 0 ? "\n   " : "", l.cols[i]->name);
}

// Matches by pointer or by name. A column used in two conditions is in the list twice and so
// weighs double.
int count(const ColumnList& l, const dbs_column* c) {
    int k = 0;
    for (int i = 0; i < l.n; ++i) k += l.cols[i] == c || strcmp(l.cols[i]->name, c->name) == 0;
    return k;
}

}  // namespace

// Sums a weight over the leading parts of each index and returns the heaviest one, or null when
// none weighs anything. With weights 10 (single) and 4 (range) and factor 0.5, an index on a, b
// with a in one single-value and b in one range condition gets 10 for a; the weights then drop to
// 5 and 2, b adds 2, and the total is 12.
dbs_index* qdb_best_index(const dbs_dd* dd, dbs_column* const* single, int n_single, dbs_column* const* range,
                          int n_range) {
    ColumnList s, r;
    for (int i = 0; i < n_single; ++i) add(s, single[i]);
    for (int i = 0; i < n_range; ++i) add(r, range[i]);
    double factor = dbs_res.hint_idx_weight_factor;
    dbs_log_debug("\nIndex selection:");
    trace_list("\n  columns used in single-value expr (weight %d):", dbs_res.hint_idx_weight_equal, s);
    trace_list("\n  columns used in range expr (weight %d): ", dbs_res.hint_idx_weight_range, r);
    dbs_log_debug("\n  factor (%f): ", factor);
    dbs_index* best = nullptr;
    double best_weight = 0;
    for (int x = 0; x < dd->n_indexes; ++x) {
        dbs_index* index = &dd->indexes[x];
        dbs_log_debug("\n  _index%d: ", int(index->idx_no));
        double we = dbs_res.hint_idx_weight_equal, wr = dbs_res.hint_idx_weight_range, g = 0;
        for (int p = 0; p < index->n_parts; ++p) {
            const dbs_column* c = index->parts[p];
            double sum = count(s, c) * we;
            g += sum;
            // Once a part has no single-value use, a single-value use of later parts weighs no
            // more than a range use.
            if (sum == 0) we = we < wr ? we : wr;
            double rs = count(r, c) * wr;
            sum += rs;
            g += rs;
            // A part in neither list ends the sum, so columns behind such a gap add nothing.
            if (sum == 0) {
                dbs_log_debug("[%s] ", c->name);
                break;
            }
            dbs_log_debug("%s(%f) ", c->name, sum);
            we *= factor;
            wr *= factor;
        }
        dbs_log_debug(": weight %f", g);
        // The comparison is strict: among equal weights the index defined first stays, and an
        // index of weight 0 is not chosen.
        if (g > best_weight) best_weight = g, best = index;
    }
    dbs_log_debug("\n  Best index: %d", best ? int(best->idx_no) : 0);
    return best;
}

dbs_index* qdb_where_index(QpEvalNode* where, const QPS_TABLE* table) {
    if (!table || !table->dd) return nullptr;
    // Each list holds 1024 pointers and lives on the heap. If either allocation fails, the result
    // is null, the same as for no suitable index, and the deletes below accept a null pointer.
    auto* s = new (std::nothrow) ColumnList;
    auto* r = new (std::nothrow) ColumnList;
    dbs_index* best = nullptr;
    if (s && r) {
        walk(where, table, *s, *r);
        if (s->n || r->n) best = qdb_best_index(table->dd, s->cols, s->n, r->cols, r->n);
    }
    delete s;
    delete r;
    return best;
}
