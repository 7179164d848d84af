// The permission leaf at the end of a table view: a row passes when the
// table's permission conditions (rebuilt for its company numbers) hold; a
// table joined by a reference keeps a denied row with its columns cleared
// or unreferenced. The conditions follow the table's company numbers.
#include <initializer_list>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/detail_error.h"
#include "dbs/role/dbs_role.h"
#include "qp/qp_eval.h"
#include "qp/qp_func.h"
#include "qp/perm/qs_perm.h"
#include "qp/qp_pending.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"
#include "qp/view/qp_view.h"

namespace {

// Two steps share the table's QT_NO_ACCESS flag and the condition list held in the left operand of
// its permission leaf. qs_perm_compnrs fills both from qs_perm_table_cond for the company numbers
// now in the table's dictionary, so it has to run before rows are checked and again when those
// numbers change. qs_perm_check then reads them for a row and returns 0 to keep it, 1 to drop it
// or -1 on error. Separately, qs_perm_columns collects the columns that the role conditions name.
QPS_TABLE* table_of(const QpExpr* e) {
    const QPoperand* r = e ? e->right : nullptr;
    const auto* rec = r && r->kind == QP_PERM_CHECK ? static_cast<const QpPermRecord*>(r->value.p) : nullptr;
    return rec ? rec->table : nullptr;
}

// The reference mode the table is joined by (0: none).
int ref_mode(const QPS_TABLE* t) { return t->last_ref ? t->last_ref->oper : 0; }

// True when some column of another table in op holds no plain value.
bool other_side_cleared(const QPoperand* op, const QPS_TABLE* t) {
    if (!op) return false;
    if (op->kind == QP_COLREF) {
        const QpColRef* r = op->value.colref;
        // Columns of t itself give a null binding here, so only the state of a foreign column
        // counts.
        const auto* b = r->table != t ? static_cast<const QpBinding*>(r->eval[0]) : nullptr;
        return b && (b->state == QV_CLEAR || b->state == QV_UNREF);
    }
    if (op->kind == QP_COMB_ONE_TABLE || op->kind == QP_OPERAND_LIST || op->kind == QP_INDEX_COL) {
        // Reduction may have replaced a column operand by an index cost record, so the original
        // columns are reached through the record's cols.
        QPoperand** list = op->kind == QP_INDEX_COL ? static_cast<QpCostRecord*>(op->value.p)->cols : op->value.list;
        for (QPoperand** p = list; p && *p; ++p)
            if (other_side_cleared(*p, t)) return true;
    }
    return false;
}

// The bindings of the table view get state.
void clear_row(QPS_TABLE* t, uint8_t state) {
    QpView* v = t->view;
    if (!v) return;
    for (QpBindList* l : {&v->ext_binds, &v->int_binds, &v->compnr_binds})
        for (int i = 0; i < l->count; ++i) l->binds[i].state = state;
}

// A denied row: dropped (1), or kept with the table's columns cleared (0).
int deny(QPS_TABLE* t) {
    // Without a reference, or with mode 23, the default branch drops the row.
    switch (ref_mode(t)) {
    case QP_REF_CLEAR: clear_row(t, QV_CLEAR); return 0;
    case 25: clear_row(t, QV_UNREF); return 0;
    case QP_REF_CLRUNREF: clear_row(t, QV_CLEAR); return 0;
    default: return 1;
    }
}

}  // namespace

int qs_perm_check(QpExpr* e) {
    QPS_TABLE* t = table_of(e);
    if (!t || !e->left || e->left->kind != QP_PERM_CHECK) {
        dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 0);
        qs_set_errno(215);
        return -1;
    }
    const int mode = ref_mode(t);
    // When the row that t is joined from was itself cleared, the reference has no value to follow,
    // so t counts as denied before its own conditions are looked at.
    if (mode && t->last_ref && other_side_cleared(t->last_ref->right, t)) return mode == 23 ? 1 : deny(t);
    if (!(t->tflags & QT_NO_ACCESS)) {
        auto* list = static_cast<QpEvalNode*>(e->left->value.p);
        // A null list means unrestricted access only while QT_NO_ACCESS is clear, which is why the
        // flag is tested first.
        if (!list || t->row_state == 3 || t->row_state == 4) return 0;
        int r = qp_eval_cond_list(list);
        if (r < 0) return -1;
        // The evaluator returns 0 when the conditions hold; a positive result falls through to the
        // denial.
        if (r == 0) return 0;
    }
    return deny(t);
}

int qs_perm_compnrs(QPS_TABLE* t) {
    if (dbs_user_unchecked()) return 0;
    const int mode = ref_mode(t);
    // This mirrors the test in qs_add_perm_exprs: tables that return here had their conditions put
    // into WHERE. The two tests must stay in step, or a table would be checked twice or not at
    // all.
    if (!(t->tflags & QT_ROLE) && (mode == 0 || mode == 23)) return 0;
    // A refusal under the previous company numbers must not outlive a grant under the new ones.
    t->tflags &= ~static_cast<uint32_t>(QT_NO_ACCESS);
    QpEvalNode* list = nullptr;
    const int r = t->dd ? qs_perm_table_cond(t->dd->phys_compnr, t->dd->compnr, t, &list) : 1;
    if (r < 0) return -1;
    if (r == 1) t->tflags |= QT_NO_ACCESS;
    if (list) {
        list->flag = static_cast<uint8_t>((list->flag & ~QN_OR) | QN_AND);
        list->next = nullptr;
        qp_link_next_eval(list, nullptr);
    }
    if (t->perm_expr && t->perm_expr->left) t->perm_expr->left->value.p = list;
    return 0;
}

namespace {

// Duplicates are recognised by pointer. Capacity goes from 0 to 8, then 16 and so on, and a failed
// allocation leaves the list as it was.
int add_column(QpColList* cols, QpColRef* ref) {
    for (int i = 0; i < cols->count; ++i)
        if (cols->refs[i] == ref) return 0;
    if (cols->count == cols->capacity) {
        const int cap = cols->capacity ? cols->capacity * 2 : 8;
        auto** grown = static_cast<QpColRef**>(qp_alloc(cap * static_cast<int32_t>(sizeof(QpColRef*))));
        if (!grown) return -1;
        for (int i = 0; i < cols->count; ++i) grown[i] = cols->refs[i];
        cols->refs = grown;
        cols->capacity = cap;
    }
    cols->refs[cols->count++] = ref;
    return 0;
}

}  // namespace

int qs_perm_columns(QPS_TABLE* t, QpColList* cols) {
    const int mode = ref_mode(t);
    if (!t->dd || dbs_user_unchecked() || (!(t->tflags & QT_ROLE) && (mode == 0 || mode == 23))) return 0;
    char table[9];
    qs_perm_name(t, table);
    // Entries are read whatever company number they carry, so the collected columns do not depend
    // on the current one.
    for (const dbs_role* r = dbs_role_first(); r; r = r->next)
        for (const dbs_perm* g = dbs_role_find_perm(r, table); g; g = g->next_group)
            for (const dbs_perm* p = g; p; p = p->next) {
                const YyToken* tok = p->program ? yy_program_tokens(p->program) : nullptr;
                for (; tok && tok->code != YY_T_END; ++tok) {
                    if (tok->code != YY_T_NAME || !tok->v.text) continue;
                    dbs_column* c = dbs_dd_find_column(t->dd, tok->v.text);
                    // A name outside the dictionary is passed over here; Convert refuses it when
                    // the condition is built.
                    QpColRef* ref = c ? qp_find_colref(t, c->name, QP_KIND_PLAIN, c) : nullptr;
                    if (ref && add_column(cols, ref) < 0) return -1;
                }
            }
    return 0;
}
