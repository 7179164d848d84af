// SQLRSNullify: the NULL extension per row and the nullify node's rewrites.
#include "sql/rowsource/sqlrsnullify.h"

#include <algorithm>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/cond/sqlconnective.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlrsfilter.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlrsrefuse.h"
#include "sql/rowsource/sqlrsrowutil.h"
#include "sql/rowsource/sqlsortspec.h"

// Passes on the rows of its child, but returns the chosen columns as NULL in rows whose condition
// is not TRUE; no row is dropped. DoPrepare lays an own store over each nullified column and uses
// the child's stores for the others, and DoFetch fills the own stores after testing the condition
// on the child's values. The rewrites rest on one question, whether an operation reads a nullified
// column: if not, it may move below this node. They receive the node as an owning pointer and
// return whatever takes its place.
SQLRSNullify::SQLRSNullify(SQLRowSourcePtr c, intList* ids, SQLSearchCondPtr cond)
    : SQLRSUnary(std::move(c)), columnIds(ids ? ids : new intList()), condition(std::move(cond)) {}

SQLRSNullify::~SQLRSNullify() {
    condition.reset();
    columnIds.reset();
    child.reset();
}

// Uses the list's own cursor, so it must not be called from inside another walk over columnIds.
bool SQLRSNullify::IsNullified(int32_t column) const {
    for (int more = columnIds->First(); more; more = columnIds->Next())
        if (*columnIds->Current() == column) return true;
    return false;
}

void SQLRSNullify::Ranges(List<Interval<int>>& ranges) const {
    std::vector<int> ids;
    for (int more = columnIds->First(); more; more = columnIds->Next()) ids.push_back(*columnIds->Current());
    std::sort(ids.begin(), ids.end());
    // Neighbours and duplicates run together into one interval with both ends included: ids 5, 2,
    // 3, 3 sort to 2, 3, 3, 5 and give 2 to 3 and 5 to 5.
    for (size_t i = 0; i < ids.size();) {
        size_t j = i;
        while (j + 1 < ids.size() && ids[j + 1] <= ids[j] + 1) j++;
        ranges.Append(Interval<int>(ids[i], ids[j]));
        i = j + 1;
    }
}

bool SQLRSNullify::ReferencesNullified(SQLRSSCSearchCond* c) const {
    List<SQLRSSCColumnRef*> refs;
    c->CollectColumnRefs(0, 1, refs);
    for (int more = refs.First(); more; more = refs.Next())
        if (IsNullified((*refs.Current())->GetColumnIndex())) return true;
    return false;
}

void SQLRSNullify::CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    child->CollectOuterColumnRefs(level, mode, refs);
    // The condition is used without a null test here and in the other methods, so the node must
    // have one until it is given away.
    condition->CollectColumnRefs(level, mode, refs);
}

void SQLRSNullify::ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    child->ReplaceOuterColumnRefs(level, columns, parameters);
    SQLRSSCSearchCond* c = condition.release();
    condition.reset(c->Substitute(level, columns, parameters));
}

SQLRowSourcePtr SQLRSNullify::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) {
    Own(self);
    // The raw pointer is taken first because the call moves child into its own argument. The
    // returned node, which may be another one, becomes the new child.
    SQLRowSource* c = child.get();
    child = c->PushDownFilters(std::move(child), hints, filters);
    return self;
}

void SQLRSNullify::OptimizeNode() {
    child->OptimizeNode();
    SQLRSSCSearchCond* c = condition.release();
    condition.reset(c->OptimizeSubqueries());
}

SQLRowSourcePtr SQLRSNullify::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr given, SQLSearchCondPtr& rest) {
    Own(self);
    pSQLRSSCSearchCondList conjuncts, free, keeps, rejects;
    given.release()->CollectConjuncts(conjuncts);
    List<Interval<int>> ranges;
    Ranges(ranges);
    for (int more = conjuncts.First(); more; more = conjuncts.Next()) {
        SQLRSSCSearchCond* x = *conjuncts.Current();
        // With column 2 nullified, a test on column 0 alone is free; "column 2 IS NULL" can be
        // TRUE on a nullified row and goes to keeps; "column 2 = 5" cannot and goes to rejects.
        if (!ReferencesNullified(x)) free.Append(x);
        else if (x->PossibleTruthValues(0, ranges) & TV_TRUE) keeps.Append(x);
        else rejects.Append(x);
    }
    conjuncts.Clear();
    SQLSearchCondPtr back;
    if (rejects.Count() == 0) {
        // Free conjuncts give the same answer below this node, as the columns they read are not
        // changed by it. What the child does not take comes back in back.
        if (free.Count() > 0) {
            SQLRowSource* c = child.get();
            child = c->PushFilter(std::move(child), SQLSearchCondPtr(SQLRSJoinConjuncts(free)), back);
        }
        SQLRSSCSearchCond* k = SQLRSJoinConjuncts(keeps);
        // What the caller must still apply above is the kept conjuncts together with those the
        // child returned; rest ends up null if there are neither.
        if (k && back) rest.reset(new SQLRSSCAnd(k, back.release()));
        else if (k) rest.reset(k);
        else rest = std::move(back);
        return self;
    }
    // A conjunct rejects every nullified row: only rows whose condition is
    // TRUE can pass, so the node becomes a filter on both conditions.
    SQLRSSCSearchCond* c = SQLRSJoinConjuncts(rejects);
    if (keeps.Count() > 0) c = new SQLRSSCAnd(SQLRSJoinConjuncts(keeps), c);
    if (free.Count() > 0) c = new SQLRSSCAnd(SQLRSJoinConjuncts(free), c);
    // In a row where the node's condition is TRUE the nullified columns hold the child's values,
    // so once that condition is part of the filter, the other conjuncts may be tested directly on
    // the child. The result is condition AND free AND keeps AND rejects, with empty groups left
    // out.
    c = new SQLRSSCAnd(condition.release(), c);
    SQLRowSource* ch = child.get();
    SQLRowSourcePtr result = ch->PushFilter(std::move(child), SQLSearchCondPtr(c), back);
    // A remainder is applied right here, since rest is returned empty and the caller will add no
    // filter for it.
    if (back) result.reset(new SQLRSFilter(std::move(result), std::move(back)));
    rest.reset();
    // Gives up this node, so no member may be used afterwards; the child and the condition have
    // already moved into result.
    self.reset();
    return result;
}

// Its condition is no filter a join may pull: nothing is pulled.
SQLRowSourcePtr SQLRSNullify::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    return SQLRSPullNoFilter(std::move(self), condition);
}

SQLRowSourcePtr SQLRSNullify::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& out) {
    // The ids and the condition must be taken out before RemoveSelf gives up the node. The caller
    // gets the id list as a raw pointer and owns it from here on.
    columns = columnIds.release();
    out = std::move(condition);
    return RemoveSelf(std::move(self));
}

// Below this node a sort would see the values before they become NULL and could order rows
// differently, so a nullified sort column refuses it with 0. Otherwise the child's order holds,
// because rows pass through here one by one.
int SQLRSNullify::PushSort(SQLSortSpecList* specs, int& placement) {
    for (int more = specs->First(); more; more = specs->Next())
        if (IsNullified(specs->Current()->columnId)) return 0;
    return child->PushSort(specs, placement);
}

SQLRowSourcePtr SQLRSNullify::PushGroup(SQLRowSourcePtr self, SQLGroupColumns* columns, SQLGroupSpecList* specs,
                                        int& accepted) {
    Own(self);
    std::vector<int32_t> used;
    if (specs) {
        for (int more = specs->First(); more; more = specs->Next()) {
            const SQLRSGroupSpec& s = *specs->Current();
            if (s.kind == SQL_GROUP_COLUMN) {
                used.push_back(s.columnId);
            } else if (s.kind == SQL_GROUP_SET_FUNCTION) {
                List<SQLRSSCColumnRef*> refs;
                s.argument->CollectColumnRefs(0, 1, refs);
                // A set function counts through the columns its argument reads; a count of all
                // rows reads none and adds nothing.
                for (int m = refs.First(); m; m = refs.Next()) used.push_back((*refs.Current())->GetColumnIndex());
            } else if (s.kind != SQL_GROUP_COUNT_ALL) {
                sql_internal_error(__FILE__, __LINE__, "Unexpected type");
            }
        }
    }
    if (columns)
        for (int more = columns->First(); more; more = columns->Next()) used.push_back(columns->Current()->columnId);
    for (int32_t c : used)
        if (IsNullified(c)) {
            accepted = 0;
            return self;
        }
    // The grouping reads no nullified column: the node has no effect on it.
    SQLRowSource* c = child.get();
    child = c->PushGroup(std::move(child), columns, specs, accepted);
    // The node goes even if the child did not accept the grouping: one that stays above reads no
    // nullified column either.
    return RemoveSelf(std::move(self));
}

// Example with four columns, 1 and 3 nullified, a list reading 3 and a condition reading 0: id 1
// is dropped as unread, columns 0 and 3 are requested from the child, and afterwards id 3 becomes
// 1 while the condition's 0 stays 0.
SQLRowSourcePtr SQLRSNullify::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    Own(self);
    distinct = 0;
    int32_t n = child->GetNumCols();
    std::vector<char> marked(static_cast<size_t>(n > 0 ? n : 0), 0);
    auto mark = [&](List<SQLRSSCColumnRef*>& refs) {
        for (int m = refs.First(); m; m = refs.Next()) {
            int32_t c = (*refs.Current())->GetColumnIndex();
            if (c >= 0 && c < n) marked[static_cast<size_t>(c)] = 1;
        }
    };
    for (int more = list.First(); more; more = list.Next()) {
        List<SQLRSSCColumnRef*> refs;
        list.Current()->Get()->CollectColumnRefs(0, 1, refs);
        mark(refs);
    }
    for (int more = columnIds->First(); more; more = columnIds->Next()) {
        int32_t c = *columnIds->Current();
        if (c < 0 || c >= n || !marked[static_cast<size_t>(c)]) columnIds->RemoveCurrent();
    }
    columnIds->First();
    // With nullified columns left, the condition's columns are needed too. The list then becomes
    // plain column references in ascending order, because expressions over nullified columns may
    // only be computed above this node.
    if (columnIds->Count() > 0) {
        List<SQLRSSCColumnRef*> refs;
        condition->CollectColumnRefs(0, 1, refs);
        mark(refs);
        list.Clear();
        for (int32_t c = 0; c < n; c++)
            if (marked[static_cast<size_t>(c)])
                list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*child->GetColumnDescriptor(c), c, 0)));
    }
    int d = 0;
    SQLRowSource* ch = child.get();
    child = ch->PushProject(std::move(child), list, d);
    // No nullified column is read any more, so the condition has no effect on the result and the
    // node can go.
    if (columnIds->Count() == 0) return RemoveSelf(std::move(self));

    std::vector<int32_t> position(static_cast<size_t>(n > 0 ? n : 0), -1);
    int32_t j = 0;
    // The positions are read from the list after the child's PushProject, which gets it by
    // reference and may change it. A column that is not found keeps -1, and renumber treats it as
    // an internal error.
    for (int more = list.First(); more; more = list.Next(), j++) {
        SQLRSSCValueExpr* e = list.Current()->Get();
        if (!e->IsColumnRef()) continue;
        int32_t c = static_cast<SQLRSSCColumnRef*>(e)->GetColumnIndex();
        if (c >= 0 && c < n) position[static_cast<size_t>(c)] = j;
    }
    auto renumber = [&](int32_t c) {
        if (c < 0 || c >= n || position[static_cast<size_t>(c)] < 0)
            sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLRSNullify::PushProject");
        return position[static_cast<size_t>(c)];
    };
    List<SQLRSSCColumnRef*> refs;
    condition->CollectColumnRefs(0, 1, refs);
    for (int m = refs.First(); m; m = refs.Next())
        (*refs.Current())->SetColumnIndex(renumber((*refs.Current())->GetColumnIndex()));
    for (int more = columnIds->First(); more; more = columnIds->Next())
        columnIds->SetCurrent(renumber(*columnIds->Current()));
    return self;
}

SQLRowSourcePtr SQLRSNullify::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*&, int32_t&,
                                          pSQLRSSCSearchCondList*, int& combined) {
    combined = 0;
    return self;
}

SQLRowSourcePtr SQLRSNullify::DoClone(SQLCloneMap*) {
    throw SQLException("QP000", 215, String("Unexpected message SQLRSNullify::DoClone"));
}

int SQLRSNullify::DoPrepare(SQLPrepareContext& context) {
    child->Prepare(context);
    {
        // The level lasts only for this block. It makes the condition read the child's stores,
        // thus the values before nullification.
        SQLChildLevel level(context, child.get());
        condition->AttachContext(context);
    }
    int32_t n = child->GetNumCols();
    int32_t k = columnIds->Count();
    values.reset(new SQLValueStore[k > 0 ? k : 1]);
    arrayLengths.assign(static_cast<size_t>(k), 0);
    childStores.assign(static_cast<size_t>(k), nullptr);
    columnStores.assign(static_cast<size_t>(n > 0 ? n : 0), nullptr);
    for (int32_t i = 0; i < n; i++) columnStores[static_cast<size_t>(i)] = child->GetValueStoreAddr(i);
    int32_t i = 0;
    for (int more = columnIds->First(); more; more = columnIds->Next(), i++) {
        int32_t c = *columnIds->Current();
        if (c < 0 || c >= n) throw SQLExInvalidExecTree(String("nullified column outside the child"));
        childStores[static_cast<size_t>(i)] = child->GetValueStoreAddr(c);
        // Replaces the child's store entered above: with three columns and id 2 nullified, columns
        // 0 and 1 point into the child and column 2 to values[0].
        columnStores[static_cast<size_t>(c)] = &values[i];
    }
    return 0;
}

void SQLRSNullify::DoExec() {
    child->Exec();
    first = 1;
}

int SQLRSNullify::DoFetch() {
    int r = child->Fetch();
    if (r == 0) return 0;
    size_t k = childStores.size();
    // Array lengths are taken from the first row of each execution, because they are read from the
    // child's stores, which a fetch has to fill first. Length 0 stands for a column that is
    // handled as a single value.
    if (first) {
        for (size_t i = 0; i < k; i++) {
            const SQLValueStore& v = *childStores[i];
            arrayLengths[i] = v.GetType() == ZSQL_ARRAY ? v.GetLength() : 0;
            if (arrayLengths[i]) values[i].SetArray(arrayLengths[i]);
        }
        first = 0;
    }
    // Evaluated once per row, before any copying. FALSE and UNKNOWN both lead to NULL; only TRUE
    // lets the child's values through.
    TruthValue t = condition->Evaluate();
    for (size_t i = 0; i < k; i++) {
        if (t == TV_TRUE) {
            values[i].Copy(*childStores[i]);
        } else if (arrayLengths[i] == 0) {
            values[i].SetNull();
        } else {
            // An earlier Copy may have left the store with another type, so the array shape is
            // restored before its elements are set to NULL.
            if (values[i].GetType() != ZSQL_ARRAY) values[i].SetArray(arrayLengths[i]);
            for (uint32_t j = 0; j < values[i].GetLength(); j++) values[i].GetElement(j).SetNull();
        }
    }
    return r;
}

int SQLRSNullify::DoBreak() {
    int r = child->Break();
    condition->Reset();
    return r;
}

void SQLRSNullify::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSNullify(") << NewLine << Indent << String("Condition:");
    condition->Print();
    log << NewLine << String("Nullify column ids:");
    for (int more = columnIds->First(); more; more = columnIds->Next())
        log << String(" ") << static_cast<int>(*columnIds->Current());
    log << NewLine << String("Child:");
    child->Print();
    log << Unindent << String(")") << NewLine;
}

void SQLRSNullify::AcceptChildren(SQLVisitor& visitor) {
    AcceptChild(visitor);
    condition->Accept(visitor);
    visitor.Visit(this);
    // Comes after the visits of the condition and of the node itself, so both still happen before
    // this node stands for its child in the visitor.
    StandForChild(visitor);
}
