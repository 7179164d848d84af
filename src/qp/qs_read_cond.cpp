// Conditions and operands of the query protocol: connector lists,
// predicates, operands of every token, bind typing, REF conditions and
// combined operands.
#include <cstring>
#include <unordered_set>
#include <utility>

#include "dbs/desc/dbs_wrappers.h"
#include "platform/mem/mem.h"
#include "qp/dbexpr/db_expr.h"
#include "qp/qp_dump.h"
#include "qp/qp_func.h"
#include "rds/report/qp_trace.h"
#include "qp/qs_parse.h"
#include "qp/qs_state.h"

namespace {

// Parses the tokens of a condition by recursive descent into eval nodes, expressions and operands.
// qs_read_condition starts, lists nest through qs_read_cond_list, each predicate reads two
// operands, and an operand may open a whole subquery statement. A failure is signalled through
// in->stop, which callers test before they use what they got, so partly built trees can be
// returned. Once both sides of a predicate are read, it is adjusted, its binds are typed from the
// opposite side, and the flags of its tables are set. Those later steps depend on the earlier
// ones.
bool is_predicate_oper(int t) { return (t >= 1 && t <= 31) || t == QP_LIKE2 || t == QP_NOT_LIKE2; }

// Counts one nesting level for as long as it is in scope. Lists and operands share the counter, so
// level 201 is refused whatever the mix; the constructor cannot return early, so the function
// holding the guard must test in->stop afterwards.
struct depth_guard {
    qs_stream* in;
    explicit depth_guard(qs_stream* s) : in(s) {
        if (++in->depth > QS_MAX_DEPTH) {
            qp_trace(0, "Query nested deeper than %d\n", QS_MAX_DEPTH);
            qs_protocol_error(in);
        }
    }
    ~depth_guard() { --in->depth; }
};

QPoperand* new_operand(int16_t kind) {
    auto* op = static_cast<QPoperand*>(qp_alloc(sizeof(QPoperand)));
    if (op) op->kind = kind;
    return op;
}

// A "BindVar" over value.
QPoperand* new_bind(QPoperand* value) {
    QPoperand* op = new_operand(QP_BINDVAR);
    auto* bind = static_cast<QpBind*>(qp_alloc(sizeof(QpBind)));
    if (!op || !bind) return nullptr;
    bind->value = value;
    op->value.bind = bind;
    return op;
}

// Turns a constant into a bind marked QO_LITERAL and enters it in the list for its kind, which is
// created with the first such constant. A null value, as after a failed allocation, ends in a
// protocol error.
QPoperand* literal_bind(qs_stream* in, QPoperand* value, QpList** list) {
    QPoperand* op = value ? new_bind(value) : nullptr;
    if (!op) {
        qs_protocol_error(in);
        return nullptr;
    }
    op->oflags |= QO_LITERAL;
    if ((*list || qp_list_create(in->qps->mem_id, list) == 0) && qp_list_insert(*list, op) == 0) return op;
    qs_protocol_error(in);
    return nullptr;
}

// Null always comes with a protocol error already raised, so callers need only test the pointer or
// in->stop.
QPS_TABLE* table_at(qs_stream* in, int32_t idx) {
    return qs_check_index(in, idx, in->qps->nr_tables) ? &in->qps->tables[idx] : nullptr;
}

QPoperand* read_subquery(qs_stream* in, QPS_QUERY* parent) {
    int32_t kind = qs_get_u8(in);
    if (!qs_check_index(in, kind, 11)) return nullptr;
    QPS_TABLE* table = nullptr;
    char* name = nullptr;
    // A count or an existence test names no column, so the stream carries no table index or name
    // for these two kinds, and reading them would put it out of step.
    if (kind != QP_KIND_COUNT && kind != QP_KIND_EXISTS) {
        table = table_at(in, qs_get_u8(in));
        name = qs_get_str(in);
        if (in->stop) return nullptr;
    }
    QPS_QUERY* q = qs_new_query_block(in->qps->mem_id);
    QPoperand* op = new_operand(QP_SUBQ);
    auto* out = static_cast<QpColRef**>(qp_alloc(sizeof(QpColRef*)));
    if (!q || !op || !out) {
        qs_protocol_error(in);
        return nullptr;
    }
    // The flag and the parent are set before the statement is read, so that they already hold
    // while its own conditions are parsed.
    q->qflags = QQ_SUBQUERY;
    q->parent = parent;
    qs_read_statement(in->qps, q, in);
    // The outer statement is still being read, so the mark is raised again after the nested one
    // has been read.
    qs_reading_statement = 1;
    if (in->stop) return nullptr;
    // Without a named column the subquery's own first table stands in, which is known only now
    // that the statement has been read.
    if (!table) {
        table = q->first_table;
        name = const_cast<char*>("");
        if (!table) {
            qp_trace(0, "Subquery without table\n");
            qs_protocol_error(in);
            return nullptr;
        }
    }
    QpColRef* ref;
    if (kind == QP_KIND_EXISTS) {
        ref = qp_exists_colref(kind, table);
        q->qflags |= QQ_EXISTS;
    } else {
        ref = qp_find_colref(table, name, kind, nullptr);
        if (ref && (ref->usage & 0x2)) q->qflags |= QQ_GROUPED;
    }
    out[0] = ref;
    q->out_cols = out;
    q->nr_out_cols = 1;
    op->value.query = q;
    return op;
}

QPoperand* read_list(qs_stream* in, QPS_QUERY* q) {
    int32_t n = qs_get_u8(in);
    if (in->stop) return nullptr;
    QPoperand* op = new_operand(QP_OPERAND_LIST);
    // One slot more than the count, because everything that walks value.list stops at a null
    // pointer. The last slot is not written here, so this relies on qp_alloc returning zeroed
    // memory.
    auto* parts = static_cast<QPoperand**>(qp_alloc(static_cast<int32_t>(sizeof(QPoperand*)) * (n + 1)));
    if (!op || !parts) {
        qs_protocol_error(in);
        return nullptr;
    }
    for (int i = 0; i < n && !in->stop; ++i) parts[i] = qs_read_operand(in, q);
    op->value.list = parts;
    qs_check_combined(op);
    return op;
}

// Reads the given number of parts, 2 or 4, into a fixed array. Walkers such as mark_tables visit
// the whole array, so unused places have to stay null.
QPoperand* read_subexpr(qs_stream* in, QPS_QUERY* q, int oper, int parts) {
    QPoperand* op = new_operand(QP_SUBEXPR);
    auto* sub = static_cast<QpSubexpr*>(qp_alloc(sizeof(QpSubexpr)));
    if (!op || !sub) {
        qs_protocol_error(in);
        return nullptr;
    }
    sub->oper = static_cast<int16_t>(oper);
    for (int i = 0; i < parts && !in->stop; ++i) sub->op[i] = qs_read_operand(in, q);
    op->value.sub = sub;
    return op;
}

QPoperand* slot_bind(qs_stream* in, QPoperand* slots, int count) {
    int32_t slot = qs_get_u8(in);
    if (!qs_check_index(in, slot, count)) return nullptr;
    // The bind points at the shared slot, not at a copy, so a value stored in the slot later is
    // seen by every bind made from it.
    return new_bind(&slots[slot]);
}

// The tables an operand refers to.
void mark_tables(QPoperand* op, uint32_t bit) {
    if (!op) return;
    switch (op->kind) {
    case QP_COLREF: case QP_HAVING_COL: op->value.colref->table->tflags |= bit; break;
    // A bind leads to a table only through the column it was typed with, so binds must be typed
    // before tables are marked.
    case QP_BINDVAR: if (op->value.bind->column) op->value.bind->column->table->tflags |= bit; break;
    case QP_SUBEXPR:
        for (QPoperand* p : op->value.sub->op) mark_tables(p, bit);
        break;
    case QP_COMB_ONE_TABLE: case QP_OPERAND_LIST:
        for (QPoperand** p = op->value.list; *p; ++p) mark_tables(*p, bit);
        break;
    case QP_QPS_COMPNR_TBL: op->value.table->tflags |= bit; break;
    case QP_COMPNR_OPER: mark_tables(op->value.compnr->operand, bit); break;
    default: break;
    }
}

int value_class_len(const QPoperand* value, int16_t* type, int16_t* len) {
    if (!value) return 0;
    switch (value->kind) {
    case QP_LONG: *type = 3, *len = 4; return 1;
    case QP_DOUBLE: *type = 5, *len = 8; return 1;
    // A text's length is that of its current value, so "abc" gives type 6 and length 3, and a null
    // text gives length 0.
    case QP_STRING:
        *type = 6;
        *len = value->value.s ? static_cast<int16_t>(strlen(value->value.s)) : 0;
        return 1;
    default: return 0;  // no class yet (an empty slot)
    }
}

}  // namespace

QpEvalNode* qs_new_node(uint8_t flag, void* child) {
    auto* node = static_cast<QpEvalNode*>(qp_alloc(sizeof(QpEvalNode)));
    if (!node) return nullptr;
    node->number = qp_next_node_number();
    node->flag = flag;
    node->child = child;
    return node;
}

QpEvalNode* qs_read_condition(qs_stream* in, QPS_QUERY* q) {
    int32_t t = qs_get_tok(in);
    if (in->stop) return nullptr;
    QpEvalNode* root;
    // The connector is not kept as a node of its own: it lives in the flag of each node in the
    // list. A lone predicate is stored as an AND list with one leaf.
    if (t == QP_AND || t == QP_OR) {
        root = qs_read_cond_list(t, in, q);
    } else if (is_predicate_oper(t)) {
        root = qs_new_node(QN_AND | QN_LEAF, qs_read_predicate(in, q, t));
    } else {
        qp_trace(0, "%s:#%d: Illegal or Unimplemented Token %d\n", "qs_parse", 1212, t);
        qs_protocol_error(in);
        return nullptr;
    }
    if (in->stop) return root;
    // The expression must be closed by its end token; anything else means that the reader and the
    // stream no longer agree.
    if (qs_get_tok(in) != QP_END_EXPR && !in->stop) {
        qp_illegal("qs_parse", 645);
        qs_protocol_error(in);
    }
    if (qp_tracing(QPT_TREE) && !in->stop) {
        qp_trace(0, "Dump Tree\n");
        qp_dump_tree(root, nullptr, 0, 1);
    }
    return root;
}

QpEvalNode* qs_read_cond_list(int token, qs_stream* in, QPS_QUERY* q) {
    depth_guard guard(in);
    const uint8_t flag = token == QP_AND ? QN_AND : QN_OR;
    const int other = token == QP_AND ? QP_OR : QP_AND;
    QpEvalNode* head = nullptr;
    QpEvalNode** tail = &head;
    while (!in->stop) {
        int32_t t = qs_get_tok(in);
        // The list's own connector may be repeated between members and is skipped, so a chain of
        // equal connectors stays one flat list.
        if (t == token) t = qs_get_tok(in);
        if (in->stop || t == QP_END_LIST) break;
        QpEvalNode* node;
        // The opposite connector opens a nested list. For A AND (B OR C) the outer list holds leaf
        // A and a non-leaf node, both flagged AND, and that node's child is the list of leaves B
        // and C flagged OR.
        if (t == other) {
            node = qs_new_node(flag, nullptr);
            if (node) node->child = qs_read_cond_list(t, in, q);
        } else if (is_predicate_oper(t)) {
            node = qs_new_node(flag | QN_LEAF, nullptr);
            if (node) node->child = qs_read_predicate(in, q, t);
        } else {
            qp_trace(0, "%s:#%d: Illegal or Unimplemented Token %d\n", "qs_parse", 1212, t);
            qs_protocol_error(in);
            break;
        }
        if (!node) {
            qs_protocol_error(in);
            break;
        }
        *tail = node;
        // Appending through the tail pointer keeps the members in the order they arrived.
        tail = &node->next;
    }
    return head;
}

QpExpr* qs_read_predicate(qs_stream* in, QPS_QUERY* q, int oper) {
    auto* e = static_cast<QpExpr*>(qp_alloc(sizeof(QpExpr)));
    if (!e) {
        qs_protocol_error(in);
        return nullptr;
    }
    e->oper = static_cast<int16_t>(oper);
    e->left = qs_read_operand(in, q);
    e->right = qs_read_operand(in, q);
    if (in->stop) return e;
    QPoperand* left = e->left;
    QPoperand* right = e->right;
    if (right && right->kind == QP_COMPNR_OPER) {
        QPoperand* inner = right->value.compnr->operand;
        if (inner && inner->kind == QP_SUBQ) {
            // The subquery sits inside the company-number wrapper, where the test for a plain
            // subquery further down does not find it, so it is marked here.
            inner->value.query->qflags |= QQ_IN_SET | QQ_IN_COMPNR;
            inner->value.query->parent = q;
        }
        if (left && left->kind == QP_QPS_COMPNR_TBL) {
            QPS_TABLE* t = left->value.table;
            auto* c = static_cast<QpCompnrCond*>(qp_alloc(sizeof(QpCompnrCond)));
            if (c) {
                // An earlier condition on this table means it can be read under several company
                // numbers. qs_keys.cpp then keeps one key collection for each number.
                if (t->compnr_conds) t->tflags |= QT_MULTI_COMPNR;
                c->operand = right;
                c->expr = e;
                c->next = t->compnr_conds;
                t->compnr_conds = c;
            }
        } else {
            // With something other than a company-number table on the left this is an ordinary
            // comparison: the wrapper is dropped and the operator becomes IN for a set, else
            // equality. The local right is replaced too, as the steps below work on it.
            const bool set = inner && (inner->kind == QP_SET || inner->kind == QP_FIX_SET);
            e->oper = set ? QP_IN : QP_EQ;
            e->right = right = inner;
        }
    }
    if (right && right->kind == QP_SUBQ) {
        QPS_QUERY* sq = right->value.query;
        if (e->oper == QP_IN || e->oper == QP_NOT_IN) sq->qflags |= QQ_IN_SET;
        else if (e->oper == QP_EXISTS || e->oper == QP_NOT_EXISTS) sq->qflags |= QQ_EXISTS;
        else sq->qflags |= QQ_COMPARED;
        sq->parent = q;
    }
    // Binds are typed in both directions because either side may hold the bind and the other the
    // column. The pattern of a LIKE2 is typed without a partner, so it takes the class of its own
    // value and not that of the column.
    if (e->oper != QP_LIKE2 && e->oper != QP_NOT_LIKE2) {
        qs_type_binds(left, right);
        qs_type_binds(right, left);
    } else {
        qs_type_binds(right, nullptr);
    }
    // The range test relies on the REF operators being numbered without a gap between these two.
    if (e->oper >= QP_REF_CLEAR && e->oper <= QP_REF_CLRUNREF) qs_add_ref_expr(e);
    if (e->oper == QP_COMPNR) {
        if (left && left->kind == QP_QPS_COMPNR_TBL) {
            // The wrapper is looked through, so a table whose number is anything but a bind also
            // gets QT_COMPNR_NOT_BIND.
            QPoperand* inner = right && right->kind == QP_COMPNR_OPER ? right->value.compnr->operand : right;
            left->value.table->tflags |=
                inner && inner->kind == QP_BINDVAR ? QT_COMPNR_COND : QT_COMPNR_COND | QT_COMPNR_NOT_BIND;
        } else {
            e->oper = QP_COMPNR_CHK;
        }
    }
    // Asked last, when the operator has its final form and the binds know their columns, since
    // mark_tables depends on the latter.
    if (dbs_operator_support(e->oper, left, right) == 1) {
        mark_tables(left, QT_OPER_SUPPORT);
        mark_tables(right, QT_OPER_SUPPORT);
    }
    return e;
}

QPoperand* qs_read_operand(qs_stream* in, QPS_QUERY* q) {
    depth_guard guard(in);
    int32_t t = qs_get_tok(in);
    if (in->stop) return nullptr;
    QPS* qps = in->qps;
    switch (t) {
    // An absent operand is a plain null and no error, so users of a predicate must expect null on
    // either side.
    case QP_NOP: return nullptr;
    case QP_STRING: {
        QPoperand* v = new_operand(QP_STRING);
        if (v) v->value.s = qs_get_str(in);
        return in->stop ? nullptr : literal_bind(in, v, &qps->text_binds);
    }
    case QP_LONG: {
        QPoperand* v = new_operand(QP_LONG);
        if (v) v->value.l = qs_get_u32(in);
        return in->stop ? nullptr : literal_bind(in, v, &qps->long_binds);
    }
    case QP_DOUBLE: {
        QPoperand* v = new_operand(0);
        if (v) qs_read_double(v, in);
        return in->stop ? nullptr : literal_bind(in, v, &qps->double_binds);
    }
    case QP_SET: {
        // The two declarators are evaluated from left to right, which matches the order of type
        // and width in the stream.
        int32_t type = qs_get_u8(in), width = qs_get_u16(in);
        // The value is not used but has to be consumed to keep the stream in step.
        qs_get_u32(in);
        RDS* set = qs_read_set(in, type, width);
        QPoperand* op = set ? new_operand(QP_SET) : nullptr;
        if (op) op->value.set = set;
        // For the database the values become a fix set of binds.
        if (op && (qps->flags & QPS_FIX_SETS) && qs_dexpr_fix_set(op, set) != 0) return nullptr;
        return op;
    }
    case QP_COL: {
        QPS_TABLE* table = table_at(in, qs_get_u8(in));
        char* name = qs_get_str(in);
        if (in->stop) return nullptr;
        QPoperand* op = new_operand(QP_COLREF);
        if (op) op->value.colref = qp_find_colref(table, name, QP_KIND_PLAIN, nullptr);
        return op;
    }
    case QP_HAVING: {
        QPS_TABLE* table = table_at(in, qs_get_u8(in));
        char* name = qs_get_str(in);
        int32_t kind = qs_get_u8(in);
        if (in->stop || !qs_check_index(in, kind, 11)) return nullptr;
        QPoperand* op = new_operand(QP_HAVING_COL);
        if (op) op->value.colref = qp_find_having_col(table, kind, name);
        return op;
    }
    case QP_HOSTVAR: return slot_bind(in, qps->hostvars, qps->nr_hostvars);
    case QP_SUBQ_VIEW: return slot_bind(in, qps->subq_vars, qps->nr_subq_vars);
    case QP_COMPNR_TBL: {
        QPS_TABLE* table = table_at(in, qs_get_u8(in));
        if (!table) return nullptr;
        QPoperand* op = new_operand(QP_QPS_COMPNR_TBL);
        if (op) op->value.table = table;
        // The mark is set as soon as the table is mentioned, whatever predicate the operand ends
        // up in.
        table->tflags |= QT_COMPNR_TBL;
        return op;
    }
    case QP_COMPNR_OPER: {
        QPoperand* inner = qs_read_operand(in, q);
        QPoperand* op = new_operand(QP_COMPNR_OPER);
        auto* c = static_cast<QpCompnrOper*>(qp_alloc(sizeof(QpCompnrOper)));
        if (!op || !c) return nullptr;
        c->operand = inner;
        c->mode = 2;
        op->value.compnr = c;
        return op;
    }
    case QP_SUBQUERY: return read_subquery(in, q);
    case QP_COMB_COL: case QP_COMBINED: return read_list(in, q);
    case QP_LIKE2: case QP_NOT_LIKE2: case 150: case 151: case 152: case 153: case 154: case 155: case 156:
        return read_subexpr(in, q, t, 2);
    case QP_INDEXING: return read_subexpr(in, q, t, 4);
    case QP_INCOL: {
        int32_t n = qs_get_u16(in);
        if (!qs_check_index(in, n, qps->nr_in_cols)) return nullptr;
        // The bind refers to the input column's own operand, which qs_next_input_row refills, so
        // conditions see each new input row without being rebuilt.
        return new_bind(&qps->in_cols[n].operand);
    }
    default:
        qp_trace(0, "%s:#%d: Illegal or Unimplemented Token %d\n", "qs_parse", 1212, t);
        qs_protocol_error(in);
        return nullptr;
    }
}

namespace {

// The (range, other side) pairs typed so far in one qs_type_binds. Typing
// is idempotent, and a range against a range reaches the same pairs along
// many paths (four calls per range, exponential in the nesting), so each
// pair is typed once.
struct PairHash {
    // The factor makes the hash depend on the order, as (a, b) and (b, a) are different pairs and
    // both have to be typed.
    size_t operator()(const std::pair<const QPoperand*, const QPoperand*>& p) const {
        return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
};
using TypedPairs = std::unordered_set<std::pair<const QPoperand*, const QPoperand*>, PairHash>;

void type_binds(QPoperand* op, QPoperand* other, TypedPairs& typed);

}  // namespace

void qs_type_binds(QPoperand* op, QPoperand* other) {
    // The set of finished pairs lives for one call only, so a later call on the same operands is
    // not held back by it.
    TypedPairs typed;
    type_binds(op, other, typed);
}

namespace {

void type_binds(QPoperand* op, QPoperand* other, TypedPairs& typed) {
    if (!op) return;
    switch (op->kind) {
    case QP_BINDVAR: {
        QpBind* b = op->value.bind;
        if (other && other->kind == QP_COLREF) {
            // The first column wins: a bind already tied to one ignores any further columns.
            if (b->bind_flags & QB_COLUMN) return;
            b->column = other->value.colref;
            // Assigning instead of adding drops an earlier QB_CONSTANT, so a bind typed by its
            // value can still be tied to a column afterwards.
            b->bind_flags = QB_COLUMN;
            if (b->value && b->value->kind == QP_LONG) b->bind_flags |= QB_LONG;
            if (b->value && b->value->kind == QP_DOUBLE) b->bind_flags |= QB_DOUBLE;
        } else if (b->bind_flags == 0) {
            // A slot without a value yet has no class; the flags stay 0 and a later call can still
            // type the bind.
            if (value_class_len(b->value, &b->rds_type, &b->length)) {
                // Only a literal keeps its text length. A literal "abc" has length 3, while a slot
                // holding the same text gets 0.
                if (b->rds_type == 6 && !(op->oflags & QO_LITERAL)) b->length = 0;
                b->bind_flags = QB_CONSTANT;
            }
        }
        break;
    }
    case QP_SUBEXPR: {
        QpSubexpr* s = op->value.sub;
        if (s->oper == QP_RNG) {
            // The pair is entered before the recursion, so coming back to it by another path ends
            // at once.
            if (!typed.insert({op, other}).second) break;
            type_binds(s->op[0], other, typed);
            type_binds(s->op[1], other, typed);
            // The other side is typed against both bounds as well, since a bind there may get its
            // column from a range bound.
            type_binds(other, s->op[0], typed);
            type_binds(other, s->op[1], typed);
        } else {
            // The parts of any other expression have no direct partner, so a bind among them is
            // typed by its own value.
            for (QPoperand* p : s->op) type_binds(p, nullptr, typed);
        }
        break;
    }
    case QP_COMPNR_OPER: type_binds(op->value.compnr->operand, nullptr, typed); break;
    case QP_COMB_ONE_TABLE: case QP_OPERAND_LIST: {
        QPoperand** a = op->value.list;
        if (other && (other->kind == QP_COMB_ONE_TABLE || other->kind == QP_OPERAND_LIST)) {
            QPoperand** b = other->value.list;
            // Lists are paired by position. If the other list is shorter, b stays on its closing
            // null and the remaining parts are typed without a partner: with three parts against
            // two, the third gets null.
            for (; *a; ++a) type_binds(*a, *b ? *b++ : nullptr, typed);
        } else if (*a) {
            // Against a single operand only the first part of the list is typed.
            type_binds(*a, other, typed);
        }
        break;
    }
    default: break;
    }
}

}  // namespace

// Gives a table only if the operand is a column or a list, nested ones included, whose parts all
// belong to one table. Binds, mixed lists and empty lists give null.
QPS_TABLE* qs_operand_table(const QPoperand* op) {
    if (!op) return nullptr;
    if (op->kind == QP_COLREF) return op->value.colref->table;
    if (op->kind != QP_COMB_ONE_TABLE && op->kind != QP_OPERAND_LIST) return nullptr;
    QPS_TABLE* common = nullptr;
    for (QPoperand** p = op->value.list; *p; ++p) {
        QPS_TABLE* t = qs_operand_table(*p);
        if (!t || (common && t != common)) return nullptr;
        common = t;
    }
    return common;
}

void qs_add_ref_expr(QpExpr* e) {
    QPS_TABLE* t = qs_operand_table(e->left);
    if (!t) return;
    // Set before the list is touched, so the table knows its latest REF condition even when the
    // insertion fails.
    t->last_ref = e;
    if (!t->ref_exprs && qp_list_create(qps_current->mem_id, &t->ref_exprs) != 0) {
        qp_trace(0, "Creation of list failed\n");
        return;
    }
    if (qp_list_insert(t->ref_exprs, e) != 0) qp_trace(0, "Insertion in list failed\n");
    // No single table on the right: the operator is noted on the left table together with the
    // flags for this case.
    if (!qs_operand_table(e->right)) {
        t->tflags |= QT_REF_NO_RIGHT | QT_REF_NO_RIGHT_A | QT_REF_NO_RIGHT_B;
        t->ref_oper = e->oper;
    }
}

// Retypes a list whose parts are all plain columns of one table; the list itself is unchanged, so
// code handling either kind walks it alike. One bind, HAVING column or foreign column is enough to
// leave it as it was, and so is an empty list.
void qs_check_combined(QPoperand* list) {
    QPS_TABLE* common = nullptr;
    QPoperand** p = list->value.list;
    if (!*p) return;
    for (; *p; ++p) {
        if ((*p)->kind != QP_COLREF) return;
        if (common && (*p)->value.colref->table != common) return;
        common = (*p)->value.colref->table;
    }
    list->kind = QP_COMB_ONE_TABLE;
}

int qs_type_class(int dbs_type) {
    switch (dbs_type) {
    case 1: case 2: case 3: case 7: case 12: return 6;
    case 4: case 5: return 7;
    case 6: case 8: return 9;
    case 9: case 13: return 8;
    // An unknown type is reported but does not stop the caller, which receives class 1.
    default: qp_illegal("qs_parse", 3461); return 1;
    }
}
