// Condition lists and conditions of the SQL text: comparisons pair by pair,
// the plans for ordered comparisons of column lists (NESTED, FILTER,
// KEYSTART, ITERATIVE), BETWEEN, INRANGE, LIKE, IN, EXISTS and NULL tests.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dbsbase/err/detail_error.h"
#include "dbsbase/log/dbs_log.h"
#include "dbsbase/res/dbs_resources.h"
#include "qp/sqlgen/qdb_sqlgen.h"

// Turns a tree of conditions into SQL text appended to the generator state. qdb_write_where and
// qdb_write_condition_list walk the nodes, qdb_write_condition picks the form for an operator, and
// comparisons end in basic, which writes one pair. Results are 0 for text written, 1 for nothing
// written, upon which the list takes its joiner back, and -1 for an error. Ordered comparisons of
// column lists follow a plan from this array, loaded on first use: entry 0 is the main plan, entry
// 1 replaces ITERATIVE where that does not fit, and entry 2 serves the lower bound of BETWEEN.
int qdb_plan[3] = {0, 0, 0};

namespace {

enum { NESTED = 1, ITERATIVE = 2, FILTER = 3, KEYSTART = 5, MAXP = 64 };
enum { QP_NOT_BETWEEN = 20, QP_BETWEEN = 17, QP_INRANGE = 21, QP_NOT_INRANGE = 22, QP_IS_NULL = 19,
       QP_IS_NOT_NULL = 54, QP_LIKE = 11, QP_NOT_LIKE = 12 };

const char* plan_name(int p) {
    switch (p) {
    case 0: return "None";
    case NESTED: return "Nested";
    case ITERATIVE: return "Iterative";
    case FILTER: return "Filter";
    case KEYSTART: return "KeyStart";
    default: return "";
    }
}

// Several codes share a sign: 3 and 7 are both ">", but 3 compares lists as a whole and 7 compares
// them column by column. An unknown code gives NULL, which basic reports as an error.
const char* oper_text(int op) {
    switch (op) {
    case 1: case 23: case 24: case 25: case 26: return "=";
    case 2: return "<>";
    case 3: case 7: return ">";
    case 4: case 8: return ">=";
    case 5: case 9: return "<";
    case 6: case 10: return "<=";
    default: return nullptr;
    }
}

// Decides how reference comparisons are written: with the bit off, basic puts "(+)" behind the
// left operand.
bool ansi_oj() { return (dbs_desc.caps.flags2 & 0x20) != 0; }
bool is_ref(int op) { return op >= 24 && op <= 26; }
// ">" for ">" and ">=", "<" for "<" and "<=".
int strict_of(int op) { return op == 3 || op == 4 ? 3 : 5; }
// Codes other than 3 and 4 fall to the "<" side in both functions, so callers must pass 3 to 6.
int weak_of(int op) { return op == 3 || op == 4 ? 4 : 6; }

// The operands are borrowed, and entries from n on are not initialised.
struct Parts {
    QPoperand* p[MAXP];
    int n = 0;
};
Parts parts_of(QPoperand* o) {
    Parts r;
    r.n = qdb_operand_parts(o, r.p, MAXP);
    return r;
}

// Position of a bind in the CTab list, or -1.
int ctab_position(qdb_gen_state* st, QPoperand* o) {
    if (!st->ctab_binds || o->kind != QP_BINDVAR) return -1;
    int i = 0;
    for (QpListNode* n = st->ctab_binds->head; n; n = n->next, ++i) {
        auto* b = static_cast<QPoperand*>(n->data);
        // A bind matches by identity or by an equal non-zero number. The zero-based position
        // becomes the column name, so the third bind in the list is written as CTab.c2.
        if (b->value.bind == o->value.bind ||
            (qdb_bind_number(b->value.bind) && qdb_bind_number(b->value.bind) == qdb_bind_number(o->value.bind)))
            return i;
    }
    return -1;
}

// Writes one comparison "l op r". The else-if chains use the comma operator to put the text
// between two operands, and bad records which operand failed for the message.
int basic(qdb_gen_state* st, QPoperand* l, QPoperand* r, int op) {
    const char* text = oper_text(op);
    if (!text) return dbs_mesg_printf("\nError in basic expr."), -1;
    int saved = st->col_bind;
    // col_bind is set while a column is compared with a bind, in either order. It is restored on
    // the error path too, so it does not leak into the next comparison.
    if ((l->kind == QP_COLREF && r->kind == QP_BINDVAR) || (l->kind == QP_BINDVAR && r->kind == QP_COLREF))
        st->col_bind = 1;
    int rc = 0;
    int bad = 0;
    if (is_ref(op) && ansi_oj()) {
        // Inside WHERE a reference must also let through rows where either side is NULL, giving
        // "(l = r OR l IS NULL OR r IS NULL)"; elsewhere the plain equality is enough.
        if (qdb_where_mark) {
            qdb_puts(st, "(");
            if (qdb_write_operand(st, l)) bad = 1;
            else if (qdb_puts(st, " = "), qdb_write_operand(st, r)) bad = 2;
            else if (qdb_puts(st, " OR "), qdb_write_operand(st, l)) bad = 1;
            else if (qdb_puts(st, " IS NULL OR "), qdb_write_operand(st, r)) bad = 2;
            else qdb_puts(st, " IS NULL)");
        } else {
            if (qdb_write_operand(st, l)) bad = 1;
            else if (qdb_puts(st, " = "), qdb_write_operand(st, r)) bad = 2;
        }
    } else {
        if (qdb_write_operand(st, l) || (!is_ref(op) && qdb_write_bind_collate(st, l, r))) {
            bad = 1;
        } else {
            if (is_ref(op)) qdb_puts(st, " (+)");
            qdb_printf(st, " %s ", text);
            // A right-hand bind found in the CTab list is replaced by its CTab column, though not
            // in the ANSI form.
            int pos = ansi_oj() ? -1 : ctab_position(st, r);
            if (pos >= 0) qdb_printf(st, "CTab.c%d", pos);
            else if (qdb_write_operand(st, r)) bad = 2;
        }
    }
    st->col_bind = saved;
    if (bad) {
        dbs_mesg_printf("\nError in basic expr operand%d, operator '%d'.", bad, op);
        rc = -1;
    }
    return st->failed ? -1 : rc;
}

// The pairs from skip on, joined; nothing when a side has no part left.
int pairwise(qdb_gen_state* st, const Parts& L, const Parts& R, int op, const char* joiner, int skip) {
    // The first skip pairs are already in the text as equalities, so the remainder starts with a
    // joiner of its own. If those pairs used up a side, nothing is written. Parts beyond the
    // shorter side are ignored.
    if (skip > 0) {
        if (L.n <= skip || R.n <= skip) {
            dbs_log_debug("\nAll (%d) columns in INRANGE optimized.", skip);
            return 0;
        }
        qdb_puts(st, joiner);
    }
    for (int i = skip; i < L.n && i < R.n; ++i) {
        if (i > skip) qdb_puts(st, joiner);
        if (basic(st, L.p[i], R.p[i], op)) {
            dbs_mesg_printf("\nError in '%s'-expression operator '%s'.", joiner, oper_text(op) ? oper_text(op) : "?");
            return -1;
        }
    }
    return 0;
}

// Compares lists in key order by recursion: (a, b, c) > (1, 2, 3) becomes "a > 1 OR a = 1 AND (b >
// 2 OR b = 2 AND (c > 3))". Earlier columns use the strict sign and just the last takes op itself,
// so ">=" differs from ">" in the last pair alone. The text has an OR at its top level, so the
// caller must put it in parentheses.
int nested(qdb_gen_state* st, const Parts& L, const Parts& R, int from, int op) {
    if (L.n - from >= 2 && R.n - from >= 2) {
        // The ", 0" discards the result of qdb_puts so that the chain goes on to the next operand.
        if (basic(st, L.p[from], R.p[from], strict_of(op)) || (qdb_puts(st, " OR "), 0) ||
            basic(st, L.p[from], R.p[from], 1)) {
            dbs_mesg_printf("\nError in nested expr operator%s '%s'.", "1", oper_text(op));
            return -1;
        }
        qdb_puts(st, " AND (");
        if (nested(st, L, R, from + 1, op)) {
            dbs_mesg_printf("\nError in nested expr operator%s '%s'.", "2", oper_text(op));
            return -1;
        }
        return qdb_puts(st, ")");
    }
    if (from >= L.n || from >= R.n || basic(st, L.p[from], R.p[from], op)) {
        dbs_mesg_printf("\nError in last nested expr (operator %d).", op);
        return -1;
    }
    return 0;
}

// Keeps a plain range on the first column at the top level and excludes the wrong rows inside it:
// (a, b) > (1, 2) becomes "a >= 1 AND NOT(a = 1 AND (b <= 2))".
int filter(qdb_gen_state* st, const Parts& L, const Parts& R, int from, int op) {
    if (L.n - from < 2 || R.n - from < 2) {
        if (basic(st, L.p[from], R.p[from], op))
            return dbs_mesg_printf("\nError in single filter expr (operator %d).", op), -1;
        return 0;
    }
    int first = op == 3 || op == 4 ? 4 : 6;
    // The opposite of op for the remaining columns, since it stands under NOT: ">" gives "<=",
    // ">=" gives "<", "<" gives ">=" and "<=" gives ">".
    int rest = op == 3 ? 6 : op == 4 ? 5 : op == 5 ? 4 : 3;
    if (basic(st, L.p[from], R.p[from], first) || (qdb_puts(st, " AND NOT("), 0) ||
        basic(st, L.p[from], R.p[from], 1) || (qdb_puts(st, " AND ("), 0) || nested(st, L, R, from + 1, rest))
        return dbs_mesg_printf("\nError in filter expr (operator %d).", op), -1;
    return qdb_puts(st, "))");
}

// Chains weak comparisons, each later one applying just while the column before it is equal: (a,
// b, c) >= (1, 2, 3) becomes "a >= 1 AND (a > 1 OR (b >= 2 AND (b > 2 OR (c >= 3))))".
int keystart(qdb_gen_state* st, const Parts& L, const Parts& R, int from, int op) {
    if (L.n - from < 2 || R.n - from < 2) {
        if (basic(st, L.p[from], R.p[from], op))
            return dbs_mesg_printf("\nError in initial keystart expr (operator %d).", op), -1;
        return 0;
    }
    if (basic(st, L.p[from], R.p[from], weak_of(op)))
        return dbs_mesg_printf("\nError in initial keystart expr (operator %d).", op), -1;
    int opened = 0;
    for (int i = from + 1; i < L.n && i < R.n; ++i) {
        qdb_puts(st, " AND (");
        if (basic(st, L.p[i - 1], R.p[i - 1], strict_of(op)) || (qdb_puts(st, " OR ("), 0) ||
            basic(st, L.p[i], R.p[i], weak_of(op)))
            return dbs_mesg_printf("\nError in keystart expr operator%s '%s'.", "", oper_text(op)), -1;
        // Two parentheses are opened per further column and closed together after the loop, which
        // nests each column inside the previous one.
        opened += 2;
    }
    while (opened-- > 0) qdb_puts(st, ")");
    // The chain above accepts equal lists, so a strict operator must exclude them. For (a, b) >
    // (1, 2) this adds "a <> 1 OR b <> 2" in parentheses.
    if (op == 3 || op == 5) {
        qdb_puts(st, " AND (");
        Parts l2, r2;
        for (int i = from; i < L.n; ++i) l2.p[l2.n++] = L.p[i];
        for (int i = from; i < R.n; ++i) r2.p[r2.n++] = R.p[i];
        bool both = l2.n >= 2 && r2.n >= 2;
        if (both) qdb_puts(st, " ( ");
        if (pairwise(st, l2, r2, 2, " OR ", 0))
            return dbs_mesg_printf("\nError in keystart expr operator%s '%s'.", "2", oper_text(op)), -1;
        if (both) qdb_puts(st, " ) ");
        qdb_puts(st, ")");
    }
    return 0;
}

// Writes one step of a comparison that is split over several statements. For (a, b, c) > (1, 2,
// 3), step 1 is "a = 1 AND b = 2 AND c > 3", step 2 is "a = 1 AND b > 2" and step 3 is "a > 1".
// The steps do not overlap and together cover the whole comparison.
int iterative(qdb_gen_state* st, const Parts& L, const Parts& R, int from, int op) {
    int n = (L.n < R.n ? L.n : R.n) - from;
    // Tells the holder of the state how many steps there are; iter_step must lie between 1 and
    // this number.
    st->iter_count = n;
    int k = st->iter_step;
    if (k < 1 || k > n || (k > 1 && (op < 3 || op > 6)))
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "iter", DBS_ARG_INT, k);
    for (int i = 0; i <= n - k; ++i) {
        if (i) qdb_puts(st, " AND ");
        // Just step 1 reaches the last column and may use op itself. Later steps need the strict
        // sign, or they would return rows of an earlier step again.
        int o = i < n - k ? 1 : (k == 1 ? op : strict_of(op));
        if (basic(st, L.p[from + i], R.p[from + i], o))
            return dbs_mesg_printf("\nError in iterative expr (op %d), expr #%d.", op, i + 1), -1;
    }
    return 0;
}

// The plan for expr (its operator, or 17 for BETWEEN) with op.
int choose_plan(qdb_gen_state* st, QpExpr* expr, int kind_op, int op, bool fit) {
    int plan = kind_op == QP_BETWEEN ? qdb_plan[2] : qdb_plan[0];
    if (kind_op == QP_BETWEEN) dbs_log_debug("\nBetween expr : plan %d", plan);
    // Iterating needs a current step, a matching read direction and the very expression chosen for
    // it. Otherwise entry 1 applies, which qdb_plan_kinds does not set to ITERATIVE.
    if (plan == ITERATIVE && !(st->iter_step && fit && expr == st->iter_expr)) {
        plan = qdb_plan[1];
        dbs_log_debug("\nDefault plan taken %d ([%d] [%d] [%d] [%p] [%p])", plan, st->iter_step, op, int(fit),
                      static_cast<void*>(expr), static_cast<void*>(st->iter_expr));
    }
    return plan;
}

// Direction 1 goes with ">" and ">=", direction 2 with "<" and "<=". Of the two bounds of a
// BETWEEN at most one can therefore iterate.
bool fits(qdb_gen_state* st, int op) { return (op == 3 || op == 4) ? st->order_dir == 1 : st->order_dir == 2; }

// Writes the comparison from part from on by the chosen plan. The callers set the parentheses
// around it, which the OR of the NESTED form depends on.
int ordered(qdb_gen_state* st, QpExpr* expr, int kind_op, const Parts& L, const Parts& R, int from, int op) {
    if (from >= L.n || from >= R.n) return dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED, 1, DBS_ARG_INT, op);
    if (!qdb_plan[0]) qdb_plan_kinds();
    int plan = choose_plan(st, expr, kind_op, op, fits(st, op));
    dbs_log_debug("\nFinal plan: %s, equal_optim: %d ", plan_name(plan), from);
    switch (plan) {
    case NESTED: return nested(st, L, R, from, op);
    case FILTER: return filter(st, L, R, from, op);
    case KEYSTART: return keystart(st, L, R, from, op);
    case ITERATIVE: return iterative(st, L, R, from, op);
    default: return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "plan", DBS_ARG_INT, plan);
    }
}

// The leading parts whose bounds share one bind, written as equalities.
int equal_prefix(qdb_gen_state* st, const Parts& L, const Parts& lo, const Parts& hi, int op, int* e) {
    *e = 0;
    for (int i = 0; i < L.n && i < lo.n && i < hi.n; ++i) {
        // The same bind on both sides pins the column to one value. (a, b) BETWEEN (:1, :2) AND
        // (:1, :3) yields "a = :1" and a count of 1, and the bounds then matter from b on. The
        // first differing pair ends the prefix, because later columns count in key order just
        // while the earlier ones are equal.
        if (lo.p[i]->kind != QP_BINDVAR || hi.p[i]->kind != QP_BINDVAR || lo.p[i]->value.bind != hi.p[i]->value.bind)
            break;
        if (i) qdb_puts(st, " AND ");
        if (basic(st, L.p[i], lo.p[i], 1))
            return dbs_mesg_printf("\nError in between -> eq expr (operator %d).", op), -1;
        ++*e;
    }
    return 0;
}

// Unpacks the range operand; both pointers stay untouched when the right side is not a QP_RNG
// subexpression.
int bounds(QpExpr* e, QPoperand** lo, QPoperand** hi) {
    QPoperand* r = e->right;
    if (!r || r->kind != QP_SUBEXPR || !r->value.sub || r->value.sub->oper != QP_RNG)
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "RNG", DBS_ARG_INT, e->oper);
    *lo = r->value.sub->op[0];
    *hi = r->value.sub->op[1];
    return 0;
}

const char* oper_name(int op) {
    switch (op) {
    case QP_BETWEEN: return "BETWEEN";
    case QP_NOT_BETWEEN: return "NOT BETWEEN";
    case QP_INRANGE: return "INRANGE";
    default: return "NOT_INRANGE";
    }
}

// Compares the lists as a whole in key order, unlike inrange. With the prefix example above the
// text is "a = :1 AND (b >= :2) AND (b <= :3)".
int between(qdb_gen_state* st, QpExpr* e) {
    QPoperand *lo = nullptr, *hi = nullptr;
    if (bounds(e, &lo, &hi)) return -1;
    Parts L = parts_of(e->left), Lo = parts_of(lo), Hi = parts_of(hi);
    if (e->oper == QP_NOT_BETWEEN) {
        qdb_puts(st, "((");
        // Passing 5 instead of the BETWEEN code makes choose_plan take the main plan; the upper
        // bound below does the same with 6.
        if (ordered(st, e, 5, L, Lo, 0, 5))
            return dbs_mesg_printf("\nError in %s in %s operand.", oper_name(e->oper), "lower boundary"), -1;
        qdb_puts(st, ") OR (");
        if (ordered(st, e, 3, L, Hi, 0, 3))
            return dbs_mesg_printf("\nError in %s in %s operand.", oper_name(e->oper), "upper boundary"), -1;
        return qdb_puts(st, "))");
    }
    int eq = 0;
    if (equal_prefix(st, L, Lo, Hi, e->oper, &eq)) return -1;
    // The equalities already cover the shortest list, and ordered would report an error for a
    // start beyond the parts.
    if (eq > 0 && (eq >= L.n || eq >= Lo.n || eq >= Hi.n)) {
        dbs_log_debug("\nAll (%d) columns in BETWEEN optimized.", eq);
        return 0;
    }
    if (eq > 0) qdb_puts(st, " AND ");
    qdb_puts(st, "(");
    if (ordered(st, e, QP_BETWEEN, L, Lo, eq, 4))
        return dbs_mesg_printf("\nError in %s in %s operand.", oper_name(e->oper), "lower boundary"), -1;
    qdb_puts(st, ") AND (");
    if (ordered(st, e, 6, L, Hi, eq, 6))
        return dbs_mesg_printf("\nError in %s in %s operand.", oper_name(e->oper), "upper boundary"), -1;
    return qdb_puts(st, ")");
}

// Tests each column against its own range: (a, b) INRANGE (1, 2) AND (5, 6) becomes "a >= 1 AND b
// >= 2 AND a <= 5 AND b <= 6". The negated form swaps the signs and joins with OR.
int inrange(qdb_gen_state* st, QpExpr* e) {
    QPoperand *lo = nullptr, *hi = nullptr;
    if (bounds(e, &lo, &hi)) return -1;
    Parts L = parts_of(e->left), Lo = parts_of(lo), Hi = parts_of(hi);
    if (e->oper == QP_NOT_INRANGE) {
        qdb_puts(st, "(");
        if (pairwise(st, L, Lo, 5, " OR ", 0))
            return dbs_mesg_printf("\nError in %s in %s operand.", oper_name(e->oper), "lower boundary"), -1;
        qdb_puts(st, " OR ");
        if (pairwise(st, L, Hi, 3, " OR ", 0))
            return dbs_mesg_printf("\nError in %s in %s operand.", oper_name(e->oper), "upper boundary"), -1;
        return qdb_puts(st, ")");
    }
    int eq = 0;
    if (equal_prefix(st, L, Lo, Hi, e->oper, &eq)) return -1;
    if (pairwise(st, L, Lo, 4, " AND ", eq))
        return dbs_mesg_printf("\nError in %s in %s operand.", oper_name(e->oper), "lower boundary"), -1;
    // With an equality prefix pairwise writes the joiner itself; a second one here would break the
    // text.
    if (eq == 0) qdb_puts(st, " AND ");
    if (pairwise(st, L, Hi, 6, " AND ", eq))
        return dbs_mesg_printf("\nError in %s in %s operand.", oper_name(e->oper), "upper boundary"), -1;
    return 0;
}

// QP_LIKE and QP_NOT_LIKE are left to the database driver's slot, with a missing slot reported as
// an error. The other two LIKE operators are written here, with an optional ESCAPE.
int like(qdb_gen_state* st, QpExpr* e) {
    if (e->oper == QP_LIKE || e->oper == QP_NOT_LIKE) {
        if (e->oper == QP_NOT_LIKE) qdb_puts(st, "NOT ");
        if (!dbs_desc.slots.db_write_like)
            return dbs_internal_error(__FILE__, __LINE__, DBS_NOT_IMPLEMENTED, 1, DBS_ARG_TEXT, "db_write_like");
        return dbs_desc.slots.db_write_like(st, e->left, e->right) ? -1 : 0;
    }
    if (qdb_write_operand(st, e->left)) return -1;
    qdb_printf(st, " %sLIKE ", e->oper == QP_NOT_LIKE2 ? "NOT " : "");
    QPoperand* pattern = e->right;
    QPoperand* escape = nullptr;
    // A subexpression carries the pattern first and the escape second; any other operand is the
    // pattern alone.
    if (pattern && pattern->kind == QP_SUBEXPR) {
        escape = pattern->value.sub->op[1];
        pattern = pattern->value.sub->op[0];
    }
    for (QPoperand* o : {pattern, escape}) {
        if (o && o->kind != QP_BINDVAR)
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_INT, int(o->kind), DBS_ARG_INT,
                                      int(e->oper));
    }
    if (!pattern) return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, int(e->oper));
    if (qdb_write_operand(st, pattern)) return -1;
    if (escape) {
        qdb_puts(st, " ESCAPE ");
        if (qdb_write_operand(st, escape)) return -1;
    }
    return 0;
}

// The fix set an operand stands for, or NULL.
QpFixSet* fix_set_of(QPoperand* o) {
    if (!o) return nullptr;
    if (o->kind == QP_FIX_SET) return qs_fix_set_of(o);
    if (o->kind == QP_SUBQ) return qs_block_fix_set(o->value.query);
    // A bind may hold a fix set as its value, which counts like a fix set given directly.
    if (o->kind == QP_BINDVAR && o->value.bind && o->value.bind->value && o->value.bind->value->kind == QP_FIX_SET)
        return qs_fix_set_of(o->value.bind->value);
    return nullptr;
}

// The one part of an operand (an index column of one part is its column),
// or NULL.
QPoperand* single_part(QPoperand* o) {
    Parts p = parts_of(o);
    return p.n == 1 ? p.p[0] : nullptr;
}

// The column of an OR-list leaf "column = bind", or NULL: such leaves in a
// row become one IN list (an OR chain of 1000 is past SQLite's depth).
QpColRef* in_list_column(qdb_gen_state* st, QpEvalNode* node) {
    // Both flags are required: the leaf must be joined by OR, since merging conditions joined by
    // AND into an IN list would change the result.
    if ((node->flag & (QN_OR | QN_LEAF)) != (QN_OR | QN_LEAF)) return nullptr;
    auto* e = static_cast<QpExpr*>(node->child);

    if (!e || e->oper != 1 || !e->left || !e->right) return nullptr;
    QPoperand* l = single_part(e->left);
    QPoperand* r = single_part(e->right);
    // A bind holding a fix set or one replaced by a CTab column is left out, because it is not
    // written as a single list value.
    if (!l || !r || l->kind != QP_COLREF || r->kind != QP_BINDVAR || !r->value.bind || fix_set_of(r) ||
        ctab_position(st, r) >= 0)
        return nullptr;
    return l->value.colref;
}

bool same_column(const QpColRef* a, const QpColRef* b) {
    // Two NULL pointers compare as equal here, so write_in_run checks its column before it
    // compares.
    return a == b || (a && b && a->column && a->table == b->table && a->column == b->column);
}

// Writes "column IN (b1, b2, ...)" for the run of leaves from node on
// that compare one column with binds; the last node written, or NULL when
// the run is shorter than two (nothing written).
QpEvalNode* write_in_run(qdb_gen_state* st, QpEvalNode* node, int* rc) {
    QpColRef* col = in_list_column(st, node);
    // Looking one node ahead before writing means a single leaf leaves no text to take back.
    if (!col || !node->next || !same_column(in_list_column(st, node->next), col)) return nullptr;
    int saved = st->col_bind;
    st->col_bind = 1;
    *rc = qdb_write_operand(st, single_part(static_cast<QpExpr*>(node->child)->left));
    qdb_puts(st, " IN (");
    QpEvalNode* last = node;
    // "a = :1 OR a = :2 OR b = :3" gives "a IN (:1, :2)" and stops at b, which the caller writes
    // next. The last node is returned on failure too, with the result in rc.
    for (QpEvalNode* n = node; *rc == 0 && n && same_column(in_list_column(st, n), col); n = n->next) {
        if (n != node) qdb_puts(st, ", ");
        *rc = qdb_write_operand(st, single_part(static_cast<QpExpr*>(n->child)->right));
        last = n;
    }
    qdb_puts(st, ")");
    st->col_bind = saved;
    if (*rc) dbs_mesg_printf("\nError in 'IN'-list of 'OR'-expression.");
    return last;
}

}  // namespace

// A zero in entry 0 means "not loaded", so the next ordered comparison reads the settings again.
void qdb_plan_kinds_reset(void) { qdb_plan[0] = qdb_plan[1] = qdb_plan[2] = 0; }

void qdb_plan_kinds(void) {
    if (qdb_plan[0]) return;
    // FILTER stands wherever a setting is absent or holds an unknown word.
    qdb_plan[0] = qdb_plan[1] = qdb_plan[2] = FILTER;
    auto upper = [](const char* from, char* to, size_t cap) {
        size_t i = 0;
        for (; from[i] && i + 1 < cap; ++i) to[i] = char(toupper(static_cast<unsigned char>(from[i])));
        to[i] = 0;
    };
    if (dbs_res.concat_expr && dbs_res.concat_expr[0]) {
        char word[256];
        upper(dbs_res.concat_expr, word, sizeof word);
        char* slash = strchr(word, '/');
        // The setting reads "main/fallback" in any letter case: "iterative/nested" gives ITERATIVE
        // in entry 0 and NESTED in entry 1. Without a slash entry 1 stays FILTER.
        if (slash) {
            *slash = 0;
            const char* f = slash + 1;
            if (!strcmp(f, "NESTED")) qdb_plan[1] = NESTED;
            else if (!strcmp(f, "FILTER")) qdb_plan[1] = FILTER;
            else if (!strcmp(f, "KEYSTART")) qdb_plan[1] = KEYSTART;
        }
        if (!strcmp(word, "NESTED")) qdb_plan[0] = NESTED;
        else if (!strcmp(word, "ITERATIVE")) qdb_plan[0] = ITERATIVE;
        else if (!strcmp(word, "FILTER")) qdb_plan[0] = FILTER;
        else if (!strcmp(word, "KEYSTART")) qdb_plan[0] = KEYSTART;
    }
    // The lower bound of BETWEEN has its own setting in the environment and does not follow the
    // main plan.
    const char* env = getenv("BETWEEN_EXPR");
    if (env && env[0]) {
        char word[256];
        upper(env, word, sizeof word);
        if (!strcmp(word, "NESTED")) qdb_plan[2] = NESTED;
        else if (!strcmp(word, "FILTER")) qdb_plan[2] = FILTER;
        else if (!strcmp(word, "ITERATIVE")) qdb_plan[2] = ITERATIVE;
    }
    dbs_log_debug("\nConcat expr = [%s][%s][%s] ", plan_name(qdb_plan[0]), plan_name(qdb_plan[1]),
                  plan_name(qdb_plan[2]));
}

int qdb_write_condition_list(qdb_gen_state* st, QpEvalNode* first) {
    bool any = false;
    for (QpEvalNode* node = first; node; node = node->next) {
        // Taken before the joiner, so a condition that writes nothing also loses its " AND " or
        // its opening parenthesis.
        int32_t mark = qdb_mark(st);
        if (any) qdb_puts(st, (node->flag & QN_OR) ? " OR " : " AND ");
        int rc = 0;
        if (QpEvalNode* last = write_in_run(st, node, &rc)) {
            node = last;
        } else if (node->flag & QN_LEAF) {
            rc = qdb_write_condition(st, static_cast<QpExpr*>(node->child));
        } else {
            qdb_puts(st, "(");
            rc = qdb_write_condition_list(st, static_cast<QpEvalNode*>(node->child));
            if (rc == 0) qdb_puts(st, ")");
        }
        if (rc < 0 || st->failed) return -1;
        // any stays false until something was really written, so the first surviving condition
        // gets no joiner.
        if (rc == 1) qdb_take_back(st, mark);
        else any = true;
    }
    return any ? 0 : 1;
}

// Returns 1 for a missing or empty condition and removes " WHERE " again in that case.
int qdb_write_where(qdb_gen_state* st, QpEvalNode* where) {
    if (!where) return 1;
    int32_t mark = qdb_mark(st);
    qdb_puts(st, " WHERE ");
    // basic and qdb_write_condition read this global to tell WHERE from other places. Saving the
    // old value keeps nested calls from ending the outer WHERE early.
    int saved = qdb_where_mark;
    qdb_where_mark = 1;
    int rc = qdb_write_condition_list(st, where);
    qdb_where_mark = saved;
    if (rc == 1) qdb_take_back(st, mark);
    return st->failed ? -1 : rc;
}

int qdb_write_condition(qdb_gen_state* st, QpExpr* e) {
    int op = e->oper;
    switch (op) {
    case 1: case 7: case 8: case 9: case 10: case 23: case 24: case 25: case 26: {
        if (is_ref(op)) {
            // Nothing is written for such a reference in WHERE; the result 1 makes the list drop
            // its joiner.
            if (qdb_where_mark && ansi_oj() && !(dbs_desc.caps.flags2 & 0x40)) return 1;
            Parts L = parts_of(e->left);
            for (int i = 0; i < L.n; ++i) {
                if (L.p[i]->kind == QP_BINDVAR) {
                    dbs_internal_error(__FILE__, __LINE__, DBS_UNEXPECTED, 1, DBS_ARG_INT, op);
                    dbs_mesg_printf("\nInternal Tree transformation failed.");
                    return -1;
                }
            }
        }
        // Codes 7 to 10 also come here, so (a, b) with code 7 against (1, 2) becomes "a > 1 AND b
        // > 2", column by column.
        return pairwise(st, parts_of(e->left), parts_of(e->right), op, " AND ", 0);
    }
    case 2: {
        Parts L = parts_of(e->left), R = parts_of(e->right);
        // Lists differ when any pair differs, hence the OR, which needs parentheses as soon as
        // there are two pairs.
        bool both = L.n >= 2 && R.n >= 2;
        if (both) qdb_puts(st, " ( ");
        if (pairwise(st, L, R, 2, " OR ", 0))
            return dbs_mesg_printf("\nError in 'not equal'-expression operator '%s'.", "<>"), -1;
        if (both) qdb_puts(st, " ) ");
        return 0;
    }
    case 3: case 4: case 5: case 6: {
        qdb_puts(st, "(");
        if (ordered(st, e, op, parts_of(e->left), parts_of(e->right), 0, op)) return -1;
        return qdb_puts(st, ")");
    }
    case QP_LIKE: case QP_NOT_LIKE: case QP_LIKE2: case QP_NOT_LIKE2: return like(st, e);
    case QP_IN: case QP_NOT_IN: {
        QpFixSet* fs = fix_set_of(e->right);
        // An empty set has no valid IN list, so a constant takes its place: nothing is in it, and
        // everything is not in it.
        if (fs && fs->count == 0) return qdb_puts(st, op == QP_IN ? " 1=0 " : " 1=1 ");
        if (qdb_write_operand(st, e->left)) return -1;
        qdb_printf(st, " %sIN ", op == QP_IN ? "" : "NOT ");
        return qdb_write_operand(st, e->right);
    }
    case QP_EXISTS: case QP_NOT_EXISTS: {
        // The subquery may hang on either side; the right one is taken first.
        QPoperand* sub = e->right ? e->right : e->left;
        if (!sub || sub->kind != QP_SUBQ)
            return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 1, DBS_ARG_INT, op);
        qdb_printf(st, "%sEXISTS ", op == QP_EXISTS ? "" : "NOT ");
        return qdb_write_operand(st, sub);
    }
    case QP_BETWEEN: case QP_NOT_BETWEEN: return between(st, e);
    case QP_INRANGE: case QP_NOT_INRANGE: return inrange(st, e);
    case QP_IS_NULL: case QP_IS_NOT_NULL:
        if (qdb_write_operand(st, e->left)) return -1;
        return qdb_puts(st, op == QP_IS_NULL ? " IS NULL " : " IS NOT NULL ");
    default:
        return dbs_internal_error(__FILE__, __LINE__, DBS_ILLEGAL, 2, DBS_ARG_TEXT, "operator", DBS_ARG_INT, op);
    }
}
