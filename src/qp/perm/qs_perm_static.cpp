// The permissions a query gets when it is prepared: tables whose role
// entries name a company number are marked for the per-row check, every
// other table's conditions (for company 0) are ANDed into its block's
// WHERE, and a table without access gets a condition no row satisfies.
// Also whether one role lets every table be read outright.
#include <cassert>
#include <cstdio>

#include "dbs/dd/dbs_dd.h"
#include "dbs/role/dbs_role.h"
#include "qp/perm/qs_perm.h"
#include "qp/qp_func.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"

namespace {


// True when some entry stored under key names a company number.
bool names_compnr(const dbs_role* role, const char* key) {
    for (const dbs_perm* g = dbs_role_find_perm(role, key); g; g = g->next_group)
        for (const dbs_perm* p = g; p; p = p->next)
            if (p->compnr != -1) return true;
    return false;
}

bool company_dependent(const QPS_TABLE* t) {
    char table[9], module[6], package[3];
    qs_perm_name(t, table);
    snprintf(module, sizeof module, "%.5s", table);
    snprintf(package, sizeof package, "%.2s", table);
    const char* keys[] = {table, module, package, "*"};
    for (const dbs_role* r = dbs_role_first(); r; r = r->next)
        for (const char* key : keys)
            if (names_compnr(r, key)) return true;
    return false;
}

// The reference mode the table is joined by (0: none; 23 REF skip).
int ref_mode(const QPS_TABLE* t) { return t->last_ref ? t->last_ref->oper : 0; }

// "existence column <> itself": false for every row.
QpEvalNode* no_row_condition(QPS_TABLE* t) {
    QpColRef* ref = qp_exists_colref(QP_KIND_PLAIN, t);
    auto* l = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    auto* r = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    auto* e = static_cast<QpExpr*>(qp_alloc(sizeof(QpExpr)));
    QpEvalNode* n = qp_new_node(qps_current->mem_id);
    if (!ref || !l || !r || !e || !n) return nullptr;
    l->kind = r->kind = QP_COLREF;
    l->value.colref = r->value.colref = ref;
    e->oper = QP_NE;
    e->left = l;
    e->right = r;
    n->flag = QN_AND | QN_LEAF;
    n->child = e;
    return n;
}

// ANDs cond into the block's WHERE: an OR list is first wrapped into an
// AND group of its own; an AND group's elements join the list directly.
int and_into_where(QPS_QUERY* b, QpEvalNode* cond) {
    assert(cond && !cond->next);
    QpEvalNode* add = cond;
    if (!(cond->flag & QN_LEAF) && cond->child && (static_cast<QpEvalNode*>(cond->child)->flag & QN_AND))
        add = static_cast<QpEvalNode*>(cond->child);
    else
        cond->flag = static_cast<uint8_t>((cond->flag & ~QN_OR) | QN_AND);
    if (b->where && !(b->where->flag & QN_AND)) {
        QpEvalNode* g = qp_wrap_node(b->where, 0);
        if (!g) return -1;
        b->where = g;
    }
    QpEvalNode** tail = &b->where;
    while (*tail) tail = &(*tail)->next;
    *tail = add;
    return 0;
}

// A plain grant (not 1) is the first entry found at levels 7 to 14, and no
// deny entry heads the condition chains of levels 5 and 6.
bool readable(const dbs_role* r, int32_t compnr, const char* table) {
    for (int level = 5; level <= 6; ++level) {
        const dbs_perm* p = dbs_perm_lookup(compnr, level, table, r);
        if (p && (p->level & 0xff) == 1) return false;
    }
    for (int level = 7; level <= DBS_PERM_LEVEL_LAST; ++level)
        if (const dbs_perm* p = dbs_perm_lookup(compnr, level, table, r)) return (p->level & 0xff) != 1;
    return false;
}

}  // namespace

void qs_perm_name(const QPS_TABLE* t, char out[9]) {
    for (int i = 0; i < 8; ++i) out[i] = t->name[i];
    out[8] = 0;
    for (int i = 7; i >= 0 && (out[i] == ' ' || out[i] == 0); --i) out[i] = 0;
}

int qs_mark_table_perms(QPS* qps) {
    for (int i = 0; i < qps->nr_tables; ++i)
        if (company_dependent(&qps->tables[i])) qps->tables[i].tflags |= QT_ROLE;
    return 0;
}

int qs_add_perm_exprs(QPS* qps) {
    if (dbs_user_unchecked()) {
        qps->flags |= QPS_PERMS_APPLIED;
        return 0;
    }
    qps->flags &= static_cast<uint16_t>(~QPS_PERMS_APPLIED);
    bool per_row = false;
    for (QPS_QUERY* b = qps->queries; b; b = b->next)
        for (QPS_TABLE* t = b->first_table; t; t = t->next) {
            const int mode = ref_mode(t);
            if ((mode != 0 && mode != 23) || (t->tflags & QT_ROLE)) {
                per_row = true;
                continue;
            }
            QpEvalNode* cond = nullptr;
            const int r = qs_perm_table_cond(0, 0, t, &cond);
            if (r < 0) return -1;
            if (r == 1) {
                t->tflags |= QT_NO_ACCESS;
                if (!(cond = no_row_condition(t))) return -1;
            }
            if (cond && and_into_where(b, cond) < 0) return -1;
        }
    if (!per_row) qps->flags |= QPS_PERMS_APPLIED;
    return 0;
}

int qs_prepare_perms(QPS* qps) {
    if (qps->perms_prepared) return 0;
    if (qs_mark_table_perms(qps) != 0 || qs_add_perm_exprs(qps) != 0) return -1;
    qps->perms_prepared = 1;
    return 0;
}

int qs_perm_all_readable(QPS_QUERY* blocks) {
    if (dbs_user_unchecked()) return 1;
    for (const dbs_role* r = dbs_role_first(); r; r = r->next) {
        bool all = true;
        for (const QPS_QUERY* b = blocks; b && all; b = b->next)
            for (const QPS_TABLE* t = b->first_table; t && all; t = t->next) {
                char table[9];
                qs_perm_name(t, table);
                const int32_t pc = t->dd ? t->dd->phys_compnr : 0;
                const int32_t lc = t->dd ? t->dd->compnr : 0;
                all = readable(r, pc, table) && (lc == pc || readable(r, lc, table));
            }
        if (all) return 1;
    }
    return 0;
}
