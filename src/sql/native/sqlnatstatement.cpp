// The native statement: its creation from a table, the merges of the
// rewrites above a native fetch, and its SQL text.
#include "sql/native/sqlnatstatement.h"

#include <cstdio>
#include <cstring>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "platform/vmc/vmc_init.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlsettings.h"
#include "sql/cond/sqlconnective.h"
#include "sql/exectree/sqlrsvisitors.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlvalueexpr.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/schema/sqlschema.h"
#include "sql/value/sqlvaluetype.h"

namespace {

SQLNatSelectPtr Element(const SQLNatExprPtr& x, const SQLNatTextPtr& name = SQLNatTextPtr()) {
    return SQLNatSelectPtr(new SQLRSNatValueExprAlias(name, x));
}

bool NoDerivedTables() { return !SQLSettings::Instance()->DerivedTablesSupported(); }

// The reference to derived column name of D that stands for old element e.
SQLNatExprPtr DerivedColumn(SQLRSNatAlias* alias, SQLRSNatValueExprAlias* e, const SQLNatTextPtr& name,
                            const ColumnDescriptor& d) {
    // The number of database columns behind e decides the kind of reference. A single-column
    // element becomes a plain column reference; one spread over several columns keeps its array,
    // MLF or split form, so that its column count and layout still show above the derived table.
    SQLRSNatValueExpr* x = e->expression.Get();
    if (e->GetColumnCount() == 1) return SQLNatExprPtr(new SQLRSNatColRef(alias, name, d));
    if (x->IsArrayColRef()) return SQLNatExprPtr(new SQLRSNatArrayColRef(alias, nullptr, name, d));
    if (x->IsMLFColRef()) {
        // The mask pointer is passed on rather than a new mask made, so the outer reference works
        // with the same language mask as the inner one.
        SQLRSNatMLFColRef* m = static_cast<SQLRSNatMLFColRef*>(x);
        return SQLNatExprPtr(new SQLRSNatMLFColRef(alias, m->languageMask, m->first, name, d));
    }
    return SQLNatExprPtr(new SQLRSNatSplitOrCompressedColRef(alias, e->GetDbsColumn(), d));
}

// The query of s (query form) as a derived table; s's select list becomes
// the references to its columns c000 ...
SQLNatTablePtr DeriveQuery(SQLRSNatStatement* s) {
    // Afterwards s has neither a query nor a FROM list. The caller must set one of them before s
    // is used again, as MakeQuery, MergeJoin and MergeConstLeftOuterJoin do.
    assert(!s->InTableForm() && !s->query.IsNone());
    // 1000 columns get the names c000 to c999, the last ones with three digits. The check comes
    // before the first change, so s is untouched when it throws.
    if (s->selectList.Count() > 1000) throw SQLExUnsupported(String("Derived table with more than 1000 columns"));
    SQLRSNatDerivedTable* d = NatFactory().CreateDerivedTable();
    // The item owns the derived table from here on. The new references are built on the address of
    // its alias, so the item has to stay alive as long as they are in use.
    SQLNatTablePtr item(d);
    d->query = s->query;
    Array<SQLNatTextPtr> names;
    // The new elements are collected apart, because the loop still reads the old ones. Element i
    // goes with outputDescs[i], and the descriptors themselves stay as they are.
    SQLNatSelectList fresh;
    int32_t i = 0;
    for (int ok = s->selectList.First(); ok; ok = s->selectList.Next(), i++) {
        SQLNatTextPtr name = NatDerivedColumnName(i);
        names.Append(name);
        fresh.Append(Element(DerivedColumn(&d->alias, s->selectList.Current()->Get(), name, *s->outputDescs.At(i))));
    }
    // The inner query has to give its columns the same names that the new references use, in the
    // same order.
    s->query->SetColumnAliases(names);
    s->selectList.Clear();
    for (int ok = fresh.First(); ok; ok = fresh.Next()) s->selectList.Append(*fresh.Current());
    s->query = SQLNatQueryPtr();
    return item;
}

// s's FROM items (table form) as one item.
SQLNatTablePtr FoldedItem(SQLRSNatStatement* s) {
    // Folding leaves exactly one item in the list, so the first one stands for the whole FROM
    // clause. The returned pointer shares the item with s, which still lists it.
    SQLRSNatStatement::FoldFromList(s);
    s->from->First();
    return *s->from->Current();
}

// s as one FROM item: its folded FROM list, or its query as a derived table.
SQLNatTablePtr AsItem(SQLRSNatStatement* s) { return s->InTableForm() ? FoldedItem(s) : DeriveQuery(s); }

SQLRSNatQuerySpec* Spec(SQLRSNatStatement* s) {
    // The cast holds only for a query spec, not for a union. MergeProject meets this by wrapping a
    // union with MakeQuery first.
    assert(!s->query.IsNone() && s->query->IsQuerySpec());
    return static_cast<SQLRSNatQuerySpec*>(s->query.Get());
}

// The statement's select list as a new list for its query.
SQLNatSelectListPtr SelectListCopy(SQLRSNatStatement* s) {
    // The list is new but its elements are shared with the statement. Adding or removing an entry
    // must therefore be done in both lists, while a change inside an element shows in both.
    SQLNatSelectListPtr list(new SQLNatSelectList);
    for (int ok = s->selectList.First(); ok; ok = s->selectList.Next()) list->Append(*s->selectList.Current());
    return list;
}

ColumnDescriptor DescriptorOf(SQLRSSCValueExpr* e) {
    ColumnDescriptor d;
    e->GetColumnDescriptor(d);
    return d;
}

}  // namespace

SQLNatTextPtr NatDerivedColumnName(int32_t i) {
    char b[16];
    // The number is padded to at least three digits: 7 gives c007 and 1234 gives c1234. Any 32-bit
    // value fits the buffer, with at most 11 characters after the c.
    snprintf(b, sizeof b, "c%03d", int(i));
    return SQLNatTextPtr(new SQLNatText(b));
}

SQLRSNatStatement::~SQLRSNatStatement() {
    // Only the two lists are raw pointers and need a delete, which does nothing for a null one.
    // The query and the shared items are let go by their smart pointers.
    delete orderBy;
    delete from;
}

// Appends without clearing out, so callers pass an empty array. Position i then belongs to select
// element i, which is what the merges rely on when they push the array for a translation.
void SQLRSNatStatement::SelectExpressions(Array<SQLNatExprPtr>& out) {
    for (int ok = selectList.First(); ok; ok = selectList.Next()) out.Append((*selectList.Current())->expression);
}

SQLRSNatStatement* SQLRSNatStatement::CreateForTable(const char* table, SQLSchema* schema) {
    // Held by a smart pointer until the end, so an exception while the columns are built frees the
    // partial statement.
    std::unique_ptr<SQLRSNatStatement> s(new SQLRSNatStatement);
    // Gives back the caller's reference to the schema on each way out of the method, by return or
    // by exception.
    struct Release {
        SQLSchema* schema;
        ~Release() { schema->Release(); }
    } release{schema};
    dbs_dd* dd = schema->GetDictionary();
    dbs_dd* shadow = nullptr;
    // The shadow dictionary is handed to the table item only if at least one column is an ML
    // string; otherwise the item gets null.
    for (int32_t i = 0; dd && dd->shadow && i < schema->GetNumCols(); i++)
        if (schema->GetColumnDescriptor(i)->type == ZSQL_ML_STRING) shadow = dd->shadow;
    SQLRSNatTableName* item = new SQLRSNatTableName(table, schema, shadow);
    s->from = new SQLNatTableList;
    s->from->Append(SQLNatTablePtr(item));
    // The column references built below point to the alias inside the item, which the FROM list
    // keeps alive.
    SQLRSNatAlias* a = &item->alias;
    const int cast = SQLSettings::Instance()->CastSplitCharParts();
    for (int32_t i = 0; i < schema->GetNumCols(); i++) {
        const ColumnDescriptor& d = *schema->GetColumnDescriptor(i);
        dbs_column* r = schema->GetDictionaryColumn(i);
        s->outputDescs.Append(d);
        SQLNatExprPtr x;
        const int split = r->flags & DBS_COL_SPLIT, bin = r->flags & DBS_COL_BIN;
        if (d.depth == 1 && !split && !bin) {
            x = SQLNatExprPtr(new SQLRSNatColRef(a, r->db_name, d));
        } else if (d.depth == 1 && split && !bin && (r->type == DBS_T_STRING || r->type == DBS_T_RAW)) {
            // The parts of a split column are neighbouring dictionary entries starting at r. They
            // are joined into one expression by nesting to the left: three parts p0, p1, p2 give
            // (p0 concat p1) concat p2.
            int32_t n = NatChainLength(r);
            for (int32_t j = 0; j < n; j++) {
                dbs_column* part = r + j;
                SQLNatExprPtr px(new SQLRSNatColRef(a, part->db_name, d));
                if (part->type == DBS_T_STRING && cast) {
                    char format[64];
                    // The doubled percent sign leaves %1 in the text as the place of the argument.
                    // A part of size 200 gives CAST(%1 AS CHAR(200)), or NCHAR(200) when
                    // VMCread_mbstore() is 2.
                    snprintf(format, sizeof format, "CAST(%%1 AS %sCHAR(%d))", VMCread_mbstore() == 2 ? "N" : "",
                             int(part->size));
                    // The raw pointer is kept beside the owning one because the argument list is
                    // reached through the concrete type.
                    SQLRSNatPTFFFunc* f = new SQLRSNatPTFFFunc(format);
                    SQLNatExprPtr fx(f);
                    f->arguments.Append(px);
                    px = fx;
                }
                x = j == 0 ? px : SQLNatExprPtr(new SQLRSNatBinaryExpr(x, px, NAT_CONCAT));
            }
        } else if (d.depth == 1) {
            // Reached by binary columns and by split columns that are neither string nor raw;
            // these are not concatenated but kept as one reference to the whole chain.
            x = SQLNatExprPtr(new SQLRSNatSplitOrCompressedColRef(a, r, d));
        } else if (r->flags & DBS_COL_MLF) {
            // The reference gets the address of the table item's language mask, so both work on
            // one mask.
            x = SQLNatExprPtr(new SQLRSNatMLFColRef(a, &item->languageMask, r, SQLNatTextPtr(), d));
        } else if (r->flags & (DBS_COL_SPLIT | DBS_COL_COMPR)) {
            x = SQLNatExprPtr(new SQLRSNatSplitOrCompressedColRef(a, r, d));
        } else {
            x = SQLNatExprPtr(new SQLRSNatArrayColRef(a, r, SQLNatTextPtr(), d));
        }
        // A schema without its own RcdUtc still lists the column last, so its reference is
        // replaced by a constant timestamp. The element and its descriptor stay in place, and the
        // positions match those of the schema.
        if (i == schema->GetNumCols() - 1 && !schema->HasOwnRcdUtc()) x = NatFactory().CreateTimestampLiteral(0, 0);
        s->selectList.Append(Element(x));
    }
    return s.release();
}

SQLRSNatStatement* SQLRSNatStatement::Copy(SQLRSNatStatement* s) {
    assert(s->InTableForm());
    SQLRSNatStatement* c = new SQLRSNatStatement;
    // Elements and FROM items are shared with s, while the lists that hold them are new. Merging
    // into the copy can thus extend or clear its lists without changing those of s.
    for (int ok = s->selectList.First(); ok; ok = s->selectList.Next()) c->selectList.Append(*s->selectList.Current());
    for (int32_t i = 0; i < s->outputDescs.Count(); i++) c->outputDescs.Append(*s->outputDescs.At(i));
    c->from = new SQLNatTableList;
    for (int ok = s->from->First(); ok; ok = s->from->Next()) c->from->Append(*s->from->Current());
    return c;
}

void SQLRSNatStatement::GenerateSQL(SQLRSNatGenContext& c, SQLRSNatStatement* s, Printer& p) {
    // Table form has no query node, so the text is put together here from the two lists. It has no
    // WHERE clause, which is why MergeFilter turns a statement into query form.
    if (s->InTableForm()) {
        p.Print("SELECT ");
        int i = 0;
        for (int ok = s->selectList.First(); ok; ok = s->selectList.Next(), i++) {
            if (i) p.Print(",");
            (*s->selectList.Current())->WriteSQL(p, c);
        }
        p.Print(" FROM ");
        i = 0;
        for (int ok = s->from->First(); ok; ok = s->from->Next(), i++) {
            if (i) p.Print(",");
            (*s->from->Current())->WriteSQL(p, c);
        }
    } else {
        s->query->WriteSQL(p, c);
    }
    // Sorting is by ordinal and not by expression, so the same code serves table form, a single
    // query and a union. Items 2 and 3 descending give ORDER BY 2 DESC,3 DESC.
    if (s->orderBy) {
        p.Print(" ORDER BY ");
        int i = 0;
        for (int ok = s->orderBy->First(); ok; ok = s->orderBy->Next(), i++) {
            if (i) p.Print(",");
            char b[24];
            snprintf(b, sizeof b, "%d", int(s->orderBy->Current()->ordinal));
            p.Print(b);
            if (s->orderBy->Current()->descending == 1) p.Print(" DESC");
        }
    }
}

// Whatever the form before, the statement ends with a fresh query spec that has no condition,
// grouping or DISTINCT of its own. Table form hands its FROM items over; an existing query becomes
// a derived table below the new spec.
void SQLRSNatStatement::MakeQuery(SQLRSNatStatement* s) {
    if (s->InTableForm()) {
        SQLRSNatQuerySpec* q = new SQLRSNatQuerySpec;
        SQLNatQueryPtr qp(q);
        for (int ok = s->from->First(); ok; ok = s->from->Next()) q->from.Append(*s->from->Current());
        delete s->from;
        // The null pointer is what switches the statement to query form, since InTableForm tests
        // nothing else. The items live on in the query's own FROM list.
        s->from = nullptr;
        q->selectList = SelectListCopy(s);
        s->query = qp;
        return;
    }
    // This must run before s->query is replaced, because it moves the old query into the derived
    // table and turns the select list into references to it.
    SQLNatTablePtr d = DeriveQuery(s);
    SQLRSNatQuerySpec* q = new SQLRSNatQuerySpec;
    SQLNatQueryPtr qp(q);
    q->from.Append(d);
    // The outer elements get the names of the derived columns they refer to, so the new query puts
    // out c000, c001 and so on just like the one inside it.
    int32_t i = 0;
    for (int ok = s->selectList.First(); ok; ok = s->selectList.Next(), i++)
        (*s->selectList.Current())->name = NatDerivedColumnName(i);
    q->selectList = SelectListCopy(s);
    s->query = qp;
}

void SQLRSNatStatement::FoldFromList(SQLRSNatStatement* s) {
    assert(s->InTableForm() && s->from->Count() > 0);
    if (s->from->Count() == 1) return;
    // Items a, b, c become inner(inner(a, b), c). The joins carry no condition, as the comma list
    // had none either.
    SQLNatTablePtr folded;
    for (int ok = s->from->First(); ok; ok = s->from->Next())
        folded = folded.IsNone() ? *s->from->Current()
                                 : SQLNatTablePtr(new SQLRSNatJoinedTable(NAT_INNER, folded, *s->from->Current(),
                                                                          SQLNatCondPtr()));
    // The folded join holds the old items, so clearing the list does not free them.
    s->from->Clear();
    s->from->Append(folded);
}

void SQLRSNatStatement::MergeFilter(SQLRSNatStatement* s, SQLRSSCSearchCond* condition,
                                    std::unique_ptr<SQLRSSCSearchCond>& translated,
                                    std::unique_ptr<SQLRSSCSearchCond>& remaining, SQLNatTranslation* k,
                                    SQLDatabaseInstance* instance) {
    translated.reset();
    remaining.reset();
    // A union has no single place for a condition, so it is wrapped first. Where derived tables
    // are not supported, the whole condition goes back as remaining and the statement stays
    // unchanged.
    if (!s->InTableForm() && s->query->IsQueryExpr()) {
        if (NoDerivedTables()) {
            remaining.reset(condition);
            return;
        }
        MakeQuery(s);
    }
    // A given stack is used in place of a new one, so this statement's columns come on top of what
    // the caller has already pushed.
    SQLNatTranslation local;
    SQLNatTranslation& stack = k ? *k : local;
    Array<SQLNatExprPtr> expressions;
    // Must follow the wrapping above, which replaces the select elements; the condition is
    // translated over the current ones.
    s->SelectExpressions(expressions);
    pSQLRSSCSearchCondList conjuncts;
    // From here on the method answers for the single conjuncts and no longer for condition: each
    // ends in translated or remaining, or is deleted when an error leaves the method.
    condition->CollectConjuncts(conjuncts);
    pSQLRSSCSearchCondList taken, left;
    SQLNatCondList natives;
    // The stack is given the address of a local array, so it must be popped on each way out;
    // otherwise a caller's stack would point to an array that is gone.
    stack.Push(&expressions);
    try {
        for (int ok = conjuncts.First(); ok; ok = conjuncts.Next()) {
            SQLRSSCSearchCond* c = *conjuncts.Current();
            // Each conjunct succeeds or fails alone. With a AND b AND c where b is unsupported,
            // the query takes a and c, translated returns a AND c, and remaining returns b.
            try {
                // A conjunct meant for another database instance uses the same exception as an
                // untranslatable one and so ends in the remaining part.
                if (instance && !SQLOperatesOnThisDBInstance(c, instance))
                    throw SQLExUnsupported(String("search condition part is handled by different driver"));
                SQLNatCondPtr n;
                NatTranslateSearchCond(c, n, stack);
                natives.Append(n);
                taken.Append(c);
            } catch (SQLExUnsupported&) {
                left.Append(c);
            }
        }
    } catch (...) {
        // Other errors end the whole merge. Neither output has been filled yet, so the conjuncts
        // would leak unless deleted here.
        stack.Pop();
        for (int ok = conjuncts.First(); ok; ok = conjuncts.Next()) delete *conjuncts.Current();
        throw;
    }
    stack.Pop();
    // Table form is converted even when no conjunct was translated. The select elements stay the
    // same, so the conditions translated before this step remain valid for the new query.
    if (s->InTableForm()) MakeQuery(s);
    // Without a translated conjunct no node is added, as an AND with no operands has no text to
    // write.
    if (natives.Count()) {
        SQLRSNatAnd* all = new SQLRSNatAnd;
        SQLNatCondPtr node(all);
        for (int ok = natives.First(); ok; ok = natives.Next()) all->conjuncts.Append(*natives.Current());
        s->query->AddCondition(node);
    }
    // Null stands for an empty part, a single conjunct is returned as it is, and two or more are
    // put under a new AND that takes the operand list.
    auto join = [](pSQLRSSCSearchCondList& list, std::unique_ptr<SQLRSSCSearchCond>& out) {
        if (list.Count() == 0) return;
        if (list.Count() == 1) {
            list.First();
            out.reset(*list.Current());
            return;
        }
        pSQLRSSCSearchCondList* operands = new pSQLRSSCSearchCondList;
        for (int ok = list.First(); ok; ok = list.Next()) operands->Append(*list.Current());
        out.reset(new SQLRSSCAnd(operands));
    };
    join(taken, translated);
    join(left, remaining);
}

// Returns 1 when the whole list was merged. A refusal returns 0 and also clears distinct, so that
// the caller does not take the duplicates for removed.
int SQLRSNatStatement::MergeProject(SQLRSNatStatement* s, SQLRSSCValueExprRefPtrList& list, int& distinct,
                                    SQLNatTranslation* k, SQLDatabaseInstance* instance) {
    // The ORDER BY ordinals name the old select list.
    if (s->orderBy) {
        distinct = 0;
        return 0;
    }
    if (!s->InTableForm()) {
        SQLRSNatQuery* q = s->query.Get();
        // A plain projection over DISTINCT needs the wrap: the distinct rows (1,1) and (1,2) must
        // give 1 twice when only the first column is kept, but SELECT DISTINCT on that column
        // would give it once. With distinct asked for as well, one DISTINCT over the smaller list
        // gives the same result.
        const bool wrap = q->IsQueryExpr() || (distinct && q->HasGroupBy()) || (!distinct && q->IsDistinct());
        if (wrap && NoDerivedTables()) {
            distinct = 0;
            return 0;
        }
        if (wrap) MakeQuery(s);
    } else {
        MakeQuery(s);
    }
    SQLNatTranslation local;
    SQLNatTranslation& stack = k ? *k : local;
    Array<SQLNatExprPtr> expressions;
    s->SelectExpressions(expressions);
    // The new list is built aside, so a refused element leaves the old select list and descriptors
    // in force, even if the statement has already become a query.
    SQLNatSelectListPtr fresh(new SQLNatSelectList);
    stack.Push(&expressions);
    try {
        for (int ok = list.First(); ok; ok = list.Next()) {
            SQLRSSCValueExpr* e = list.Current()->Get();
            // Unlike a filter, a projection cannot be split: one element for another instance
            // refuses the whole list.
            if (instance && !SQLOperatesOnThisDBInstance(e, instance))
                throw SQLExUnsupported(String("projection element is handled by different driver"));
            SQLNatExprPtr n;
            NatTranslateValueExpr(e, n, stack);
            fresh->Append(Element(n));
        }
    } catch (SQLExUnsupported&) {
        stack.Pop();
        distinct = 0;
        return 0;
    } catch (...) {
        stack.Pop();
        throw;
    }
    // Set only after all elements have been translated, so a refused merge adds no DISTINCT to the
    // query.
    if (distinct) Spec(s)->distinct = 1;
    stack.Pop();
    s->outputDescs.Clear();
    for (int ok = list.First(); ok; ok = list.Next()) s->outputDescs.Append(DescriptorOf(list.Current()->Get()));
    // The query and the statement have separate lists, so both are replaced; they share the new
    // elements.
    s->query->SetSelectList(fresh);
    s->selectList.Clear();
    for (int ok = fresh->First(); ok; ok = fresh->Next()) s->selectList.Append(*fresh->Current());
    return 1;
}

int SQLRSNatStatement::MergeGroup(SQLRSNatStatement* s, SQLGroupColumns& columns, SQLGroupSpecList& specs) {
    if (s->orderBy) return 0;
    if (!s->InTableForm()) {
        SQLRSNatQuery* q = s->query.Get();
        List<int32_t> ids;
        for (int ok = columns.First(); ok; ok = columns.Next()) ids.Append(columns.Current()->columnId);
        bool outerInSet = false;
        // Where a set function may not contain outer references, each argument's columns are
        // looked up in the select list. If one stands for an expression with an outer reference,
        // wrapping moves that expression into the derived table and leaves a plain column in the
        // argument.
        if (!SQLSettings::Instance()->OuterRefsInSetFunctions())
            for (int ok = specs.First(); ok; ok = specs.Next())
                if (specs.Current()->kind == SQL_GROUP_SET_FUNCTION && specs.Current()->argument.Get()) {
                    List<SQLRSSCColumnRef*> refs;
                    specs.Current()->argument.Get()->CollectColumnRefs(0, 1, refs);
                    Array<SQLNatExprPtr> ex;
                    s->SelectExpressions(ex);
                    for (int r = refs.First(); r; r = refs.Next()) {
                        SQLRSSCColumnRef* ref = *refs.Current();
                        int32_t i = ref->GetColumnIndex();
                        if (i >= 0 && i < ex.Count() && (*ex.At(i))->ReferencesOuter()) outerInSet = true;
                    }
                }
        // The grouping must work on the finished rows of the query below. For example, COUNT(*)
        // over two equal rows is 1 after a DISTINCT, but would be 2 if the GROUP BY were added to
        // the same query.
        const bool wrap = q->IsQueryExpr() || q->HasGroupBy() || !q->GroupColumnsAreColumnRefs(ids) ||
                          q->IsDistinct() || outerInSet;
        if (wrap && NoDerivedTables()) return 0;
        if (wrap) MakeQuery(s);
    } else {
        MakeQuery(s);
    }
    Array<SQLNatExprPtr> ex;
    s->SelectExpressions(ex);
    // Returns the select expression of a column, or a one-language part of it unless language is
    // -1. It is used for the GROUP BY list and the output alike, so both show the same expression.
    auto groupExpr = [&](int32_t id, int32_t language) -> SQLNatExprPtr {
        if (id < 0 || id >= ex.Count()) throw SQLExInvalidExecTree(String("group column out of range"));
        SQLNatExprPtr x = *ex.At(id);
        if (language != -1) x = SQLNatExprPtr(new SQLRSNatMLOneLang(x, language));
        return x;
    };
    std::unique_ptr<SQLNatExprList> group(new SQLNatExprList);
    for (int ok = columns.First(); ok; ok = columns.Next())
        group->Append(groupExpr(columns.Current()->columnId, columns.Current()->language));
    SQLNatSelectListPtr fresh(new SQLNatSelectList);
    // Expressions and descriptors are collected aside and put in place only when all specs are
    // done, so a refusal keeps the old output columns.
    Array<ColumnDescriptor> descs;
    SQLNatTranslation stack;
    stack.Push(&ex);
    try {
        for (int ok = specs.First(); ok; ok = specs.Next()) {
            const SQLRSGroupSpec& g = *specs.Current();
            ColumnDescriptor d;
            SQLNatExprPtr x;
            if (g.kind == SQL_GROUP_COLUMN) {
                if (g.columnId < 0 || g.columnId >= s->outputDescs.Count())
                    throw SQLExInvalidExecTree(String("group spec out of range"));
                x = groupExpr(g.columnId, g.language);
                d = *s->outputDescs.At(g.columnId);
                // A grouped ML string comes out as one plain string value, so its descriptor loses
                // the ML type and the depth.
                if (d.type == ZSQL_ML_STRING) d.type = ZSQL_STRING, d.depth = 1;
            } else if (g.kind == SQL_GROUP_SET_FUNCTION) {
                if (g.setFunction < SQL_SET_MIN || g.setFunction > SQL_SET_COUNT || !g.argument.Get())
                    throw SQLExInvalidExecTree(String("unexpected set function"));
                // The factory counts set functions from 1 (MIN) and knows DISTINCT;
                // the layer's groups have no DISTINCT set functions.
                NatFactory().CreateSetFunction(x, stack, g.setFunction + 1, 0, g.argument.Get());
                // MIN, MAX, SUM and AVG give NULL when there is no value to work on, so their
                // results are marked nullable with 2. COUNT gives 0 instead and gets 1. Results
                // other than AVG and COUNT keep the type and length of the argument.
                if (g.setFunction == SQL_SET_AVG)
                    d.Init("", ZSQL_REAL, 0, 0, 1, 2, 1);
                else if (g.setFunction == SQL_SET_COUNT)
                    d.Init("", ZSQL_INTEGER, 0, 0, 1, 1, 1);
                else {
                    d = DescriptorOf(g.argument.Get());
                    d.Init("", d.type, d.length, d.multiByte, d.lengthKind, 2, d.depth);
                }
            } else {
                x = SQLNatExprPtr(new SQLRSNatSFCCountStar);
                d.Init("", ZSQL_INTEGER, 0, 0, 1, 1, 1);
            }
            fresh->Append(Element(x));
            descs.Append(d);
        }
    } catch (SQLExUnsupported&) {
        // Only the unsupported case becomes a refusal. Other exceptions pass through without a
        // pop, which is enough here because the stack is local to this method.
        stack.Pop();
        return 0;
    }
    stack.Pop();
    // The query takes over the group list here; until now the smart pointer would have freed it on
    // a refusal or an error.
    s->query->SetGroupBy(fresh, group.release());
    s->selectList.Clear();
    for (int ok = fresh->First(); ok; ok = fresh->Next()) s->selectList.Append(*fresh->Current());
    s->outputDescs.Clear();
    for (int32_t i = 0; i < descs.Count(); i++) s->outputDescs.Append(*descs.At(i));
    return 1;
}

int SQLRSNatStatement::MergeSort(SQLRSNatStatement* s, SQLSortSpecList& specs) {
    // Element i starts at ordinal first[i], since an element may take several database columns.
    // Column counts 1, 3, 1 give 1, 2, 5, 6; sorting by element 1 then uses ordinals 2, 3, 4. The
    // extra last entry gives the end of the last element.
    Array<int32_t> first;
    int32_t next = 1;
    for (int ok = s->selectList.First(); ok; ok = s->selectList.Next()) {
        first.Append(next);
        next += (*s->selectList.Current())->GetColumnCount();
    }
    first.Append(next);
    List<SQLNatOrderItem>* order = new List<SQLNatOrderItem>;
    for (int ok = specs.First(); ok; ok = specs.Next()) {
        const SQLSortSpec& sp = *specs.Current();
        if (sp.columnId < 0 || sp.columnId + 1 >= first.Count()) {
            delete order;
            throw SQLExInvalidExecTree(String("sort column out of range"));
        }
        int32_t from = *first.At(sp.columnId), count = *first.At(sp.columnId + 1) - from;
        // With a language, only its share of the element is sorted, without the first column of
        // that share. For six columns from ordinal 2 and two languages, k is 3; language 1 gives
        // from = 2 + 1 + 3 = 6 and count = 2, so ordinals 6 and 7.
        if (sp.language >= 0) {
            const int32_t k = count / NatLanguageCount();
            from = from + 1 + k * sp.language;
            count = k - 1;
        }
        for (int32_t i = 0; i < count; i++) order->Append(SQLNatOrderItem{from + i, sp.language, sp.direction});
    }
    // The old order is dropped only after all specs have passed the range check, so an exception
    // leaves the statement sorted as before.
    delete s->orderBy;
    s->orderBy = order;
    return 1;
}

// Besides the type checks, two statements of different shapes (numbers of
// output columns or of database columns per element) are not combined, and
// an ORDER BY inside an input is not lost.
int SQLRSNatStatement::MergeUnion(SQLRSNatStatement* left, int all, SQLRSNatStatement* right) {
    const int32_t n = left->outputDescs.Count();
    if (n != right->outputDescs.Count() || left->selectList.Count() != right->selectList.Count()) return 0;
    if (left->orderBy || right->orderBy) return 0;
    // Set by columns deeper than one and by multibyte strings. Once one such column is present, a
    // split or compressed element on either side refuses the union, whichever column it belongs
    // to.
    bool marked = false;
    for (int32_t i = 0; i < n; i++) {
        const ColumnDescriptor& l = *left->outputDescs.At(i);
        const ColumnDescriptor& r = *right->outputDescs.At(i);
        if (l.type == ZSQL_RAW && l.length != r.length && !SQLSettings::Instance()->RawLengthsMix()) return 0;
        if ((l.type == ZSQL_ML_STRING) != (r.type == ZSQL_ML_STRING)) return 0;
        if (l.type == ZSQL_STRING && l.multiByte != r.multiByte) return 0;
        if (l.depth > 1 || (l.type == ZSQL_STRING && l.multiByte)) marked = true;
    }
    // Both cursors move in step; the equal element counts checked above keep the right one from
    // running out first.
    left->selectList.First();
    right->selectList.First();
    for (; left->selectList.HasCurrent(); left->selectList.Next(), right->selectList.Next()) {
        SQLRSNatValueExprAlias* l = left->selectList.Current()->Get();
        SQLRSNatValueExprAlias* r = right->selectList.Current()->Get();
        if (l->GetColumnCount() != r->GetColumnCount()) return 0;
        if (marked && (l->IsSplitOrCompressed() || r->IsSplitOrCompressed())) return 0;
    }
    // A union on the right is wrapped: the text has no parentheses, and
    // "a UNION b UNION ALL c" reads as (a UNION b) UNION ALL c.
    const bool rightIsUnion = !right->InTableForm() && right->query->IsQueryExpr();
    if (rightIsUnion && NoDerivedTables()) return 0;
    // All refusals lie above this line, so a returned 0 leaves both statements unchanged. A union
    // on the left needs no wrap, because the text is read from the left anyway.
    if (left->InTableForm()) MakeQuery(left);
    if (right->InTableForm() || rightIsUnion) MakeQuery(right);
    left->query = SQLNatQueryPtr(new SQLRSNatQueryExpr(all ? NAT_UNION_ALL : NAT_UNION, left->query, right->query));
    for (int32_t i = 0; i < n; i++) {
        ColumnDescriptor& l = *left->outputDescs.At(i);
        const ColumnDescriptor& r = *right->outputDescs.At(i);
        ColumnDescriptor c;
        // The result must hold the values of both sides: integer with real gives real, lengths 10
        // and 20 give 20. For nullable, 2 wins over 4 and 4 over 1.
        const int type = l.type == ZSQL_INTEGER && r.type == ZSQL_REAL ? ZSQL_REAL : l.type;
        const int nullable = (l.nullable == 2 || r.nullable == 2) ? 2 : (l.nullable == 4 || r.nullable == 4) ? 4 : 1;
        c.Init("", type, l.length > r.length ? l.length : r.length, l.multiByte || r.multiByte,
               l.lengthKind > r.lengthKind ? l.lengthKind : r.lengthKind, nullable, l.depth);
        l = c;
    }
    return 1;
}

int SQLRSNatStatement::MergeJoin(SQLRSNatStatement* left, int type, SQLRSNatStatement* right,
                                 SQLRSSCSearchCond* condition, SQLNatTranslation* k) {
    if (type == NAT_FULL && !SQLSettings::Instance()->FullJoinSupported()) return 0;
    if (left->orderBy || right->orderBy) return 0;
    // Taken before the right columns are appended; later it is the border between the two sides.
    const int32_t nL = left->outputDescs.Count();
    // An unconditional inner join of two table forms is just a longer comma list. The statement
    // stays in table form and needs no join node or derived table.
    if (left->InTableForm() && right->InTableForm() && type == NAT_INNER && !condition) {
        for (int ok = right->from->First(); ok; ok = right->from->Next()) left->from->Append(*right->from->Current());
        for (int ok = right->selectList.First(); ok; ok = right->selectList.Next())
            left->selectList.Append(*right->selectList.Current());
        for (int32_t i = 0; i < right->outputDescs.Count(); i++) left->outputDescs.Append(*right->outputDescs.At(i));
        return 1;
    }
    const bool leftQuery = !left->InTableForm();
    SQLNatTablePtr l = AsItem(left);
    SQLNatTablePtr r = AsItem(right);
    // Collected after both sides have become items, since a derived table replaces the select
    // elements. Left comes before right, so with three left columns the condition sees the first
    // right column at index 3.
    SQLNatSelectList joined;
    for (int ok = left->selectList.First(); ok; ok = left->selectList.Next()) joined.Append(*left->selectList.Current());
    for (int ok = right->selectList.First(); ok; ok = right->selectList.Next()) joined.Append(*right->selectList.Current());
    SQLNatCondPtr on;
    if (condition) {
        SQLNatTranslation local;
        SQLNatTranslation& stack = k ? *k : local;
        Array<SQLNatExprPtr> ex;
        for (int ok = joined.First(); ok; ok = joined.Next()) ex.Append((*joined.Current())->expression);
        stack.Push(&ex);
        try {
            NatTranslateSearchCond(condition, on, stack);
        } catch (SQLExUnsupported&) {
            stack.Pop();
            left->outputDescs.Truncate(nL);
            return 0;
        } catch (...) {
            stack.Pop();
            throw;
        }
        stack.Pop();
    } else {
        // The join node gets a condition even when none was given; 1 = 1 holds for each pair of
        // rows.
        SQLRSNatComparison* always = new SQLRSNatComparison(EQUAL);
        on = SQLNatCondPtr(always);
        always->left.Append(SQLNatExprPtr(new SQLRSNatIntConst(1)));
        always->right.Append(SQLNatExprPtr(new SQLRSNatIntConst(1)));
    }
    SQLNatTablePtr j(new SQLRSNatJoinedTable(type, l, r, on));
    // A left side in query form changes to table form: its query now sits in the derived table,
    // and the new FROM list holds only the join.
    if (leftQuery) {
        left->from = new SQLNatTableList;
        left->query = SQLNatQueryPtr();
    }
    left->from->Clear();
    left->from->Append(j);
    // The join now holds the right side's item, and right is left without FROM list and query. Its
    // descriptors are still read below.
    delete right->from;
    right->from = nullptr;
    left->selectList.Clear();
    for (int ok = joined.First(); ok; ok = joined.Next()) left->selectList.Append(*joined.Current());
    for (int32_t i = 0; i < right->outputDescs.Count(); i++) left->outputDescs.Append(*right->outputDescs.At(i));
    for (int32_t i = 0; i < left->outputDescs.Count(); i++) {
        // The side that an outer join may fill with NULLs becomes nullable. With three left
        // columns, a left join marks index 3 and up, a right join 0 to 2, and a full join both.
        const bool rightSide = i >= nL;
        if ((rightSide && (type == NAT_LEFT || type == NAT_FULL)) || (!rightSide && (type == NAT_RIGHT || type == NAT_FULL)))
            left->outputDescs.At(i)->nullable = 2;
    }
    return 1;
}

// Refused (SQLExUnsupported) when the driver names no one-row table.
int SQLRSNatStatement::MergeConstLeftOuterJoin(SQLRSNatStatement* s, SQLRSSCSearchCond* condition,
                                               SQLNatTranslation* k) {
    SQLSettings::Instance()->NewQueryHook(nullptr);
    const char* oneRow = SQLSettings::OneRowTableName();
    if (!oneRow || !*oneRow) throw SQLExUnsupported(String("No one-row table"));
    if (s->orderBy) throw SQLExUnsupported(String("Ordered statement in a constant left outer join"));
    // The one-row table is the preserved side, so the result has at least one row: if nothing in s
    // matches the condition, its columns come back as NULL.
    SQLNatTablePtr left(new SQLRSNatTableName(oneRow, nullptr, nullptr));
    // A query becomes a derived table before the condition is translated
    // over its columns; a refused condition gives the statement back as it was.
    const bool wasQuery = !s->InTableForm();
    // DeriveQuery empties s->query and gives the inner query new column aliases. The saved list
    // shares its elements with s, so their names are kept separately to be put back too.
    SQLNatQueryPtr savedQuery = s->query;
    SQLNatSelectList savedList;
    Array<SQLNatTextPtr> savedNames;
    for (int ok = s->selectList.First(); ok; ok = s->selectList.Next()) {
        savedList.Append(*s->selectList.Current());
        savedNames.Append((*s->selectList.Current())->name);
    }
    // For table form the item is made only after the translation, because folding changes the FROM
    // list and a refusal could not undo it.
    SQLNatTablePtr right = wasQuery ? DeriveQuery(s) : SQLNatTablePtr();
    SQLNatTranslation local;
    SQLNatTranslation& stack = k ? *k : local;
    Array<SQLNatExprPtr> ex;
    s->SelectExpressions(ex);
    SQLNatCondPtr on;
    stack.Push(&ex);
    try {
        NatTranslateSearchCond(condition, on, stack);
    } catch (...) {
        stack.Pop();
        if (wasQuery) {
            // The FROM list is still null at this point, so putting the query back is enough to
            // return to query form; the elements and their old names follow.
            s->query = savedQuery;
            s->selectList.Clear();
            int32_t i = 0;
            for (int ok = savedList.First(); ok; ok = savedList.Next(), i++) {
                (*savedList.Current())->name = *savedNames.At(i);
                s->selectList.Append(*savedList.Current());
            }
        }
        throw;
    }
    stack.Pop();
    if (!wasQuery) right = FoldedItem(s);
    // Gives a former query its FROM list and with it table form. The join already holds the right
    // item, so clearing the list next is harmless.
    if (wasQuery) s->from = new SQLNatTableList;
    s->from->Clear();
    s->from->Append(SQLNatTablePtr(new SQLRSNatJoinedTable(NAT_LEFT, left, right, on)));
    // All output columns come from the side that the left join may fill with NULLs.
    for (int32_t i = 0; i < s->outputDescs.Count(); i++) s->outputDescs.At(i)->nullable = 2;
    return 1;
}

int SQLRSNatStatement::RemoveColumns(SQLRSNatStatement* s, const Array<int>& flags) {
    // Removing a column would shift the ordinals that an ORDER BY uses.
    if (s->orderBy) return 0;
    if (s->InTableForm()) MakeQuery(s);
    // With DISTINCT a dropped column could make different rows equal and so change the number of
    // rows.
    if (s->query->IsDistinct()) return 0;
    // The query's list and the statement's list are separate, so the columns are taken out of
    // each. A flag of 0 removes a column; columns beyond the end of flags are kept.
    s->query->RemoveColumns(flags);
    int32_t i = 0;
    for (int ok = s->selectList.First(); ok; ok = s->selectList.Next(), i++)
        if (i < flags.Count() && *flags.At(i) == 0) s->selectList.RemoveCurrent();
    // Kept descriptors move down over the removed ones. Flags 1, 0, 1 leave the first in place,
    // copy the third into slot 1, and cut the array to two.
    int32_t kept = 0;
    for (int32_t j = 0; j < s->outputDescs.Count(); j++)
        if (j >= flags.Count() || *flags.At(j)) {
            if (kept != j) *s->outputDescs.At(kept) = *s->outputDescs.At(j);
            kept++;
        }
    s->outputDescs.Truncate(kept);
    return 1;
}
