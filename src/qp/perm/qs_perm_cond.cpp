// The permission conditions of a table under the driver's roles: each
// role's condition entries (levels 5 and 6, a deny entry negated) combined
// with its plain entry (levels 7 to 14), the roles ORed, and the physical
// and logical company numbers ANDed: across all roles, or inside each role
// under the compatibility switch (zelk_sql_compat_roles). A condition naming a column the
// table's dictionary does not hold is refused like a syntax error.
#include "dbs/dd/dbs_dd.h"
#include "dbsbase/err/dbs_errno.h"
#include "dbsbase/res/dbs_resources.h"
#include "dbs/role/dbs_role.h"
#include "platform/log/log.h"
#include "qp/perm/qs_perm.h"
#include "qp/qp_func.h"
#include "qp/qp_walk.h"
#include "qp/qs_state.h"

namespace {

// Turns role entries into an evaluation tree for a row, working from the inside out. role_cond
// converts each entry's compiled condition with Convert and folds the entries of one role into one
// tree. all_roles ORs those trees over the role chain, going through role_both when the
// compatibility switch is on, and qs_perm_table_cond chooses the variant and ANDs the results of
// two companies. A null tree can accompany both unrestricted access and no access, so the Access
// value or the return code beside it has to be read first.
enum { ROLE_AND = 271, ROLE_OR = 290 };

template <class T>
T* alloc() {
    return static_cast<T*>(qp_alloc(sizeof(T)));
}

// Constants enter the tree as a bind variable flagged QO_LITERAL, not as a bare value. A null
// value yields null, just like a failed allocation.
QPoperand* literal(QPoperand* value) {
    auto* o = alloc<QPoperand>();
    auto* b = alloc<QpBind>();
    if (!o || !b || !value) return nullptr;
    o->kind = QP_BINDVAR;
    o->value.bind = b;
    o->oflags = QO_LITERAL;
    b->value = value;
    return o;
}

struct Convert {
    QPS_TABLE* t;
    // Stays set once a name is missing from the dictionary, so role_cond makes a new Convert for
    // each entry.
    bool refused = false;

    QPoperand* operand(const dbs_role_operand& in) {
        auto* o = alloc<QPoperand>();
        if (!o) return nullptr;
        switch (in.kind) {
        case DBS_OPND_LONG: o->kind = QP_LONG, o->value.l = static_cast<int32_t>(in.integer); return literal(o);
        case DBS_OPND_DOUBLE:
            o->kind = QP_DOUBLE;
            if (!(o->value.d = alloc<QpDoubleValue>())) return nullptr;
            *o->value.d = {9, 1, in.dbl};
            return literal(o);
        // The text is duplicated because role_cond frees the source tree right after the
        // conversion.
        case DBS_OPND_TEXT: o->kind = QP_STRING, o->value.s = qp_strdup(in.text ? in.text : ""); return literal(o);
        case DBS_OPND_NAME: {
            dbs_column* c = t->dd && in.text ? dbs_dd_find_column(t->dd, in.text) : nullptr;
            if (!c) {  // only the table's own columns may be named
                refused = true;
                return nullptr;
            }
            o->kind = QP_COLREF;
            o->value.colref = qp_find_colref(t, c->name, QP_KIND_PLAIN, c);
            return o->value.colref ? o : nullptr;
        }
        case DBS_OPND_NODE: {
            static const int16_t arith[] = {151, 150, 155, 154, 153, 152};  // 320 - .. 325 *
            const dbs_role_node* n = in.node;
            // Only arithmetic may be nested in an operand: op 322 becomes arith[2], which is 155,
            // while a comparison such as 319 gives null and fails the whole conversion.
            if (!n || n->op < 320 || n->op > 325) return nullptr;
            auto* s = alloc<QpSubexpr>();
            if (!s) return nullptr;
            s->oper = arith[n->op - 320];
            s->op[0] = operand(n->left);
            s->op[1] = operand(n->right);
            if (!s->op[0] || !s->op[1]) return nullptr;
            o->kind = QP_SUBEXPR;
            o->value.sub = s;
            return o;
        }
        default: return nullptr;
        }
    }

    // Negation is pushed down to the comparisons, swapping AND and OR on the way, so the result
    // needs no NOT node. A denied "a > 1 AND b = 2" comes out as "a <= 1 OR b <> 2".
    QpEvalNode* node(const dbs_role_node* n, bool negate) {
        if (!n) return nullptr;
        QpEvalNode* out = qp_new_node(qps_current->mem_id);
        if (!out) return nullptr;
        if (n->op == ROLE_AND || n->op == ROLE_OR) {
            // Both sides must be nodes themselves; a bare constant or column under AND or OR gives
            // null.
            QpEvalNode* a = n->left.kind == DBS_OPND_NODE ? node(n->left.node, negate) : nullptr;
            QpEvalNode* b = n->right.kind == DBS_OPND_NODE ? node(n->right.node, negate) : nullptr;
            if (!a || !b) return nullptr;
            const uint8_t conn = (n->op == ROLE_AND) != negate ? QN_AND : QN_OR;
            // The connector sits on the two members, not on the group node above them, which gets
            // its own when it joins a list.
            a->flag = static_cast<uint8_t>((a->flag & ~(QN_AND | QN_OR)) | conn);
            b->flag = static_cast<uint8_t>((b->flag & ~(QN_AND | QN_OR)) | conn);
            a->next = b;
            out->child = a;
            return out;
        }
        // 314 >, 315 <, 316 >=, 317 <=, 318 <>, 319 =, and their negations.
        static const int16_t plain[] = {3, 5, 4, 6, 2, 1};
        // Indexed by op - 314 like plain: for 314 (>) the plain code is 3 and the negated one 6,
        // the code that 317 (<=) has in plain.
        static const int16_t negated[] = {6, 4, 5, 3, 1, 2};
        if (n->op < 314 || n->op > 319) return nullptr;
        auto* e = alloc<QpExpr>();
        if (!e) return nullptr;
        e->oper = (negate ? negated : plain)[n->op - 314];
        e->left = operand(n->left);
        e->right = operand(n->right);
        if (!e->left || !e->right) return nullptr;
        out->flag = QN_LEAF;
        out->child = e;
        return out;
    }
};

// a and b as one element joined by conn (either alone when the other is
// missing).
QpEvalNode* join(QpEvalNode* a, QpEvalNode* b, uint8_t conn) {
    // A lone element is handed back as it is, without a group. Otherwise the next pointers and
    // connectors of both are overwritten, so each must be a single element that belongs to no
    // other list.
    if (!a || !b) return a ? a : b;
    QpEvalNode* g = qp_new_node(qps_current->mem_id);
    if (!g) return nullptr;
    a->flag = static_cast<uint8_t>((a->flag & ~(QN_AND | QN_OR)) | conn);
    b->flag = static_cast<uint8_t>((b->flag & ~(QN_AND | QN_OR)) | conn);
    a->next = b;
    b->next = nullptr;
    g->child = a;
    return g;
}

enum Access { NONE, FREE, COND, FAIL };

// The tree of an entry's compiled condition (NULL: none).
dbs_role_node* tree_of(const dbs_perm* p) {
    if (!p->program) return nullptr;
    const YyToken* first = yy_program_tokens(p->program);
    const YyToken* last = first;
    if (!first || first->code == YY_T_END) return nullptr;
    while ((last + 1)->code != YY_T_END) ++last;
    // The range includes its last token, so the loop stops just before the end token. The caller
    // frees the tree.
    return dbs_role_operands(first, last);
}

// One role's condition for company n: NONE, FREE (unrestricted), COND with
// *out, FAIL (no memory).
Access role_cond(const dbs_role* role, int32_t n, QPS_TABLE* t, const char* table, QpEvalNode** out) {
    // Index 0 is level 5 and index 1 is level 6; g gathers the grants and d the negated denials.
    QpEvalNode* g[2] = {nullptr, nullptr};
    QpEvalNode* d[2] = {nullptr, nullptr};
    for (int level = 5; level <= 6; ++level) {
        for (const dbs_perm* p = dbs_perm_lookup(n, level, table, role); p; p = p->next) {
            const bool deny = (p->level & 0xff) == 1;
            dbs_role_node* tree = tree_of(p);
            Convert c{t};
            QpEvalNode* cond = tree ? c.node(tree, deny) : nullptr;
            if (tree) dbs_role_tree_free(tree);
            if (!cond) {
                // FAIL is for an entry whose program yields no tree. An entry without a program,
                // or a tree that cannot be converted, is logged and costs the role its access,
                // even if earlier entries gave conditions.
                if (!tree && !c.refused && p->program) return FAIL;
                dbs_errno = DBS_E_ROLE_SYNTAX;
                log_mesg(__FILE__, __LINE__, "Permission syntax", 0, "Bad expression syntax in role %s : [%s]",
                         role->name, p->cond_text ? p->cond_text : "");
                return NONE;
            }
            // One grant is enough, so grants are ORed. Denials arrive negated and must all hold:
            // denials X and Y become NOT X AND NOT Y.
            QpEvalNode** slot = deny ? &d[level - 5] : &g[level - 5];
            *slot = join(*slot, cond, deny ? QN_AND : QN_OR);
        }
    }
    // A role without a plain entry counts as denying; otherwise the lowest level that has an entry
    // decides.
    int plain = 1;
    for (int level = 7; level <= DBS_PERM_LEVEL_LAST; ++level)
        if (const dbs_perm* p = dbs_perm_lookup(n, level, table, role)) {
            plain = p->level & 0xff;
            break;
        }
    QpEvalNode* result;
    if (plain == 1) {
        // Starting from no access, level 6 grants open rows, level 5 denials narrow them and level
        // 5 grants open rows again: (g[1] AND d[0]) OR g[0]. Level 6 denials have nothing to take
        // away here, and without a grant the role gives NONE.
        QpEvalNode* x = g[1] ? join(g[1], d[0], QN_AND) : nullptr;
        result = join(x, g[0], QN_OR);
        if (!result) return NONE;
    } else {
        // Starting from full access, level 6 grants matter only as exceptions to level 6 denials:
        // ((g[1] OR d[1]) AND d[0]) OR g[0]. With no denial at either level nothing restricts the
        // role, so grants alone still end in FREE.
        QpEvalNode* x = d[1] ? join(g[1], d[1], QN_OR) : nullptr;
        QpEvalNode* y = join(x, d[0], QN_AND);
        if (!y) return FREE;
        result = join(y, g[0], QN_OR);
    }
    *out = result;
    return COND;
}

// One role for the physical and the logical company number combined (the
// compatibility switch): both must grant; the conditions are ANDed.
Access role_both(const dbs_role* r, int32_t pc, int32_t lc, QPS_TABLE* t, const char* table, QpEvalNode** out) {
    QpEvalNode* p = nullptr;
    const Access a = role_cond(r, pc, t, table, &p);
    if (a == FAIL || a == NONE || lc == pc) {
        *out = p;
        return a;
    }
    QpEvalNode* l = nullptr;
    const Access b = role_cond(r, lc, t, table, &l);
    if (b == FAIL || b == NONE) return b;
    if (a == FREE && b == FREE) return FREE;
    // An unrestricted side is passed as null, so join returns the other side's condition alone.
    QpEvalNode* both = join(a == COND ? p : nullptr, b == COND ? l : nullptr, QN_AND);
    if (!both) return FAIL;
    *out = both;
    return COND;
}

// Every role for company pc (and, with the compatibility switch, lc inside
// each role): 1 no access, 2 access (*out NULL: unrestricted), -1 no memory.
int all_roles(int32_t pc, int32_t lc, bool compat, QPS_TABLE* t, const char* table, QpEvalNode** out) {
    *out = nullptr;
    QpEvalNode* acc = nullptr;
    bool granted = false;
    for (const dbs_role* r = dbs_role_first(); r; r = r->next) {
        QpEvalNode* c = nullptr;
        switch (compat ? role_both(r, pc, lc, t, table, &c) : role_cond(r, pc, t, table, &c)) {
        case FAIL: return -1;
        case NONE: break;
        // An unrestricted role outweighs the conditions gathered so far, because ORing them with
        // true is true; later roles need not be read.
        case FREE: *out = nullptr; return 2;
        case COND: acc = join(acc, c, QN_OR), granted = true; break;
        }
    }
    *out = acc;
    return granted ? 2 : 1;
}


}  // namespace

int qs_perm_table_cond(int32_t pcompnr, int32_t lcompnr, QPS_TABLE* t, QpEvalNode** list) {
    char table[9];
    qs_perm_name(t, table);
    QpEvalNode* p = nullptr;
    // Here a single role must grant both companies. If role A grants only company 100 and role B
    // only 200, physical 100 with logical 200 gives 1 on this path, but 2 on the one below.
    if (dbs_res.zelk_sql_compat_roles) {
        const int a = all_roles(pcompnr, lcompnr, true, t, table, &p);
        *list = a == 2 ? p : nullptr;
        return a;
    }
    int a = all_roles(pcompnr, pcompnr, false, t, table, &p);
    // No access or a failure for the physical company settles the answer, and equal numbers need
    // no second pass.
    if (a <= 1 || lcompnr == pcompnr) {
        *list = a == 2 ? p : nullptr;
        return a;
    }
    QpEvalNode* l = nullptr;
    int b = all_roles(lcompnr, lcompnr, false, t, table, &l);
    if (b <= 1) {
        *list = nullptr;
        return b;
    }
    QpEvalNode* both = join(p, l, QN_AND);
    if (both) both->flag = static_cast<uint8_t>((both->flag & ~QN_OR) | QN_AND);
    *list = both;
    return 2;
}
