// The ANSI join clause: outer-join conditions of a block collected, grouped
// into join trees (first LEFT JOIN second ON conditions), and written with
// the tables that no tree holds. The work area lives in one memory id.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "platform/mem/mem.h"
#include "qp/sqlgen/qdb_sqlgen.h"

namespace {

// DESC_SIZE bounds the text form of the joins, which serves the log alone. PARTS_MAX is the size
// of the array for an operand's parts.
enum { DESC_SIZE = 1024, PARTS_MAX = 64 };

// Memory comes zeroed and belongs to the memory id, so nothing is freed singly and free_area
// releases it all. The join code relies on the zeroes: new nodes start without children,
// conditions or a next tree.
void* area_alloc(qdb_gen_state* st, int32_t size) {
    void* p = mal_alloc(size, MAL_BY_ID | MAL_ZERO, st->oj.mem_id);
    if (!p) dbs_errno = DBS_E_MEMORY;
    return p;
}

void describe(qdb_gen_state* st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void describe(qdb_gen_state* st, const char* fmt, ...) {
    qdb_oj_area& a = st->oj;
    if (!a.desc || a.desc_pos >= DESC_SIZE - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(a.desc + a.desc_pos, size_t(DESC_SIZE - a.desc_pos), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it would have needed, so the position is clamped. From 1020, a
    // text of 10 characters moves it to 1023, and later calls then return at once.
    if (n > 0) a.desc_pos = a.desc_pos + n < DESC_SIZE - 1 ? a.desc_pos + n : DESC_SIZE - 1;
}

// The table of the first column among an operand's parts; NULL when a part
// is a bind variable.
QPS_TABLE* operand_table(QPoperand* o) {
    QPoperand* p[PARTS_MAX];
    int n = qdb_operand_parts(o, p, PARTS_MAX);
    QPS_TABLE* t = nullptr;
    for (int i = 0; i < n; ++i) {
        QPoperand* x = p[i];
        // A bind variable in any part makes the result null, even after a column was found, which
        // is why the loop does not stop at the first table.
        if (x->kind == QP_BINDVAR) return nullptr;
        if (x->kind == QP_INDEX_COL) x = qp_cost_record_cols(x) ? qp_cost_record_cols(x)[0] : nullptr;
        if (!t && x && x->kind == QP_COLREF && x->value.colref) t = x->value.colref->table;
    }
    return t;
}

qdb_oj_node* new_node(qdb_gen_state* st, int kind, QPS_TABLE* table) {
    auto* n = static_cast<qdb_oj_node*>(area_alloc(st, sizeof(qdb_oj_node)));
    if (n) n->kind = kind, n->table = table;
    return n;
}

// Puts the condition at the head of the join's list, in a new list node; the expression itself is
// shared with the WHERE tree.
int add_cond(qdb_gen_state* st, qdb_oj_node* join, QpExpr* cond) {
    auto* e = static_cast<QpEvalNode*>(area_alloc(st, sizeof(QpEvalNode)));
    if (!e) return -1;
    e->flag = QN_LEAF | QN_AND;
    e->child = cond;
    e->next = join->conds;
    join->conds = e;
    return 0;
}

// Finds the join that already links these two tables. The first condition is enough to compare, as
// a join takes conditions of one table pair only. Each join gets a condition as soon as it is
// made, so conds is read without a test.
qdb_oj_node* find_pair(qdb_oj_node* n, QPS_TABLE* right, QPS_TABLE* left) {
    if (!n || n->kind != QDB_OJ_JOIN) return nullptr;
    auto* first = static_cast<QpExpr*>(n->conds->child);
    if (operand_table(first->right) == right && operand_table(first->left) == left) return n;
    if (qdb_oj_node* f = find_pair(n->first, right, left)) return f;
    return find_pair(n->second, right, left);
}

qdb_oj_node* find_leaf(qdb_oj_node* n, const QPS_TABLE* table) {
    // A null table matches nothing, not even a leaf that has no table itself.
    if (!n || !table) return nullptr;
    if (n->kind == QDB_OJ_LEAF) return n->table == table ? n : nullptr;
    if (qdb_oj_node* f = find_leaf(n->first, table)) return f;
    return find_leaf(n->second, table);
}

// Offers a condition to a tree: 1 taken, 0 not, -1 error.
int offer(qdb_gen_state* st, qdb_oj_node** root, QpExpr* cond) {
    // The right operand's table is the one whose rows are kept and becomes the first side of the
    // LEFT JOIN; the left operand's table is the optional second side. The right one may be null,
    // for instance with a bind variable, but the left one may not.
    QPS_TABLE* r = operand_table(cond->right);
    QPS_TABLE* l = operand_table(cond->left);
    if (qdb_oj_node* j = find_pair(*root, r, l)) return add_cond(st, j, cond) ? -1 : 1;
    if (!l) {
        dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED, 1, DBS_ARG_TEXT, "Can't make tblname from OJ operands");
        dbs_mesg_printf("\nInternal Tree transformation failed.");
        return -1;
    }
    // The kept table is in the tree, so the whole tree becomes the first side of a new root. From
    // (a -> b), a condition with c optional to b gives ((a -> b) -> c).
    if (find_leaf(*root, r)) {
        qdb_oj_node* j = new_node(st, QDB_OJ_JOIN, nullptr);
        qdb_oj_node* leaf = new_node(st, QDB_OJ_LEAF, l);
        if (!j || !leaf) return -1;
        j->first = *root;
        j->second = leaf;
        // The new root takes over the link to the next tree, since the old root is now an inner
        // node.
        j->next_tree = (*root)->next_tree;
        (*root)->next_tree = nullptr;
        *root = j;
        return add_cond(st, j, cond) ? -1 : 1;
    }
    // The optional table is already in the tree. Its leaf turns into a join in place, so the
    // parent's pointer stays valid: (a -> b) with b also optional to c becomes (a -> (c -> b)).
    if (qdb_oj_node* leaf = find_leaf(*root, l)) {
        qdb_oj_node* a = new_node(st, QDB_OJ_LEAF, r);
        qdb_oj_node* b = new_node(st, QDB_OJ_LEAF, l);
        if (!a || !b) return -1;
        leaf->kind = QDB_OJ_JOIN;
        leaf->table = nullptr;
        leaf->first = a;
        leaf->second = b;
        return add_cond(st, leaf, cond) ? -1 : 1;
    }
    // The first condition of a tree starts it. A null right table makes a leaf without a table,
    // for which write_tree writes a constant table.
    if (!*root) {
        qdb_oj_node* j = new_node(st, QDB_OJ_JOIN, nullptr);
        qdb_oj_node* a = new_node(st, QDB_OJ_LEAF, r);
        qdb_oj_node* b = new_node(st, QDB_OJ_LEAF, l);
        if (!j || !a || !b) return -1;
        j->first = a;
        j->second = b;
        *root = j;
        return add_cond(st, j, cond) ? -1 : 1;
    }
    // Neither table is in this tree yet; the condition stays in the list and qdb_build_oj_trees
    // offers it again after the tree has grown.
    return 0;
}

bool written(const qdb_gen_state* st, const QPS_TABLE* t) {
    for (int i = 0; i < st->oj.nr_written; ++i)
        if (st->oj.written[i] == t) return true;
    return false;
}

// The join form records the table as written, so the list of remaining tables leaves it out. The
// plain form does not record it.
int write_table(qdb_gen_state* st, QPS_TABLE* t, bool join_form) {
    if (!t->dd) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_TEXT, "no dictionary");
    if (join_form) {
        if (st->oj.nr_written >= st->oj.nr_slots)
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "join tables", DBS_ARG_INT,
                                      st->oj.nr_slots);
        qdb_puts(st, " ");
        if (qdb_put_name(st, t->dd->phys_name)) return -1;
        qdb_puts(st, (dbs_desc.caps.flags2 & 0x100) ? " " : " AS ");
        if (qdb_put_name(st, qdb_alias(t))) return -1;
        if (st->additions && (st->additions->aflags & QDB_ADD_TABLE_TEXTS))
            qdb_printf(st, " %s ", qdb_table_text_of(st->additions, t->order_no));
        st->oj.written[st->oj.nr_written++] = t;
        describe(st, "%s", qdb_alias(t));
    } else {
        if (qdb_put_name(st, t->dd->phys_name) || qdb_puts(st, " ") || qdb_put_name(st, qdb_alias(t))) return -1;
        qdb_printf(st, " %s", qdb_table_text_of(st->additions, t->order_no));
    }
    if (t->dd->shadow) generate_ml_inner_join(qdb_alias(t), st, t->dd, t->languages);
    return st->failed ? -1 : 0;
}

int write_tree(qdb_gen_state* st, qdb_oj_node* n) {
    if (n->kind == QDB_OJ_LEAF) {
        if (n->table) return write_table(st, n->table, true);
        // The first side has no table, so the driver's query text stands in as a one-row source,
        // numbered to keep several of them apart.
        qdb_printf(st, " %s CTab%d", st->query_text, int(st->ctab_no++));
        describe(st, "dual");
        return 0;
    }
    qdb_puts(st, "(");
    describe(st, "(");
    if (write_tree(st, n->first)) return -1;
    const char* word = st->additions && (st->additions->aflags & QDB_ADD_JOIN_WORD) && st->additions->join_word
                           ? st->additions->join_word
                           : "";
    qdb_printf(st, " LEFT %s JOIN ", word);
    describe(st, " -> ");
    if (write_tree(st, n->second)) return -1;
    qdb_puts(st, " ON ");
    // Adds a condition that names the constant table, which the join's own conditions do not
    // mention. The counter has already moved on, hence the minus 1: after CTab3 it stands at 4.
    if ((dbs_desc.caps.flags1 & 0x200000) && n->first->kind == QDB_OJ_LEAF && !n->first->table)
        qdb_printf(st, " CTab%d.X = CTab%d.X AND ", int(st->ctab_no - 1), int(st->ctab_no - 1));
    // qdb_where_mark is shared with the writing of the WHERE clause. It is cleared for the ON
    // conditions and put back before the result is tested, so an error leaves it unchanged too.
    int saved = qdb_where_mark;
    qdb_where_mark = 0;
    int rc = qdb_write_condition_list(st, n->conds);
    qdb_where_mark = saved;
    if (rc < 0) return -1;
    describe(st, ")");
    return qdb_puts(st, ")");
}

void collect(qdb_gen_state* st, QpEvalNode* node, int* failed) {
    for (; node && !*failed; node = node->next) {
        if (!(node->flag & QN_LEAF)) {
            collect(st, static_cast<QpEvalNode*>(node->child), failed);
            continue;
        }
        auto* e = static_cast<QpExpr*>(node->child);
        // Only operators 24 to 26 are outer-join conditions here. They are noted in the list, and
        // the WHERE tree is left as it is.
        if (e->oper < 24 || e->oper > 26) continue;
        auto* item = static_cast<qdb_oj_item*>(area_alloc(st, sizeof(qdb_oj_item)));
        if (!item) {
            *failed = 1;
            return;
        }
        item->cond = e;
        item->next = st->oj.list;
        st->oj.list = item;
        dbs_log_debug("AOJ: add_to_oj_list() Expr %p added.\n", static_cast<void*>(e));
    }
}

// Resetting the whole area leaves no pointer into the freed memory, and the zero id makes a second
// call harmless.
void free_area(qdb_gen_state* st) {
    if (st->oj.mem_id) mal_del_id(st->oj.mem_id);
    st->oj = qdb_oj_area{};
    dbs_log_debug("AOJ: Freeing OJ resources\n");
}

}  // namespace

int init_oj_variables(qdb_gen_state* st) {
    st->oj = qdb_oj_area{};
    st->oj.mem_id = mal_new_id(0, 1024, nullptr, "%s", "init_oj_variables");
    // The id is set to 0 on failure so that free_area does not try to delete an id that was never
    // given.
    if (st->oj.mem_id <= 0) return st->oj.mem_id = 0, dbs_errno = DBS_E_MEMORY, -1;
    st->oj.desc = static_cast<char*>(area_alloc(st, DESC_SIZE));
    return st->oj.desc ? 0 : -1;
}

void add_to_oj_list(qdb_gen_state* st, QpEvalNode* where) {
    int failed = 0;
    collect(st, where, &failed);
    if (failed) st->failed = 1;
}

// Each pass offers all remaining conditions to the current tree, and passes repeat while one is
// taken. With a -> b, c -> d and b -> c in that order, the first pass takes a -> b and b -> c, and
// the second takes c -> d, which had no table in the tree before.
int qdb_build_oj_trees(qdb_gen_state* st) {
    qdb_oj_node** root = &st->oj.trees;
    int tree_no = 1;
    while (st->oj.list) {
        dbs_log_debug("Tree #%d\n", tree_no);
        bool took;
        do {
            took = false;
            // p points at the link that leads to the item, so a taken item is unlinked without
            // knowing its predecessor.
            for (qdb_oj_item** p = &st->oj.list; *p;) {
                int rc = offer(st, root, (*p)->cond);
                if (rc < 0) return -1;
                if (rc == 1) {
                    *p = (*p)->next;
                    took = true;
                } else {
                    p = &(*p)->next;
                }
            }
        } while (took && st->oj.list);
        // What is left shares no table with the finished tree, so it starts the next one in the
        // chain.
        if (st->oj.list) {
            if (!*root) return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED, 1, DBS_ARG_TEXT, "OJ tree");
            root = &(*root)->next_tree;
            ++tree_no;
        }
    }
    return 0;
}

int qdb_write_ansi_from(QPS_TABLE** tables, qdb_gen_state* st, int nr_tables) {
    st->oj.nr_slots = nr_tables;
    st->oj.written = static_cast<QPS_TABLE**>(area_alloc(st, int32_t(sizeof(QPS_TABLE*)) * (nr_tables + 1)));
    if (!st->oj.written) return -1;
    bool any = false;
    for (qdb_oj_node* tree = st->oj.trees; tree; tree = tree->next_tree) {
        if (any) qdb_puts(st, ","), describe(st, ", ");
        if (write_tree(st, tree)) return -1;
        any = true;
    }
    // Tables outside every tree follow as a plain list. Each one adds a comma behind it, as do the
    // trees as a group, so exactly one comma is left over at the end and is chopped.
    if (st->oj.nr_written < nr_tables) {
        if (any) qdb_puts(st, ",");
        bool wrote = false;
        for (int i = 0; i < nr_tables; ++i) {
            if (written(st, tables[i])) continue;
            if (write_table(st, tables[i], false)) return -1;
            qdb_puts(st, ",");
            wrote = true;
        }
        if (wrote || any) qdb_chop(st, 1);
    }
    dbs_log_debug("AOJ: List of OJs = %s\n", st->oj.desc && st->oj.desc[0] ? st->oj.desc : "None");
    dbs_log_debug("AOJ: ANSI Clause made\n");
    return st->failed ? -1 : 0;
}

// The whole ANSI FROM clause of a block (after " FROM ").
int qdb_ansi_from(qdb_gen_state* st, QPS_TABLE** tables, int nr_tables, QpEvalNode* where) {
    dbs_log_debug("\nAOJ: DBMS Supports ANSI OJ\n");
    // The steps depend on each other in this order: area, condition list, trees, text. The area is
    // released on every path, and no node of the trees may be used after that.
    if (init_oj_variables(st)) return free_area(st), -1;
    add_to_oj_list(st, where);
    dbs_log_debug("AOJ: OJ List ready\n");
    int rc = st->failed ? -1 : qdb_build_oj_trees(st);
    if (rc == 0) dbs_log_debug("AOJ: OJ tree ready\n");
    if (rc == 0) rc = qdb_write_ansi_from(tables, st, nr_tables);
    free_area(st);
    return rc;
}
