// The query-processor expression bridge: conditions become chains of
// QpEvalNode leaves over QpExpr records, values QPoperand records. Every
// translation may refuse (NULL): the node then stays with the layer's own
// operators. Records of a refused translation stay in the translation
// memory, which the fetch frees as a whole; the parameter binds registered
// meanwhile are rolled back by the caller.
//
// Mappings onto this processor's records: a comparison's sides are row
// values (kind 70, NULL-ended); an IN over a value list is the OR chain of
// its equalities (this processor's fix sets hang on a query state that a
// QDB fetch has none of); constants are bind variables with the constant
// bind flag and their type code.
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "dbs/desc/dbs_sql_caps.h"
#include "dbs/desc/dbs_wrappers.h"
#include "platform/vmc/vmc_init.h"
#include "qp/sqlgen/qdb_sqlgen.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqlsettings.h"
#include "sql/common/sqlvisitor.h"
#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqllike.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/cond/sqlsubquerypred.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlscalarsubquery.h"
#include "sql/rowsource/sqlrsgroup.h"
#include "sql/rowsource/sqlhints.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/expr/sqlstringops.h"
#include "sql/qdb/sqlnullgenerators.h"
#include "sql/qdb/sqlqdb.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluetype.h"

QpEvalNode* SQLRSSCSearchCond::createQPExpr(SQLQPTranslation* t) { return t ? SQLQPTranslateCond(this, *t) : nullptr; }
QPoperand* SQLRSSCValueExpr::createQPExpr(SQLQPTranslation* t) { return t ? SQLQPTranslateValue(this, *t) : nullptr; }

QpEvalNode* SQLQPLeaf(const SQLQPTranslation& t, QPoperand* left, QPoperand* right, int16_t oper) {
    auto* e = static_cast<QpExpr*>(SQLQPAlloc(t, sizeof(QpExpr)));
    e->left = left;
    e->right = right;
    e->oper = oper;
    auto* n = static_cast<QpEvalNode*>(SQLQPAlloc(t, sizeof(QpEvalNode)));
    n->flag = QN_LEAF;
    n->child = e;
    return n;
}

QpEvalNode* SQLQPLast(QpEvalNode* chain) {
    while (chain && chain->next) chain = chain->next;
    return chain;
}

namespace {

// The chain as a member of a list of type `type` (1 AND, 2 OR): a plain
// node takes the type, a chain of that type joins, one of the other type is
// wrapped in a node of its own.
QpEvalNode* AsMember(const SQLQPTranslation& t, QpEvalNode* chain, uint8_t type) {
    const uint8_t other = type == QN_AND ? QN_OR : QN_AND;
    const uint8_t listType = chain->flag & 7;
    if (listType == 0) {
        chain->flag |= type;
        return chain;
    }
    if (listType == type) return chain;
    if (listType != other) sql_internal_error(__FILE__, __LINE__, "Unexpected list type %d", int(listType));
    auto* n = static_cast<QpEvalNode*>(SQLQPAlloc(t, sizeof(QpEvalNode)));
    n->flag = type;
    n->child = chain;
    return n;
}

// The operator hook of the driver: non-zero refuses the leaf.
bool Hook(int16_t oper, QPoperand* left, QPoperand* right) {
    if (!dbs_desc.slots.db_operator_support) return true;
    return dbs_operator_support(oper, left, right) == 0;
}

QPoperand* RowValue(pSQLRSSCValueExprList* list, SQLQPTranslation& t) {
    const int32_t n = list->Count();
    auto** parts = static_cast<QPoperand**>(SQLQPAlloc(t, int32_t(sizeof(QPoperand*)) * (n + 1)));
    int32_t i = 0;
    for (int more = list->First(); more; more = list->Next()) {
        QPoperand* o = SQLQPTranslateValue(*list->Current(), t);
        if (!o) return nullptr;
        parts[i++] = o;
    }
    QPoperand* r = SQLQPOperand(t, QP_OPERAND_LIST);
    r->value.list = parts;
    return r;
}

int16_t QpCompOper(int c) {
    switch (c) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 5;
    case 3: return 3;
    case 4: return 6;
    case 5: return 4;
    default: sql_internal_error(__FILE__, __LINE__, "Unexpected operater %d", c);
    }
}

QpEvalNode* Connective(SQLRSSCConnective* c, SQLQPTranslation& t, uint8_t type) {
    QpEvalNode *first = nullptr, *last = nullptr;
    pSQLRSSCSearchCondList* ops = c->Operands();
    for (int more = ops->First(); more; more = ops->Next()) {
        QpEvalNode* chain = SQLQPTranslateCond(*ops->Current(), t);
        if (!chain) return nullptr;
        chain = AsMember(t, chain, type);
        if (last) last->next = chain;
        else first = chain;
        last = SQLQPLast(chain);
    }
    return first;
}

QPoperand* BindConst(const SQLQPTranslation& t, int16_t kind, int16_t typeCode, int16_t length) {
    auto* b = static_cast<QpBind*>(SQLQPAlloc(t, sizeof(QpBind)));
    b->value = SQLQPOperand(t, kind);
    b->rds_type = typeCode;
    b->length = length;
    b->bind_flags = QB_CONSTANT;
    QPoperand* o = SQLQPOperand(t, QP_BINDVAR);
    o->value.bind = b;
    return o;
}

QPoperand* IntegerBind(const SQLQPTranslation& t, int32_t v) {
    QPoperand* o = BindConst(t, QP_LONG, 3, 4);
    SQLQPBindValue(o)->value.l = v;
    return o;
}

QPoperand* TextBind(const SQLQPTranslation& t, const char* bytes, uint32_t n, int16_t typeCode) {
    const int32_t max = SQLSettings::Instance()->MaxStringLength();
    if (max > 0 && int64_t(n) > max) return nullptr;
    if (n == 0) bytes = " ", n = 1;
    QPoperand* o = BindConst(t, QP_STRING, typeCode, int16_t(n > 32767 ? 32767 : n));
    char* s = static_cast<char*>(SQLQPAlloc(t, int32_t(n) + 1));
    memcpy(s, bytes, n);
    SQLQPBindValue(o)->value.s = s;
    return o;
}

QPoperand* Constant(SQLRSSCConstant* c, SQLQPTranslation& t) {
    const SQLValueStore& v = c->Value();
    switch (v.GetType()) {
    case ZSQL_STRING: {
        const bool mb = memchr(v.GetString(), 155, v.GetLength()) != nullptr;
        return TextBind(t, v.GetString(), v.GetLength(), (dbs_desc.caps.flags1 & DBS_FLAG1_DISTINCT_MB_BINDS) && !mb ? 6 : 9);
    }
    case ZSQL_RAW: return TextBind(t, reinterpret_cast<const char*>(v.GetBytes()), v.GetLength(), 8);
    case ZSQL_INTEGER: return IntegerBind(t, v.GetInteger());
    case ZSQL_REAL: {
        QPoperand* o = BindConst(t, QP_DOUBLE, 5, 8);
        QPoperand* d = SQLQPBindValue(o);
        d->value.d = static_cast<QpDoubleValue*>(SQLQPAlloc(t, sizeof(QpDoubleValue)));
        d->value.d->value = v.GetReal();
        return o;
    }
    case ZSQL_DATE: {
        QPoperand* o = BindConst(t, QP_LONG, 7, 4);
        SQLQPBindValue(o)->value.l = v.GetDate();
        return o;
    }
    case ZSQL_TIMESTAMP: {
        // the driver's field is 32 bits: a timestamp it cannot hold stays here
        const int64_t s = v.GetTimestamp();
        if (s < INT32_MIN || s > INT32_MAX) return nullptr;
        QPoperand* o = BindConst(t, QP_LONG, 12, 4);
        SQLQPBindValue(o)->value.l = int32_t(s);
        return o;
    }
    default: return nullptr;
    }
}

QPoperand* ColumnRef(SQLRSSCColumnRef* c, SQLQPTranslation& t) {
    // an outer level of the translated tree is a map of the stack; one
    // beyond it is a column of an enclosing query, bound before each run
    const int32_t steps = -c->GetOuterLevel();
    if (steps < 0) return nullptr;
    const int32_t level = t.stack->Top() - steps;
    if (level < 0) {
        ColumnDescriptor d;
        c->GetColumnDescriptor(d);
        if (d.depth != 1) return nullptr;
        const int type = d.type == ZSQL_ML_STRING ? ZSQL_STRING : d.type;
        if (type != ZSQL_INTEGER && type != ZSQL_REAL && type != ZSQL_STRING && type != ZSQL_DATE &&
            type != ZSQL_TIMESTAMP && type != ZSQL_RAW)
            return nullptr;
        QPoperand* o = SQLQPPlaceholder(t, type, int32_t(d.length > 65535 ? 0 : d.length));
        if (!o) return nullptr;
        QPoperand* v = SQLQPBindValue(o);
        t.parameters->AddOuterRefBind(level, c->GetColumnIndex(), v,
                                      v->kind == QP_STRING ? int32_t(d.length > 65535 ? 0 : d.length) + 1 : 0);
        return o;
    }
    SQLQDBColumnId* e = t.stack->Entry(steps, c->GetColumnIndex());
    if (!e || !SQLQDBIsSingleRecord(*e)) return nullptr;  // parts, elements and languages stay above
    if ((e->flags & SQL_CID_CONSTANT) && !(e->flags & SQL_CID_AGGREGATED)) return nullptr;
    // an aggregate of an enclosing block written into a subquery is no
    // outer reference to a database: the condition stays with the layer,
    // which binds the value
    if (steps > 0 && (e->flags & SQL_CID_AGGREGATED)) return nullptr;
    auto* r = static_cast<QpColRef*>(SQLQPAlloc(t, sizeof(QpColRef)));
    r->table = e->table;
    r->column = e->column;
    r->usage = uint32_t(e->flags);
    r->eval[0] = reinterpret_cast<void*>(intptr_t(e->extra));
    QPoperand* o = SQLQPOperand(t, (e->flags & SQL_CID_AGGREGATED) ? QP_HAVING_COL : QP_COLREF);
    o->value.colref = r;
    return o;
}

// A bound integer or real read as a date, a time or an interval: the bind
// keeps its value and takes the target's type code. A constant the layer
// would refuse (a day beyond the calendar, an interval beyond 32 bits)
// stays with the layer, which raises its error.
QPoperand* ReinterpretCast(SQLRSSCReinterpretCast* rc, SQLQPTranslation& t) {
    QPoperand* o = SQLQPTranslateValue(rc->Operand(), t);
    if (!o || o->kind != QP_BINDVAR || !o->value.bind || !o->value.bind->value) return nullptr;
    QpBind* b = o->value.bind;
    QPoperand* v = b->value;
    if (v->kind != QP_LONG && (v->kind != QP_DOUBLE || !v->value.d)) return nullptr;
    int16_t code = 3;
    switch (rc->CastType()) {
    case ZSQL_DATE: code = 7; break;
    case ZSQL_TIMESTAMP: code = 12; break;
    case ZSQL_INTERVAL_DAYS:
    case ZSQL_INTERVAL_SECONDS: code = 3; break;
    default: sql_internal_error(__FILE__, __LINE__, "Unexpected type %d", rc->CastType());
    }
    if (b->bind_flags & QB_CONSTANT) {
        const double x = v->kind == QP_LONG ? double(v->value.l) : v->value.d->value;
        if (!(x > -9.2e18 && x < 9.2e18)) return nullptr;
        const int64_t n = int64_t(x);
        if (rc->CastType() == ZSQL_DATE && n > 3652059) return nullptr;
        if (n < INT32_MIN || n > INT32_MAX) return nullptr;  // the driver's field is 32 bits
    }
    b->bind_flags |= v->kind == QP_LONG ? QB_LONG : QB_DOUBLE;
    b->rds_type = code;
    b->length = 4;
    return o;
}

QPoperand* ParameterRef(SQLRSSCParameterRef* p, SQLQPTranslation& t) {
    SQLParameter* param = p->GetParameter();
    if (param->GetDepth() != 1) return nullptr;
    const int type = param->GetType();
    if (type != ZSQL_INTEGER && type != ZSQL_REAL && type != ZSQL_STRING && type != ZSQL_DATE &&
        type != ZSQL_TIMESTAMP && type != ZSQL_RAW)
        return nullptr;
    QPoperand* o = SQLQPPlaceholder(t, type, param->GetLength());
    if (!o) return nullptr;
    QPoperand* v = SQLQPBindValue(o);
    t.parameters->AddParameterBind(param, v, o->value.bind, v->kind == QP_STRING ? param->GetLength() + 1 : 0);
    return o;
}

template <class T>
QPoperand* Binary(SQLRSSCValueExpr* e, int16_t oper, SQLQPTranslation& t) {
    auto* b = static_cast<T*>(e);
    QPoperand* l = SQLQPTranslateValue(b->Left(), t);
    if (!l) return nullptr;
    QPoperand* r = SQLQPTranslateValue(b->Right(), t);
    if (!r) return nullptr;
    auto* s = static_cast<QpSubexpr*>(SQLQPAlloc(t, sizeof(QpSubexpr)));
    s->oper = oper;
    s->op[0] = l;
    s->op[1] = r;
    QPoperand* o = SQLQPOperand(t, QP_SUBEXPR);
    o->value.sub = s;
    return o;
}

// Whether a subquery gives at most one row: a grouping without group
// columns (under hints or a projection). A scalar subquery of more rows is
// the layer's cardinality error, where a database would take one of them.
bool AtMostOneRow(SQLRowSource* s) {
    if (auto* h = dynamic_cast<SQLRSHints*>(s)) return AtMostOneRow(h->Child());
    if (auto* p = dynamic_cast<SQLRSProject*>(s)) return AtMostOneRow(p->Child());
    if (auto* g = dynamic_cast<SQLRSGroup*>(s)) return !g->GroupColumns() || g->GroupColumns()->Count() == 0;
    return false;
}

QPoperand* SubqueryOperand(SQLRowSource* source, SQLQPTranslation& t) {
    const int32_t top = t.stack->Top();
    QPS_QUERY* q = SQLQPTranslateSubquery(source, t);
    t.stack->PopTo(top);
    if (!q) return nullptr;
    QPoperand* o = SQLQPOperand(t, QP_SUBQ);
    o->value.query = q;
    return o;
}

QpEvalNode* IsNull(SQLRSSCIsNull* c, SQLQPTranslation& t) {
    SQLGetNullGeneratorsVisitor v;
    c->Value()->Accept(v);
    if (v.generators.Count() == 0) {
        // nothing can make the value NULL: a comparison that is never true
        QPoperand* zero = IntegerBind(t, 0);
        QPoperand* one = IntegerBind(t, 1);
        (void)Hook(1, zero, one);
        return SQLQPLeaf(t, zero, one, 1);
    }
    QpEvalNode* chain = nullptr;
    for (int more = v.generators.First(); more; more = v.generators.Next()) {
        QPoperand* o = SQLQPTranslateValue(*v.generators.Current(), t);
        if (!o || !Hook(19, o, nullptr)) return nullptr;
        QpEvalNode* leaf = SQLQPLeaf(t, o, nullptr, 19);
        leaf->flag = QN_LEAF | QN_OR;
        leaf->next = chain;
        chain = leaf;
    }
    return chain;
}

// An empty text binds as one blank (a constant, or a parameter's value):
// in a concatenation, or as the value or pattern of a LIKE, that blank
// would count.
bool IsEmptyText(SQLRSSCValueExpr* e) {
    auto* c = dynamic_cast<SQLRSSCConstant*>(e);
    return c && c->Value().GetType() == ZSQL_STRING && !c->Value().IsNull() && c->Value().GetLength() == 0;
}
// Somewhere in the expression: an empty text constant or a text parameter.
struct EmptyTextFinder : SQLVisitor {
    bool found = false;
    using SQLVisitor::Visit;
    void Visit(SQLRSSCStringConst* c) override { found = found || IsEmptyText(c); }
    void Visit(SQLRSSCParameterRef* p) override { found = found || p->GetParameter()->GetType() == ZSQL_STRING; }
};
bool MayBindEmptyText(SQLRSSCValueExpr* e) {
    EmptyTextFinder v;
    e->Accept(v);
    return v.found;
}

// A text constant of exactly one character (one byte, or four from 155
// on): the only TRIM character and (of one byte) LIKE escape the layer
// takes; the database would take any other without the layer's error.
bool OneCharacter(SQLRSSCValueExpr* e, bool oneByte) {
    auto* k = dynamic_cast<SQLRSSCConstant*>(e);
    if (!k || k->Value().GetType() != ZSQL_STRING) return false;
    const SQLValueStore& v = k->Value();
    const uint32_t n = v.GetLength();
    if (n == 1) return static_cast<unsigned char>(v.GetString()[0]) != 155;
    return !oneByte && n == 4 && static_cast<unsigned char>(v.GetString()[0]) == 155;
}

// Whether a constant pattern uses its escape as the layer compiles it: the
// escape followed by itself, '%' or '_' (else the layer's invalid escape
// sequence, where the database would answer its own error).
bool EscapesWell(SQLRSSCValueExpr* pattern, SQLRSSCValueExpr* escape) {
    auto* p = dynamic_cast<SQLRSSCConstant*>(pattern);
    auto* e = dynamic_cast<SQLRSSCConstant*>(escape);
    if (!p || !e || p->Value().GetType() != ZSQL_STRING) return false;
    const char* s = p->Value().GetString();
    const uint32_t n = p->Value().GetLength();
    const char x = e->Value().GetString()[0];
    for (uint32_t i = 0; i < n; i++)
        if (s[i] == x) {
            if (i + 1 >= n || (s[i + 1] != x && s[i + 1] != '%' && s[i + 1] != '_')) return false;
            i++;
        }
    return true;
}

QpEvalNode* Like(SQLRSSCLike* c, SQLQPTranslation& t) {
    const bool ansi = c->Mode() != SQLRSSCLike::MODE_REGEXP;
    // a regular expression needs the driver's own writer
    if (!ansi && !dbs_desc.slots.db_write_like) return nullptr;
    // an empty text would be matched as one blank (a pattern given as a
    // parameter too: it may be empty); an escape other than one byte, or a
    // pattern that misuses it, stays with the layer, which raises its error
    if (MayBindEmptyText(c->Value()) || MayBindEmptyText(c->Pattern()) ||
        (ansi && c->Escape() && (!OneCharacter(c->Escape(), true) || !EscapesWell(c->Pattern(), c->Escape()))))
        return nullptr;
    QPoperand* p = SQLQPTranslateValue(c->Value(), t);
    QPoperand* q = nullptr;
    if (ansi) {
        q = SQLQPTranslateValue(c->Pattern(), t);
    } else if (auto* k = dynamic_cast<SQLRSSCConstant*>(c->Pattern()); k && k->Value().GetType() == ZSQL_STRING) {
        // the layer matches a regular expression over the whole text; the
        // database's operator searches, so the pattern it gets is anchored
        // at both ends as the layer's is (a pattern bound per execution
        // stays with the layer)
        const SQLValueStore& v = k->Value();
        const uint32_t n = v.GetLength();
        auto* anchored = static_cast<char*>(SQLQPAlloc(t, int32_t(n) + 2));
        anchored[0] = '^';
        memcpy(anchored + 1, v.GetString(), n);
        anchored[n + 1] = '$';
        const bool mb = memchr(anchored, 155, n + 2) != nullptr;
        q = TextBind(t, anchored, n + 2, (dbs_desc.caps.flags1 & 0x1000) && !mb ? 6 : 9);
    }
    if (!p || !q || q->kind != QP_BINDVAR) return nullptr;
    if (ansi && c->Escape()) {
        QPoperand* a = SQLQPTranslateValue(c->Escape(), t);
        if (!a || a->kind != QP_BINDVAR) return nullptr;
        auto* s = static_cast<QpSubexpr*>(SQLQPAlloc(t, sizeof(QpSubexpr)));
        s->oper = QP_LIKE2;
        s->op[0] = q;
        s->op[1] = a;
        q = SQLQPOperand(t, QP_SUBEXPR);
        q->value.sub = s;
    }
    if (!ansi) q->oflags |= 0x40;
    const int16_t oper = ansi ? QP_LIKE2 : 11;
    if (!Hook(oper, p, q)) return nullptr;
    return SQLQPLeaf(t, p, q, oper);
}

QpEvalNode* InSet(SQLRSSCInSet* c, SQLQPTranslation& t) {
    pSQLRSSCValueExprList* set = c->Set();
    if (set->Count() == 0) return nullptr;
    QpEvalNode *first = nullptr, *last = nullptr;
    for (int more = set->First(); more; more = set->Next()) {
        QPoperand* p = SQLQPTranslateValue(c->Value(), t);
        QPoperand* e = p ? SQLQPTranslateValue(*set->Current(), t) : nullptr;
        // only constants and parameters make a set
        if (!e || e->kind != QP_BINDVAR || !Hook(QP_IN, p, e)) return nullptr;
        QpEvalNode* leaf = SQLQPLeaf(t, p, e, 1);
        leaf->flag |= QN_OR;
        if (last) last->next = leaf;
        else first = leaf;
        last = leaf;
    }
    return first;
}

// The value operand of an integer bind (a constant, a parameter or a column
// of an enclosing query); NULL for anything else.
QPoperand* IntegerBound(QPoperand* o) {
    if (!o || o->kind != QP_BINDVAR || !o->value.bind->value || o->value.bind->rds_type != 3) return nullptr;
    return o->value.bind->value->kind == QP_LONG ? o->value.bind->value : nullptr;
}

// SUBSTRING of a text column. The bounds are brought to the database's
// form from the column's declared length (start 1 or more, a length that
// stays inside the text): constant bounds here, bounds from parameters or
// columns of an enclosing query at each execution. Bounds that change per
// row stay with the layer (the database counts a start below 1 from the
// end of the text), as do other sources. A negative length is the layer's
// error on each row it evaluates, which a database does not raise: with a
// layer above, a negative constant length and a length known only at
// execution stay with it (no row, no error).
QPoperand* Substring(SQLRSSCSubstr* sb, SQLQPTranslation& t) {
    if (!dbs_desc.slots.db_write_subexpr_op158) return nullptr;
    SQLRSSCValueExpr* src = sb->Operand(0);
    SQLRSSCValueExpr* start = sb->Operand(1);
    SQLRSSCValueExpr* length = sb->Count() == 3 ? sb->Operand(2) : nullptr;
    if (!src->IsColumnRef()) return nullptr;
    if (length && t.layerAbove &&
        (!length->IsIntegerConst() || static_cast<SQLRSSCIntegerConst*>(length)->Value().GetInteger() < 0))
        return nullptr;
    QPoperand* s = ColumnRef(static_cast<SQLRSSCColumnRef*>(src), t);
    if (!s || s->kind != QP_COLREF || !s->value.colref->column) return nullptr;
    const dbs_column* c = s->value.colref->column;
    if (c->type != DBS_T_STRING && c->type != DBS_T_TSTRING) return nullptr;
    ColumnDescriptor d;
    src->GetColumnDescriptor(d);
    auto* sub = static_cast<QpSubexpr*>(SQLQPAlloc(t, sizeof(QpSubexpr)));
    sub->oper = QP_INDEXING;
    sub->op[0] = s;
    if (start->IsIntegerConst() && (!length || length->IsIntegerConst())) {
        int64_t b = static_cast<SQLRSSCIntegerConst*>(start)->Value().GetInteger();
        int64_t n = length ? static_cast<SQLRSSCIntegerConst*>(length)->Value().GetInteger() : 0;
        if (!SQLQPSubstringBounds(d.length, b, n, length != nullptr)) return nullptr;
        sub->op[1] = IntegerBind(t, int32_t(b));
        sub->op[3] = IntegerBind(t, int32_t(n));  // this processor's substring keeps its length in the fourth place
    } else {
        SQLSubstr2QPSBind bind{};
        bind.start = IntegerBound(SQLQPTranslateValue(start, t));
        bind.length = length ? IntegerBound(SQLQPTranslateValue(length, t)) : nullptr;
        if (!bind.start || (length && !bind.length)) return nullptr;
        bind.textLength = int32_t(d.length);
        sub->op[1] = SQLQPPlaceholder(t, ZSQL_INTEGER, 4);
        sub->op[3] = SQLQPPlaceholder(t, ZSQL_INTEGER, 4);
        bind.startOut = SQLQPBindValue(sub->op[1]);
        bind.lengthOut = SQLQPBindValue(sub->op[3]);
        bind.openedKind = QP_LONG;
        t.parameters->AddSubstringBind(bind);
    }
    QPoperand* o = SQLQPOperand(t, QP_SUBEXPR);
    o->value.sub = sub;
    return o;
}

}  // namespace

QpEvalNode* SQLQPAsAndMember(const SQLQPTranslation& t, QpEvalNode* chain) { return AsMember(t, chain, QN_AND); }

int16_t QpNegateOperator(int16_t oper) {
    static const int16_t pairs[][2] = {{1, 2}, {3, 6}, {4, 5}, {11, 12}, {13, 14}, {15, 16}, {17, 20}, {19, 54}, {111, 112}};
    for (const auto& p : pairs) {
        if (p[0] == oper) return p[1];
        if (p[1] == oper) return p[0];
    }
    sql_internal_error(__FILE__, __LINE__, "Unexpected operator %d\n", int(oper));
}

void QpNegateCondition(QpEvalNode* chain) {
    for (QpEvalNode* n = chain; n; n = n->next) {
        if (n->flag & QN_LEAF) {
            auto* e = static_cast<QpExpr*>(n->child);
            e->oper = QpNegateOperator(e->oper);
        } else {
            QpNegateCondition(static_cast<QpEvalNode*>(n->child));
        }
        n->flag = uint8_t((n->flag & ~QN_OR) + 1);
    }
}

QpEvalNode* SQLQPTranslateCond(SQLRSSCSearchCond* c, SQLQPTranslation& t) {
    if (auto* a = dynamic_cast<SQLRSSCAnd*>(c)) return Connective(a, t, QN_AND);
    if (auto* o = dynamic_cast<SQLRSSCOr*>(c)) return Connective(o, t, QN_OR);
    if (auto* n = dynamic_cast<SQLRSSCNot*>(c)) {
        QpEvalNode* chain = SQLQPTranslateCond(n->Operand(), t);
        if (chain) QpNegateCondition(chain);
        return chain;
    }
    if (auto* cmp = dynamic_cast<SQLRSSCComparison*>(c)) {
        QPoperand* l = RowValue(cmp->Left(), t);
        QPoperand* r = l ? RowValue(cmp->Right(), t) : nullptr;
        if (!r) return nullptr;
        const int16_t oper = QpCompOper(cmp->GetCompOper());
        if (!Hook(oper, l, r)) return nullptr;
        return SQLQPLeaf(t, l, r, oper);
    }
    if (auto* b = dynamic_cast<SQLRSSCBetween*>(c)) {
        QPoperand* p = RowValue(b->Value(), t);
        QPoperand* q = p ? RowValue(b->Low(), t) : nullptr;
        QPoperand* r = q ? RowValue(b->High(), t) : nullptr;
        if (!r) return nullptr;
        auto* s = static_cast<QpSubexpr*>(SQLQPAlloc(t, sizeof(QpSubexpr)));
        s->oper = QP_RNG;
        s->op[0] = q;
        s->op[1] = r;
        QPoperand* so = SQLQPOperand(t, QP_SUBEXPR);
        so->value.sub = s;
        if (!Hook(17, p, so)) return nullptr;
        return SQLQPLeaf(t, p, so, 17);
    }
    if (auto* in = dynamic_cast<SQLRSSCInSet*>(c)) return InSet(in, t);
    if (auto* l = dynamic_cast<SQLRSSCLike*>(c)) return Like(l, t);
    if (auto* n = dynamic_cast<SQLRSSCIsNull*>(c)) return IsNull(n, t);
    if (auto* e = dynamic_cast<SQLRSSCExists*>(c)) {
        QPoperand* q = SubqueryOperand(static_cast<const SQLRSSCExists*>(e)->Source(), t);
        return q ? SQLQPLeaf(t, nullptr, q, QP_EXISTS) : nullptr;
    }
    if (auto* in = dynamic_cast<SQLRSSCInSubquery*>(c)) {
        const int32_t top = t.stack->Top();
        QPoperand* p = SQLQPTranslateValue(in->Value(), t);
        QPoperand* r = p ? SubqueryOperand(static_cast<const SQLRSSCInSubquery*>(in)->Source(), t) : nullptr;
        t.stack->PopTo(top);
        if (!r || !Hook(QP_IN, p, r)) return nullptr;
        return SQLQPLeaf(t, p, r, QP_IN);
    }
    return nullptr;
}

QPoperand* SQLQPTranslateValue(SQLRSSCValueExpr* e, SQLQPTranslation& t) {
    if (auto* c = dynamic_cast<SQLRSSCConstant*>(e)) return Constant(c, t);
    if (auto* c = dynamic_cast<SQLRSSCColumnRef*>(e)) return ColumnRef(c, t);
    if (auto* p = dynamic_cast<SQLRSSCParameterRef*>(e)) return ParameterRef(p, t);
    if (dynamic_cast<SQLRSSCAdd*>(e)) return Binary<SQLRSSCAdd>(e, 150, t);
    if (dynamic_cast<SQLRSSCSubtract*>(e)) return Binary<SQLRSSCSubtract>(e, 151, t);
    if (dynamic_cast<SQLRSSCMultiply*>(e)) return Binary<SQLRSSCMultiply>(e, 152, t);
    // a divisor that may be zero stays with the layer, which raises the
    // division-by-zero error where a database answers NULL
    if (auto* d = dynamic_cast<SQLRSSCDivide*>(e))
        return !t.layerAbove || SQLIsNonZeroConstant(d->Right()) ? Binary<SQLRSSCDivide>(e, 153, t) : nullptr;
    if (auto* m = dynamic_cast<SQLRSSCModulo*>(e))
        return dbs_desc.slots.db_write_subexpr_op154 && (!t.layerAbove || SQLIsNonZeroConstant(m->Right()))
                   ? Binary<SQLRSSCModulo>(e, QP_BACKSLASH, t)
                   : nullptr;
    if (dynamic_cast<SQLRSSCConcatenate*>(e)) {
        if (!dbs_desc.slots.db_write_subexpr_op155 && !dbs_desc.caps.op155_text) return nullptr;
        ColumnDescriptor l, r;
        static_cast<SQLRSSCConcatenate*>(e)->Left()->GetColumnDescriptor(l);
        static_cast<SQLRSSCConcatenate*>(e)->Right()->GetColumnDescriptor(r);
        if (VMCread_mbstore() == 1 && VMCdatabase_factor() >= 2 && (l.multiByte || r.multiByte)) return nullptr;
        auto* cat = static_cast<SQLRSSCConcatenate*>(e);
        if (MayBindEmptyText(cat->Left()) || MayBindEmptyText(cat->Right())) return nullptr;
        return Binary<SQLRSSCConcatenate>(e, 155, t);
    }
    if (auto* rc = dynamic_cast<SQLRSSCReinterpretCast*>(e)) return ReinterpretCast(rc, t);
    if (auto* s = dynamic_cast<SQLRSSCScalarSubquery*>(e))
        return AtMostOneRow(s->GetRowSource()) ? SubqueryOperand(s->GetRowSource(), t) : nullptr;
    if (auto* sb = dynamic_cast<SQLRSSCSubstr*>(e)) return Substring(sb, t);
    if (auto* f = dynamic_cast<SQLRSSCFold*>(e)) {
        // LOWER only: UPPER stays with the layer
        if (f->IsUpper() || f->GetArgumentCount() != 1) return nullptr;
        QPoperand* a = SQLQPTranslateValue(f->FirstArgument(), t);
        if (!a) return nullptr;
        QPoperand* o = SQLQPOperand(t, QP_LOWER);
        o->value.p = a;
        return o;
    }
    if (auto* tr = dynamic_cast<SQLRSSCTrim*>(e)) {
        if (tr->Spec() < 0 || tr->Spec() > 2) return nullptr;
        QPoperand* source = SQLQPTranslateValue(tr->Source(), t);
        if (!source) return nullptr;
        QPoperand* chars = nullptr;
        if (tr->Character() && (!OneCharacter(tr->Character(), false) || !(chars = SQLQPTranslateValue(tr->Character(), t))))
            return nullptr;
        auto* rec = static_cast<QpTrim*>(SQLQPAlloc(t, sizeof(QpTrim)));
        rec->operand = source;
        rec->chars = chars;
        rec->mode = tr->Spec();
        QPoperand* o = SQLQPOperand(t, QP_TRIM);
        o->value.p = rec;
        return o;
    }
    return nullptr;
}
