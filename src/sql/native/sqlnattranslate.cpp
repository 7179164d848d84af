// The translation of the layer's expressions and conditions into native
// nodes: the generic classes here, the dialect's through the driver's
// factory. Each refusal is an SQLExUnsupported with its reason.
#include <cmath>
#include <cstdio>

#include "platform/vmc/vmc_init.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqlsettings.h"
#include "sql/cond/sqlconnective.h"
#include "sql/cond/sqllike.h"
#include "sql/cond/sqlpredicate.h"
#include "sql/cond/sqlsubquerypred.h"
#include "sql/expr/sqlarith.h"
#include "sql/expr/sqlcase.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlscalarsubquery.h"
#include "sql/expr/sqlstringops.h"
#include "sql/expr/sqltextcontent.h"
#include "sql/native/sqlnatfactory.h"
#include "sql/native/sqlnatstatement.h"
#include "sql/value/sqlvaluetype.h"

namespace {
// Translates expression and condition trees into native nodes by testing the concrete class of
// each node. Constants, column references and a few simple nodes are built here; operators and
// predicates go to the installed factory, which receives the untranslated operands together with
// the translation k. That k is a stack of expression arrays, one per nested statement, against
// which column references are resolved by level and column index. What cannot be expressed is
// thrown as a refusal, so results count only when a call returns normally. A factory must be
// installed before anything that needs the dialect.
SQLRSNatStatementFactory* installedFactory = nullptr;

[[noreturn]] void Refuse(const char* reason) { throw SQLExUnsupported(String(reason)); }

ColumnDescriptor DescriptorOf(SQLRSSCValueExpr* e) {
    ColumnDescriptor d;
    e->GetColumnDescriptor(d);
    return d;
}

// The native node a column reference resolves to, or NULL outside the stack.
SQLRSNatValueExpr* Resolved(SQLRSSCValueExpr* e, SQLNatTranslation& k) {
    if (!e->IsColumnRef()) return nullptr;
    SQLRSSCColumnRef* ref = static_cast<SQLRSSCColumnRef*>(e);
    return k.Resolve(ref->GetColumnIndex(), ref->GetOuterLevel());
}

// The sub-expressions that can make an expression NULL.
class SQLGetNullGeneratorsVisitor : public SQLVisitor {
public:
    List<SQLRSSCValueExpr*> list;
    // A CASE is listed as a whole, so its operands are kept out: a NULL in one of them does not by
    // itself make the CASE NULL.
    int VisitCaseOperands() override { return 0; }
    int SkipSubqueries() override { return 1; }
    using SQLVisitor::Visit;
    void Visit(SQLRSSCIndexing* e) override { list.Append(static_cast<SQLRSSCValueExpr*>(e)); }
    void Visit(SQLRSSCColumnRef* e) override {
        // A whole array column, with a depth above 1, is not listed; an element of it is listed
        // through the SQLRSSCIndexing visit.
        if (DescriptorOf(static_cast<SQLRSSCValueExpr*>(e)).depth == 1)
            list.Append(static_cast<SQLRSSCValueExpr*>(e));
    }
    void Visit(SQLRSSCParameterRef* e) override { list.Append(static_cast<SQLRSSCValueExpr*>(e)); }
    void Visit(SQLRSSCScalarSubquery* e) override { list.Append(static_cast<SQLRSSCValueExpr*>(e)); }
    void Visit(SQLRSSCCase* e) override { list.Append(static_cast<SQLRSSCValueExpr*>(e)); }
};

// Resolves a reference in two ways. A level inside the pushed statements yields the node already
// standing in that statement's array; a level beyond them becomes an outer column reference, which
// the factory makes from the level, the column index and the descriptor.
void TranslateColumnRef(SQLRSSCColumnRef* ref, SQLNatExprPtr& result, SQLNatTranslation& k) {
    const int32_t level = ref->GetOuterLevel();
    if (!k.Inside(level)) {
        ColumnDescriptor d = DescriptorOf(ref);
        if (d.depth != 1) Refuse("Array parameter not supported");
        // The levels taken up by the pushed statements are subtracted: with Count() 2 and level -3
        // the factory gets -1.
        result = NatFactory().CreateOuterColumnRef(k.Count() + level, ref->GetColumnIndex(), d);
        return;
    }
    SQLNatExprPtr cell;
    SQLRSNatValueExpr* node = k.Resolve(ref->GetColumnIndex(), level, &cell);
    // The level exists but the column does not, which means a malformed tree and not a missing
    // feature, hence a different exception from the refusals.
    if (!node) throw SQLExInvalidExecTree(String("column reference outside its statement"));
    // A negative level means that an inner statement uses a column of an enclosing one. The mark
    // is set on the shared node, so the enclosing statement sees it too.
    if (node->IsColumnRef() && level < 0) static_cast<SQLRSNatColRef*>(node)->outerReferenced = 1;
    result = cell;
}

// An array element becomes a plain column reference: same table alias, with the element's own
// column name. This needs an integer constant as index, because the name must be known now, and an
// array column of the current statement.
void TranslateIndexing(SQLRSSCIndexing* e, SQLNatExprPtr& result, SQLNatTranslation& k) {
    SQLRSSCValueExpr* array = e->Left();
    SQLRSSCValueExpr* index = e->Right();
    // Checked first, so a split or compressed array is refused with its own reason and not with
    // one of the general ones below.
    NatCheckNotSplitOrCompressed(array, k, "Index on compressed column not supported");
    if (!array->IsColumnRef()) Refuse("Array expression is not a column reference");
    if (!index->IsIntegerConst()) Refuse("Index of array expression is not an integer constant");
    SQLRSSCColumnRef* ref = static_cast<SQLRSSCColumnRef*>(array);
    if (ref->GetOuterLevel() != 0) Refuse("Outer array column reference used");
    SQLRSNatValueExpr* node = k.Resolve(ref->GetColumnIndex(), 0);
    if (!node || !node->IsArrayColRef()) Refuse("Array expression is not a column reference");
    SQLRSNatArrayColRef* r = static_cast<SQLRSNatArrayColRef*>(node);
    SQLNatTextPtr name =
        NatArrayElementName(static_cast<SQLRSSCIntegerConst*>(index)->Value().GetInteger(), r);
    ColumnDescriptor d = DescriptorOf(array);
    ColumnDescriptor element;
    // The element keeps the type, length and nullability of the array but has depth 1, so later
    // checks treat it as a single value.
    element.Init("", d.type, d.length, d.multiByte, d.lengthKind, d.nullable, 1);
    result = SQLNatExprPtr(new SQLRSNatColRef(r->alias, name, element));
}

void TranslateMLOneLang(SQLRSSCMLOneLang* e, SQLNatExprPtr& result, SQLNatTranslation& k) {
    SQLRSSCValueExpr* operand = e->FirstArgument();
    SQLRSNatValueExpr* node = operand ? Resolved(operand, k) : nullptr;
    // The node is NULL for an operand that is missing, is not a column reference or lies outside
    // the pushed statements; all three are refused alike.
    if (!node) Refuse("MLOneLang on outer column reference/parameter");
    // Up to two columns per language are accepted: with 3 languages a node of 6 columns passes and
    // one of 7 is refused.
    if (node->GetColumnCount() > 2 * NatLanguageCount()) Refuse("MLOneLang on split column");
    SQLNatExprPtr inner;
    NatTranslateValueExpr(operand, inner, k);
    result = SQLNatExprPtr(new SQLRSNatMLOneLang(inner, e->LanguageIndex()));
}

// Only an integer constant can be reinterpreted, because its value is turned into a literal of the
// target type here; nothing is left for the database to convert.
void TranslateReinterpretCast(SQLRSSCReinterpretCast* e, SQLNatExprPtr& result) {
    SQLRSSCValueExpr* operand = e->Operand();
    if (!operand->IsIntegerConst()) Refuse("unsupported expression in reinterpret cast");
    const int32_t v = static_cast<SQLRSSCIntegerConst*>(operand)->Value().GetInteger();
    SQLRSNatStatementFactory& f = NatFactory();
    switch (e->CastType()) {
    case ZSQL_DATE: {
        SQLValueStore date;
        date.SetDate(v);
        result = f.CreateValueLiteral(date);
        return;
    }
    case ZSQL_TIMESTAMP: {
        // The value is widened with its sign and then split into an unsigned low and a signed high
        // half: 5 gives 5 and 0, while -1 gives 0xffffffff and -1.
        const int64_t wide = v;
        result = f.CreateTimestampLiteral(uint32_t(wide & 0xffffffff), int32_t(wide >> 32));
        return;
    }
    case ZSQL_INTERVAL_DAYS: result = f.CreateIntervalDaysLiteral(v); return;
    case ZSQL_INTERVAL_SECONDS: result = f.CreateIntervalSecondsLiteral(v); return;
    default:
        sql_internal_error(__FILE__, __LINE__, "Unexpected type %d in SQLRSSCReinterpretCast::createNatValueExpr",
                           e->CastType());
    }
}

void TranslateScalarSubquery(SQLRSSCScalarSubquery* e, SQLNatExprPtr& result, SQLNatTranslation& k) {
    std::unique_ptr<SQLRSNatStatement> s(NatCreateSubquery(e->GetRowSource(), k));
    if (!s) Refuse("Scalar subquery not supported");
    if (!s->InTableForm() || s->query.IsNone()) SQLRSNatStatement::MakeQuery(s.get());
    // The value of the subquery is the first select-list expression. It has to occupy a single
    // column and be neither split nor compressed, since a scalar position takes one plain value.
    s->selectList.First();
    SQLRSNatValueExpr* first = s->selectList.HasCurrent() ? (*s->selectList.Current())->expression.Get() : nullptr;
    if (!first) Refuse("Scalar subquery not supported");
    if (first->GetColumnCount() > 1) Refuse("Array column reference in scalar subquery not supported");
    if (first->IsSplitOrCompressed()) Refuse("Split or compressed column in scalar subquery not supported");
    // The statement s is freed on return; the new node carries on with its query alone.
    result = SQLNatExprPtr(new SQLRSNatScalarSubquery(s->query));
}

// Looks at the descriptor of the whole expression's result, not at the single branches. The
// reasons are passed in so that each kind of CASE reports its own.
void CheckCase(SQLRSSCValueExpr* e, const char* arrayReason, const char* mbReason) {
    ColumnDescriptor d = DescriptorOf(e);
    if (d.depth > 1) Refuse(arrayReason);
    if (NatIsMultiByte(d)) Refuse(mbReason);
}

// The pointers in out are borrowed: they stay valid only while the source condition lives. The
// walk uses the source list's own cursor, so it must not run inside another loop over the same
// list.
void ToList(pSQLRSSCValueExprList* source, List<SQLRSSCValueExpr*>& out) {
    for (int ok = source->First(); ok; ok = source->Next()) out.Append(*source->Current());
}

}  // namespace

// Returns NULL when nothing is installed; NatFactory is the variant that refuses instead.
SQLRSNatStatementFactory* getSQLRSNatStatementFactory() { return installedFactory; }

// Ownership does not change hands: the old factory is returned, not deleted, so a caller can put
// it back later.
SQLRSNatStatementFactory* SQLRSNatSetStatementFactory(SQLRSNatStatementFactory* factory) {
    SQLRSNatStatementFactory* old = installedFactory;
    installedFactory = factory;
    return old;
}

// Works without a factory as well, falling back to the ordinary table name, where NatFactory would
// refuse.
std::string NatShadowTableName(const dbs_dd* shadow) {
    return installedFactory ? installedFactory->ShadowTableName(shadow) : NatTableName(shadow);
}

// A missing factory is reported as an unsupported expression, so it takes the same path as any
// other refusal and callers never see a NULL.
SQLRSNatStatementFactory& NatFactory() {
    if (!installedFactory) Refuse("No native SQL factory");
    return *installedFactory;
}

// Makes the given array level 0 and moves the earlier ones one level outwards. Only the pointer is
// stored, so the array must outlive its place on the stack.
void SQLNatTranslation::Push(Array<SQLNatExprPtr>* expressions) {
    // The new entry goes to index count + 1, which must stay below LEVELS; the test comes before
    // the increment, so a refused push leaves the stack unchanged.
    if (count + 1 >= LEVELS) Refuse("Too many nested native statements");
    entries[++count] = expressions;
}

// Level 0 is the innermost statement and negative levels lead outwards: with count 2, level -1
// reads entries[1]. A level or column out of range gives NULL and leaves cell untouched. The
// returned pointer is borrowed; a caller that keeps the node has to take it through cell.
SQLRSNatValueExpr* SQLNatTranslation::Resolve(int32_t column, int32_t level, SQLNatExprPtr* cell) const {
    const int32_t i = count + level;
    if (i < 0 || i > count) return nullptr;
    Array<SQLNatExprPtr>* entry = entries[i];
    if (column < 0 || column >= entry->Count()) return nullptr;
    if (cell) *cell = *entry->At(column);
    return entry->At(column)->Get();
}

// The column's own flag is not enough: the setting, the multi-byte store and a database factor
// above 1 must all hold too. With a factor of 1 no column counts as multi-byte.
bool NatIsMultiByte(const ColumnDescriptor& d) {
    return SQLSettings::Instance()->UseColumnLengthForStrings() && VMCread_mbstore() == 1 &&
           VMCdatabase_factor() > 1 && d.multiByte;
}

// Only an operand that is itself a column reference inside the pushed statements is examined;
// constants and nested expressions pass, and their own translation has to refuse what does not
// fit.
void NatCheckNotSplitOrCompressed(SQLRSSCValueExpr* operand, SQLNatTranslation& k, const char* reason) {
    SQLRSNatValueExpr* node = Resolved(operand, k);
    if (node && node->IsSplitOrCompressed()) Refuse(reason);
}

// Each branch either sets result and returns or throws, and the end of the chain refuses. Operands
// handed to the factory are still layer expressions, so checks that need their column nodes or
// descriptors are made here beforehand.
void NatTranslateValueExpr(SQLRSSCValueExpr* e, SQLNatExprPtr& result, SQLNatTranslation& k) {
    assert(e);
    if (auto* ref = dynamic_cast<SQLRSSCColumnRef*>(e)) return TranslateColumnRef(ref, result, k);
    if (auto* c = dynamic_cast<SQLRSSCIntegerConst*>(e)) {
        result = SQLNatExprPtr(new SQLRSNatIntConst(c->Value().GetInteger()));
        return;
    }
    if (auto* c = dynamic_cast<SQLRSSCRealConst*>(e)) {
        const double v = c->Value().GetReal();
        // Infinity and NaN have no numeric literal in SQL text.
        if (!std::isfinite(v)) Refuse("Real constant that is not finite not supported");
        result = SQLNatExprPtr(new SQLRSNatRealConst(v));
        return;
    }
    if (auto* c = dynamic_cast<SQLRSSCStringConst*>(e)) {
        const SQLValueStore& v = c->Value();
        // Only a non-NULL string of at most 255 printable ASCII characters becomes a text literal;
        // a NULL, a string of 256 or one with a control character goes to the value literal.
        if (!v.IsNull() && v.GetLength() < 256 && v.IsPrintableAscii())
            result = NatFactory().CreateTextLiteral(v.GetString(), v.GetLength());
        else
            result = NatFactory().CreateValueLiteral(v);
        return;
    }
    if (auto* c = dynamic_cast<SQLRSSCDateConst*>(e)) {
        result = NatFactory().CreateValueLiteral(c->Value());
        return;
    }
    if (auto* c = dynamic_cast<SQLRSSCTimestampConst*>(e)) {
        // The 64-bit value is passed as two halves: 0x100000002 gives low 2 and high 1.
        const int64_t t = c->Value().GetTimestamp();
        result = NatFactory().CreateTimestampLiteral(uint32_t(t & 0xffffffff), int32_t(t >> 32));
        return;
    }
    if (auto* c = dynamic_cast<SQLRSSCRawConst*>(e)) {
        result = NatFactory().CreateRawLiteral(c->Value().GetBytes(), c->Value().GetLength());
        return;
    }
    if (auto* p = dynamic_cast<SQLRSSCParameterRef*>(e)) {
        result = NatFactory().CreateParameterRef(p->GetParameter());
        return;
    }
    if (auto* c = dynamic_cast<SQLRSSCConcatenate*>(e)) {
        NatCheckNotSplitOrCompressed(c->Left(), k, "Concatenation of split or compressed column not supported");
        NatCheckNotSplitOrCompressed(c->Right(), k, "Concatenation of split or compressed column not supported");
        // One multi-byte side is enough to refuse the concatenation.
        if (NatIsMultiByte(DescriptorOf(c->Left())) || NatIsMultiByte(DescriptorOf(c->Right())))
            Refuse("Concatenation of multi-byte columns not supported");
        return NatFactory().CreateConcatenate(result, k, c->Left(), c->Right());
    }
    if (auto* i = dynamic_cast<SQLRSSCIndexing*>(e)) return TranslateIndexing(i, result, k);
    // This branch refuses each binary operator it does not list, so a class derived from
    // SQLRSSCBinaryOp that needs handling of its own must be tested above it.
    if (auto* b = dynamic_cast<SQLRSSCBinaryOp*>(e)) {
        SQLRSNatStatementFactory& f = NatFactory();
        if (dynamic_cast<SQLRSSCAdd*>(e)) return f.CreateAdd(result, k, b->Left(), b->Right());
        if (dynamic_cast<SQLRSSCSubtract*>(e)) return f.CreateSubtract(result, k, b->Left(), b->Right());
        if (dynamic_cast<SQLRSSCMultiply*>(e)) return f.CreateMultiply(result, k, b->Left(), b->Right());
        if (dynamic_cast<SQLRSSCDivide*>(e)) return f.CreateDivide(result, k, b->Left(), b->Right());
        if (dynamic_cast<SQLRSSCModulo*>(e)) return f.CreateModulo(result, k, b->Left(), b->Right());
        Refuse("Binary operator not supported");
    }
    if (auto* s = dynamic_cast<SQLRSSCSubstr*>(e)) {
        NatCheckNotSplitOrCompressed(s->Operand(0), k, "Substring on split or compressed column not supported");
        if (NatIsMultiByte(DescriptorOf(s->Operand(0)))) Refuse("Substring on multi-byte columns not supported");
        // With two operands the length is passed as NULL, meaning the rest of the string.
        return NatFactory().CreateSubstr(result, k, s->Operand(0), s->Operand(1), s->Count() == 3 ? s->Operand(2) : nullptr);
    }
    if (auto* t = dynamic_cast<SQLRSSCTrim*>(e)) {
        ColumnDescriptor d;
        // The multi-byte test uses the descriptor of the trimmed result, not that of the source
        // operand.
        t->GetColumnDescriptor(d);
        if (NatIsMultiByte(d)) Refuse("Trim on multi-byte columns not supported");
        return NatFactory().CreateTrim(result, k, t->Spec(), t->Character(), t->Source());
    }
    if (auto* f = dynamic_cast<SQLRSSCFold*>(e)) {
        NatCheckNotSplitOrCompressed(f->FirstArgument(), k, "Upper/Lower on split or compressed column not supported");
        if (NatIsMultiByte(DescriptorOf(f->FirstArgument()))) Refuse("Upper/lower on multi-byte columns not supported");
        return NatFactory().CreateFold(result, k, f->FirstArgument(), f->IsUpper());
    }
    if (auto* c = dynamic_cast<SQLRSSCCast*>(e)) {
        NatCheckNotSplitOrCompressed(c->FirstArgument(), k, "Cast on split or compressed column not supported");
        ColumnDescriptor d;
        // This is the descriptor of the cast's result, so type and length passed on are those of
        // the target, not of the operand.
        c->GetColumnDescriptor(d);
        return NatFactory().CreateCast(result, k, c->FirstArgument(), d.type, int32_t(d.length), d.lengthKind == 2);
    }
    if (auto* x = dynamic_cast<SQLRSSCExtract*>(e)) {
        NatCheckNotSplitOrCompressed(x->FirstArgument(), k, "Extract on split or compressed column not supported");
        return NatFactory().CreateExtract(result, k, x->FirstArgument(), x->Field());
    }
    if (auto* z = dynamic_cast<SQLRSSCConvertTZ*>(e)) {
        if (z->GetArgumentCount() != 3) Refuse("CONVERT_TZ without its two zone names not supported");
        return NatFactory().CreateConvertTZ(result, k, z->FirstArgument(), z->GetArgument(1).Get(),
                                            z->GetArgument(2).Get());
    }
    if (auto* m = dynamic_cast<SQLRSSCMLOneLang*>(e)) return TranslateMLOneLang(m, result, k);
    if (dynamic_cast<SQLRSSCMLLangOf*>(e)) Refuse("LangOf function not yet natively supported");
    if (dynamic_cast<SQLRSSCMLCheckInLang*>(e)) Refuse("CheckInLang function not yet natively supported");
    if (auto* r = dynamic_cast<SQLRSSCReinterpretCast*>(e)) return TranslateReinterpretCast(r, result);
    if (auto* q = dynamic_cast<SQLRSSCScalarSubquery*>(e)) return TranslateScalarSubquery(q, result, k);
    if (auto* c = dynamic_cast<SQLRSSCSimpleCase*>(e)) {
        CheckCase(e, "Array expression is not supported in simple case expression",
                  "Simple case with multi-byte result not supported");
        return NatFactory().CreateSimpleCase(result, k, c->Operand(), c->WhenClauses(), c->Else());
    }
    if (auto* c = dynamic_cast<SQLRSSCSearchedCase*>(e)) {
        CheckCase(e, "Array expression is not supported in searched case expression",
                  "Searched case with multi-byte result not supported");
        return NatFactory().CreateSearchedCase(result, k, c->WhenClauses(), c->Else());
    }
    if (auto* c = dynamic_cast<SQLRSSCCoalesce*>(e)) {
        CheckCase(e, "Array expression is not supported in coalesce expression",
                  "Coalesce with multi-byte result not supported");
        List<SQLRSSCValueExpr*> arguments;
        List<WhenClause*>& clauses = c->WhenClauses();
        // The clauses serve only as a carrier of the arguments: their results are collected in
        // clause order, and their conditions are not passed on.
        for (int more = clauses.First(); more; more = clauses.Next()) arguments.Append((*clauses.Current())->thenResult);
        return NatFactory().CreateCoalesce(result, k, arguments);
    }
    if (auto* f = dynamic_cast<SQLRSSCPTFunc*>(e)) {
        SQLRSNatPTFunc* node = new SQLRSNatPTFunc(f->Name().c_str());
        // The cell owns the node before the arguments are translated, so a refusal in one of them
        // frees the half-built call.
        SQLNatExprPtr cell(node);
        pSQLRSSCValueExprList* args = f->Arguments();
        // A function without an argument list is valid and yields a call with no arguments.
        if (args)
            for (int ok = args->First(); ok; ok = args->Next()) {
                SQLNatExprPtr a;
                NatTranslateValueExpr(*args->Current(), a, k);
                node->arguments.Append(a);
            }
        result = cell;
        return;
    }
    if (dynamic_cast<SQLRSSCTextContent*>(e)) Refuse("text_content function is not supported");
    Refuse("expression not supported natively");
}

// The counterpart of NatTranslateValueExpr for conditions, again a chain that ends in a refusal.
// AND, OR and NOT pass their operands on untranslated, while EXISTS and IS NULL are built here
// from generic nodes.
void NatTranslateSearchCond(SQLRSSCSearchCond* c, SQLNatCondPtr& result, SQLNatTranslation& k) {
    assert(c);
    SQLRSNatStatementFactory* f = nullptr;
    // The factory is fetched at first use because fetching it can refuse. EXISTS and IS NULL do
    // not ask for it themselves, and an unknown condition reports its own reason even when no
    // factory is installed.
    auto factory = [&]() -> SQLRSNatStatementFactory& { return f ? *f : *(f = &NatFactory()); };
    if (auto* a = dynamic_cast<SQLRSSCAnd*>(c)) return factory().CreateAnd(result, k, *a->Operands());
    if (auto* o = dynamic_cast<SQLRSSCOr*>(c)) return factory().CreateOr(result, k, *o->Operands());
    if (auto* n = dynamic_cast<SQLRSSCNot*>(c)) return factory().CreateNot(result, k, n->Operand());
    if (auto* cmp = dynamic_cast<SQLRSSCComparison*>(c)) {
        // Both sides are lists because rows can be compared: (a, b) = (1, 2) gives l the entries a
        // and b, and r the entries 1 and 2.
        List<SQLRSSCValueExpr*> l, r;
        ToList(cmp->Left(), l);
        ToList(cmp->Right(), r);
        return factory().CreateComparison(result, k, cmp->GetCompOper(), l, r);
    }
    if (auto* b = dynamic_cast<SQLRSSCBetween*>(c)) {
        List<SQLRSSCValueExpr*> v, lo, hi;
        ToList(b->Value(), v);
        ToList(b->Low(), lo);
        ToList(b->High(), hi);
        return factory().CreateBetween(result, k, v, lo, hi);
    }
    if (auto* in = dynamic_cast<SQLRSSCInSet*>(c)) {
        List<SQLRSSCValueExpr*> set;
        ToList(in->Set(), set);
        return factory().CreateInSet(result, k, in->Value(), set);
    }
    if (auto* like = dynamic_cast<SQLRSSCLike*>(c)) {
        if (like->Escape()) return factory().CreateLikeWithEscape(result, k, like->Value(), like->Pattern(), like->Escape());
        return factory().CreateLike(result, k, like->Value(), like->Pattern());
    }
    if (const auto* in = dynamic_cast<const SQLRSSCInSubquery*>(c))
        return factory().CreateInSubquery(result, k, in->Value(), in->Source());
    if (const auto* ex = dynamic_cast<const SQLRSSCExists*>(c)) {
        // The subquery is translated with the same k, so its references to columns of the
        // enclosing statements can be resolved.
        std::unique_ptr<SQLRSNatStatement> s(NatCreateSubquery(ex->Source(), k));
        if (!s) Refuse("Exists-subquery not supported");
        if (s->InTableForm()) SQLRSNatStatement::MakeQuery(s.get());
        result = SQLNatCondPtr(new SQLRSNatExistsSubquery(s->query));
        return;
    }
    if (auto* isNull = dynamic_cast<SQLRSSCIsNull*>(c)) {
        // IS NULL is not asked of the whole expression but of the parts that can make it NULL: a +
        // b IS NULL becomes a IS NULL OR b IS NULL.
        SQLGetNullGeneratorsVisitor v;
        isNull->Value()->Accept(v);
        // Without such a part, as in 5 IS NULL, the test can never hold; the comparison 0 = 1
        // stands for false.
        if (v.list.Count() == 0) {
            SQLRSNatComparison* never = new SQLRSNatComparison(EQUAL);
            result = SQLNatCondPtr(never);
            never->left.Append(SQLNatExprPtr(new SQLRSNatIntConst(0)));
            never->right.Append(SQLNatExprPtr(new SQLRSNatIntConst(1)));
            return;
        }
        SQLRSNatOr* any = new SQLRSNatOr;
        // The node owns the OR from here on, so a refusal inside the loop frees the disjuncts
        // gathered so far. A single part still gives an OR, with one disjunct.
        SQLNatCondPtr node(any);
        const int onlyColumns = SQLSettings::Instance()->IsNullColumnRefsOnly();
        for (int ok = v.list.First(); ok; ok = v.list.Next()) {
            SQLRSSCValueExpr* x = *v.list.Current();
            // With the setting on, a parameter, an array element, a CASE or a scalar subquery
            // among the parts refuses the whole predicate.
            if (onlyColumns && !x->IsColumnRef()) Refuse("Only column references are supported in an IS NULL predicate");
            SQLNatExprPtr n;
            NatTranslateValueExpr(x, n, k);
            any->disjuncts.Append(SQLNatCondPtr(new SQLRSNatIsNull(n)));
        }
        result = node;
        return;
    }
    Refuse("search condition not supported");
}
