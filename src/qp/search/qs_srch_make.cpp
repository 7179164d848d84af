// Building search operators: a new operator on a table and the bound
// entries that conditions put onto its key parts.
#include "dbs/dd/dbs_dd.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"
#include "qp/search/qs_srch.h"
#include "qp/view/qp_view.h"

// Turns the conditions on a table into a search operator whose key parts carry lists of equal,
// lower and upper bound entries. The leading leaf fixes the table and key columns; it and the
// conditions after it are then offered to the key one by one, and what the key cannot fully
// express stays behind the leaf as a filter. The entries hold unevaluated operands, which
// qs_srch_keys later turns into key bytes. A full scan uses the same operator without parts. The
// builders rely on qp_alloc giving zeroed memory, since flags, mode and bound lists are not set at
// creation.
SrchOper* qs_new_srch_oper(QPS_TABLE* table, int nr_parts) {
    auto* op = static_cast<SrchOper*>(qp_alloc(sizeof(SrchOper)));
    if (!op) return nullptr;
    op->table = table;
    op->nr_parts = static_cast<int16_t>(nr_parts);
    op->parts = nr_parts ? static_cast<SrchPart*>(qp_alloc(nr_parts * static_cast<int32_t>(sizeof(SrchPart)))) : nullptr;
    if (nr_parts && !op->parts) return nullptr;
    op->state = SS_START;
    return op;
}

namespace {

// New entries go to the front, so a list holds its conditions in reverse order of arrival. On lack
// of memory the list is unchanged.
SrchBound* push_bound(SrchBound** list, QPoperand* value, int oper) {
    auto* b = static_cast<SrchBound*>(qp_alloc(sizeof(SrchBound)));
    if (!b) return nullptr;
    b->value = value;
    b->oper = static_cast<int16_t>(oper);
    b->next = *list;
    *list = b;
    return b;
}

// Depends on the REF operators being numbered consecutively from QP_REF_SKIP to QP_REF_CLRUNREF.
bool is_ref(int oper) { return oper >= QP_REF_SKIP && oper <= QP_REF_CLRUNREF; }

}  // namespace

// Puts one condition onto a key part and returns its entry. NULL also covers a value that is not
// yet known, in which case the caller keeps the condition as a filter. A given list replaces the
// part's own list, except for BETWEEN and INRANGE, which go to the part itself.
SrchBound* make_srch_oper_col(SrchBound** list, QPoperand* value, QPS_TABLE* table, SrchPart* part, int oper) {
    if (value && (value->kind == QP_OPERAND_LIST || value->kind == QP_COMB_ONE_TABLE) && value->value.list)
        value = value->value.list[0];
    // The value must be known before the table is read.
    if (!value || qp_cost_operand(table, value) != 0) return nullptr;
    switch (oper) {
    case QP_EQ: case QP_REF_SKIP: case QP_REF_CLEAR: case QP_REF_SETUNREF: case QP_REF_CLRUNREF: {
        SrchBound** at = list ? list : &part->equal;
        SrchBound* b = push_bound(at, value, oper);
        // A REF entry stays in front of an = entry.
        if (b && oper == QP_EQ && b->next && is_ref(b->next->oper)) {
            // Turns "=, REF, rest" into "REF, =, rest". part_bounds starts from the first entry
            // and a later equal one of the same length does not replace it, so the REF entry
            // remains the one in force.
            SrchBound* ref = b->next;
            b->next = ref->next;
            ref->next = b;
            *at = ref;
        }
        return b;
    }
    case QP_GT: case QP_GE: case QP_RGT: case QP_RGE: return push_bound(list ? list : &part->lower, value, oper);
    case QP_LT: case QP_LE: case QP_RLT: case QP_RLE: return push_bound(list ? list : &part->upper, value, oper);
    case QP_BETWEEN: case QP_INRANGE: {
        if (value->kind != QP_SUBEXPR || !value->value.sub->op[0] || !value->value.sub->op[1]) {
            qp_illegal("qs_optim", __LINE__);
            return nullptr;
        }
        // "BETWEEN 1 AND 10" becomes a lower entry >= 1 and an upper entry <= 10; INRANGE uses the
        // R operators instead. The lower entry is returned for the pair.
        const bool between = oper == QP_BETWEEN;
        SrchBound* lo = push_bound(&part->lower, value->value.sub->op[0], between ? QP_GE : QP_RGE);
        if (!lo || !push_bound(&part->upper, value->value.sub->op[1], between ? QP_LE : QP_RLE)) return nullptr;
        return lo;
    }
    default:
        qp_illegal("qs_optim", __LINE__);
        qp_trace(0, "Operator %d in make_srch_oper_col\n", oper);
        return nullptr;
    }
}

namespace {

QpExpr* expr_of(QpEvalNode* n) { return static_cast<QpExpr*>(n->child); }

// NULL tells the callers that the left side is not an index column set, so they treat it as a
// plain column or give up.
QpCostRecord* cost_record(QPoperand* op) {
    return op && op->kind == QP_INDEX_COL ? static_cast<QpCostRecord*>(op->value.p) : nullptr;
}

// Compares column pointers, so both sides must come from the same table description.
int part_of(const SrchOper* op, const dbs_column* c) {
    for (int i = 0; i < op->nr_parts; ++i)
        if (op->parts[i].column == c) return i;
    return -1;
}

const dbs_column* column_of(const QPoperand* op) {
    return op && op->kind == QP_COLREF && op->value.colref ? op->value.colref->column : nullptr;
}

// The values of a right side: a list's elements, a cost record's columns,
// or the value alone.
int values_of(QPoperand* right, QPoperand** out, int room) {
    // Both kinds of list end with a NULL pointer; room caps the number copied, and the result is
    // the number of values placed in out.
    QPoperand** list = nullptr;
    if (right && (right->kind == QP_OPERAND_LIST || right->kind == QP_COMB_ONE_TABLE)) list = right->value.list;
    else if (QpCostRecord* r = cost_record(right)) list = r->cols;
    if (!list) {
        out[0] = right;
        return right ? 1 : 0;
    }
    int n = 0;
    while (list[n] && n < room) {
        out[n] = list[n];
        ++n;
    }
    return n;
}

// These conditions do not form one contiguous range of key values, or are not treated as one, and
// so stay filters.
bool never_absorbed(int oper) {
    switch (oper) {
    case QP_NE: case QP_LIKE: case QP_NOT_LIKE: case QP_LIKE2: case QP_NOT_LIKE2: case QP_IN: case QP_NOT_IN:
    case QP_EXISTS: case QP_NOT_EXISTS: case QP_NOT_BETWEEN: case QP_NOT_INRANGE: return true;
    default: return false;
    }
}

// The default stands for QP_REF_CLRUNREF; the caller has already checked that the operator is a
// REF one.
int ref_mode(int oper) {
    switch (oper) {
    case QP_REF_SKIP: return SM_REF_SKIP;
    case QP_REF_CLEAR: return SM_REF_CLEAR;
    case QP_REF_SETUNREF: return SM_REF_SETUNREF;
    default: return SM_REF_CLRUNREF;
    }
}

bool absorb_ref(SrchOper* op, QpExpr* c) {
    QpCostRecord* rec = cost_record(c->left);
    if (!rec || !rec->cols || !rec->cols[0]) return false;
    QPoperand* values[DBS_DD_MAX_KEYPARTS];
    const bool combined = rec->cols[1] != nullptr;
    int covered = 0;
    // Values of a combined REF are laid onto the parts by position, from part 0 on; a
    // single-column REF has to be on part 0.
    if (combined) {
        int n = values_of(c->right, values, DBS_DD_MAX_KEYPARTS);
        for (int i = 0; i < n && i < op->nr_parts; ++i, ++covered)
            if (!make_srch_oper_col(nullptr, values[i], op->table, &op->parts[i], c->oper)) return false;
    } else {
        if (part_of(op, column_of(rec->cols[0])) != 0) return false;
        if (!make_srch_oper_col(nullptr, c->right, op->table, &op->parts[0], c->oper)) return false;
        covered = 1;
    }
    const int mode = ref_mode(c->oper);
    // The first REF condition sets the mode, and a later one can only lower it.
    if (!(op->flags & SO_REF) || mode < op->mode) op->mode = static_cast<uint8_t>(mode);
    if (!(op->flags & SO_REF)) op->flags |= SO_REF | SO_REF_PARTIAL;
    // SO_REF_PARTIAL goes once a single REF condition covers the whole key: one column on a
    // two-part key leaves it set, two columns clear it.
    if (covered >= op->nr_parts) op->flags &= static_cast<uint16_t>(~SO_REF_PARTIAL);
    return true;
}

// True means the key expresses the condition completely and it may be dropped. False keeps it as a
// filter, even when some of its bounds already narrow the key.
bool absorb(SrchOper* op, QpExpr* c) {
    if (never_absorbed(c->oper)) return false;
    if (c->oper >= QP_REF_SKIP && c->oper <= QP_REF_CLRUNREF) return absorb_ref(op, c);
    QpCostRecord* rec = cost_record(c->left);
    if (!rec) {
        // A plain column of the operator's key.
        int i = part_of(op, column_of(c->left));
        // The table is compared as well, since the same column can be reached through another
        // reference to the same table, as in a self-join.
        if (i < 0 || c->left->value.colref->table != op->table) return false;
        return make_srch_oper_col(nullptr, c->right, op->table, &op->parts[i], c->oper) != nullptr;
    }
    if (!rec->cols || !rec->cols[0]) return false;
    if (!rec->cols[1]) {
        int i = part_of(op, column_of(rec->cols[0]));
        return i >= 0 && make_srch_oper_col(nullptr, c->right, op->table, &op->parts[i], c->oper) != nullptr;
    }
    return make_srch_oper_combined_col(op, c) == 1;
}

// A shallow copy: the condition itself is shared with the old node, while the links are cleared
// and the node gets a number of its own.
QpEvalNode* copy_node(const QpEvalNode* n) {
    auto* c = static_cast<QpEvalNode*>(qp_alloc(sizeof(QpEvalNode)));
    if (!c) return nullptr;
    *c = *n;
    c->next = c->next_eval = nullptr;
    c->number = qp_next_node_number();
    return c;
}

QPoperand* srch_operand(SrchOper* op) {
    auto* o = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    if (o) {
        o->kind = QP_SRCH_OPER;
        o->value.p = op;
    }
    return o;
}

}  // namespace

// Returns 1 when the bounds say all that the condition says, 0 when it must also stay as a filter.
// In the second case bounds may have been added all the same; they only narrow the read.
int make_srch_oper_combined_col(SrchOper* op, QpExpr* c) {
    QpCostRecord* rec = cost_record(c->left);
    if (!rec || !rec->cols) return 0;
    QPoperand* values[DBS_DD_MAX_KEYPARTS];
    QPoperand* right = c->right;
    QPoperand* upper_right = nullptr;
    int oper = c->oper;
    // A pair carries its two sides in one subexpression, which is taken apart here so that each
    // side can be placed separately.
    const bool pair = oper == QP_BETWEEN || oper == QP_INRANGE;
    if (pair) {
        if (!right || right->kind != QP_SUBEXPR) {
            qp_illegal("qs_optim", __LINE__);
            return 0;
        }
        upper_right = right->value.sub->op[1];
        right = right->value.sub->op[0];
    }
    int ncols = 0;
    while (rec->cols[ncols]) ++ncols;
    if (ncols == 1) {
        int i = part_of(op, column_of(rec->cols[0]));
        if (i != 0) return 0;
        if (!pair) return make_srch_oper_col(nullptr, values_of(right, values, 1) ? values[0] : nullptr, op->table,
                                             &op->parts[0], oper) != nullptr;
        return make_srch_oper_col(nullptr, right, op->table, &op->parts[0], QP_GE) &&
               (qp_cost_operand(op->table, upper_right) != 0 ||
                make_srch_oper_col(nullptr, upper_right, op->table, &op->parts[0], QP_LE));
    }
    auto component_wise = [&](QPoperand* side, int each) {
        // Each column is bounded on its own part: (a,b) = (1,2) gives a = 1 and b = 2. A column
        // that fails does not stop the others, but it makes the result false.
        int n = values_of(side, values, DBS_DD_MAX_KEYPARTS);
        bool all = n >= ncols;
        for (int k = 0; k < ncols && k < n; ++k) {
            int i = part_of(op, column_of(rec->cols[k]));
            if (i < 0 || !make_srch_oper_col(nullptr, values[k], op->table, &op->parts[i], each)) all = false;
        }
        return all;
    };
    // A lexicographic bound chained along the key parts; widened to its
    // prefix (and kept as a filter) when the columns leave the key order.
    auto chain = [&](QPoperand* side, int each, int widened) {
        // Compares the columns as one tuple: (a,b) > (1,2) hangs b's value behind a's entry
        // through next_comp instead of giving part b a bound, because a row (2,0) also qualifies.
        int n = values_of(side, values, DBS_DD_MAX_KEYPARTS);
        int first = part_of(op, column_of(rec->cols[0]));
        if (first < 0) return false;
        SrchPart* p = &op->parts[first];
        SrchBound* head = make_srch_oper_col(nullptr, values[0], op->table, p, each);
        if (!head) return false;
        SrchBound* last = head;
        int k = 1;
        for (; k < ncols && k < n; ++k) {
            // The columns must follow each other in the key exactly as in the condition; the chain
            // ends at the first that does not.
            if (first + k >= op->nr_parts || op->parts[first + k].column != column_of(rec->cols[k])) break;
            auto* b = static_cast<SrchBound*>(qp_alloc(sizeof(SrchBound)));
            if (!b) return false;
            b->value = values[k];
            b->oper = static_cast<int16_t>(each);
            last->next_comp = b;
            last = b;
        }
        if (k >= ncols || k >= n) return true;
        // With key (a,c,b), (a,b) > (1,2) is cut to a. Plain a > 1 would lose the row (1,3), so
        // the operator is widened to a >= 1, and false keeps the full condition as a filter.
        for (SrchBound* b = head; b; b = b->next_comp) b->oper = static_cast<int16_t>(widened);
        return false;
    };
    switch (oper) {
    case QP_EQ: case QP_RGT: case QP_RGE: case QP_RLT: case QP_RLE: return component_wise(right, oper) ? 1 : 0;
    // The upper side is tried only after the lower side is placed completely; otherwise the filter
    // does the rest.
    case QP_INRANGE: return component_wise(right, QP_RGE) && component_wise(upper_right, QP_RLE) ? 1 : 0;
    case QP_GT: return chain(right, QP_GT, QP_GE) ? 1 : 0;
    case QP_GE: return chain(right, QP_GE, QP_GE) ? 1 : 0;
    case QP_LT: return chain(right, QP_LT, QP_LE) ? 1 : 0;
    case QP_LE: return chain(right, QP_LE, QP_LE) ? 1 : 0;
    case QP_BETWEEN: {
        // Both chains run before the results are joined, so the upper side still narrows the key
        // when the lower one was cut short.
        bool lo = chain(right, QP_GE, QP_GE);
        bool hi = chain(upper_right, QP_LE, QP_LE);
        return lo && hi ? 1 : 0;
    }
    default:
        qp_illegal("qs_optim", __LINE__);
        qp_trace(0, "Operator %d in make_srch_oper_combined_col\n", oper);
        return 0;
    }
}

namespace {

// The MIN or MAX column may be read as one row in index order.
void check_min_max(SrchOper* op, QPS_QUERY* block) {
    // Without a MIN or MAX candidate there is nothing to decide.
    if (!block || !(block->qflags & (QQ_MIN_CAND | QQ_MAX_CAND))) return;
    const bool max = (block->qflags & QQ_MAX_CAND) != 0;
    const dbs_column* target = block->nr_out_cols > 0 && block->out_cols[0] ? block->out_cols[0]->column : nullptr;
    bool possible = false;
    // The column qualifies when every key part before it has an equality. With key (a,b) and a =
    // 3, the rows come in order of b, so one end holds the minimum or maximum; with a > 3 they do
    // not.
    for (int i = 0; i < op->nr_parts && target; ++i) {
        if (op->parts[i].column == target) {
            possible = true;
            break;
        }
        if (!op->parts[i].equal) break;
    }
    if (possible) {
        if (qp_tracing(QPT_QPS))
            qp_trace(0, "optim min/max; scan index %d in %sscending order\n", op->index ? op->index->idx_no : 0,
                     max ? "de" : "a");
        // These view flags outrank index hints when qs_srch_keys settles the direction.
        if (op->table->view) op->table->view->flags |= max ? QV_DESCENDING : QV_ASCENDING;
        return;
    }
    if (qp_tracing(QPT_QPS)) qp_trace(0, "optim min/max not possible!\n");
    block->qflags &= ~static_cast<uint32_t>(QQ_MIN_CAND | QQ_MAX_CAND);
}

}  // namespace

// Replaces the leaf's condition in place by a QP_SEARCH on a new operator, with the remaining
// conditions linked behind it. Returns 0, or -1 on an unsuitable leaf or lack of memory.
int qs_make_srch_oper(QpEvalNode* leaf, QPS_QUERY* block) {
    if (!leaf || !(leaf->flag & QN_LEAF) || leaf->cost < 1 || leaf->cost > 5) {
        qp_illegal("qs_optim", __LINE__);
        return -1;
    }
    QpExpr* e = expr_of(leaf);
    SrchOper* op = nullptr;
    if (e->left && e->left->kind == QP_COLREF) {
        QpColRef* ref = e->left->value.colref;
        // A plain column gives a one-part key without an index.
        if (!(op = qs_new_srch_oper(ref->table, 1))) return -1;
        op->parts[0].column = ref->column;
    } else if (QpCostRecord* rec = cost_record(e->left)) {
        if (!rec->index || !rec->cols || !rec->cols[0] || !rec->cols[0]->value.colref) {
            qp_illegal("qs_optim", __LINE__);
            return -1;
        }
        // All parts of the index are taken, not just the columns of this condition, so that
        // conditions further down the list can fill the others.
        if (!(op = qs_new_srch_oper(rec->cols[0]->value.colref->table, rec->index->n_parts))) return -1;
        op->index = rec->index;
        for (int i = 0; i < op->nr_parts; ++i) op->parts[i].column = rec->index->parts[i];
        if (rec->hint_mode == 1) op->flags |= SO_HINT_ASC;
        if (rec->hint_mode == 2) op->flags |= SO_HINT_DESC;
    } else {
        qp_illegal("qs_optim", __LINE__);
        return -1;
    }
    // Absorb the conditions; the rest become the filters behind the leaf.
    QpEvalNode* filters = nullptr;
    QpEvalNode** tail = &filters;
    // Starts at the leaf itself: if its own condition is not fully absorbed, the copy made below
    // preserves it, since the leaf's child is overwritten later.
    for (QpEvalNode* n = leaf; n; n = n->next) {
        // Conditions behind a group are therefore not offered to the key; they stay filters.
        if (!(n->flag & QN_LEAF)) {
            *tail = n;  // a group goes whole, with what follows it
            break;
        }
        if (absorb(op, expr_of(n))) continue;
        QpEvalNode* c = copy_node(n);
        if (!c) return -1;
        // A filter has to hold together with the search, so the copy joins as an AND element.
        c->flag = static_cast<uint8_t>((c->flag & ~(QN_OR | QN_UNION)) | QN_AND);
        *tail = c;
        tail = &c->next;
    }
    for (int i = 0; i < op->nr_parts; ++i) {
        SrchPart* p = &op->parts[i];
        // An equality bounds the part on both sides.
        if (p->equal) p->part_flags |= SP_HAS_LOWER | SP_HAS_UPPER;
        else p->part_flags |= (p->lower ? SP_HAS_LOWER : 0) | (p->upper ? SP_HAS_UPPER : 0);
        // Marks a REF search, other than the skip mode, whose key also carries ordinary
        // conditions, such as an = entry beside the REF entry.
        if (op->mode > SM_REF_SKIP) {
            bool more = p->lower || p->upper;
            for (SrchBound* b = p->equal; b; b = b->next) more = more || b->oper == QP_EQ || b->oper == QP_REF_SKIP;
            if (more) op->flags |= SO_REF_MORE;
        }
    }
    QpEvalNode* target = leaf;
    // An alternative needs an AND list of its own for the search and its filters. The leaf becomes
    // the group and keeps its place and next link among the alternatives, while an inner copy
    // takes the search.
    if (leaf->flag & (QN_OR | QN_UNION)) {
        QpEvalNode* inner = copy_node(leaf);
        if (!inner) return -1;
        inner->flag = QN_AND | QN_LEAF;
        leaf->flag = static_cast<uint8_t>(leaf->flag & ~QN_LEAF);
        leaf->child = inner;
        target = inner;
    }
    auto* srch = static_cast<QpExpr*>(qp_alloc(sizeof(QpExpr)));
    QPoperand* operand = srch_operand(op);
    if (!srch || !operand) return -1;
    srch->oper = QP_SEARCH;
    srch->left = operand;
    target->child = srch;
    target->flag |= QN_LEAF | QN_AND;
    target->next = filters;
    // The evaluation order is linked for the filters first, and then the search is set to lead
    // into them.
    qp_link_next_eval(filters, nullptr);
    target->next_eval = filters;
    // Comes last because it depends on the equalities absorbed above.
    check_min_max(op, block);
    return 0;
}

// Builds a full scan as a free-standing leaf; the caller links it into its list, as scans_behind
// does after the company-number leaf. NULL means lack of memory.
QpEvalNode* qs_make_scan_leaf(QPS_TABLE* table, QPS_QUERY* block) {
    SrchOper* op = qs_new_srch_oper(table, 0);
    if (!op) return nullptr;
    op->mode = SM_SCAN;
    if (block && (block->qflags & (QQ_MIN_CAND | QQ_MAX_CAND)) && table->dd && block->nr_out_cols > 0 &&
        block->out_cols[0] && block->out_cols[0]->column) {
        dbs_column* cols[2] = {block->out_cols[0]->column, nullptr};  // the match reads a NULL-ended list
        // Starts at 5, the value that the test below takes as no usable index.
        int kind = 5, length = 0;
        dbs_index* index = nullptr;
        dbs_dd_match_index(table->dd, cols, &kind, &length, &index);
        if (kind >= 5 || !index) {
            if (qp_tracing(QPT_QPS)) qp_trace(0, "optim min/max not possible; no index available.\n");
            block->qflags &= ~static_cast<uint32_t>(QQ_MIN_CAND | QQ_MAX_CAND);
        } else {
            if (qp_tracing(QPT_QPS)) qp_trace(0, "optim min/max for fts: index %d chosen.\n", index->idx_no);
            // qs_srch_keys looks the scan's index up by this number, and the view flag set next
            // makes it start at the end holding the wanted value.
            table->scan_index = index->idx_no;
            if (table->view) table->view->flags |= (block->qflags & QQ_MAX_CAND) ? QV_DESCENDING : QV_ASCENDING;
        }
    }
    QpEvalNode* n = qp_new_node(qps_current ? qps_current->mem_id : 0);
    auto* e = static_cast<QpExpr*>(qp_alloc(sizeof(QpExpr)));
    QPoperand* operand = srch_operand(op);
    if (!n || !e || !operand) return nullptr;
    e->oper = QP_SEARCH;
    e->left = operand;
    n->child = e;
    n->flag = QN_LEAF | QN_AND;
    n->cost = 1;
    return n;
}
