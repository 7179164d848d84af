// The push-downs of the QDB fetch: filters become WHERE (or HAVING) chains,
// projections, DISTINCT, grouping and sorts change the select block and its
// column-id map, and joins and unions of QDB fetches merge into one fetch.
// A part the query processor cannot take is refused and stays above.
#include <cassert>
#include <cstring>
#include <utility>

#include "dbs/dd/dbs_dd.h"
#include "dbsbase/desc/dbs_server_desc.h"
#include "platform/mem/mem.h"
#include "qp/qp_func.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include <new>
#include "sql/common/sqlsettings.h"
#include "sql/cond/sqlconnective.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/exectree/sqlrsvisitors.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlfunction.h"
#include "sql/expr/sqlstringops.h"
#include "sql/qdb/sqlrsqdbfetch.h"
#include "sql/rowsource/sqlhints.h"
#include "sql/rowsource/sqlrsconstleftouterjoin.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/schema/sqlschema.h"
#include "sql/value/sqlvaluetype.h"

namespace {

// The query processor orders and groups a column id by its columns when
// their order is the value's: one record, the parts of a text, an element.
bool OrderedByParts(const SQLQDBColumnId& e) {
    // A value held in one record, or one language's text, compares as its own column does, so it
    // qualifies at once. Of the others only a split column passes, and not when it is also
    // compressed, an array or multi-language. PushSort and PushGroup use this to refuse keys that
    // the database would order differently from the layer.
    if (SQLQDBIsSingleRecord(e) || (e.flags & SQL_CID_LANGUAGE)) return true;
    const dbs_column* c = e.column;
    return (c->flags & DBS_COL_SPLIT) && !(c->flags & (DBS_COL_COMPR | DBS_COL_ARRAY | DBS_COL_MLF));
}

// Language l of the multi-language column id e is read by the statement.
bool ReadsLanguage(const SQLQDBColumnId& e, int32_t l) {
    // The table's languages member is a bit mask: with the value 5 (binary 101) languages 0 and 2
    // are read and language 1 is not. The test against 64 keeps the shift within the mask's width,
    // and an entry without a table reads no language.
    return SQLQDBIsMLColumn(e) && l >= 0 && l < SQLQDBLanguageCount() && l < 64 && e.table &&
           (e.table->languages >> l & 1);
}

}  // namespace

// Splits the condition into its conjuncts and tries each alone, so one that cannot be translated
// does not keep the others out of the statement. The condition is consumed in each case: accepted
// conjuncts are deleted once their chain is linked in, and refused ones go back through rest,
// which is null when nothing is left to check above.
SQLRowSourcePtr SQLRSQDBFetch::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) {
    Own(self);
    // A union root has no WHERE chain of its own and a prepared statement can no longer change, so
    // the whole condition goes back unopened.
    if (select.query.node_kind != QDB_NODE_SELECT || prepared) {
        rest = std::move(condition);
        return self;
    }
    pSQLRSSCSearchCondList conjuncts;
    condition.release()->CollectConjuncts(conjuncts);
    auto* residual = new pSQLRSSCSearchCondList;
    SQLQPTranslation t = Translation();
    for (int more = conjuncts.First(); more; more = conjuncts.Next()) {
        SQLRSSCSearchCond* c = *conjuncts.Current();
        // The checkpoint is taken anew for each conjunct, so that a rollback drops just the binds
        // this one added. Without it a refused conjunct would leave binds behind that no node of
        // the statement refers to.
        parameters->Checkpoint();
        QpEvalNode* chain = nullptr;
        try {
            // (a part that reads another database stays above)
            if (!HasSessionIdMapper() || SQLOperatesOnThisDBInstance(c, dbInstance.get()))
                chain = SQLQPTranslateCond(c, t);
            // more binds than the database takes in one statement: the
            // conjunct stays with the layer
            if (chain && !SQLQPBindsFit(*parameters)) chain = nullptr;
        } catch (...) {
            // The list has taken the condition apart, so its pieces are freed one by one here: the
            // conjunct that failed, those not tried yet and those already refused. Conjuncts
            // accepted before the failure were deleted when they were linked, and their chains
            // stay in the select block.
            parameters->Rollback();
            delete c;
            for (more = conjuncts.Next(); more; more = conjuncts.Next()) delete *conjuncts.Current();
            for (int r = residual->First(); r; r = residual->Next()) delete *residual->Current();
            delete residual;
            throw;
        }
        // A null chain means one of three things: the conjunct reads another database, the
        // translator has no form for it, or its binds exceed the limit. All are handled alike, and
        // the conjunct is kept for the layer.
        if (!chain) {
            parameters->Rollback();
            residual->Append(c);
            continue;
        }
        // The new chain goes in front of the list: with a in WHERE and b accepted next, the list
        // becomes b, a. The members are ANDed, so their order does not change the result. Once a
        // grouping was pushed, column references resolve to group outputs, which is why the chain
        // then belongs in HAVING.
        chain = SQLQPAsAndMember(t, chain);
        QpEvalNode*& list = groupCols ? select.query.having : select.query.where;
        SQLQPLast(chain)->next = list;
        list = chain;
        delete c;
    }
    // A lone refused conjunct is handed back as itself, and two or more under one AND that takes
    // over the list. In the first two cases the list object is deleted here, but not the conjunct
    // it points to.
    if (residual->Count() == 0) {
        delete residual;
        rest.reset();
    } else if (residual->Count() == 1) {
        residual->First();
        rest.reset(*residual->Current());
        delete residual;
    } else {
        rest.reset(new SQLRSSCAnd(residual));
    }
    return self;
}

// Nothing is given back: conditions that PushFilter accepted are now nodes of the statement, and
// the null condition tells the caller that there is none to move.
SQLRowSourcePtr SQLRSQDBFetch::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    condition.reset();
    return self;
}

SQLRowSourcePtr SQLRSQDBFetch::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    columns = nullptr;
    condition.reset();
    return self;
}

// Merges the hints into those already present. Array fetching is overwritten by each call that
// brings it, while the hint string and the row mode keep the first value set. A prepared statement
// takes no more hints.
void SQLRSQDBFetch::PushHints(SQLHints* hints) {
    if (!hints || prepared) return;
    qdb_query_node& q = select.query;
    // Creates the statement's hints on first use, in the fetch's translation memory, so a select
    // block that gets no array hints keeps a null pointer there.
    auto statementHints = [&]() {
        if (!q.stmt_hints && !(q.stmt_hints = qp_hints_create(pool))) throw std::bad_alloc();
        return q.stmt_hints;
    };
    int32_t v = 0;
    if (hints->GetArrayFetching(&v)) qp_hints_set_array_fetch(statementHints(), v ? 1 : 0);
    if (hints->GetArrayFetchingSize(&v)) qp_hints_set_array_size(statementHints(), v);
    QpHints* target = q.node_kind == QDB_NODE_SELECT ? q.hints : statementHints();
    // An earlier "no hints" on the target wins over whatever this call brings, except for the
    // array settings, which were applied above.
    if (qp_hints_has(target, QH_NO_HINTS)) return;
    if (hints->IsOrdered()) qp_hints_set_ordered(target);
    const char* text = nullptr;
    if (hints->GetString(&text) && !qp_hints_has(target, QH_STRING) && qp_hints_set_string(text, target) != 0)
        throw std::bad_alloc();
    if (hints->GetRowMode(&v) && !qp_hints_has(target, QH_FIRST_ROWS)) qp_hints_set_first_rows(target, v ? 1 : 0);
    // This test comes last because it must also see what the lines above have just set. If the
    // same hints are both ordered and "no hints", the ordered flag is already on the target and
    // "no hints" is not set.
    if (hints->IsNoHints() && !qp_hints_has(target, QH_INDEX) && !qp_hints_has(target, QH_FIRST_ROWS) &&
        !qp_hints_has(target, QH_STRING) && !qp_hints_has(target, QH_ORDERED))
        qp_hints_set_no_hints(target);
}

// Takes the sort over whole or not at all. Each key must be an output that the database orders as
// the layer does. On 1 the fetch owns specs and placement holds the database's own NULL placement;
// on 0 both are unchanged and specs stays the caller's.
int SQLRSQDBFetch::PushSort(SQLSortSpecList* specs, int& placement) {
    const int32_t nulls = dbInstance->GetProperty4();
    if (select.query.node_kind != QDB_NODE_SELECT || sortSpecs || prepared) return 0;
    // Placement 4 is accepted with whichever NULL placement the database has; another value must
    // equal the database's own, as the statement cannot change it.
    if (placement != 4 && placement != nulls) return 0;
    for (int more = specs->First(); more; more = specs->Next()) {
        const SQLSortSpec& s = *specs->Current();
        if (s.columnId < 0 || s.columnId >= outputCount) return 0;
        const SQLQDBColumnId& e = *colIdMaps.Entry(0, s.columnId);
        // A key on one language needs that language among those the statement reads. Any other key
        // needs a column whose parts, compared in turn, give the order of the whole value.
        if (s.language >= 0 ? !ReadsLanguage(e, s.language) : !OrderedByParts(e)) return 0;
    }
    sortSpecs.reset(specs);
    placement = nulls;
    return 1;
}

// Turns the block into a grouped one whose outputs are exactly the group specs, in their order.
// The new map and outputs are built on the side and swapped in after the last check, so a refusal
// leaves the fetch unchanged and columns and specs with the caller. On success both are deleted
// here.
SQLRowSourcePtr SQLRSQDBFetch::PushGroup(SQLRowSourcePtr self, SQLGroupColumns* columns, SQLGroupSpecList* specs,
                                         int& accepted) {
    Own(self);
    accepted = 0;
    // Grouping has to come after DISTINCT and before a sort, so a block that already has either
    // cannot take it, nor can one that is grouped already or a union.
    if (groupCols || select.query.node_kind != QDB_NODE_SELECT || select.query.distinct || sortSpecs || prepared)
        return self;
    const int32_t n = specs->Count();
    auto* map = new SQLQDBColumnId[n > 0 ? n : 1];
    auto* outs = new SQLOutputCol[n > 0 ? n : 1];
    std::unique_ptr<SQLQDBColumnId[]> mapGuard(map);
    std::unique_ptr<SQLOutputCol[]> outGuard(outs);
    int32_t i = 0;
    List<int32_t> positions;  // new position of each grouped column, by old column
    for (int more = specs->First(); more; more = specs->Next(), ++i) {
        SQLRSGroupSpec& s = *specs->Current();
        if (s.kind == SQL_GROUP_COLUMN) {
            if (s.columnId < 0 || s.columnId >= outputCount) return self;
            map[i] = *colIdMaps.Entry(0, s.columnId);
            // The comparison is for equality, not for a set bit: a constant, an array element, an
            // aggregate or a single language carries other flags and cannot be a group column
            // here.
            if (map[i].flags != SQL_CID_COLUMN) return self;
            const ColumnDescriptor& d = outputCols[s.columnId].description;
            if (s.language >= 0) {
                // the key is that language's text
                if (!ReadsLanguage(map[i], s.language)) return self;
                // From here on the entry stands for the text of one language and no longer for the
                // whole column; extra carries the language, and the output becomes a string of the
                // column's length.
                map[i].flags = SQL_CID_LANGUAGE | SQL_CID_COLUMN;
                map[i].extra = s.language;
                outs[i].description.Init("", ZSQL_STRING, d.length, d.multiByte, 1, 4, 1);
            } else {
                if (!OrderedByParts(map[i])) return self;
                outs[i].description = d;
            }
        } else if (s.kind == SQL_GROUP_COUNT_ALL) {
            map[i] = SQLQDBColumnId{nullptr, nullptr, SQL_CID_COUNT_ALL, 0};
            outs[i].description.Init("", ZSQL_INTEGER, 0u, 0, 1, 4, 1);
        } else {
            // An aggregate is taken only over a plain single-record column of this fetch. An
            // expression, an outer reference or a column of several parts would have to be
            // computed before the aggregation, so the grouping then stays above.
            SQLRSSCValueExpr* a = s.argument.Get();
            if (!a || !a->IsColumnRef()) return self;
            auto* r = static_cast<SQLRSSCColumnRef*>(a);
            const int32_t c = r->GetColumnIndex();
            if (r->GetOuterLevel() != 0 || c < 0 || c >= outputCount) return self;
            const SQLQDBColumnId& e = *colIdMaps.Entry(0, c);
            if (e.flags != SQL_CID_COLUMN || !e.column || !SQLQDBIsSingleRecord(e)) return self;
            if (s.setFunction < 0 || s.setFunction > 4)
                sql_internal_error(__FILE__, __LINE__, "Unexpected type %d", int(s.setFunction));
            // The set function is stored plus one in the bits from 6 up, so that zero there can
            // mean no aggregate. Function 0 gives 3 | 64 = 67 and function 4 gives 3 | 320 = 323;
            // TypeCode gets it back as (323 >> 6) & 7 = 5.
            map[i] = SQLQDBColumnId{e.table, e.column, 3 | ((s.setFunction + 1) << 6), 0};
            const ColumnDescriptor& d = outputCols[c].description;
            // The result's type follows the function: an average is real and a count is an
            // integer, whatever the argument. A sum is taken only over integer or real values, and
            // the remaining cases keep the argument's description.
            if (s.setFunction == SQL_SET_AVG) outs[i].description.Init("", ZSQL_REAL, 0u, 0, 1, 4, 1);
            else if (s.setFunction == SQL_SET_COUNT) outs[i].description.Init("", ZSQL_INTEGER, 0u, 0, 1, 4, 1);
            else if (s.setFunction == SQL_SET_SUM && d.type != ZSQL_INTEGER && d.type != ZSQL_REAL) return self;
            else outs[i].description = d;
        }
    }
    // every group column must be an output
    auto* groups = new SQLGroupColumns;
    for (int more = columns->First(); more; more = columns->Next()) {
        const SQLRSGroupCol& g = *columns->Current();
        // Finds the group column among the specs by column and language together, since two
        // languages of one column are different keys. A group column that is not an output refuses
        // the whole grouping.
        int32_t at = -1, k = 0;
        for (int m = specs->First(); m && at < 0; m = specs->Next(), ++k)
            if (specs->Current()->kind == SQL_GROUP_COLUMN && specs->Current()->columnId == g.columnId &&
                specs->Current()->language == g.language)
                at = k;
        if (at < 0) {
            delete groups;
            return self;
        }
        // The group column is kept by its new output position. With the specs COUNT(*), column 3
        // and a grouping by column 3, the entry becomes position 1. The language is -1 because the
        // map entry at that position already names the language.
        groups->Append(SQLRSGroupCol(at, -1));
    }
    colIdMaps.ReplaceTop(mapGuard.release(), n);
    delete[] outputCols;
    outputCols = outGuard.release();
    // The read plans hold pointers to the value stores of the output columns deleted above, so
    // they must go with them. The other places that replace outputCols do the same.
    ForgetReads();
    outputCount = n;
    groupCols.reset(groups);
    delete columns;
    delete specs;
    accepted = 1;
    return self;
}

// Reduces the outputs to what the list needs and rewrites the list to match them one for one.
// Plain columns, integer constants and single values go into the statement; for other expressions
// only the columns they read do, and the layer computes the rest. A distinct of 0 on return means
// that duplicates must still be removed above.
SQLRowSourcePtr SQLRSQDBFetch::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    Own(self);
    // The refusal: the list becomes all current outputs in order and DISTINCT goes back to the
    // layer, while the block itself is unchanged.
    auto identity = [&]() {
        list.Clear();
        for (int32_t i = 0; i < outputCount; i++)
            list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(outputCols[i].description, i, 0)));
        distinct = 0;
        return std::move(self);
    };
    // With DISTINCT already in the block, dropping an output would change which rows count as
    // duplicates, so the outputs are then left as they are.
    if (select.query.node_kind != QDB_NODE_SELECT || select.query.distinct || prepared) return identity();
    // Over a grouping without GROUP BY columns a list without an aggregate
    // would read the table's rows in place of the one group row.
    if (groupCols && groupCols->Count() == 0) {
        // Looks for one reference to an aggregated output, also inside expressions. One is enough,
        // because an aggregate in the select list makes the statement return the single group row.
        bool aggregate = false;
        for (int more = list.First(); more && !aggregate; more = list.Next()) {
            List<SQLRSSCColumnRef*> refs;
            list.Current()->Get()->CollectColumnRefs(0, 1, refs);
            for (int m = refs.First(); m && !aggregate; m = refs.Next()) {
                const int32_t c = (*refs.Current())->GetColumnIndex();
                aggregate = c >= 0 && c < outputCount && (colIdMaps.Entry(0, c)->flags & SQL_CID_AGGREGATED);
            }
        }
        if (!aggregate) return identity();
    }
    std::unique_ptr<int32_t[]> used(new int32_t[outputCount > 0 ? outputCount : 1]);
    for (int32_t i = 0; i < outputCount; ++i) used[i] = 0;
    SQLRSSCValueExprRefPtrList kept;
    SQLRSSCValueExprRefPtrList appended;
    // One language of a multi-language column, or a constant element of an
    // array that is not compressed: one value the statement reads.
    auto oneValue = [&](SQLRSSCValueExpr* e, SQLQDBColumnId* entry, ColumnDescriptor* description) {
        SQLRSSCValueExpr* arg = nullptr;
        if (e->IsMLOneLang()) arg = static_cast<SQLRSSCMLOneLang*>(e)->FirstArgument();
        else if (e->IsIndexing()) arg = static_cast<SQLRSSCIndexing*>(e)->Left();
        if (!arg || !arg->IsColumnRef() || static_cast<SQLRSSCColumnRef*>(arg)->GetOuterLevel() != 0) return false;
        const int32_t c = static_cast<SQLRSSCColumnRef*>(arg)->GetColumnIndex();
        if (c < 0 || c >= outputCount) return false;
        const SQLQDBColumnId& base = *colIdMaps.Entry(0, c);
        const ColumnDescriptor& d = outputCols[c].description;
        if (base.flags != SQL_CID_COLUMN || !base.column) return false;
        // A language index outside the known range is refused. One that is in range but not read
        // by the statement is mapped to language 0.
        if (e->IsMLOneLang()) {
            const int32_t l = static_cast<SQLRSSCMLOneLang*>(e)->LanguageIndex();
            if (!SQLQDBIsMLColumn(base) || l < 0 || l >= SQLQDBLanguageCount()) return false;
            *entry = SQLQDBColumnId{base.table, base.column, SQL_CID_LANGUAGE | SQL_CID_COLUMN,
                                    ReadsLanguage(base, l) ? l : 0};
            description->Init("", ZSQL_STRING, d.length, d.multiByte, 1, 4, 1);
            return true;
        }
        SQLRSSCValueExpr* index = static_cast<SQLRSSCIndexing*>(e)->Right();
        if (!index || !index->IsIntegerConst()) return false;
        const int32_t k = static_cast<SQLRSSCIntegerConst*>(index)->Value().GetInteger();
        // Elements count from 1 up to the column's depth: for a depth of 3 the indexes 1, 2 and 3
        // are accepted, and 0 and 4 stay with the layer. A compressed array is refused because its
        // elements are not columns of their own.
        if (!(base.column->flags & DBS_COL_ARRAY) || (base.column->flags & DBS_COL_COMPR) || k < 1 ||
            k > base.column->dept)
            return false;
        *entry = SQLQDBColumnId{base.table, base.column, SQL_CID_ELEMENT | SQL_CID_COLUMN, k};
        description->Init("", d.type, d.length, d.multiByte, d.lengthKind, 4, 1);
        return true;
    };
    SQLQDBColumnId oneEntry{};
    ColumnDescriptor oneDescription;
    // Adds a column that an expression, the grouping or the sort needs, unless it is an output
    // already.
    auto useColumn = [&](int32_t c, SQLRSSCValueExprRefPtrList& into) {
        if (c < 0 || c >= outputCount || used[c]) return;
        used[c] = 1;
        into.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(outputCols[c].description, c, 0)));
    };
    for (int more = list.First(); more; more = list.Next()) {
        SQLRSSCValueExpr* e = list.Current()->Get();
        if (e->IsColumnRef()) {
            auto* r = static_cast<SQLRSSCColumnRef*>(e);
            if (r->GetOuterLevel() != 0) continue;  // an outer reference is not an output here
            const int32_t c = r->GetColumnIndex();
            if (c < 0 || c >= outputCount) continue;
            used[c] = 1;
            kept.Append(*list.Current());
        } else if (e->IsIntegerConst() || oneValue(e, &oneEntry, &oneDescription)) {
            kept.Append(*list.Current());
        } else {
            // computed above: the columns it reads are the outputs here
            distinct = 0;
            List<SQLRSSCColumnRef*> refs;
            e->CollectColumnRefs(0, 1, refs);
            bool first = true;
            for (int m = refs.First(); m; m = refs.Next()) {
                const int32_t c = (*refs.Current())->GetColumnIndex();
                if (c < 0 || c >= outputCount || used[c]) continue;
                // The first new column takes the expression's place and the others wait for the
                // end of the list. For c2, c0 + c1, 5 the outputs are c2, c0, 5, c1.
                useColumn(c, first ? kept : appended);
                first = false;
            }
        }
    }
    // Group and sort columns must stay outputs because both lists refer to them by output
    // position. One added just for this widens the rows, so DISTINCT on them would keep rows that
    // are duplicates in the requested list; it is therefore handed back.
    for (int more = appended.First(); more; more = appended.Next()) kept.Append(*appended.Current());
    if (groupCols)
        for (int more = groupCols->First(); more; more = groupCols->Next())
            if (!used[groupCols->Current()->columnId]) {
                distinct = 0;
                useColumn(groupCols->Current()->columnId, kept);
            }
    if (sortSpecs)
        for (int more = sortSpecs->First(); more; more = sortSpecs->Next())
            if (!used[sortSpecs->Current()->columnId]) {
                distinct = 0;
                useColumn(sortSpecs->Current()->columnId, kept);
            }
    // A list that needs no column still needs one output so that rows can be counted, and the
    // constant 1 serves for that.
    if (kept.Count() == 0) kept.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCIntegerConst(1)));

    // The new outputs and map, one per list element.
    const int32_t n = kept.Count();
    auto* map = new SQLQDBColumnId[n];
    auto* outs = new SQLOutputCol[n];
    // Maps each old output to its first new position, with -1 for a dropped one. A column may
    // occur twice in the list, and the first occurrence then stands for it in the grouping and the
    // sort.
    std::unique_ptr<int32_t[]> position(new int32_t[outputCount > 0 ? outputCount : 1]);
    for (int32_t i = 0; i < outputCount; ++i) position[i] = -1;
    int32_t k = 0;
    for (int more = kept.First(); more; more = kept.Next(), ++k) {
        SQLRSSCValueExpr* e = kept.Current()->Get();
        if (e->IsColumnRef()) {
            const int32_t c = static_cast<SQLRSSCColumnRef*>(e)->GetColumnIndex();
            map[k] = *colIdMaps.Entry(0, c);
            outs[k].description = outputCols[c].description;
            if (position[c] < 0) position[c] = k;
        } else if (e->IsIntegerConst()) {
            const int32_t v = static_cast<SQLRSSCIntegerConst*>(e)->Value().GetInteger();
            map[k] = SQLQDBColumnId{nullptr, nullptr, SQL_CID_CONSTANT, v};
            outs[k].description.Init("", ZSQL_INTEGER, 0u, 0, 1, 4, 1);
        } else {
            const bool one = oneValue(e, &map[k], &outs[k].description);
            assert(one);
            (void)one;
        }
    }
    // Both lists still hold old positions here. The lookup cannot give -1, because each of their
    // columns was added above if the list lacked it.
    if (groupCols)
        for (int more = groupCols->First(); more; more = groupCols->Next())
            groupCols->Current()->columnId = position[groupCols->Current()->columnId];
    if (sortSpecs)
        for (int more = sortSpecs->First(); more; more = sortSpecs->Next())
            sortSpecs->Current()->columnId = position[sortSpecs->Current()->columnId];
    // The stack takes over the map. This has to follow the loop above, which still reads the old
    // entries and descriptions.
    colIdMaps.ReplaceTop(map, n);
    delete[] outputCols;
    outputCols = outs;
    ForgetReads();
    outputCount = n;
    select.query.distinct = distinct == 1 ? 1 : 0;
    list.Clear();
    for (int more = kept.First(); more; more = kept.Next()) list.Append(*kept.Current());
    return self;
}

// Tells the caller which database this fetch reads and how many tables it has joined so far. The
// instance is a clone, separate from the fetch's own. After a constant left outer join was left to
// the layer, the fetch declines.
SQLRowSourcePtr SQLRSQDBFetch::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                           pSQLRSSCSearchCondList*, int& combined) {
    if (noCombine) {
        combined = 0;
        return self;
    }
    instance = dbInstance->Clone();
    tables = schemas.Count();
    combined = 1;
    return self;
}

SQLRowSourcePtr SQLRSQDBFetch::CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other,
                                          SQLRSSCSearchCond* condition, int& created) {
    return OfferJoinToOther(std::move(self), joinType, other, condition, created);
}

namespace {

// The driver fills a NULL indicator per fetched value (capability bit).
bool DriverDeliversNulls() {
    enum : int32_t { CAP_INDICATORS = 0x400 };
    return (dbs_desc.caps.flags1 & CAP_INDICATORS) && dbs_desc.caps.indicator_size >= 2;
}

// The single column of a one-element row value; NULL otherwise.
QPoperand* SingleColumn(QPoperand* o) {
    // The translator may wrap an operand in a row value, so a list of exactly one element is
    // unwrapped first. Longer lists and anything but a column reference give NULL.
    if (o && o->kind == QP_OPERAND_LIST && o->value.list && o->value.list[0] && !o->value.list[1])
        o = o->value.list[0];
    return o && o->kind == QP_COLREF && o->value.colref ? o : nullptr;
}

// True when an outer join of the block fills the table with NULLs (the
// table is the inner side of one of its outer-join references).
bool NullSupplied(const qdb_query_node& block, const QPS_TABLE* table) {
    // Relies on SQLQPOrientOuterJoin and its constant counterpart having put the inner table's
    // column on the left of each operator 24. Nodes that are not leaves are skipped, as those
    // functions mark leaves only.
    for (QpEvalNode* n = block.where; n; n = n->next) {
        if (!(n->flag & QN_LEAF)) continue;
        auto* e = static_cast<QpExpr*>(n->child);
        QPoperand* l = SingleColumn(e->left);
        if (e->oper == 24 && l && l->value.colref->table == table) return true;
    }
    return false;
}

}  // namespace

bool SQLQPOrientOuterJoin(QpEvalNode* chain, const QPS_TABLE* inner) {
    for (QpEvalNode* n = chain; n; n = n->next) {
        if (!(n->flag & QN_LEAF) || (n->flag & QN_OR)) return false;
        auto* e = static_cast<QpExpr*>(n->child);
        QPoperand* l = SingleColumn(e->left);
        QPoperand* r = SingleColumn(e->right);
        if (e->oper != 1 || !l || !r) return false;
        const bool leftInner = l->value.colref->table == inner, rightInner = r->value.colref->table == inner;
        if (leftInner == rightInner) return false;
        if (rightInner) std::swap(e->left, e->right);
        e->oper = 24;  // the processor's outer-join reference
    }
    return true;
}

bool SQLRSQDBFetch::OutputsAConstant() const {
    for (int32_t i = 0; i < outputCount; ++i)
        if (colIdMaps.Entry(0, i)->flags & SQL_CID_CONSTANT) return true;
    return false;
}

// Merges the other fetch into this one for join types 0 (inner), 1 (LEFT) and 2 (RIGHT). All
// checks come first and work on side copies, so a refusal leaves both blocks as they were and the
// condition with the caller. With created at 1, the other fetch and the condition have been
// deleted.
SQLRowSourcePtr SQLRSQDBFetch::CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                                   SQLRSSCSearchCond* condition, int& created) {
    Own(self);
    created = 0;
    auto* right = dynamic_cast<SQLRSQDBFetch*>(other);
    // inner, LEFT and RIGHT joins of plain blocks merge; FULL joins stay with the layer
    if (!right || joinType < 0 || joinType > 2 || right == this || prepared || right->prepared || constOuterJoined ||
        right->constOuterJoined)
        return self;
    qdb_query_node& q = select.query;
    qdb_query_node& rq = right->select.query;
    if (q.node_kind != QDB_NODE_SELECT || rq.node_kind != QDB_NODE_SELECT || groupCols || right->groupCols ||
        q.distinct || rq.distinct || sortSpecs || right->sortSpecs || q.having || rq.having)
        return self;
    // the null-supplying side of an outer join is one table without a WHERE
    // (its conditions would reject the rows the join fills with NULLs); and
    // the driver must deliver NULL indicators to tell those rows; a
    // constant of that side stays with the layer's join, which clears it
    qdb_query_node& inner = joinType == 1 ? rq : q;
    if (joinType != 0 && (!condition || inner.nr_tables != 1 || inner.where || !DriverDeliversNulls() ||
                          (joinType == 1 ? right : this)->OutputsAConstant()))
        return self;
    // the combined column map: own outputs, then the other's
    const int32_t nl = outputCount, nr = right->outputCount, n = nl + nr;
    auto* map = new SQLQDBColumnId[n > 0 ? n : 1];
    for (int32_t i = 0; i < nl; ++i) map[i] = *colIdMaps.Entry(0, i);
    for (int32_t i = 0; i < nr; ++i) map[nl + i] = *right->colIdMaps.Entry(0, i);
    // The condition numbers its columns over both fetches: with 3 outputs here, column 4 is the
    // other's output 1. The probe stack lets it be translated against the combined map before
    // either fetch is touched, and its binds are collected apart for the same reason.
    SQLQDBColumnIdStack probe;
    probe.Push(map, n);
    SQLRSFetchParameters condParams;
    condParams.SetPool(pool);
    SQLQPTranslation t(&probe, &condParams, pool);
    QpEvalNode* chain = condition ? SQLQPTranslateCond(condition, t) : nullptr;
    if (condition && !chain) return self;  // probe frees the map
    // The merged statement carries the binds of both blocks and of the condition, so their sum
    // must stay within the limit.
    if (parameters->BindCount() + right->parameters->BindCount() + condParams.BindCount() > SQLQPMaxBinds())
        return self;
    if (joinType != 0 && !SQLQPOrientOuterJoin(chain, inner.tables[0])) return self;
    // the processor cannot nest an outer join on a table that another outer
    // join of the preserved side fills with NULLs: the layer joins them
    // nor one whose condition reads two tables of the preserved side (its
    // text nests the join under one of them, which then keeps its rows)
    if (joinType != 0) {
        // After orientation the right side of each member is the preserved table's column. With A
        // LEFT JOIN B in the block, a further LEFT JOIN of C on B.x is refused since B is filled
        // with NULLs; so is a condition that reads both A and B.
        const QPS_TABLE* preserved = nullptr;
        for (QpEvalNode* c = chain; c; c = c->next)
            if (QPoperand* outer = SingleColumn(static_cast<QpExpr*>(c->child)->right)) {
                const QPS_TABLE* table = outer->value.colref->table;
                if (NullSupplied(joinType == 1 ? q : rq, table) || (preserved && preserved != table)) return self;
                preserved = table;
            }
    }
    // No refusal follows this point. Popping takes the map back from the probe, which would
    // otherwise free it on return.
    SQLQDBColumnId* merged = probe.Pop();
    // merge: tables, WHERE chains, hints, binds, outputs
    const int32_t tables = q.nr_tables + rq.nr_tables;
    auto** list = static_cast<QPS_TABLE**>(SQLQPAlloc(Translation(), int32_t(sizeof(QPS_TABLE*)) * (tables + 1)));
    for (int32_t i = 0; i < q.nr_tables; ++i) list[i] = q.tables[i];
    for (int32_t i = 0; i < rq.nr_tables; ++i) list[q.nr_tables + i] = rq.tables[i];
    q.tables = list;
    q.nr_tables = int16_t(tables);
    // Chains are joined by hanging the old list behind the new one: c in front of a, b gives c, a,
    // b. The WHERE of both blocks and the join condition are thus all ANDed.
    if (rq.where) {
        SQLQPLast(rq.where)->next = q.where;
        q.where = rq.where;
    }
    if (chain) {
        chain = SQLQPAsAndMember(t, chain);
        SQLQPLast(chain)->next = q.where;
        q.where = chain;
    }
    // Index hints name their table by pointer, and the table records are shared and not copied, so
    // the hints stay valid in the merged block. The other block's remaining hints are not carried
    // over.
    if (rq.hints && rq.hints->index_hints)
        for (QpListNode* h = rq.hints->index_hints->head; h; h = h->next) {
            auto* ih = static_cast<QpIndexHint*>(h->data);
            if (qp_hints_add_index(q.hints, ih->table, ih->nr_parts, ih->parts, ih->mode) != 0)
                throw std::bad_alloc();
        }
    parameters->TakeOver(*right->parameters);
    parameters->TakeOver(condParams);
    // The schema references move to this fetch. The other's list is cleared so that deleting it
    // does not touch them.
    for (int more = right->schemas.First(); more; more = right->schemas.Next()) schemas.Append(*right->schemas.Current());
    right->schemas.Clear();
    auto* outs = new SQLOutputCol[n > 0 ? n : 1];
    for (int32_t i = 0; i < nl; ++i) outs[i].description = outputCols[i].description;
    for (int32_t i = 0; i < nr; ++i) outs[nl + i].description = right->outputCols[i].description;
    delete[] outputCols;
    outputCols = outs;
    ForgetReads();
    outputCount = n;
    colIdMaps.ReplaceTop(merged, n);
    // the other fetch's records live in its translation memory: it is kept
    // alive with this fetch
    mergedPools.Append(right->pool);
    // The WHERE nodes, tables and map entries linked above still point into that memory, so its
    // ownership has to move before the other fetch is deleted.
    right->pool = 0;
    for (int more = right->mergedPools.First(); more; more = right->mergedPools.Next())
        mergedPools.Append(*right->mergedPools.Current());
    right->mergedPools.Clear();
    delete condition;
    delete right;
    mustOpen = 1;
    created = 1;
    return self;
}

namespace {

// The one value of a one-element row value; the operand itself otherwise.
QPoperand* SingleValue(QPoperand* o) {
    if (o && o->kind == QP_OPERAND_LIST && o->value.list && o->value.list[0] && !o->value.list[1])
        return o->value.list[0];
    return o;
}

}  // namespace

// The counterpart of SQLQPOrientOuterJoin for a join with values: each member must compare a
// column of the table with one bind variable. With the value first, as in :b = T.a, the sides are
// swapped, so the column ends up on the left. Here too the chain is unusable after false.
bool SQLQPOrientConstOuterJoin(QpEvalNode* chain, const QPS_TABLE* table) {
    for (QpEvalNode* n = chain; n; n = n->next) {
        if (!(n->flag & QN_LEAF) || (n->flag & QN_OR)) return false;
        auto* e = static_cast<QpExpr*>(n->child);
        if (e->oper != 1) return false;
        QPoperand* l = SingleColumn(e->left);
        QPoperand* r = SingleColumn(e->right);
        QPoperand* lv = SingleValue(e->left);
        QPoperand* rv = SingleValue(e->right);
        const bool leftColumn = l && l->value.colref->table == table && rv && rv->kind == QP_BINDVAR;
        const bool rightColumn = r && r->value.colref->table == table && lv && lv->kind == QP_BINDVAR;
        if (!leftColumn && !rightColumn) return false;
        if (!leftColumn) std::swap(e->left, e->right);
        e->oper = 24;  // the processor's outer-join reference
    }
    return true;
}

SQLRowSourcePtr SQLRSQDBFetch::CreateConstLeftOuterJoin(SQLRowSourcePtr self, SQLRSSCSearchCond* condition) {
    Own(self);
    // A block of one table without conditions of its own, joined to the
    // driver's one-row table on equalities of its columns with values.
    qdb_query_node& q = select.query;
    SQLSettings::Instance()->NewQueryHook(nullptr);
    const char* oneRow = SQLSettings::OneRowTableName();
    if (condition && oneRow && *oneRow && !prepared && q.node_kind == QDB_NODE_SELECT && q.nr_tables == 1 &&
        !q.where && !q.having && !q.distinct && !groupCols && !sortSpecs && DriverDeliversNulls()) {
        // The checkpoint lets the failed attempt below drop its binds. The chain is not linked
        // into the block until all tests have passed, so the original condition can still go to
        // the layer's join.
        parameters->Checkpoint();
        SQLQPTranslation t = Translation();
        QpEvalNode* chain = SQLQPTranslateCond(condition, t);
        if (chain && SQLQPBindsFit(*parameters) && SQLQPOrientConstOuterJoin(chain, q.tables[0])) {
            chain = SQLQPAsAndMember(t, chain);
            SQLQPLast(chain)->next = q.where;
            q.where = chain;
            delete condition;
            for (int32_t i = 0; i < outputCount; ++i) outputCols[i].description.nullable = 2;
            // Keeps CreateLeftOuterJoin from merging this block with another one later, from
            // either side.
            constOuterJoined = 1;
            mustOpen = 1;
            return self;
        }
        parameters->Rollback();
    }
    // the join stays with the layer, over this fetch, which combines no more
    noCombine = 1;
    return SQLRowSourcePtr(new SQLRSConstLeftOuterJoin(std::move(self), SQLSearchCondPtr(condition)));
}

// This fetch is the right operand, so the left one is asked to do the merging. If that is a QDB
// fetch too, it survives as the union and this one is deleted; a null result means that both are
// unchanged.
SQLRowSource* SQLRSQDBFetch::CreateUnion(SQLRowSource* left, int all) { return left->CreateUnionWithFetch(this, all); }

namespace {

bool Numeric(int t) { return t >= 1 && t <= 5; }

// The driver type code of a column id's value.
int TypeCode(const SQLQDBColumnId& e) {
    // The order of the tests matters: constants and COUNT(*) have no column, so they are settled
    // before the column is read. Of the aggregates, 4 and 5 in the function bits have result types
    // of their own, and the others keep the type of their column.
    if (e.flags & SQL_CID_PSEUDO_TIME) return 12;
    if ((e.flags & SQL_CID_CONSTANT) || e.flags == SQL_CID_COUNT_ALL) return 3;
    const int fn = (e.flags >> 6) & 7;
    if (fn == 4) return 5;
    if (fn == 5) return 3;
    return e.column ? e.column->type : 0;
}

}  // namespace

// Makes this fetch the root of a union with the other as its right block. The outputs must agree
// in number and be compatible in type. Null means refused with both fetches unchanged; otherwise
// the other fetch is deleted.
SQLRowSource* SQLRSQDBFetch::CreateUnionWithFetch(SQLRSFetch* other, int all) {
    auto* right = dynamic_cast<SQLRSQDBFetch*>(other);
    if (!right || right == this || prepared || right->prepared || outputCount != right->outputCount) return nullptr;
    if (sortSpecs || right->sortSpecs) return nullptr;
    if (parameters->BindCount() + right->parameters->BindCount() > SQLQPMaxBinds()) return nullptr;
    // the statement writes a union's blocks one after the other, read from
    // the left: a union on the right would lose its parentheses
    if (right->select.query.node_kind != QDB_NODE_SELECT) return nullptr;
    for (int32_t i = 0; i < outputCount; ++i) {
        // columns of several parts, elements or languages: the same shape
        const SQLQDBColumnId& le = *colIdMaps.Entry(0, i);
        const SQLQDBColumnId& re = *right->colIdMaps.Entry(0, i);
        // For a column of several records it is not enough that the types agree: the number of
        // columns, the length and the depth must too, since one set of defines decodes both
        // blocks.
        if (!SQLQDBIsSingleRecord(le) || !SQLQDBIsSingleRecord(re)) {
            const SQLQDBShape x = SQLQDBColumnShape(le), y = SQLQDBColumnShape(re);
            if (x.columns != y.columns || x.length != y.length || x.depth != y.depth || x.type != y.type ||
                outputCols[i].description.type != right->outputCols[i].description.type)
                return nullptr;
        }
        const int a = TypeCode(*colIdMaps.Entry(0, i)), b = TypeCode(*right->colIdMaps.Entry(0, i));
        // Numbers mix with numbers, with the exception of codes 3 and 4: 3 with 5 passes, 3 with 4
        // is refused in either order. Other types must have the same code, apart from 6 and 9,
        // which may stand against each other.
        if (Numeric(a) != Numeric(b)) return nullptr;
        if ((a == 4 && b == 3) || (a == 3 && b == 4)) return nullptr;
        if (!Numeric(a) && a != b && !((a == 6 || a == 9) && (b == 6 || b == 9))) return nullptr;
        // the left block's defines receive both blocks' rows: a longer right
        // text would be cut
        const SQLQDBColumnId& l = *colIdMaps.Entry(0, i);
        const SQLQDBColumnId& r = *right->colIdMaps.Entry(0, i);
        if (!Numeric(a) && l.column && r.column && r.column->size > l.column->size) return nullptr;
        if (a == 8 && !SQLSettings::Instance()->RawLengthsMix() &&
            outputCols[i].description.length != right->outputCols[i].description.length)
            return nullptr;
    }
    // both blocks get their output references now; the root becomes a union
    if (select.query.node_kind == QDB_NODE_SELECT) BuildOutColumns(select.query, pool);
    // This uses the other fetch's own memory, which passes to this fetch further down together
    // with the records built in it.
    if (right->select.query.node_kind == QDB_NODE_SELECT) right->BuildOutColumns(right->select.query, right->pool);
    auto* l = static_cast<qdb_query_node*>(SQLQPAlloc(Translation(), sizeof(qdb_query_node)));
    auto* r = static_cast<qdb_query_node*>(SQLQPAlloc(Translation(), sizeof(qdb_query_node)));
    *l = select.query;
    *r = right->select.query;
    // Both blocks have been copied to records of their own by now, so the root can be cleared.
    // Otherwise it would keep the left block's tables and WHERE chain as well.
    memset(&select.query, 0, sizeof select.query);
    select.query.node_kind = QDB_NODE_UNION;
    select.query.left = l;
    select.query.right = r;
    select.query.union_all = all ? 1 : 0;
    parameters->TakeOver(*right->parameters);
    for (int more = right->schemas.First(); more; more = right->schemas.Next()) schemas.Append(*right->schemas.Current());
    right->schemas.Clear();
    for (int32_t i = 0; i < outputCount; ++i) {
        ColumnDescriptor& d = outputCols[i].description;
        const ColumnDescriptor& e = right->outputCols[i].description;
        // An integer on the left becomes real when the right is real; the reverse needs no change,
        // as the left is real already. The length becomes the larger of the two.
        if (d.type == ZSQL_INTEGER && e.type == ZSQL_REAL) d.type = ZSQL_REAL;
        if (e.length > d.length) d.length = e.length;
        d.multiByte = d.multiByte || e.multiByte;
        // the left block's defines receive the rows of both blocks: a number
        // that the right one gives wider (a double for a long, a long for a
        // short) is read through the right entry's column, flags and extra
        SQLQDBColumnId& l = *colIdMaps.Entry(0, i);
        const SQLQDBColumnId& r = *right->colIdMaps.Entry(0, i);
        const SQLQDBShape x = SQLQDBColumnShape(l), y = SQLQDBColumnShape(r);
        // If the left value takes 4 bytes and the right one 8, the entry is switched to the right
        // column, so that the buffers are laid out for 8. The column then belongs to the other
        // block, so the left table no longer applies to the entry.
        if (Numeric(x.type) && Numeric(y.type) && y.length > x.length) {
            l.table = nullptr;
            l.column = r.column;
            l.flags = r.flags;
            l.extra = r.extra;
        }
    }
    mergedPools.Append(right->pool);
    right->pool = 0;
    for (int more = right->mergedPools.First(); more; more = right->mergedPools.Next())
        mergedPools.Append(*right->mergedPools.Current());
    right->mergedPools.Clear();
    // The loop above reads the other fetch's map and descriptions, so it can be deleted no earlier
    // than here.
    delete right;
    mustOpen = 1;
    return this;
}
