// The texts of the native SQL nodes, the generation context's alias
// numbers, language codes and array element names.
#include "sql/native/sqlnatnodes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbs/dd/dbs_dd.h"
#include "platform/lang/data_lang.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqlsettings.h"
#include "sql/native/sqlnatfactory.h"
#include "sql/optimize/sqlsimplifyinfo.h"
#include "sql/schema/sqlschema.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvaluetype.h"

// Turns a tree of query nodes into statement text by recursion: each WriteSQL prints its own
// tokens and calls its operands, passing down one printer and one generation context. The context
// is the shared state. It gives an alias its number on first mention and collects parameter
// markers in the order their question marks are printed, so one context has to serve a whole
// statement. One expression may stand for several database columns, so the column counts, the
// printed lists and the AS names must agree. Language masks, conditions and grouping must be
// settled before writing starts.
SQLNatText::SQLNatText(const char* t) {
    size_t n = strlen(t);
    text = new char[n + 1];
    memcpy(text, t, n + 1);
}

// Aliases are told apart by address, and a number is handed out at the first mention in the text.
// As a query writes its select list before FROM, the select list usually fixes the numbers, and
// the table item then finds the same ones here.
int32_t SQLRSNatGenContext::AliasNumber(const SQLRSNatAlias* alias) {
    for (int32_t i = 0; i < numbers.Count(); i++)
        if (numbers.At(i)->alias == alias) return numbers.At(i)->number;
    numbers.Append(Entry{alias, nextAlias});
    return nextAlias++;
}

// The table is filled on the first call and returned from static storage, so callers may keep the
// pointer. The codes reflect the languages active at that moment; slots from the count up to 62
// stay empty strings.
const char* NatLanguageCode(int32_t index) {
    static char slots[64][6];
    static int filled = 0;
    if (!filled) {
        filled = 1;
        const int n = NatLanguageCount();
        for (int i = 0; i < 64; i++) {
            // Slot 63 is filled whatever the count is, because it holds the fixed code "und"
            // instead of a language from the list.
            if (i != 63 && i >= n) continue;
            const char* name = i == 63 ? "und" : data_lang_name(i);
            if (!name) name = "";
            // A slot has six bytes, so a name is cut to five characters plus the terminator; the
            // loop below then strips trailing blanks, which would otherwise end up inside
            // identifiers.
            snprintf(slots[i], sizeof slots[i], "%.5s", name);
            for (int k = int(strlen(slots[i])) - 1; k >= 0 && slots[i][k] == ' '; k--) slots[i][k] = 0;
        }
    }
    assert(index >= 0 && index < 64);
    return slots[index];
}

// At least 1 is returned even when no language is active, so index 0 can be used in any case.
int32_t NatLanguageCount() {
    int n = data_lang_active_count();
    return n > 0 ? n : 1;
}

// The parts of a split column lie next to each other in the column array, and DBS_COL_CONT on a
// part says that another follows. With the flag on the first two columns and not on the third, the
// result is 3. The first column must not be null.
int32_t NatChainLength(const dbs_column* first) {
    int32_t n = 1;
    for (const dbs_column* c = first; c->flags & DBS_COL_CONT; c++) n++;
    return n;
}

namespace {

void PrintInt(Printer& p, long long v) {
    char b[32];
    snprintf(b, sizeof b, "%lld", v);
    p.Print(b);
}

// alias "." name
void PrintQualified(Printer& p, SQLRSNatGenContext& c, SQLRSNatAlias* alias, const char* name) {
    alias->WriteSQL(p, c);
    p.Print(".");
    p.Print(name);
}

// Indexes the array from the first column, relying on the same adjacency as NatChainLength; every
// part gets the alias again.
void PrintChain(Printer& p, SQLRSNatGenContext& c, SQLRSNatAlias* alias, dbs_column* first) {
    int32_t n = NatChainLength(first);
    for (int32_t i = 0; i < n; i++) {
        if (i) p.Print(",");
        PrintQualified(p, c, alias, first[i].db_name);
    }
}

}  // namespace

void SQLRSNatValueExprAlias::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    expression->WriteSQL(p, c);
    if (!name.IsNone()) {
        p.Print(" AS ");
        p.Print(name->text);
    }
}

SQLRSNatColRef::SQLRSNatColRef(SQLRSNatAlias* alias, const char* name, const ColumnDescriptor& d)
    : alias(alias), columnName(name), descriptor(d) {}

// Keeps hold of the name cell as well as the text taken from it, for names that were built rather
// than read from the dictionary.
SQLRSNatColRef::SQLRSNatColRef(SQLRSNatAlias* alias, const SQLNatTextPtr& name, const ColumnDescriptor& d)
    : alias(alias), columnName(name->text), nameCell(name), descriptor(d) {}

void SQLRSNatColRef::WriteSQL(Printer& p, SQLRSNatGenContext& c) { PrintQualified(p, c, alias, columnName); }

int32_t SQLRSNatArrayColRef::GetColumnCount() { return first ? NatChainLength(first) : descriptor.depth; }

// With dictionary columns the real names are printed. Without them the names are built from the
// base name, so a base "x" of depth 3 gives x_1,x_2,x_3, each behind the alias.
// NatArrayElementName builds the same names and has to change together with this.
void SQLRSNatArrayColRef::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    if (first) return PrintChain(p, c, alias, first);
    for (int32_t i = 1; i <= descriptor.depth; i++) {
        if (i > 1) p.Print(",");
        PrintQualified(p, c, alias, baseName->text);
        p.Print("_");
        PrintInt(p, i);
    }
}

int32_t SQLRSNatMLFColRef::GetColumnCount() {
    int32_t chain = first ? NatChainLength(first) : 1;
    // Each language has its text parts plus one extra column, the "trin" one. Two parts in three
    // languages give (2 + 1) * 3 = 9, which is the number of columns NatWriteMLFColumns prints.
    return (chain + 1) * descriptor.depth;
}

void SQLRSNatMLFColRef::WriteSQL(Printer& p, SQLRSNatGenContext& c) { NatWriteMLFColumns(this, nullptr, p, c); }

// The expression must be a multi-language column reference, since the cast does not check it. Only
// the text parts of the one language are printed, without its "trin" column.
void SQLRSNatMLOneLang::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    NatWriteMLLanguage(static_cast<SQLRSNatMLFColRef*>(expression.Get()), language, nullptr, p, c);
}

int32_t SQLRSNatSplitOrCompressedColRef::GetColumnCount() { return first ? NatChainLength(first) : descriptor.depth; }

// The count can fall back on the depth, but the text is made from the dictionary chain alone, so
// first must be set when this is called.
void SQLRSNatSplitOrCompressedColRef::WriteSQL(Printer& p, SQLRSNatGenContext& c) { PrintChain(p, c, alias, first); }

// The parentheses are printed every time, so the tree's grouping survives whatever the precedence
// of the surrounding operators.
void SQLRSNatBinaryExpr::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    static const char* ops[] = {"+", "-", "*", "/", "||"};
    p.Print("(");
    left->WriteSQL(p, c);
    if (op >= 0 && op <= 4) p.Print(ops[op]);
    right->WriteSQL(p, c);
    p.Print(")");
}

bool SQLRSNatPTFunc::ReferencesOuter() {
    // The list carries its own cursor, moved by First and Next. An element's method must therefore
    // not walk this same list while the loop is running.
    for (int ok = arguments.First(); ok; ok = arguments.Next())
        if ((*arguments.Current())->ReferencesOuter()) return true;
    return false;
}

void SQLRSNatPTFunc::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    p.Print(name.c_str());
    p.Print("(");
    int i = 0;
    for (int ok = arguments.First(); ok; ok = arguments.Next(), i++) {
        if (i) p.Print(",");
        (*arguments.Current())->WriteSQL(p, c);
    }
    p.Print(")");
}

bool SQLRSNatPTFFFunc::ReferencesOuter() {
    for (int32_t i = 0; i < arguments.Count(); i++)
        if ((*arguments.At(i))->ReferencesOuter()) return true;
    return false;
}

// Replaces %1, %2 and so on by the arguments, counted from 1: "f(%2,%1)" with a and b gives
// f(b,a). An argument may appear more than once, and its parameter markers are then collected once
// per appearance. A percent sign without a digit behind it is copied as it is.
void SQLRSNatPTFFFunc::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    const char* t = format.c_str();
    while (*t) {
        if (*t == '%' && t[1] >= '0' && t[1] <= '9') {
            char* end = nullptr;
            // All digits are read at once, so %12 means argument 12 and not argument 1 followed by
            // a "2".
            long n = strtol(t + 1, &end, 10);
            // A number outside the argument list prints nothing, but its digits are still skipped.
            if (n >= 1 && n <= arguments.Count()) (*arguments.At(int32_t(n - 1)))->WriteSQL(p, c);
            t = end;
            continue;
        }
        char one[2] = {*t++, 0};
        p.Print(one);
    }
}

void SQLRSNatScalarSubquery::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    p.Print("(");
    query->WriteSQL(p, c);
    p.Print(")");
}

void SQLRSNatIntConst::WriteSQL(Printer& p, SQLRSNatGenContext&) {
    // The blank keeps a minus operator in front from joining the sign into "--", which starts a
    // comment in SQL.
    if (value < 0) p.Print(" ");
    PrintInt(p, value);
}

// "%.16g" unless that does not read back exactly ("%.17g" then); always
// with a point or an exponent, so the database reads a real; a negative
// value gets a blank in front so that it never follows a minus as "--".
void SQLRSNatRealConst::WriteSQL(Printer& p, SQLRSNatGenContext&) {
    char b[40];
    snprintf(b, sizeof b, "%.16g", value);
    // The shorter form is tried first to avoid noise digits. The sum 0.1 + 0.2 prints as 0.3 with
    // 16 digits, which reads back as a different number, so 0.30000000000000004 is printed
    // instead.
    if (strtod(b, nullptr) != value) snprintf(b, sizeof b, "%.17g", value);
    // A value of 3 comes out of the format as "3" and becomes "3.0", while 1e+20 already has its
    // exponent.
    if (!strpbrk(b, ".en")) strcat(b, ".0");  // "n": inf and nan are refused before
    // Negative zero is not below zero but still prints with a minus sign, hence the test of the
    // sign bit.
    if (value < 0 || (value == 0 && std::signbit(value))) p.Print(" ");
    p.Print(b);
}

SQLRSNatParamMarker::SQLRSNatParamMarker(SQLParameter* parameter) : parameter(parameter) {}

// A marker for a column of an enclosing row. The level has to be negative and the column index
// not, because GetValueType recognises this kind by its column index.
SQLRSNatParamMarker::SQLRSNatParamMarker(int32_t level, int32_t column, const ColumnDescriptor& d)
    : outerLevel(level), columnIndex(column), outerDescriptor(new ColumnDescriptor(d)) {
    assert(level < 0 && column >= 0);
}

// A marker for a fixed value; the node holds its own copy, so the caller's value store may go
// away.
SQLRSNatParamMarker::SQLRSNatParamMarker(const SQLValueStore& v) { value.Copy(v); }

void SQLRSNatParamMarker::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    p.Print("?");
    // Question marks are bound by position, so the marker is recorded at the moment its mark is
    // printed. A node written twice is recorded twice, as the text then needs two bindings.
    c.parameters.Append(this);
}

int SQLRSNatParamMarker::GetValueType() const {
    // A parameter that already has a value reports the type of that value, and its declared type
    // only while it has none.
    if (parameter) return parameter->HasValue() ? parameter->Value().GetType() : parameter->GetType();
    if (columnIndex < 0) return value.GetType();
    return outerDescriptor->type;
}

bool SQLRSNatAnd::ReferencesOuter() {
    for (int ok = conjuncts.First(); ok; ok = conjuncts.Next())
        if ((*conjuncts.Current())->ReferencesOuter()) return true;
    return false;
}

// Needs no parentheses of its own, because an OR below it and a not-equal comparison of several
// pairs bring theirs.
void SQLRSNatAnd::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    int i = 0;
    for (int ok = conjuncts.First(); ok; ok = conjuncts.Next(), i++) {
        if (i) p.Print(" AND ");
        (*conjuncts.Current())->WriteSQL(p, c);
    }
}

bool SQLRSNatOr::ReferencesOuter() {
    for (int ok = disjuncts.First(); ok; ok = disjuncts.Next())
        if ((*disjuncts.Current())->ReferencesOuter()) return true;
    return false;
}

// AND binds tighter than OR, so without the parentheses a neighbouring condition would attach to
// one disjunct only.
void SQLRSNatOr::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    p.Print("(");
    int i = 0;
    for (int ok = disjuncts.First(); ok; ok = disjuncts.Next(), i++) {
        if (i) p.Print(" OR ");
        (*disjuncts.Current())->WriteSQL(p, c);
    }
    p.Print(")");
}

bool SQLRSNatComparison::ReferencesOuter() {
    for (int ok = left.First(); ok; ok = left.Next())
        if ((*left.Current())->ReferencesOuter()) return true;
    for (int ok = right.First(); ok; ok = right.Next())
        if ((*right.Current())->ReferencesOuter()) return true;
    return false;
}

// Equal pairs join with AND; not-equal pairs with OR, in parentheses when
// there are two or more (an OR chain inside an AND would change meaning);
// orderings expand lexicographically.
void SQLRSNatComparison::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    const int32_t n = left.Count() < right.Count() ? left.Count() : right.Count();
    // The lists have only a cursor, while the expansion needs both sides by index and prints some
    // operands twice, so the handles are copied into arrays first.
    Array<SQLNatExprPtr> l, r;
    for (int ok = left.First(); ok; ok = left.Next()) l.Append(*left.Current());
    for (int ok = right.First(); ok; ok = right.Next()) r.Append(*right.Current());
    if (op == EQUAL || op == NOT_EQUAL) {
        const bool wrap = op == NOT_EQUAL && n > 1;
        if (wrap) p.Print("(");
        for (int32_t i = 0; i < n; i++) {
            if (i) p.Print(op == EQUAL ? " AND " : " OR ");
            (*l.At(i))->WriteSQL(p, c);
            p.Print(op == EQUAL ? "=" : "<>");
            (*r.At(i))->WriteSQL(p, c);
        }
        if (wrap) p.Print(")");
        return;
    }
    const bool less = op == LESS_THAN || op == LESS_THAN_OR_EQUAL;
    const bool orEqual = op == LESS_THAN_OR_EQUAL || op == GREATER_THAN_OR_EQUAL;
    // For (a,b) < (c,d) the first pass prints "(a<c OR a=c AND " and the second "(b<d", and the
    // closing loop adds "))". The result is (a<c OR a=c AND (b<d)). Operands before the last pair
    // appear twice, and so do their parameter markers.
    for (int32_t i = 0; i < n; i++) {
        p.Print("(");
        (*l.At(i))->WriteSQL(p, c);
        p.Print(less ? "<" : ">");
        // Only the last pair may carry the equals sign. On the first pair, (1,9) <= (1,5) would be
        // accepted through 1<=1 without looking at the second elements.
        if (orEqual && i == n - 1) p.Print("=");
        (*r.At(i))->WriteSQL(p, c);
        if (i < n - 1) {
            p.Print(" OR ");
            (*l.At(i))->WriteSQL(p, c);
            p.Print("=");
            (*r.At(i))->WriteSQL(p, c);
            p.Print(" AND ");
        }
    }
    for (int32_t i = 0; i < left.Count(); i++) p.Print(")");
}

void SQLRSNatIsNull::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    operand->WriteSQL(p, c);
    p.Print(" is null");
}

void SQLRSNatExistsSubquery::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    p.Print("EXISTS(");
    query->WriteSQL(p, c);
    p.Print(")");
}

void SQLRSNatAlias::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    p.Print(prefix);
    PrintInt(p, c.AliasNumber(this));
}

// Starts with every active language selected, for trees on which SimplifyTree is not run. The
// reference taken on the schema is given back in the destructor.
SQLRSNatTableName::SQLRSNatTableName(const char* name, SQLSchema* schema, dbs_dd* shadow)
    : tableName(name), schema(schema), shadow(shadow) {
    if (schema) schema->AddRef();
    int32_t n = NatLanguageCount();
    // Three languages give (1 << 3) - 1 = 7, the bits 0 to 2. Shifting a 64-bit value by 64 is
    // undefined, so a full mask is set directly from 64 languages on.
    languageMask = n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

SQLRSNatTableName::~SQLRSNatTableName() {
    if (schema) schema->Release();
}

// Only the languages the tree reads of the multi-language columns are
// joined from the shadow table.
void SQLRSNatTableName::SimplifyTree(SQLSimplifyInfo* info) {
    if (!shadow || !schema || !info) return;
    uint64_t mask = 0;
    for (int32_t i = 0; i < schema->GetNumCols(); i++)
        if (schema->GetColumnDescriptor(i)->type == ZSQL_ML_STRING) mask |= info->GetColumnUsage(i);
    languageMask = mask;
}

// Takes up to eight characters of the table name and pads the company number to three digits:
// "abc" with 7 gives abc007.
std::string NatTableName(const dbs_dd* dd) {
    char name[16];
    snprintf(name, sizeof name, "%.8s%03d", dd->tname, int(dd->phys_compnr));
    return name;
}

std::string SQLRSNatStatementFactory::ShadowTableName(const dbs_dd* shadow) { return NatTableName(shadow); }

void SQLRSNatTableName::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    p.Print(tableName.c_str());
    p.Print(" ");
    alias.WriteSQL(p, c);
    // Without a shadow table that has both its key and its language column there is nothing to
    // join on, and the plain table is the whole item.
    if (!shadow || !shadow->uuid_col || !shadow->lang_col) return;
    const std::string shadowName = NatShadowTableName(shadow);
    const char* k = shadow->uuid_col->db_name;
    const char* l = shadow->lang_col->db_name;
    // Language 0 is read from the table itself, so the joins start at 1. The upper limit of 64 is
    // the width of the mask.
    for (int32_t i = 1; i < NatLanguageCount() && i < 64; i++) {
        if (!(languageMask >> i & 1)) continue;
        const char* code = NatLanguageCode(i);
        // Builds names such as s_xx_ followed by the table's alias. NatWriteMLLanguage and
        // NatWriteMLFColumns print the same name through ShadowQualifier, so the two spellings
        // must stay equal.
        auto qualifier = [&] {
            p.Print("s_");
            p.Print(code);
            p.Print("_");
            alias.WriteSQL(p, c);
        };
        // As an inner join, it keeps only rows that have a shadow row in this language; leaving
        // out unused languages therefore affects more than speed.
        p.Print(" INNER JOIN ");
        p.Print(shadowName.c_str());
        p.Print(" ");
        qualifier();
        p.Print(" ON ");
        qualifier();
        p.Print(".");
        p.Print(k);
        p.Print(" = ");
        alias.WriteSQL(p, c);
        p.Print(".");
        p.Print(k);
        p.Print(" AND ");
        qualifier();
        p.Print(".");
        p.Print(l);
        p.Print(" = '");
        p.Print(code);
        p.Print("'");
    }
}

// The language mask belongs to single table items, so a join must not be passed here; such a call
// is reported as an internal error.
void SQLRSNatJoinedTable::SimplifyTree(SQLSimplifyInfo*) {
    sql_internal_error(__FILE__, __LINE__, "SQLRSNatJoinedTable::SimplifyTree called");
}

void SQLRSNatJoinedTable::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    const bool noCross = !SQLSettings::Instance()->CrossJoinSupported();
    left->WriteSQL(p, c);
    switch (type) {
    // An inner join without a condition is a cross product. It is written as CROSS JOIN where the
    // settings allow it, and otherwise as INNER JOIN with the ON 1=1 printed further down.
    case NAT_INNER: p.Print(!condition.IsNone() || noCross ? " INNER JOIN " : " CROSS JOIN "); break;
    case NAT_LEFT: p.Print(" LEFT JOIN "); break;
    case NAT_RIGHT: p.Print(" RIGHT JOIN "); break;
    case NAT_FULL: p.Print(" FULL JOIN "); break;
    default: break;
    }
    right->WriteSQL(p, c);
    if (!condition.IsNone()) {
        p.Print(" ON ");
        condition->WriteSQL(p, c);
    } else if (noCross) {
        p.Print(" ON 1=1");
    }
}

void SQLRSNatDerivedTable::SimplifyTree(SQLSimplifyInfo*) {
    sql_internal_error(__FILE__, __LINE__, "SQLRSNatDerivedTable::SimplifyTree called");
}

namespace {
// Select positions marked by ids (0-based), as a flag array of n.
void MarkPositions(List<int32_t>& ids, int32_t n, Array<int>& marks) {
    for (int32_t i = 0; i < n; i++) marks.Append(0);
    for (int ok = ids.First(); ok; ok = ids.Next()) {
        int32_t id = *ids.Current();
        if (id >= 0 && id < n) *marks.At(id) = 1;
    }
}
}  // namespace

// Answers yes only if every marked select element is a plain column of this query itself; an
// expression or a column of an enclosing query makes it no. With no positions marked the answer is
// yes.
bool SQLRSNatQuerySpec::GroupColumnsAreColumnRefs(List<int32_t>& ids) {
    Array<int> marks;
    MarkPositions(ids, selectList->Count(), marks);
    int32_t i = 0;
    for (int ok = selectList->First(); ok; ok = selectList->Next(), i++) {
        if (!*marks.At(i)) continue;
        SQLRSNatValueExpr* x = (*selectList->Current())->expression.Get();
        if (!x->IsColumnRef() || x->IsOuterReferenced()) return false;
    }
    return true;
}

// A flag of 0 removes the column at that position, and columns beyond the end of the flags stay.
// The counter runs over the positions before removal, because the flags were set for those.
void SQLRSNatQuerySpec::RemoveColumns(const Array<int>& flags) {
    int32_t i = 0;
    for (int ok = selectList->First(); ok; ok = selectList->Next(), i++)
        if (i < flags.Count() && *flags.At(i) == 0) selectList->RemoveCurrent();
}

// Works by position up to the shorter of the two lists; select elements beyond the names keep the
// name they have.
void SQLRSNatQuerySpec::SetColumnAliases(const Array<SQLNatTextPtr>& names) {
    int32_t i = 0;
    for (int ok = selectList->First(); ok && i < names.Count(); ok = selectList->Next(), i++)
        (*selectList->Current())->name = *names.At(i);
}

// Once a grouping is set, a new condition applies to the grouped rows and goes to HAVING. Calling
// this before or after SetGroupBy therefore gives different statements.
void SQLRSNatQuerySpec::AddCondition(const SQLNatCondPtr& c) {
    SQLNatCondPtr& target = groupBy ? having : where;
    if (target.IsNone()) {
        target = c;
        return;
    }
    SQLRSNatAnd* both = new SQLRSNatAnd;
    SQLNatCondPtr node(both);
    // The old condition must be placed in the new node before target is overwritten, as target is
    // a reference to the member itself.
    both->conjuncts.Append(target);
    both->conjuncts.Append(c);
    target = node;
}

// Takes ownership of the group list and deletes the one held before, so the list passed in must
// not be the one already held. The select list is replaced at the same time, since it has to fit
// the grouping.
int SQLRSNatQuerySpec::SetGroupBy(const SQLNatSelectListPtr& list, SQLNatExprList* group) {
    selectList = list;
    delete groupBy;
    groupBy = group;
    return 1;
}

// Gives each database column of a select element its own AS name, since one name cannot cover
// several columns. A single column uses the plain form, so an array of one element gets its name
// without "_1". Elements that are neither arrays nor full multi-language columns are written
// without names when they span several columns.
void NatWriteSelectElement(SQLRSNatValueExprAlias* e, Printer& p, SQLRSNatGenContext& c) {
    const int32_t count = e->GetColumnCount();
    SQLRSNatValueExpr* x = e->expression.Get();
    if (count == 1) return e->WriteSQL(p, c);
    if (x->IsArrayColRef()) {
        SQLRSNatArrayColRef* a = static_cast<SQLRSNatArrayColRef*>(x);
        for (int32_t k = 1; k <= count; k++) {
            if (k > 1) p.Print(",");
            a->alias->WriteSQL(p, c);
            p.Print(".");
            // The counter stays within the column count, so the range error of NatArrayElementName
            // cannot occur here.
            SQLNatTextPtr name = NatArrayElementName(k, a);
            p.Print(name->text);
            if (!e->name.IsNone()) {
                char b[24];
                snprintf(b, sizeof b, "_%d", int(k));
                p.Print(" AS ");
                p.Print(e->name->text);
                p.Print(b);
            }
        }
        return;
    }
    if (x->IsMLFColRef())
        return NatWriteMLFColumns(static_cast<SQLRSNatMLFColRef*>(x), e->name.IsNone() ? nullptr : e->name->text, p, c);
    x->WriteSQL(p, c);
}

// The order of the clauses is also the order in which parameter markers are collected: select
// list, FROM with its join conditions, WHERE, GROUP BY, HAVING.
void SQLRSNatQuerySpec::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    p.Print("SELECT ");
    if (distinct) p.Print("DISTINCT ");
    int i = 0;
    for (int ok = selectList->First(); ok; ok = selectList->Next(), i++) {
        if (i) p.Print(",");
        NatWriteSelectElement(selectList->Current()->Get(), p, c);
    }
    p.Print(" FROM ");
    i = 0;
    for (int ok = from.First(); ok; ok = from.Next(), i++) {
        if (i) p.Print(",");
        (*from.Current())->WriteSQL(p, c);
    }
    if (!where.IsNone()) {
        p.Print(" WHERE ");
        where->WriteSQL(p, c);
    }
    // An empty group list prints no GROUP BY, yet AddCondition still sends conditions to HAVING,
    // which then filters the single group formed by all rows.
    if (groupBy && groupBy->Count() > 0) {
        p.Print(" GROUP BY ");
        i = 0;
        for (int ok = groupBy->First(); ok; ok = groupBy->Next(), i++) {
            if (i) p.Print(",");
            (*groupBy->Current())->WriteSQL(p, c);
        }
    }
    if (!having.IsNone()) {
        p.Print(" HAVING ");
        having->WriteSQL(p, c);
    }
}

// The left side is written first, so its parameters come before those of the right side in the
// binding order.
void SQLRSNatQueryExpr::WriteSQL(Printer& p, SQLRSNatGenContext& c) {
    left->WriteSQL(p, c);
    if (kind == NAT_UNION) p.Print(" UNION ");
    if (kind == NAT_UNION_ALL) p.Print(" UNION ALL ");
    right->WriteSQL(p, c);
}

// Elements count from 1, so k = 2 is first[1] in the dictionary case and "x_2" for a base name
// "x". An index outside the column raises SQLExUnsupported with the index and the column name.
SQLNatTextPtr NatArrayElementName(int32_t k, SQLRSNatArrayColRef* ref) {
    if (k < 1 || k > ref->GetColumnCount()) {
        char b[24];
        snprintf(b, sizeof b, "%d", int(k));
        const char* column = ref->first ? ref->first->name : ref->baseName->text;
        char name[16];
        // At most ten characters are read from the dictionary name, and the copy is what the
        // message uses.
        if (ref->first) snprintf(name, sizeof name, "%.10s", column), column = name;
        throw SQLExUnsupported(String("Index ") + String(b) + String(" out of range for column ") + String(column));
    }
    if (ref->first) return SQLNatTextPtr(new SQLNatText(ref->first[k - 1].db_name));
    String name = String(ref->baseName->text) + String("_");
    char b[24];
    snprintf(b, sizeof b, "%d", int(k));
    name += String(b);
    return SQLNatTextPtr(new SQLNatText(name.c_str()));
}

namespace {
// Prints the prefix that turns the table's alias, written next by the caller, into the shadow
// join's alias. The mask is read through a pointer at writing time. For language 0 or one that is
// not joined nothing is printed, so the column is read from the table itself and the number and
// order of columns do not change.
void ShadowQualifier(SQLRSNatMLFColRef* x, int32_t i, Printer& p) {
    if (i != 0 && i < 64 && x->languageMask && (*x->languageMask >> i & 1)) {
        p.Print(" s_");
        p.Print(NatLanguageCode(i));
        p.Print("_");
    }
}
}  // namespace

// Reads from dictionary columns, or, when a base name is set, from the names another query gave
// its columns. With s "x", code "xx" and two parts the AS names are x_xx_1 and x_xx_2, exactly
// what a reference with base name "x" asks for. The part number is left out when there is only one
// part, in both forms.
void NatWriteMLLanguage(SQLRSNatMLFColRef* x, int32_t i, const char* s, Printer& p, SQLRSNatGenContext& c) {
    const int32_t m = x->first ? NatChainLength(x->first) : 1;
    const char* code = NatLanguageCode(i);
    char j_text[24];
    for (int32_t j = 1; j <= m; j++) {
        snprintf(j_text, sizeof j_text, "_%d", int(j));
        if (j > 1) p.Print(",");
        if (x->baseName.IsNone()) {
            ShadowQualifier(x, i, p);
            x->alias->WriteSQL(p, c);
            p.Print(".");
            p.Print(x->first[j - 1].db_name);
        } else {
            x->alias->WriteSQL(p, c);
            p.Print(".");
            p.Print(x->baseName->text);
            p.Print("_");
            p.Print(code);
            if (m >= 2) p.Print(j_text);
        }
        if (s) {
            p.Print(" AS ");
            p.Print(s);
            p.Print("_");
            p.Print(code);
            if (m >= 2) p.Print(j_text);
        }
    }
}

// Prints language by language, each with its "trin" column ahead of its text parts. Two languages
// of one part give trin 0, text 0, trin 1, text 1. Code that reads the result by position depends
// on this order, and the AS names follow the same scheme as the base names so that an outer query
// can refer to them.
void NatWriteMLFColumns(SQLRSNatMLFColRef* x, const char* s, Printer& p, SQLRSNatGenContext& c) {
    for (int32_t i = 0; i < x->descriptor.depth; i++) {
        const char* code = NatLanguageCode(i);
        if (i) p.Print(",");
        if (!x->baseName.IsNone()) {
            x->alias->WriteSQL(p, c);
            p.Print(".");
            p.Print(x->baseName->text);
            p.Print("_trin_");
            p.Print(code);
        } else {
            ShadowQualifier(x, i, p);
            x->alias->WriteSQL(p, c);
            p.Print(".");
            p.Print(x->first && x->first->mlf_trin ? x->first->mlf_trin->db_name : "");
        }
        if (s) {
            p.Print(" AS ");
            p.Print(s);
            p.Print("_trin_");
            p.Print(code);
        }
        p.Print(",");
        NatWriteMLLanguage(x, i, s, p, c);
    }
}
