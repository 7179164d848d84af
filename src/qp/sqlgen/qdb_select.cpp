// The SELECT statement of a select description: the complex select (select
// blocks, UNION trees, FROM, WHERE, GROUP BY, HAVING, ORDER BY, FOR UPDATE,
// LIMIT), subqueries, the tables a select reads, and the iteration check.
#include <cstring>
#include <new>
#include <utility>

#include "dbs/dd/dbs_dd.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "platform/mem/mem.h"
#include "qp/qp_func.h"
#include "qp/sqlgen/qdb_sqlgen.h"

// Turns a select description into SELECT text, appended piece by piece to the text buffer of the
// generation context. qdb_build_sql drives it: a complex description first gets its ordering index
// and iteration condition settled, then its list of tables read, then its text, while other
// descriptions go to the key-select builder. A UNION tree is walked down to its select blocks, and
// ORDER BY, FOR UPDATE and LIMIT follow once the whole tree is written. The steps share one
// qdb_gen_state, whose failed flag stays set after a bad write, so many writer results are ignored
// and the flag is tested at the end of a block and of the statement.
int qdb_ansi_from(qdb_gen_state* st, QPS_TABLE** tables, int nr_tables, QpEvalNode* where);
int qdb_build_key_select(qdb_gen_state* st, db_expr* desc, qdb_cursor* statement, qdb_gen_ctx* ctx);

int qdb_max_binds(void) { return dbs_res.max_sql_input_binds > 0 ? dbs_res.max_sql_input_binds : 512; }

namespace {

uint32_t hbit(int b) { return 1u << b; }
// Hints that already decide the plan. When a block carries one of these bits, neither init_complex
// nor qdb_write_select_block adds an index or first-rows hint of its own.
const uint32_t PLAN_BITS = hbit(QH_INDEX) | hbit(QH_FIRST_ROWS) | hbit(QH_STRING) | hbit(QH_ORDERED) | hbit(QH_NO_HINTS);

// --- tables read ---
struct TablesUsed {
    // Overflow only sets the over flag, so the recursive walkers need no return code and
    // collect_tables tests it once at the end. Repeats are kept: a table read twice takes two
    // entries and counts twice against the limit.
    dbs_dd* dd[QDB_TABLES_USED_MAX];
    int n = 0;
    bool over = false;
};
void add_dd(TablesUsed& tu, dbs_dd* dd) {
    // A null entry must not get in, because the finished list is ended by a null and a reader
    // stopping there would miss the rest.
    if (!dd) return;
    if (tu.n >= QDB_TABLES_USED_MAX) tu.over = true;
    else tu.dd[tu.n++] = dd;
}
void walk_conditions(TablesUsed& tu, QpEvalNode* node);
void add_subquery(TablesUsed& tu, QPoperand* o) {
    if (!o || o->kind != QP_SUBQ || !o->value.query) return;
    QPS_QUERY* q = o->value.query;
    // The table chain can run on into tables of another query, so the walk ends at the first table
    // that belongs to a different one.
    for (QPS_TABLE* t = q->first_table; t && t->query == q; t = t->next) add_dd(tu, t->dd);
    walk_conditions(tu, q->where);
}
// Siblings are handled by the loop and nested lists by recursion. Together with add_subquery this
// also reaches subqueries inside the WHERE of other subqueries.
void walk_conditions(TablesUsed& tu, QpEvalNode* node) {
    for (; node; node = node->next) {
        if (!(node->flag & QN_LEAF)) {
            walk_conditions(tu, static_cast<QpEvalNode*>(node->child));
            continue;
        }
        auto* e = static_cast<QpExpr*>(node->child);
        // The operator code decides which sides are looked at: 1 to 10 both sides, 11 to 16 only
        // the right one, others neither. With code 12, for example, a subquery on the left is not
        // searched for.
        if (e->oper >= 1 && e->oper <= 10) add_subquery(tu, e->left);
        if (e->oper >= 1 && e->oper <= 16) add_subquery(tu, e->right);
    }
}
void walk_node(TablesUsed& tu, qdb_query_node* node) {
    if (!node) return;
    // A UNION node contributes nothing itself; its tables are found in the select blocks below it.
    if (node->node_kind != QDB_NODE_SELECT) {
        walk_node(tu, node->left);
        walk_node(tu, node->right);
        return;
    }
    // This walk relies on the null that ends the tables array, not on nr_tables, so both must
    // agree for a block.
    for (QPS_TABLE** t = node->tables; t && *t; ++t) add_dd(tu, (*t)->dd);
    walk_conditions(tu, node->where);
    walk_conditions(tu, node->having);
}

int collect_tables(qdb_cursor* statement, qdb_query_node* node, int32_t mem_id) {
    auto* tu = new (std::nothrow) TablesUsed;
    if (!tu) return dbs_errno = DBS_E_MEMORY, -1;
    // The walk gathers into a temporary with room for the maximum, and only the part in use is
    // copied to the statement's memory id. The temporary has to be deleted on each way out from
    // here.
    walk_node(*tu, node);
    if (tu->over) {
        delete tu;
        dbs_mesg_printf("\nThe statement reads more than %d tables.", int(QDB_TABLES_USED_MAX));
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "MaxTablesUsed", DBS_ARG_INT,
                                  int(QDB_TABLES_USED_MAX));
    }
    // One slot more than needed is requested zeroed, which supplies the ending null: with 3
    // tables, 4 slots are allocated, the copy fills 3 and the last stays null.
    auto** list = static_cast<dbs_dd**>(mal_alloc(int32_t(sizeof(dbs_dd*)) * (tu->n + 1), MAL_BY_ID | MAL_ZERO, mem_id));
    if (!list) {
        delete tu;
        return dbs_errno = DBS_E_MEMORY, -1;
    }
    memcpy(list, tu->dd, sizeof(dbs_dd*) * size_t(tu->n));
    statement->tables_used = list;
    delete tu;
    return 0;
}

// --- the index serving the ORDER BY ---
int order_index(qdb_query_node* b, dbs_index** index, QPS_TABLE** table, int* dir) {
    *index = nullptr;
    // The upper bound of 254 keeps the column list and its ending null inside cols. A UNION or a
    // block without ORDER BY has no serving index.
    if (b->node_kind != QDB_NODE_SELECT || b->nr_order <= 0 || b->nr_order > 254) return 0;
    dbs_column* cols[256];
    dbs_dd* dd = nullptr;
    int dirbyte = 0;
    for (int i = 0; i < b->nr_order; ++i) {
        // order_pos holds pairs of output position and direction, so item i sits at 2i and 2i+1.
        // Positions count from 0 within out_cols.
        int pos = b->order_pos[2 * i];
        if (pos < 0 || pos >= b->nr_out) return 0;
        QpColRef* ref = b->out_cols[pos];
        if (!ref->table || !ref->table->dd || !ref->column) return 0;
        int d = b->order_pos[2 * i + 1] & 0xff;
        // The first item fixes the dictionary entry and the direction, and later items must agree
        // with both. One index scan runs in a single direction, so a mix such as ascending then
        // descending is turned down.
        if (i == 0) dd = ref->table->dd, dirbyte = d, *table = ref->table;
        else if (ref->table->dd != dd || d != dirbyte) return 0;
        cols[i] = ref->column;
    }
    cols[b->nr_order] = nullptr;
    int kind, length;
    dbs_index* x;
    dbs_dd_match_index(dd, cols, &kind, &length, &x);
    // Only match kinds 1 to 3 are accepted. For others the index stays null, as set at the start,
    // and the caller sees 0.
    if (kind < 1 || kind > 3) return 0;
    *index = x;
    *dir = dirbyte ? 2 : 1;
    return 1;
}

// The index a single index hint names.
int hint_index(const QpHints* h, dbs_index** index, int* dir) {
    *index = nullptr;
    // Exactly one hint with exactly one part is required, since two hints or several parts would
    // not single out one index. The direction is 2 for hint mode 2 and 1 for other modes.
    if (!h || !qp_hints_has(h, QH_INDEX) || !h->index_hints || !h->index_hints->head ||
        h->index_hints->head->next)
        return 0;
    auto* ih = static_cast<QpIndexHint*>(h->index_hints->head->data);
    if (ih->nr_parts != 1 || !ih->table || !ih->table->dd) return 0;
    *index = dbs_dd_find_index(ih->table->dd, ih->parts[0]);
    *dir = ih->mode == 2 ? 2 : 1;
    return *index != nullptr;
}

// --- iteration check ---
const char* part_name(QPoperand* o) {
    // An index operand is represented by the first column of its cost record; a record without
    // columns gives no name, which candidate treats as a mismatch.
    if (o->kind == QP_INDEX_COL) o = qp_cost_record_cols(o) ? qp_cost_record_cols(o)[0] : nullptr;
    if (!o || o->kind != QP_COLREF || !o->value.colref->column) return nullptr;
    return o->value.colref->column->name;
}

// 1 a candidate, 0 not one, -1 the check ends without iteration.
int candidate(qdb_gen_state* st, QpExpr* e) {
    int op = e->oper;
    bool cmp = op >= 3 && op <= 6;
    if (!cmp && op != 17 && op != 20) return 0;
    QPoperand* p[64];
    int n = qdb_operand_parts(e->left, p, 64);
    // Conditions over a single part never qualify; at least two parts are needed, the first being
    // a column or index operand. Comparisons must also have two or more parts on the right,
    // starting with a bind variable.
    if (n < 2 || (p[0]->kind != QP_COLREF && p[0]->kind != QP_INDEX_COL)) return 0;
    if (cmp) {
        QPoperand* r[64];
        int m = qdb_operand_parts(e->right, r, 64);
        if (m < 2 || r[0]->kind != QP_BINDVAR) return 0;
    }
    // The index is used without a null test here; iteration_check makes sure it is set before the
    // walk starts.
    dbs_index* x = st->order_index;
    // The parts must follow the index columns from the front. With an index on A, B, C, parts A, B
    // pass, while A, C differ at the second column and end the entire check, not just this
    // condition.
    for (int i = 0; i < n && i < x->n_parts; ++i) {
        const char* name = part_name(p[i]);
        if (!name || strcmp(name, x->parts[i]->name) != 0) return -1;
    }
    dbs_log_debug("\nCheck iter expr %p op %d: %d ", static_cast<void*>(e), op, 1);
    // Operators 3 and 4 fit only an ascending index order (1), and 5 and 6 only a descending one
    // (2). The remaining operators, 17 and 20, fit either.
    if (op == 3 || op == 4) return st->order_dir == 1 ? 1 : 0;
    if (op == 5 || op == 6) return st->order_dir == 2 ? 1 : 0;
    return 1;
}

int iter_walk(qdb_gen_state* st, QpEvalNode* node, QpExpr** found) {
    for (; node; node = node->next) {
        // An OR flag matters only if a further alternative follows; then no single condition
        // bounds the result and the check ends. On the last node of a list the flag has no effect.
        if ((node->flag & QN_OR) && node->next) return -1;
        if (node->flag & QN_LEAF) {
            int c = candidate(st, static_cast<QpExpr*>(node->child));
            if (c < 0) return -1;
            if (c == 1) {
                // Iteration can step through one condition only, so a second candidate rules it
                // out altogether.
                if (*found) return -1;
                *found = static_cast<QpExpr*>(node->child);
            }
        } else if (node->child && (static_cast<QpEvalNode*>(node->child)->flag & QN_OR)) {
            // Only a nested list whose first node has the OR flag is entered, and it shares the
            // found pointer, so a candidate inside it counts towards the limit of one. Other
            // nested lists are passed over.
            if (iter_walk(st, static_cast<QpEvalNode*>(node->child), found) < 0) return -1;
        }
    }
    return 0;
}

QpExpr* iteration_check(qdb_gen_state* st, qdb_query_node* b) {
    QpExpr* found = nullptr;
    // The walk may have stored a candidate before it met a reason to stop, so the result is
    // cleared when it returns a negative value.
    if (st->order_index && b->node_kind == QDB_NODE_SELECT && iter_walk(st, b->where, &found) < 0) found = nullptr;
    dbs_log_debug(found ? "\nIteration applied." : "\nNo iteration applied.");
    return found;
}

// Settles the ordering index, its direction and the iteration state in both the description and
// the generation state. It may also extend the block's hints, so it has to run before the block is
// written. A UNION root keeps the index values its description came with.
int init_complex(qdb_gen_state* st, db_expr* desc) {
    dbs_log_debug("\nInit complex select.");
    qdb_plan_kinds();
    qdb_query_node* b = &desc->query;
    if (b->node_kind == QDB_NODE_SELECT && b->nr_order > 0) {
        dbs_index* x;
        QPS_TABLE* table = nullptr;
        int dir = 1;
        bool found = order_index(b, &x, &table, &dir) != 0;
        bool other_hint = false;
        if (found && b->hints && qp_hints_has(b->hints, QH_INDEX) && b->hints->index_hints) {
            for (QpListNode* n = b->hints->index_hints->head; n; n = n->next) {
                auto* ih = static_cast<QpIndexHint*>(n->data);
                // A hint for the same table that lists several parts, or a different index number,
                // takes precedence: the description then keeps its earlier order index and
                // direction instead of the match found here.
                if (ih->table == table && (ih->nr_parts != 1 || ih->parts[0] != x->idx_no)) other_hint = true;
            }
        }
        if (!other_hint) {
            desc->order_index = found ? x : nullptr;
            desc->order_dir = found ? dir : 0;
        }
        if (found && b->hints && !(b->hints->hflags & PLAN_BITS)) {
            uint8_t part = x->idx_no;
            if (qp_hints_add_index(b->hints, table, 1, &part, dir)) return dbs_errno = DBS_E_MEMORY, -1;
            qp_hints_set_first_rows(b->hints, 1);
        }
    } else if (b->node_kind == QDB_NODE_SELECT) {
        dbs_index* x;
        int dir = 0;
        // Without an ORDER BY, a single index hint alone supplies the index and direction.
        desc->order_index = hint_index(b->hints, &x, &dir) ? x : nullptr;
        desc->order_dir = desc->order_index ? dir : 0;
    }
    st->order_index = desc->order_index;
    st->order_dir = desc->order_dir;
    // Only plan kind 2, ITERATIVE, uses iteration. For other kinds the state is reset, whatever an
    // earlier build stored in the description. qdb_plan must have been filled by the
    // qdb_plan_kinds call above.
    if (qdb_plan[0] != 2) {
        st->iter_expr = nullptr;
        st->iter_step = st->iter_count = 0;
    } else {
        // The check runs once per description. Its outcome is kept in the flags and iter_expr, so
        // a later build of the same description reuses it without walking the WHERE again.
        if (!(desc->dflags & QDB_DF_ITER_CHECKED)) {
            QpExpr* e = iteration_check(st, b);
            desc->dflags |= QDB_DF_ITER_CHECKED;
            if (e) desc->dflags |= QDB_DF_ITERATE, desc->iter_expr = e;
        }
        if (desc->dflags & QDB_DF_ITERATE) {
            st->iter_expr = desc->iter_expr;
            // The step is 1 unless the description is marked as a copy, which brings its own step
            // number.
            st->iter_step = (desc->dflags & QDB_DF_ITER_COPY) ? desc->iter_step : 1;
        } else {
            st->iter_step = 0;
        }
        st->iter_count = 0;
    }
    dbs_log_debug("\nInit complex select done.");
    return 0;
}

// --- clauses ---
int write_table_list(qdb_gen_state* st, QPS_TABLE** tables, int n, const QpHints* hints) {
    QPS_TABLE* sorted[QDB_TABLES_USED_MAX];
    // The sort works on a fixed local array, so the count has to be tested before the copy.
    if (n > QDB_TABLES_USED_MAX)
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "tables", DBS_ARG_INT, n);
    for (int i = 0; i < n; ++i) sorted[i] = tables[i];
    if (hints && qp_hints_has(hints, QH_ORDERED)) {
        // An insertion sort on the copy leaves the caller's array in its order. Order numbers 3,
        // 1, 2 become 1, 3, 2 and then 1, 2, 3.
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && sorted[j - 1]->order_no > sorted[j]->order_no; --j) std::swap(sorted[j - 1], sorted[j]);
        // After sorting, equal order numbers are neighbours, so one pass finds them. They are an
        // error because the requested table order would be ambiguous.
        for (int i = 1; i < n; ++i)
            if (sorted[i - 1]->order_no == sorted[i]->order_no)
                return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL | DBS_FLUSH_NOW, 2, DBS_ARG_TEXT, "order_no",
                                          DBS_ARG_INT, int(sorted[i]->order_no));
    }
    qdb_puts(st, " FROM ");
    for (int i = 0; i < n; ++i) {
        if (i) qdb_puts(st, ",");
        if (!sorted[i]->dd)
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "no dictionary", DBS_ARG_TEXT,
                                      sorted[i]->alias);
        if (qdb_put_name(st, sorted[i]->dd->phys_name) || qdb_puts(st, " ") || qdb_put_name(st, qdb_alias(sorted[i])))
            return -1;
    }
    return 0;
}

int write_from(qdb_gen_state* st, QPS_TABLE** tables, int n, const QpHints* hints, QpEvalNode* where) {
    // This capability bit selects the ANSI join clause, which also needs the WHERE conditions
    // because the outer-join conditions move into it. The plain list below is used otherwise.
    if (dbs_desc.caps.flags2 & 0x20) {
        qdb_puts(st, " FROM ");
        return qdb_ansi_from(st, tables, n, where);
    }
    if (write_table_list(st, tables, n, hints)) return -1;
    // Binds gathered by collect_ctab_binds become one derived table named CTab, with a column per
    // bind: two binds give c0 and c1.
    if (st->ctab_binds) {
        qdb_puts(st, ",( select ");
        int i = 0;
        for (QpListNode* node = st->ctab_binds->head; node; node = node->next, ++i) {
            if (i) qdb_puts(st, ",");
            if (qdb_write_operand(st, static_cast<QPoperand*>(node->data))) return -1;
            qdb_printf(st, " c%d", i);
        }
        qdb_puts(st, " from dual ) CTab ");
    }
    return st->failed ? -1 : 0;
}

int write_where(qdb_gen_state* st, QpEvalNode* where) {
    // Only a negative result is an error. The writer returns 1 when the list produced no text, and
    // that becomes success here.
    if (qdb_write_where(st, where) < 0) {
        dbs_mesg_printf("\nError in making WHERE clause.");
        detail_error_flush(__FILE__, __LINE__);
        return -1;
    }
    return 0;
}

int write_having(qdb_gen_state* st, QpEvalNode* having) {
    if (!having) return 0;
    qdb_puts(st, " HAVING ");
    if (qdb_write_condition_list(st, having) != 0) {
        dbs_mesg_printf("\nError in making HAVING clause.");
        detail_error_flush(__FILE__, __LINE__);
        return -1;
    }
    return 0;
}

// pos/dir pairs; an item repeating an earlier position is left out.
void write_order_by(qdb_gen_state* st, const int16_t* pos, const int16_t* dir, int n, int stride) {
    // The stride lets the same loop read interleaved pairs (2) or two separate arrays (1).
    // Positions from 0 are written as SQL ordinals from 1: the pairs (2,0), (0,1), (2,1) with
    // stride 2 give ORDER BY 3,1 DESC, the third being dropped as a repeat of position 2.
    if (n <= 0) return;
    qdb_puts(st, " ORDER BY ");
    bool first = true;
    for (int i = 0; i < n; ++i) {
        bool seen = false;
        for (int j = 0; j < i; ++j) seen = seen || pos[j * stride] == pos[i * stride];
        if (seen) continue;
        if (!first) qdb_puts(st, ",");
        first = false;
        qdb_printf(st, "%d", pos[i * stride] + 1);
        if (dir[i * stride]) qdb_puts(st, " DESC");
    }
}

// Fills gaps in a block's hints from those of the statement, changing the block's hints in place.
// A block that says no hints is left alone, and its own first-rows value or hint string wins over
// the statement's.
void merge_stmt_hints(qdb_gen_state* st, QpHints* h) {
    QpHints* s = st->stmt_hints;
    if (!s || !h || qp_hints_has(h, QH_NO_HINTS)) return;
    // The statement's no-hints setting reaches only blocks that have no index, first-rows, string
    // or ordered hint themselves.
    if (!(h->hflags & (hbit(QH_INDEX) | hbit(QH_FIRST_ROWS) | hbit(QH_STRING) | hbit(QH_ORDERED))) &&
        qp_hints_has(s, QH_NO_HINTS)) {
        qp_hints_set_no_hints(h);
        return;
    }
    if (qp_hints_has(s, QH_ORDERED)) qp_hints_set_ordered(h);
    if (!qp_hints_has(h, QH_FIRST_ROWS) && qp_hints_has(s, QH_FIRST_ROWS)) qp_hints_set_first_rows(h, s->first_rows);
    if (!qp_hints_has(h, QH_STRING) && qp_hints_has(s, QH_STRING) && s->hint_string)
        qp_hints_set_string(s->hint_string, h);
}

int collect_ctab_binds(qdb_gen_state* st, QpEvalNode* where) {
    for (QpEvalNode* node = where; node; node = node->next) {
        // Only leaves at the top level of the WHERE are considered; nested lists are skipped.
        if (!(node->flag & QN_LEAF)) continue;
        auto* e = static_cast<QpExpr*>(node->child);
        if (e->oper != QP_REF_CLEAR) continue;
        QPoperand* p[64];
        int n = qdb_operand_parts(e->right, p, 64);
        for (int i = 0; i < n; ++i) {
            if (p[i]->kind != QP_BINDVAR) continue;
            // The list is created at the first bind found, so a null ctab_binds tells write_from
            // that no derived table is needed.
            if (!st->ctab_binds && qp_list_create(st->mem_id, &st->ctab_binds)) return dbs_errno = DBS_E_MEMORY, -1;
            if (qp_list_insert(st->ctab_binds, p[i])) return dbs_errno = DBS_E_MEMORY, -1;
        }
    }
    return 0;
}

int write_node(qdb_gen_state* st, qdb_query_node* node) {
    if (!node) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "query node");
    if (node->node_kind == QDB_NODE_SELECT) return qdb_write_select_block(st, node);
    // The left side is written completely before the right, so a tree of A and B on the left and C
    // on the right comes out in the order A, B, C.
    if (write_node(st, node->left)) return -1;
    qdb_printf(st, " UNION %s", node->union_all ? "ALL " : " ");
    return write_node(st, node->right);
}

int write_for_update(qdb_gen_state* st, uint32_t dflags) {
    // A dialect with this capability bit gets no FOR UPDATE text at all, even when the description
    // asks for it. Otherwise a dialect slot, if present, replaces the standard wording.
    if (!(dflags & QDB_DF_FOR_UPDATE) || (dbs_desc.caps.flags2 & 0x80)) return 0;
    if (dbs_desc.slots.db_write_for_update) return dbs_desc.slots.db_write_for_update(st, int32_t(dflags)) ? -1 : 0;
    return qdb_puts(st, " FOR UPDATE");
}

}  // namespace

int qdb_write_select_block(qdb_gen_state* st, qdb_query_node* b) {
    // Merging comes first, because a plan hint taken over from the statement must keep the next
    // step from choosing an index.
    merge_stmt_hints(st, b->hints);
    if (b->hints && !(b->hints->hflags & PLAN_BITS)) {
        qp_hints_set_first_rows(b->hints, 1);
        // An index is derived from the WHERE only for a block with a single table; with more
        // tables just the first-rows hint is set.
        dbs_index* x = b->nr_tables == 1 ? qdb_where_index(b->where, b->tables[0]) : nullptr;
        uint8_t part = x ? x->idx_no : 0;
        if (x && qp_hints_add_index(b->hints, b->tables[0], 1, &part, 0)) return dbs_errno = DBS_E_MEMORY, -1;
    }
    // Additions apply per block: the hook supplies those for this one, and without a hook there
    // are none. The outer ones are remembered so that they are back in place for whatever is
    // written after this block.
    const qdb_additions* outer = st->additions;
    if (dbs_desc.slots.db_prepare_query_hook)
        st->additions = static_cast<const qdb_additions*>(dbs_desc.slots.db_prepare_query_hook(b, st->mem_id));
    else
        st->additions = nullptr;
    // Starting from failure means that a jump to done reports an error without setting rc, and the
    // bind list is released on that path too.
    int rc = -1;
    // The binds have to be gathered before the FROM clause, which writes them as a derived table.
    if ((dbs_desc.caps.flags2 & 0x200) && b->where && collect_ctab_binds(st, b->where)) goto done;
    qdb_puts(st, "SELECT ");
    if (st->additions && (st->additions->aflags & QDB_ADD_SELECT_VERB) && st->additions->verb_text)
        qdb_printf(st, "%s ", st->additions->verb_text);
    if (b->distinct) qdb_puts(st, "DISTINCT ");
    for (int i = 0; i < b->nr_out; ++i) {
        if (i) qdb_puts(st, ",");
        if (qdb_write_select_item(st, b->out_cols[i])) goto done;
    }
    if (write_from(st, b->tables, b->nr_tables, b->hints, b->where) || write_where(st, b->where)) goto done;
    if (b->nr_group > 0) {
        qdb_puts(st, " GROUP BY ");
        for (int i = 0; i < b->nr_group; ++i) {
            int pos = b->group_pos[i];
            if (pos < 0 || pos >= b->nr_out) {
                dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "group_pos", DBS_ARG_INT, pos);
                goto done;
            }
            if (i) qdb_puts(st, ",");
            // The grouped expression is written out again instead of its ordinal, unlike ORDER BY,
            // which uses position numbers.
            if (qdb_write_select_item(st, b->out_cols[pos])) goto done;
        }
    }
    if (write_having(st, b->having)) goto done;
    rc = st->failed ? -1 : 0;
done:
    if (st->ctab_binds) qp_list_free(st->ctab_binds);
    st->ctab_binds = nullptr;
    if (rc == 0) st->additions = outer;
    return rc;
}

int qdb_write_subquery(qdb_gen_state* st, QPS_QUERY* q, uint32_t oflags) {
    int saved = qdb_where_mark;
    // A subquery may be written in the middle of an outer WHERE list. The mark is cleared so that
    // this text starts outside a WHERE, and the saved value must be restored on each return for
    // the outer list to continue properly.
    qdb_where_mark = 0;
    QPS_TABLE* tables[QDB_SUBQ_TABLES_MAX];
    int n = 0;
    for (QPS_TABLE* t = q->first_table; t && t->query == q; t = t->next) {
        if (n == QDB_SUBQ_TABLES_MAX) {
            qdb_where_mark = saved;
            return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED, 2, DBS_ARG_TEXT, "MaxSubqTables",
                                      DBS_ARG_INT, int(QDB_SUBQ_TABLES_MAX));
        }
        tables[n++] = t;
    }
    qdb_puts(st, "SELECT ");
    if (dbs_desc.slots.db_select_prefix) {
        auto* a = static_cast<qdb_additions*>(dbs_desc.slots.db_select_prefix(st, q));
        if (a && (a->aflags & QDB_ADD_SELECT_VERB) && a->verb_text) qdb_printf(st, "%s ", a->verb_text);
    }
    int rc = -1;
    if (q->nr_out_cols < 1) {
        dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "subquery without column");
    } else if ((oflags & 1) && dbs_desc.slots.db_write_expr_cb) {
        // Bit 1 of oflags lets the dialect put its own text around the column, calling back to
        // write it. The lambda captures nothing, which is what allows it to convert to a plain
        // function pointer; state and column travel as untyped arguments.
        rc = dbs_desc.slots.db_write_expr_cb(st, q->out_cols[0], [](void* s, void* r) {
            return qdb_write_select_item(static_cast<qdb_gen_state*>(s), static_cast<QpColRef*>(r));
        });
    } else {
        // Only the first output column is selected; further ones serve GROUP BY, whose positions
        // refer to the full list.
        rc = qdb_write_select_item(st, q->out_cols[0]);
    }
    if (rc == 0 && (write_from(st, tables, n, q->hints, q->where) || write_where(st, q->where))) {
        dbs_mesg_printf("\nError in from/where clause of subquery.");
        rc = -1;
    }
    if (rc == 0 && q->nr_group_by > 0) {
        qdb_puts(st, " GROUP BY ");
        for (int i = 0; i < q->nr_group_by && rc == 0; ++i) {
            int pos = q->group_by[i];
            if (pos < 0 || pos >= q->nr_out_cols) {
                rc = dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "group_by", DBS_ARG_INT, pos);
                break;
            }
            if (i) qdb_puts(st, ",");
            rc = qdb_write_select_item(st, q->out_cols[pos]);
        }
    }
    if (rc == 0 && write_having(st, q->having)) rc = -1;
    if (rc == 0 && q->nr_order_by > 0) {
        int16_t pos[256], dir[256];
        int m = q->nr_order_by > 256 ? 256 : q->nr_order_by;
        for (int i = 0; i < m; ++i) pos[i] = q->order_by[i].id, dir[i] = q->order_by[i].direction;
        // Positions and directions were split into two arrays, hence stride 1, where the
        // statement's own ORDER BY uses 2.
        write_order_by(st, pos, dir, m, 1);
    }
    qdb_where_mark = saved;
    return rc == 0 && !st->failed ? 0 : -1;
}

int qdb_build_sql(qdb_cursor* statement, qdb_gen_ctx* ctx, db_expr* desc) {
    qdb_gen_state state{};
    qdb_gen_state* st = &state;
    st->gen_kind = QDB_GEN_SELECT;
    st->out = &ctx->text;
    // Going back to mark 0 empties the buffer, so text from an earlier build in the same context
    // does not precede the new statement.
    qdb_take_back(st, 0);
    st->bind_no = 1;
    st->order_index = desc->order_index;
    st->order_dir = desc->order_dir;
    st->additions = desc->additions;
    st->mem_id = desc->mem_id;
    strcpy(st->query_text, "--");
    if (dbs_desc.slots.db_new_query_hook) {
        char text[257] = {0};
        dbs_desc.slots.db_new_query_hook(dbs_desc.sessions, &desc->owner, text);
        // The last byte is forced to zero in case the hook filled the buffer to its end.
        text[256] = 0;
        memcpy(st->query_text, text, sizeof text);
    }
    if (ctx->binds) {
        st->bind_desc = ctx->binds->descs;
        st->bind_max = qdb_max_binds();
    }
    int rc;
    if (desc->dflags & QDB_DF_COMPLEX) {
        qdb_query_node* node = &desc->query;
        st->bind_slot = ctx->bind_vars;
        st->bind_count = 0;
        st->stmt_hints = node->stmt_hints;
        if (init_complex(st, desc) < 0) {
            dbs_log_debug("\nError after iter check.");
            return -1;
        }
        // The tables are collected before any text is written, so a statement that reads too many
        // fails early.
        if (collect_tables(statement, node, desc->mem_id) || write_node(st, node)) return -1;
        // Only a single select block has its ORDER BY written here; a UNION root gets none.
        if (node->node_kind == QDB_NODE_SELECT)
            write_order_by(st, node->order_pos, node->order_pos + 1, node->nr_order, 2);
        if (write_for_update(st, desc->dflags)) return -1;
        // A row limit of 0 means no limit. With 10 rows the text ends in LIMIT 0,10, which is
        // offset 0 and at most 10 rows.
        if (dbs_cap_yes_no(dbs_desc, DBS_YN_ROW_LIMIT_IN_STATEMENT) && desc->row_limits.with_rows)
            qdb_printf(st, " LIMIT 0,%d", int(desc->row_limits.with_rows));
        if (ctx->binds) ctx->binds->count = st->bind_count;
        if (desc->dflags & QDB_DF_ITERATE) ctx->iter_steps = st->iter_count;
        ctx->array_switch = 0;
        QpHints* h = st->stmt_hints;
        // The switch has three values: 0 without a hint, 1 for array fetch on and 2 for off.
        if (h && qp_hints_has(h, QH_ARRAY_FETCH)) ctx->array_switch = h->array_fetch ? 1 : 2;
        if (h && qp_hints_has(h, QH_ARRAY_SIZE)) {
            desc->row_limits.array_size = int16_t(h->array_size);
            dbs_log_debug("\nHint used: array size set to %d", int(h->array_size));
        }
        // The statement gets its own copy of the bind pointers, allocated under the description's
        // memory id, so it does not depend on the context's array, which another build can
        // overwrite.
        if (st->bind_count > 0 && st->bind_slot) {
            auto** copy = static_cast<QpBind**>(
                mal_alloc(int32_t(sizeof(QpBind*)) * st->bind_count, MAL_BY_ID, desc->mem_id));
            if (!copy) return dbs_errno = DBS_E_MEMORY, -1;
            memcpy(copy, ctx->bind_vars, sizeof(QpBind*) * size_t(st->bind_count));
            statement->bind_vars = copy;
            statement->nr_bind_vars = st->bind_count;
        }
        rc = 0;
    } else {
        // Key selects leave bind_slot null, which means that the statement numbers no binds of its
        // own.
        rc = qdb_build_key_select(st, desc, statement, ctx);
        if (rc == 0) rc = write_for_update(st, desc->dflags);
    }
    if (rc) return -1;
    // The suffix goes after everything else, on both paths.
    if (desc->additions && (desc->additions->aflags & QDB_ADD_SUFFIX) && desc->additions->suffix_text)
        qdb_printf(st, " %s ", desc->additions->suffix_text);
    // This last test catches failures of the writers whose results were ignored above; the length
    // is published only for complete text.
    if (st->failed) return -1;
    ctx->sql_len = st->out->len;
    return 0;
}
