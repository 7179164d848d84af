// Dumps of the query records through qp_trace.
#include "qp/qp_dump.h"

#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_func.h"
#include "qp/qp_oper.h"
#include "rds/report/qp_trace.h"
#include "rds/rds.h"
#include "qp/search/qs_srch_int.h"
#include "qp/view/qp_view.h"

namespace {

const char* oper_name(int id) {
    const char* n = id >= 0 && id < QP_OPER_SLOTS ? qp_oper_name(id) : nullptr;
    return n ? n : "??";
}

// "name(alias).column" of a reference; "*" for a table with dictionary but
// no column.
void colref_line(const QpColRef* r, int depth) {
    const QPS_TABLE* t = r->table;
    // The dictionary column's name comes first. With a dictionary but neither column nor name the
    // reference prints as "*", and a table without dictionary falls back to the reference's own
    // name.
    const char* col = r->column ? r->column->name : (t->dd && !(r->name && r->name[0])) ? "*" : qp_colref_name(r);
    qp_trace(depth, "%.8s(%s).%s\n", t->name, t->alias, col[0] ? col : "??");
}

void dump_bind(const QPoperand* op, int depth) {
    const QpBind* b = op->value.bind;
    // This reserved slot must be zero; anything else is reported as an illegal state.
    if (b->reserved[1]) qp_illegal("qp_dump", 491);
    // The column flag is tested first, so a bind with both flags prints its column and not its
    // type and size.
    if (b->bind_flags & QB_COLUMN) {
        const char* col = b->column ? qp_colref_name(b->column) : "";
        qp_trace(depth, "Bind (Col %s) Value: ", col[0] ? col : "??");
    } else if (b->bind_flags & QB_CONSTANT) {
        qp_trace(depth, "Bind (type %d size %d) Value: ", b->rds_type, b->length);
    } else {
        qp_trace(depth, "Bind (specs unknown) Value: ");
    }
    // The value goes on at depth 0 because the text above left the line open. A missing value, or
    // one of kind 0, prints "Unknown" for a column bind and "Undefined" for the others.
    if (b->value && b->value->kind != 0) qp_dump_operand(b->value, 0);
    else qp_trace(0, (b->bind_flags & QB_COLUMN) ? "Unknown\n" : "Undefined\n");
}

// The depth is ignored, as rds_dump takes no depth.
void dump_set(RDS* s, int) { rds_dump(s); }

// The elements of a fix set, then its RDS.
void dump_fix_set(const QPoperand* op, int depth) {
    const QpFixSet* f = qs_fix_set_of(op);
    // An operand without a fix set record counts as zero elements; its set can still be printed
    // below.
    const int32_t n = f ? f->count : 0;
    qp_trace(0, "FixSet: %d elts\n", n);
    for (int32_t i = 0; i < n; ++i) {
        qp_trace(depth + 1, "[%2d] ", i);
        qp_dump_operand(&f->values[i], depth + 1);
    }
    // The record's own RDS has precedence over the set held in the operand, and neither needs to
    // be there.
    if (RDS* set = f && f->rds ? f->rds : op->value.set) dump_set(set, depth + 1);
}

// A fill check: its table and the value it checks.
void dump_fill_check(const QpFillCheck* fc, int depth) {
    // A null check still prints both lines, with empty names and " --" for the value.
    const QPS_TABLE* t = fc ? fc->table : nullptr;
    qp_trace(0, "FillChk: %.8s(%s)\n", t ? t->name : "", t ? t->alias : "");
    qp_trace(depth, "ChkValue: ");
    if (fc && fc->values) qp_dump_operand(fc->values, depth);
    else qp_trace(0, " --\n");
}

// The bindings of a root view's out-columns.
void dump_view_bindings(const QpView* v, int depth) {
    qp_trace(depth, "View bind\n");
    for (int i = 0; i < v->nr_out; ++i) {
        const QpOutCol& oc = v->out_cols[i];
        const QpColRef* r = oc.ref;
        // A row number has no column behind it, so its binding is not looked up.
        if (!r || qp_colref_is_rownr(r)) {
            qp_trace(depth + 1, "No Col (RowNr)\n");
            continue;
        }
        // The out-column's own input binding is preferred, then the one in the reference's first
        // eval slot. If both are null, type and size print as 0.
        const auto* b = oc.input ? oc.input : static_cast<const QpBinding*>(r->eval[0]);
        // Without a dictionary column, a clear bit 0 in the usage means that the reference was
        // made without a name, hence "Func"; otherwise its name is printed, or "Null" if that is
        // empty.
        const char* name = r->column ? r->column->name : !(r->usage & 1) ? "Func" : qp_colref_name(r);
        qp_trace(depth + 1, "%s : type %d size %d flag %d\n", name && name[0] ? name : "Null", b ? b->type : 0,
                 b ? b->width : 0, static_cast<int>(r->usage));
    }
}

}  // namespace

// Starts by ending the line the caller left open, then prints the view's table, row limit and
// expression. A row limit of 0 prints nothing.
void qp_dump_table_view(int depth, const QpView* v, int mode) {
    qp_trace(0, "\n");
    if (v->table) qp_trace(depth, "Table View on '%.8s'\n", v->table->name);
    else qp_trace(depth, "Table(s) View\n");
    if (v->row_limit) qp_trace(depth, "View returns at most %d rows\n", v->row_limit);
    qp_trace(depth, "Expression:\n");
    qp_dump_tree(v->view_expr, nullptr, mode, depth + 1);
}

void qp_dump_index_col(const QpCostRecord* r, int depth) {
    qp_trace(0, "Index Col key %d mode %d equal %d order %d\n", r->index ? r->index->idx_no : 0, r->match, r->parts,
             r->hint_mode);
    // The column array ends with a null pointer, and the array itself may be null.
    for (QPoperand** p = r->cols; p && *p; ++p) {
        // Empty text at this depth starts the line, because qp_dump_operand begins its own output
        // at depth 0.
        qp_trace(depth, "%s", "");
        qp_dump_operand(*p, depth);
    }
}

namespace {
}  // namespace

const char* qp_subexpr_op_name(int oper) {
    switch (oper) {
    case 150: return "+";
    case 151: return "-";
    case 152: return "*";
    case 153: return "/";
    case 154: return "\\";
    case 155: return "&";
    case 156: return "AND";
    case 157: return "SUBEXPR";
    case 158: return "INDEXING";
    default: return "Unknown operator";
    }
}

const char* qp_value_kind_name(const QPoperand* op) {
    if (op && op->kind == QP_STRING) return "[STRING]";
    if (op && (op->kind == QP_LONG || op->kind == QP_DOUBLE)) return "[NUMBER]";
    return "??";
}

// The index is the kind that qp_colref_usage also takes, so the two tables must keep the same
// order: 7 is COUNT here and usage 0x152 there. Kind 8 and values out of range give the same text.
const char* qp_function_name(int kind) {
    static const char* const names[] = {"No Function", "MIN", "MAX", "SUM(L)", "SUM(D)", "AVG(L)",
                                        "AVG(D)", "COUNT", "Unknown QP function", "RowNr", "EXISTS"};
    return kind >= 0 && kind <= 10 ? names[kind] : "Unknown QP function";
}

void qp_dump_rule(char c) {
    char line[50];
    // A character other than '-' or '=' becomes '*'. The 48 characters, the newline and the
    // terminator fill the 50 bytes exactly.
    memset(line, c == '-' || c == '=' ? c : '*', 48);
    line[48] = '\n';
    line[49] = 0;
    qp_trace(0, "%s", line);
}

void qp_dump_colref(const QpColRef* ref, int depth) { colref_line(ref, depth); }

void qp_dump_outcols(int count, QpColRef* const* refs, int depth) {
    qp_trace(depth, "Output Columns (total %d)\n", count);
    // Null entries are skipped, so fewer lines than the total may follow.
    for (int i = 0; i < count; ++i)
        if (refs[i]) colref_line(refs[i], depth + 1);
}

void qp_dump_having_cols(const QpHavingCol* list, int depth) {
    qp_trace(depth, "Having Columns\n");
    for (; list; list = list->next) colref_line(list->ref, depth + 1);
}

void qp_dump_group_by(int depth, const int16_t* ids, int count) {
    char line[2048] = "Group By Ids:";
    size_t at = strlen(line);
    // An int16_t takes at most seven characters with its leading space, as in " -32768", and a
    // terminator. Requiring 8 bytes of room keeps snprintf from cutting a number; ids beyond the
    // buffer are left out. Ids 3 and 5 give "Group By Ids: 3 5".
    for (int i = 0; i < count && at + 8 < sizeof line; ++i)
        at += static_cast<size_t>(snprintf(line + at, sizeof line - at, " %d", ids[i]));
    qp_trace(depth, "%s\n", line);
}

void qp_dump_order_by(int depth, const QpOrderItem* items, int count) {
    char line[2048] = "Order By Ids:";
    size_t at = strlen(line);
    // Same scheme as for GROUP BY, with 12 bytes kept free for the id and its direction. Id 3 with
    // a nonzero direction adds " 3(D)", with zero " 3(A)".
    for (int i = 0; i < count && at + 12 < sizeof line; ++i)
        at += static_cast<size_t>(
            snprintf(line + at, sizeof line - at, " %d(%c)", items[i].id, items[i].direction ? 'D' : 'A'));
    qp_trace(depth, "%s\n", line);
}

void qp_dump_hints(const QpHints* h, int depth) {
    if (!h) return;
    qp_trace(depth, "Hints:\n");
    const int d = depth + 1;
    // The QH_ constants are bit numbers in hflags, not masks. A hint is printed when its bit is
    // set, whatever its value field holds, so a cleared bit hides a leftover value.
    for (int b = 0; b <= 7; ++b) {
        if (!(h->hflags & (1u << b))) continue;
        switch (b) {
        case QH_INDEX:
            for (QpListNode* n = h->index_hints ? h->index_hints->head : nullptr; n; n = n->next) {
                auto* ih = static_cast<const QpIndexHint*>(n->data);
                char line[128] = "Index: ";
                size_t at = strlen(line);
                for (int p = 0; p < ih->nr_parts; ++p)
                    at += static_cast<size_t>(snprintf(line + at, sizeof line - at, "%d ", ih->parts[p]));
                static const char* const modes[] = {"Mode: default\n", "Mode: ascending\n", "Mode: descending\n"};
                // Mode 1 is ascending and 2 descending; a mode above 2 prints as the default.
                qp_trace(d, "%sTable: %.8s %s", line, ih->table->name, modes[ih->mode <= 2 ? ih->mode : 0]);
            }
            break;
        case QH_BUFFER_ROWS: qp_trace(d, "buffer %d rows\n", h->buffer_rows); break;
        // The bit says that the hint was given, and the value says which way it goes. The same
        // holds for first rows below.
        case QH_ARRAY_FETCH: qp_trace(d, h->array_fetch ? "enable array fetching\n" : "disable array fetching\n"); break;
        case QH_ARRAY_SIZE: qp_trace(d, "array size %d\n", h->array_size); break;
        case QH_FIRST_ROWS: qp_trace(d, h->first_rows ? "first rows\n" : "all rows\n"); break;
        case QH_STRING: qp_trace(d, "string hint: %s\n", h->hint_string ? h->hint_string : ""); break;
        case QH_ORDERED: qp_trace(d, "ordered\n"); break;
        case QH_NO_HINTS: qp_trace(d, "hint: no hints\n"); break;
        }
    }
}

void qp_dump_table(int depth, const QPS_TABLE* t) {
    qp_trace(depth, "%.8s (%s) dep %d flag 0%o\n", t->name, t->alias, t->group, t->tflags);
    // A table without references prints its heading line and no column section.
    if (!t->colrefs) return;
    qp_trace(depth + 1, "Used columns\n");
    for (const QpColRef* r = t->colrefs; r; r = r->next) colref_line(r, depth + 2);
}

void qp_dump_tables(int depth, const QPS_TABLE* first) {
    qp_trace(depth, "Tables\n");
    for (const QPS_TABLE* t = first; t; t = t->next) qp_dump_table(depth + 1, t);
}

// Mode 2 stops after this node, so its siblings are not printed.
void qp_dump_node(const QpEvalNode* n, int depth) { qp_dump_tree(n, nullptr, 2, depth); }

// Walks a node list at one depth and recurses for nested lists. A leaf holds an expression in
// child, any other node holds a list of nodes there, so QN_LEAF must be tested before child is
// cast. The stop node is not printed, which lets a caller bound the walk.
void qp_dump_tree(const QpEvalNode* node, const QpEvalNode* stop, int mode, int depth) {
    if (mode < 0 || mode > 2) return qp_illegal("qp_dump", 196);
    for (const QpEvalNode* n = node; n && n != stop;) {
        // A missing next_eval or next link shows as -1.
        qp_trace(depth, "[%d] %s flag 0%o cost %o next_eval %d next %d\n", n->number,
                 (n->flag & QN_HINTED) ? "(hinted)" : "", n->flag, n->cost, n->next_eval ? n->next_eval->number : -1,
                 n->next ? n->next->number : -1);
        const auto* e = (n->flag & QN_LEAF) ? static_cast<const QpExpr*>(n->child) : nullptr;
        if (e && e->oper == QP_DBVIEW && e->left && e->left->kind == QP_TBL_VIEW) {
            // a table view, then what is evaluated after it
            qp_dump_table_view(depth + 1, static_cast<const QpView*>(e->left->value.p), 1);
            // What is evaluated after the view is printed here in evaluation order, whatever mode
            // the caller chose, and at the view's own depth.
            if (n->next_eval && n->next_eval != stop) {
                qp_trace(depth, "AND (0%o)\n", n->next_eval->flag);
                qp_dump_tree(n->next_eval, stop, 1, depth);
            }
            // The recursion above has already printed the rest, so going on in mode 1 would print
            // it twice. In mode 0 a node without QN_AND still goes on to its siblings.
            if (mode == 2 || (n->flag & QN_AND) || (mode == 1 && n->next_eval)) break;
        } else if (e) {
            qp_dump_expr(depth + 1, e);
        } else if (!(n->flag & QN_LEAF)) {
            // The nested list runs to its own end, so no stop node is passed. The mode is kept: in
            // mode 2 just the first child is shown.
            qp_dump_tree(static_cast<const QpEvalNode*>(n->child), nullptr, mode, depth + 1);
        }
        if (mode == 2) break;
        // Evaluation order follows next_eval from a leaf. A node with children has had its list
        // printed above, so the walk goes on with its sibling.
        const QpEvalNode* next = mode == 1 && (n->flag & QN_LEAF) ? n->next_eval : n->next;
        if (next && next != stop) {
            // The connector is read from the node that follows, not from the current one. UNION is
            // tested before OR, and AND is the default.
            const char* conn = (next->flag & QN_UNION) ? "UNION" : (next->flag & QN_OR) ? "OR" : "AND";
            qp_trace(depth, "%s (0%o)\n", conn, next->flag);
        }
        n = next;
    }
}

// Prints left operand, operator and right operand. End of query, searches and permission checks
// have their own layouts and return before that. A null expression prints nothing.
void qp_dump_expr(int depth, const QpExpr* e) {
    if (!e) return;
    if (e->oper == QP_ENDQ) return qp_trace(depth, "[%d] End of Query\n", depth);
    // The operand's kind tells which record value.p points to, so it is tested before the cast. A
    // search with neither kind is illegal.
    if (e->oper == QP_SEARCH) {
        if (e->left && e->left->kind == QP_SRCH_OPER)
            return qp_dump_srch_oper(static_cast<const SrchOper*>(e->left->value.p), depth);
        if (e->left && e->left->kind == QP_DB_SRCH) return qp_dump_db_expr(static_cast<const QpDbSrch*>(e->left->value.p), depth);
        return qp_illegal("qp_dump", 238);
    }
    if (e->oper == QP_PERM_OPER) {  // its condition list, and the company numbers it was built for
        qp_trace(depth, "Operand1: QpsPermCheck\n");
        if (e->left) {
            // Starts the line for the operand, whose first line is written at depth 0.
            qp_trace(depth, "%s", "");
            qp_dump_operand(e->left, depth);
        }
        qp_trace(depth, "Operator: %s\n", oper_name(e->oper));
        qp_trace(depth, "Operand2: QpsPermData\n");
        // The right operand holds a permission record here, not a normal value, so it must not go
        // through qp_dump_operand.
        const auto* rec = e->right ? static_cast<const QpPermRecord*>(e->right->value.p) : nullptr;
        if (rec) {
            qp_trace(depth, "table  : %.8s (%s)\n", rec->table ? rec->table->name : "", rec->table ? rec->table->alias : "");
            qp_trace(depth, "pcompnr: %d, lcompnr: %d\n", rec->pcompnr, rec->lcompnr);
        }
        return;
    }
    qp_trace(depth, "Operand1: ");
    if (e->left) qp_dump_operand(e->left, depth);
    else qp_trace(0, " --\n");
    qp_trace(depth, "Operator: %s\n", oper_name(e->oper));
    qp_trace(depth, "Operand2: ");
    if (e->right) qp_dump_operand(e->right, depth);
    else qp_trace(0, " --\n");
}

// Slot 0 is the first operand in both layouts. Indexing then uses slots 1 to 3, other operators
// use slot 1 alone. Empty slots print " --".
void qp_dump_subexpr(int depth, const QpSubexpr* s) {
    qp_trace(0, "Sub expr: (type %d)\n", s->oper);
    qp_trace(depth + 1, " Operand1: ");
    if (s->op[0]) qp_dump_operand(s->op[0], depth + 1);
    else qp_trace(0, " --\n");
    if (s->oper == QP_INDEXING) {
        qp_trace(depth + 1, "Indexing\n");
        static const char* const labels[] = {"index1: ", "index2: ", "size: "};
        // Labels count from 0 and operand slots from 1, so slot 3 gets labels[2], "size: ".
        for (int i = 1; i < 4; ++i) {
            qp_trace(depth + 1, "%s", labels[i - 1]);
            if (s->op[i]) qp_dump_operand(s->op[i], depth + 1);
            else qp_trace(0, " --\n");
        }
        return;
    }
    qp_trace(depth + 1, " Operator: %s\n", qp_subexpr_op_name(s->oper));
    qp_trace(depth + 1, " Operand2: ");
    if (s->op[1]) qp_dump_operand(s->op[1], depth + 1);
    else qp_trace(0, " --\n");
}

void qp_dump_compnr_spec(int depth, const QpCompnrOper* c) {
    qp_trace(0, "CompnrSpec:");
    if (c->operand) qp_dump_operand(c->operand, depth + 1);
    else qp_trace(0, " --\n");
    // The allowed set exists once qp_compnr_spec_set or other code has stored one; before that the
    // operand alone is printed.
    if (c->allowed) dump_set(c->allowed, depth + 1);
}

void qp_dump_combined(QPoperand* const* parts, int depth) {
    // The list ends with a null pointer. A null list and one with no parts both print "NIL", so
    // the loop below has at least one part.
    if (!parts || !parts[0]) return qp_trace(0, "NIL\n");
    qp_trace(0, "Combined {\n");
    for (int i = 0; parts[i]; ++i) {
        qp_trace(depth + 1, "(%d) ", i);
        qp_dump_operand(parts[i], depth + 1);
    }
    qp_trace(depth, "}\n");
}

// The first line of an operand continues the caller's line (depth 0);
// further lines stand at depth.
void qp_dump_operand(const QPoperand* op, int depth) {
    // The kind selects the member of the value union, so a case may read no member but its own.
    // The operand itself must not be null; callers test that and print " --" instead.
    switch (op->kind) {
    case QP_STRING: qp_trace(0, "'%s'\n", op->value.s ? op->value.s : ""); break;
    case QP_LONG: qp_trace(0, "'%d'\n", op->value.l); break;
    case QP_DOUBLE:
        // A double operand points to a record with its digits and rounding; with a null pointer
        // nothing is printed.
        if (op->value.d) qp_trace(0, "'%f' (diga %d rnd %d)\n", op->value.d->value, op->value.d->digits, op->value.d->rounding);
        break;
    case QP_SET: dump_set(op->value.set, 0); break;
    case QP_FIX_SET: dump_fix_set(op, depth); break;
    case QP_SUBEXPR: qp_dump_subexpr(depth, op->value.sub); break;
    case QP_NULL_VALUE: qp_trace(0, "NULL (unref)"); break;
    case QP_COMPNR_OPER: qp_dump_compnr_spec(depth, op->value.compnr); break;
    // Depth 0 continues the caller's line, unlike the HAVING column below, which is printed at
    // depth 1.
    case QP_COLREF: colref_line(op->value.colref, 0); break;
    case QP_HAVING_COL: colref_line(op->value.colref, 1); break;
    case QP_SUBQ: {
        const QPS_QUERY* q = op->value.query;
        // With QQ_ALWAYS set, the value of the root view is printed in place of the block, so its
        // tables and conditions do not appear.
        if (q->qflags & QQ_ALWAYS) {
            qp_trace(0, "SubQuery Already Evaluated: ");
            const QPoperand* v = qp_view_value(q->root_view);
            if (v) qp_dump_operand(v, depth);
            else qp_trace(0, " --\n");
            break;
        }
        qp_trace(0, "Sub Query: %p\n", static_cast<const void*>(q));
        // Nested blocks are reached through their operands, one level deeper than the operand
        // itself.
        qp_dump_query(depth + 1, q);
        break;
    }
    case QP_QPS_SUBQ_VIEW:
        qp_trace(0, "Sub QueryExpr: %p\n", static_cast<const void*>(op->value.query));
        // Unlike QP_SUBQ above, this kind may hold a null query, and then the pointer line stands
        // alone.
        if (op->value.query) qp_dump_query(depth + 1, op->value.query);
        break;
    case QP_FILL_CHK: dump_fill_check(static_cast<const QpFillCheck*>(op->value.p), depth); break;
    case QP_DB_SRCH:
        // A database search belongs under a QP_SEARCH expression, where qp_dump_expr prints it; as
        // a plain operand it is reported as illegal first.
        qp_illegal("qp_dump", 449);
        qp_dump_db_expr(static_cast<const QpDbSrch*>(op->value.p), depth + 1);
        break;
    // Both kinds hold a null-terminated operand list and share one layout.
    case QP_COMB_ONE_TABLE: case QP_OPERAND_LIST: qp_dump_combined(op->value.list, depth); break;
    case QP_BINDVAR: dump_bind(op, 0); break;
    case QP_QPS_COMPNR_TBL: qp_trace(0, "Compnr of %.8s\n", op->value.table->name); break;
    case QP_SRCH_OPER: qp_dump_srch_oper(static_cast<const SrchOper*>(op->value.p), depth + 1); break;
    case QP_TBL_VIEW: qp_dump_table_view(depth + 1, static_cast<const QpView*>(op->value.p), 1); break;
    case QP_INDEX_COL: qp_dump_index_col(static_cast<const QpCostRecord*>(op->value.p), depth + 1); break;
    case QP_PERM_CHECK:
        // Mode 0 shows the condition list in sibling order, not in evaluation order.
        if (op->value.p) qp_dump_tree(static_cast<const QpEvalNode*>(op->value.p), nullptr, 0, depth + 1);
        else qp_trace(0, "No Expression\n");
        break;
    // An unknown kind goes to stderr and not to the trace, so the line the caller opened in the
    // trace stays unfinished.
    default: fprintf(stderr, "Undefined operand type %d\n", op->kind); break;
    }
    // Runs after the switch for all kinds, so flags follow the value, in octal and at the caller's
    // depth. Zero flags print nothing.
    if (op->oflags) qp_trace(depth, "Flag: 0%o\n", op->oflags);
}

// Prints one block from its tables to its hints. Parts with a zero count or null pointer are left
// out, except the tables: a block without one is reported as illegal.
void qp_dump_query(int depth, const QPS_QUERY* q) {
    qp_trace(depth, "Query %p flag 0%o\n", static_cast<const void*>(q), q->qflags);
    if (!q->first_table) qp_illegal("qp_dump", 1491);
    else qp_dump_tables(depth, q->first_table);
    if (q->nr_out_cols) qp_dump_outcols(q->nr_out_cols, q->out_cols, depth);
    if (q->having_cols) qp_dump_having_cols(q->having_cols, depth);
    const QpView* root = q->root_view;
    // Both the count and the array are tested, because the bindings loop reads out_cols without a
    // check of its own.
    if (root && root->nr_out > 0 && root->out_cols) dump_view_bindings(root, depth);
    // Once the root view has an expression, that is shown in evaluation order. Until then the
    // WHERE tree is shown in sibling order, so a dump made before planning is still readable.
    if (root && root->view_expr) {
        qp_trace(depth, "View expression\n");
        qp_dump_tree(root->view_expr, nullptr, 1, depth + 1);
    } else if (q->where) {
        qp_trace(depth, "Where expression\n");
        qp_dump_tree(q->where, nullptr, 0, depth + 1);
    }
    // These lines say that the top view does the grouping or sorting; the ids themselves are
    // printed separately below.
    if (root && (root->flags & QV_GROUPED)) qp_trace(depth, "GROUP BY handled at top level view.\n");
    if (root && (root->flags & QV_SORTED)) qp_trace(depth, "ORDER BY handled at top level view.\n");
    if (q->nr_group_by) qp_dump_group_by(depth, q->group_by, q->nr_group_by);
    if (q->having) {
        qp_trace(depth, "Having expression\n");
        qp_dump_tree(q->having, nullptr, 0, depth + 1);
    }
    if (q->nr_order_by) qp_dump_order_by(depth, q->order_by, q->nr_order_by);
    qp_dump_hints(q->hints, depth);
}

// Prints what belongs to the whole query first, then its top block at depth 0. q->query must not
// be null, as its out-columns are read without a test.
void qp_dump_qps(const QPS* q) {
    qp_trace(0, "Sql id %u company %03d sid %d flag %d (QID : %d)\n", static_cast<unsigned>(q->mem_id), q->compnr,
             q->session, q->flags, q->qid);
    if (q->nr_in_cols) {
        qp_trace(0, "Input Columns (total %d)\n", q->nr_in_cols);
        for (int i = 0; i < q->nr_in_cols; ++i) {
            const QpInCol* c = &q->in_cols[i];
            qp_trace(1, "[%2d] idx %2d type %2d size %2d depth %2d\n", i, c->number, c->type, c->width, c->depth);
        }
    }
    if (q->in_rds) {
        qp_trace(0, "Rds In:\n");
        dump_set(q->in_rds, 1);
    }
    // A query without out-columns is reported as illegal.
    if (!q->query->nr_out_cols) qp_illegal("qp_dump", 1367);
    qp_trace(0, "Output Columns (total %d)\n", q->query->nr_out_cols);
    for (int i = 0; i < q->query->nr_out_cols; ++i) {
        const char* name = q->query->out_cols[i] ? qp_colref_name(q->query->out_cols[i]) : "";
        qp_trace(1, "[%2d] %s\n", i, name[0] ? name : "??");
    }
    // With QPS_OUT_DESCS set, out_rds is not dumped, even when it is present.
    if (q->out_rds && !(q->flags & QPS_OUT_DESCS)) {
        qp_trace(0, "Rds Out:\n");
        dump_set(q->out_rds, 1);
    }
    qp_trace(0, "Rds Full: %d\n", q->rds_full);
    if (q->nr_map) {
        qp_trace(0, "IO Map (total %d)\n", q->nr_map);
        for (int i = 0; i < q->nr_map; ++i)
            qp_trace(1, "[%2d] in %d out %d\n", i, q->map_in_out[i].in, q->map_in_out[i].out);
    }
    if (q->nr_tables) {
        qp_trace(0, "All tables\n");
        // This is the flat table array of the whole query; the tables of a block are printed from
        // its linked list in qp_dump_query.
        for (int i = 0; i < q->nr_tables; ++i) qp_trace(1, "%.8s flag %o\n", q->tables[i].name, q->tables[i].tflags);
    }
    // The entries are expressions like those qp_extract_compnr_sets unlinks from the WHERE lists,
    // so the condition trees printed later need not show them.
    if (auto* sets = static_cast<QpList*>(q->compnr_sets); sets && sets->head) {
        qp_trace(0, "Pruned company number expressions\n");
        for (const QpListNode* n = sets->head; n; n = n->next) {
            const auto* e = static_cast<const QpExpr*>(n->data);
            // The left operand's kind is checked before its table is read; entries of another form
            // print no line.
            const QPS_TABLE* t = e && e->left && e->left->kind == QP_QPS_COMPNR_TBL ? e->left->value.table : nullptr;
            if (t) qp_trace(1, "Table = %.8s (alias %s)\n", t->name, t->alias);
        }
    }
    qp_dump_query(0, q->query);
}

