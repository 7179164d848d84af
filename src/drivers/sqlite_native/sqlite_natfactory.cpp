// The native SQL factory of the SQLite dialect. Values are parameter
// markers, never text; what SQLite would evaluate differently from the SQL
// layer is refused and stays with the layer's operators: division and
// modulo by anything but a non-zero constant (SQLite answers NULL where the
// layer raises 22012), LIKE (SQLite's is case-insensitive), and the
// functions whose text semantics differ on the framework's bytes (CAST,
// EXTRACT, UPPER/LOWER, SUBSTR, TRIM, CONVERT_TZ).
#include <cmath>

#include "drivers/sqlite/sqlite_driver.h"
#include "drivers/sqlite_native/sqlite_native.h"
#include "sql/common/sqlexception.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/native/sqlnatfactory.h"
#include "sql/native/sqlnatstatement.h"
#include "sql/native/sqlnatsubquery.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluetype.h"

namespace {

// A refusal leaves by exception and never returns, so code after a check can rely on what was
// checked, and a method that must return a value needs none after it.
[[noreturn]] void Refuse(const char* reason) { throw SQLExUnsupported(String(reason)); }

// Turns the out-parameter form into a return value, so a translated operand can be passed straight
// into a list or constructor. Nothing in this factory catches a refusal raised further down, so
// one refused operand ends the method that asked for it.
SQLNatExprPtr Translate(SQLRSSCValueExpr* e, SQLNatTranslation& k) {
    SQLNatExprPtr r;
    NatTranslateValueExpr(e, r, k);
    return r;
}

SQLNatCondPtr Translate(SQLRSSCSearchCond* c, SQLNatTranslation& k) {
    SQLNatCondPtr r;
    NatTranslateSearchCond(c, r, k);
    return r;
}

// "(" query ")" alias
class SQLiteDerivedTable : public SQLRSNatDerivedTable {
public:
    // The blank after the closing parenthesis keeps the alias a separate word in the text.
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override {
        p.Print("(");
        query->WriteSQL(p, c);
        p.Print(") ");
        alias.WriteSQL(p, c);
    }
};

// NOT binds tighter than AND and OR, so the operand needs its own parentheses: without them, NOT
// over "a AND b" would read as "(NOT a) AND b".
class SQLiteNot : public SQLRSNatSearchCond {
public:
    explicit SQLiteNot(const SQLNatCondPtr& c) : operand(c) {}
    bool ReferencesOuter() override { return operand->ReferencesOuter(); }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override {
        p.Print("NOT (");
        operand->WriteSQL(p, c);
        p.Print(")");
    }
    SQLNatCondPtr operand;
};

// "(" v " BETWEEN " lo " AND " hi ")"
class SQLiteBetween : public SQLRSNatSearchCond {
public:
    bool ReferencesOuter() override {
        return value->ReferencesOuter() || low->ReferencesOuter() || high->ReferencesOuter();
    }
    // The outer parentheses keep the predicate, with the AND that belongs to it, one unit inside
    // the surrounding condition.
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override {
        p.Print("(");
        value->WriteSQL(p, c);
        p.Print(" BETWEEN ");
        low->WriteSQL(p, c);
        p.Print(" AND ");
        high->WriteSQL(p, c);
        p.Print(")");
    }
    // All three must be set before ReferencesOuter or WriteSQL runs, because both dereference them
    // untested. CreateBetween fills them before it hands out the node.
    SQLNatExprPtr value, low, high;
};

// "(" v " IN (" items or the subquery "))"
class SQLiteIn : public SQLRSNatSearchCond {
public:
    bool ReferencesOuter() override {
        // A subquery counts as an outer reference without being looked into. The list is searched
        // only when there is no subquery.
        if (value->ReferencesOuter() || !query.IsNone()) return true;
        // First and Next move a cursor kept in the list itself, so a loop over the same list must
        // not be nested inside this one.
        for (int ok = set.First(); ok; ok = set.Next())
            if ((*set.Current())->ReferencesOuter()) return true;
        return false;
    }
    void WriteSQL(Printer& p, SQLRSNatGenContext& c) override {
        p.Print("(");
        value->WriteSQL(p, c);
        p.Print(" IN (");
        // The subquery decides the form: when it is present the list is not written at all.
        if (!query.IsNone()) {
            query->WriteSQL(p, c);
        } else {
            int i = 0;
            for (int ok = set.First(); ok; ok = set.Next(), i++) {
                // The comma goes before every item but the first, so three items give "(v IN
                // (a,b,c))".
                if (i) p.Print(",");
                (*set.Current())->WriteSQL(p, c);
            }
        }
        p.Print("))");
    }
    SQLNatExprPtr value;
    SQLNatExprList set;
    // An IN node uses either the list or the subquery. CreateInSet leaves this one unset and
    // CreateInSubquery leaves the list empty, and IsNone tells the two apart.
    SQLNatQueryPtr query;
};

// The literal methods meet here after setting a store through the setter of the wanted type. That
// type matters, because SQLiteNatStmt::Bind chooses the SQLite bind call by it.
SQLNatExprPtr Marker(const SQLValueStore& v) { return SQLNatExprPtr(new SQLRSNatParamMarker(v)); }

class SQLiteFactory : public SQLRSNatStatementFactory {
public:
    // "<table><nnn>_sh", as the driver creates it.
    std::string ShadowTableName(const dbs_dd* shadow) override { return sq_table_name(shadow); }
    SQLRSNatDerivedTable* CreateDerivedTable() override { return new SQLiteDerivedTable; }
    SQLNatExprPtr CreateTextLiteral(const char* bytes, uint32_t length) override {
        SQLValueStore v;
        v.SetString(length, bytes);
        return Marker(v);
    }
    void CreateAdd(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* a, SQLRSSCValueExpr* b) override {
        Arithmetic(r, k, NAT_ADD, a, b);
    }
    void CreateSubtract(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* a, SQLRSSCValueExpr* b) override {
        Arithmetic(r, k, NAT_SUBTRACT, a, b);
    }
    void CreateMultiply(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* a, SQLRSSCValueExpr* b) override {
        Arithmetic(r, k, NAT_MULTIPLY, a, b);
    }
    void CreateDivide(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* a, SQLRSSCValueExpr* b) override {
        Arithmetic(r, k, NAT_DIVIDE, a, b);
    }
    void CreateConcatenate(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* a, SQLRSSCValueExpr* b) override {
        Arithmetic(r, k, NAT_CONCAT, a, b);
    }
    // Modulo shares the constant check with division, but it is written through a text template
    // instead of a SQLRSNatBinaryExpr.
    void CreateModulo(SQLNatExprPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* a, SQLRSSCValueExpr* b) override {
        Arithmetic(r, k, 5, a, b);
    }
    // op: the SQLNatBinaryOp codes, 5 the remainder.
    void Arithmetic(SQLNatExprPtr& r, SQLNatTranslation& k, int op, SQLRSSCValueExpr* left, SQLRSSCValueExpr* right) {
        // The test looks at the untranslated right operand and runs before any translation, so a
        // refused division does no work. For example x / 4 goes on, while x / 0 and x / y stop
        // here.
        if ((op == NAT_DIVIDE || op == 5) && !SQLIsNonZeroConstant(right))
            Refuse("Division by a value that may be zero not supported");
        // The two declarators run in order, so the left operand is fully translated before the
        // right one. Two calls in one argument list would not guarantee that.
        SQLNatExprPtr l = Translate(left, k), rt = Translate(right, k);
        // A real divisor already makes SQLite divide as reals, so just the integer constant needs
        // replacing. The same test makes the static_cast below valid.
        if (op == NAT_DIVIDE && right->IsIntegerConst()) {
            // The layer divides integers as reals (7 / 2 is 3.5); an interval stays whole.
            ColumnDescriptor d;
            left->GetColumnDescriptor(d);
            // A plain 7 / 2 gets the divisor as a real constant and yields 3.5. An interval of 7
            // days divided by 2 keeps its integer divisor, and SQLite's integer division yields 3.
            if (d.type != ZSQL_INTERVAL_DAYS && d.type != ZSQL_INTERVAL_SECONDS)
                rt = SQLNatExprPtr(new SQLRSNatRealConst(static_cast<SQLRSSCIntegerConst*>(right)->Value().GetInteger()));
        }
        if (op == 5) {
            // In the template %1 and %2 stand for the arguments in the order they are appended,
            // and the % between them is SQLite's remainder operator. Swapping the two Append calls
            // would swap dividend and divisor.
            SQLRSNatPTFFFunc* f = new SQLRSNatPTFFFunc("(%1%%2)");
            r = SQLNatExprPtr(f);
            f->arguments.Append(l);
            f->arguments.Append(rt);
            return;
        }
        // The remaining operators, division included, share this node, which receives the operator
        // code unchanged.
        r = SQLNatExprPtr(new SQLRSNatBinaryExpr(l, rt, op));
    }
    // The methods that only refuse do so before translating an operand, so neither the result nor
    // the translation state is touched.
    void CreateCast(SQLNatExprPtr&, SQLNatTranslation&, SQLRSSCValueExpr*, int, int32_t, int) override {
        Refuse("CAST not supported by the SQLite dialect");
    }
    void CreateExtract(SQLNatExprPtr&, SQLNatTranslation&, SQLRSSCValueExpr*, int) override {
        Refuse("EXTRACT not supported by the SQLite dialect");
    }
    void CreateFold(SQLNatExprPtr&, SQLNatTranslation&, SQLRSSCValueExpr*, int) override {
        Refuse("UPPER/LOWER not supported by the SQLite dialect");
    }
    void CreateConvertTZ(SQLNatExprPtr&, SQLNatTranslation&, SQLRSSCValueExpr*, SQLRSSCValueExpr*,
                         SQLRSSCValueExpr*) override {
        Refuse("CONVERT_TZ not supported by the SQLite dialect");
    }
    void CreateSubstr(SQLNatExprPtr&, SQLNatTranslation&, SQLRSSCValueExpr*, SQLRSSCValueExpr*,
                      SQLRSSCValueExpr*) override {
        Refuse("SUBSTR not supported by the SQLite dialect");
    }
    // Both CASE forms and COALESCE are refused outright too, whatever their branches contain.
    void CreateSimpleCase(SQLNatExprPtr&, SQLNatTranslation&, SQLRSSCValueExpr*, List<WhenClause*>&,
                          SQLRSSCValueExpr*) override {
        Refuse("CASE not supported by the SQLite dialect");
    }
    void CreateSearchedCase(SQLNatExprPtr&, SQLNatTranslation&, List<WhenClause*>&, SQLRSSCValueExpr*) override {
        Refuse("CASE not supported by the SQLite dialect");
    }
    void CreateCoalesce(SQLNatExprPtr&, SQLNatTranslation&, List<SQLRSSCValueExpr*>&) override {
        Refuse("COALESCE not supported by the SQLite dialect");
    }
    void CreateTrim(SQLNatExprPtr&, SQLNatTranslation&, int, SQLRSSCValueExpr*, SQLRSSCValueExpr*) override {
        Refuse("TRIM not supported by the SQLite dialect");
    }
    void CreateSetFunction(SQLNatExprPtr& r, SQLNatTranslation& k, int kind, int distinct,
                           SQLRSSCValueExpr* argument) override {
        // The table is indexed by kind, and the empty entry at 0 lets MIN start at 1 and COUNT end
        // at 5.
        static const char* names[] = {"", "MIN", "MAX", "SUM", "AVG", "COUNT"};
        // The range test must come before names is indexed. A call without an argument is refused
        // too, because both templates need something to put in place of %1.
        if (kind < 1 || kind > 5 || !argument) Refuse("set function not supported");
        SQLNatExprPtr a = Translate(argument, k);
        // Kind 5 with distinct set gives "COUNT(DISTINCT %1)", and kind 3 without it gives
        // "SUM(%1)".
        String format = String(names[kind]) + String(distinct ? "(DISTINCT %1)" : "(%1)");
        // AVG of integers is a real in the layer: SQLite's AVG is one too.
        SQLRSNatPTFFFunc* f = new SQLRSNatPTFFFunc(format.c_str());
        r = SQLNatExprPtr(f);
        f->arguments.Append(a);
    }
    SQLNatExprPtr CreateTimestampLiteral(uint32_t low, int32_t high) override {
        SQLValueStore v;
        // The halves are joined as unsigned numbers so that a negative high part is not shifted as
        // a signed value; the sign returns with the final cast. High 1 and low 5 give 4294967301,
        // and high -1 with all low bits set gives -1.
        v.SetTimestamp(int64_t(uint64_t(uint32_t(high)) << 32 | low));
        return Marker(v);
    }
    SQLNatExprPtr CreateIntervalDaysLiteral(int32_t value) override {
        SQLValueStore v;
        v.SetIntervalDays(value);
        return Marker(v);
    }
    SQLNatExprPtr CreateIntervalSecondsLiteral(int64_t value) override {
        SQLValueStore v;
        v.SetIntervalSeconds(value);
        return Marker(v);
    }
    SQLNatExprPtr CreateRawLiteral(const void* bytes, uint32_t length) override {
        SQLValueStore v;
        v.SetRaw(length, bytes);
        return Marker(v);
    }
    SQLNatExprPtr CreateValueLiteral(const SQLValueStore& value) override {
        // Bind has no case for these two types and would throw when the statement is executed.
        // Refusing here raises the error during translation instead.
        if (value.GetType() == ZSQL_ML_STRING || value.GetType() == ZSQL_ARRAY)
            Refuse("value literal of this type not supported");
        return Marker(value);
    }
    // A column of an enclosing query is not named in the inner text. It becomes a marker that
    // carries the level, column and descriptor needed to find its value.
    SQLNatExprPtr CreateOuterColumnRef(int32_t level, int32_t column, const ColumnDescriptor& d) override {
        return SQLNatExprPtr(new SQLRSNatParamMarker(level, column, d));
    }
    SQLNatExprPtr CreateParameterRef(SQLParameter* parameter) override {
        // One marker takes one SQLite value, so a parameter passes only with a depth of exactly 1
        // and a type other than ZSQL_ML_STRING.
        if (parameter->GetDepth() != 1 || parameter->GetType() == ZSQL_ML_STRING)
            Refuse("Array parameter not supported");
        return SQLNatExprPtr(new SQLRSNatParamMarker(parameter));
    }
    void CreateAnd(SQLNatCondPtr& r, SQLNatTranslation& k, List<SQLRSSCSearchCond*>& operands) override {
        SQLRSNatAnd* a = new SQLRSNatAnd;
        // The smart pointer takes the node before any operand is translated. If Translate throws
        // halfway through the list, the half-built node is released, while the raw pointer merely
        // gives access to the typed fields.
        SQLNatCondPtr node(a);
        for (int ok = operands.First(); ok; ok = operands.Next()) a->conjuncts.Append(Translate(*operands.Current(), k));
        // The result is assigned last, so a refusal in an operand leaves the caller's pointer as
        // it was. The other condition methods keep to this as well.
        r = node;
    }
    void CreateOr(SQLNatCondPtr& r, SQLNatTranslation& k, List<SQLRSSCSearchCond*>& operands) override {
        SQLRSNatOr* o = new SQLRSNatOr;
        SQLNatCondPtr node(o);
        for (int ok = operands.First(); ok; ok = operands.Next()) o->disjuncts.Append(Translate(*operands.Current(), k));
        r = node;
    }
    void CreateNot(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCSearchCond* operand) override {
        r = SQLNatCondPtr(new SQLiteNot(Translate(operand, k)));
    }
    void CreateComparison(SQLNatCondPtr& r, SQLNatTranslation& k, int op, List<SQLRSSCValueExpr*>& left,
                          List<SQLRSSCValueExpr*>& right) override {
        // The operator is checked before the node exists; codes 0 to 5 are passed on unchanged.
        if (op < 0 || op > 5) Refuse("comparison operator not supported");
        SQLRSNatComparison* c = new SQLRSNatComparison(op);
        SQLNatCondPtr node(c);
        // Both sides are lists so that row values fit: (a, b) = (c, d) arrives with two entries on
        // each side, and their order is kept.
        for (int ok = left.First(); ok; ok = left.Next()) c->left.Append(Translate(*left.Current(), k));
        for (int ok = right.First(); ok; ok = right.Next()) c->right.Append(Translate(*right.Current(), k));
        r = node;
    }
    void CreateBetween(SQLNatCondPtr& r, SQLNatTranslation& k, List<SQLRSSCValueExpr*>& value,
                       List<SQLRSSCValueExpr*>& low, List<SQLRSSCValueExpr*>& high) override {
        // SQLiteBetween has one slot for each of value, low and high, so a row value with several
        // columns cannot be represented.
        if (value.Count() != 1 || low.Count() != 1 || high.Count() != 1) Refuse("row-value BETWEEN not supported");
        SQLiteBetween* b = new SQLiteBetween;
        SQLNatCondPtr node(b);
        // Current needs a positioned cursor, hence the three First calls. The count test above
        // guarantees that each list has an element.
        value.First();
        low.First();
        high.First();
        b->value = Translate(*value.Current(), k);
        b->low = Translate(*low.Current(), k);
        b->high = Translate(*high.Current(), k);
        r = node;
    }
    void CreateInSet(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* value,
                     List<SQLRSSCValueExpr*>& set) override {
        // An empty set would be written as "v IN ()", which standard SQL does not allow.
        if (set.Count() == 0) Refuse("empty IN list not supported");
        SQLiteIn* in = new SQLiteIn;
        SQLNatCondPtr node(in);
        in->value = Translate(value, k);
        for (int ok = set.First(); ok; ok = set.Next()) in->set.Append(Translate(*set.Current(), k));
        r = node;
    }
    void CreateInSubquery(SQLNatCondPtr& r, SQLNatTranslation& k, SQLRSSCValueExpr* value,
                          SQLRowSource* subquery) override {
        SQLNatExprPtr v = Translate(value, k);
        // The statement is only a temporary holder. The unique_ptr frees it on every way out,
        // including the refusals below.
        std::unique_ptr<SQLRSNatStatement> s(NatCreateSubquery(subquery, k));
        if (!s) Refuse("IN subquery not supported");
        // IN compares one value, so the subquery must deliver exactly one column. One that carries
        // an ORDER BY is refused as well.
        if (s->GetNumCols() != 1 || s->orderBy) Refuse("IN subquery not supported");
        // A statement in table form must be turned into a query first, because the node takes over
        // only the query member.
        if (s->InTableForm()) SQLRSNatStatement::MakeQuery(s.get());
        SQLiteIn* in = new SQLiteIn;
        SQLNatCondPtr node(in);
        in->value = v;
        in->query = s->query;
        r = node;
    }
    void CreateLikeWithEscape(SQLNatCondPtr&, SQLNatTranslation&, SQLRSSCValueExpr*, SQLRSSCValueExpr*,
                              SQLRSSCValueExpr*) override {
        Refuse("LIKE not supported by the SQLite dialect");
    }
    void CreateLike(SQLNatCondPtr&, SQLNatTranslation&, SQLRSSCValueExpr*, SQLRSSCValueExpr*) override {
        Refuse("LIKE not supported by the SQLite dialect");
    }
};

}  // namespace

SQLRSNatStatementFactory* sqlite_native_factory(void) {
    // The factory is built on the first call and lives until the process ends, so callers share
    // one object and must not delete it. The class adds no fields of its own; the state of a
    // translation travels in k.
    static SQLiteFactory factory;
    return &factory;
}
