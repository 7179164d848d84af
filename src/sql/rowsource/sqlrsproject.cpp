// SQLRSProject and SQLRSProjectExtension: evaluation, DISTINCT and the
// projection's rewrites.
#include "sql/rowsource/sqlrsproject.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "sql/common/sqlcontainerex.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/exectree/sqlrsvisitors.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlpreparecontext.h"
#include "sql/rowsource/sqlrsrefuse.h"
#include "sql/rowsource/sqlrsrowutil.h"
#include "sql/rowsource/sqlsortspec.h"

// A prefix of 0 means that none is known for the value, so prefixes decide only when both are
// nonzero; otherwise the stored rows are compared. Equal prefixes settle the matter for a single
// column, while with more columns the first one ties and the full comparison has to look at the
// rest.
int SQLRSRowCompare(const void* a, const SortedListEntry* b, void* context) {
    const SQLRSRowCompareContext* ctx = static_cast<const SQLRSRowCompareContext*>(context);
    uint64_t pa = static_cast<const SQLRSRowKey*>(a)->prefix, pb;
    // The entry's value is the prefix that Add or IndexHashed passed to Insert, copied out as
    // bytes, so both must go on storing a uint64_t there.
    memcpy(&pb, b->value, sizeof pb);
    if (pa && pb) {
        if (pa != pb) return pa < pb ? -1 : 1;
        if (ctx->columns == 1) return 0;  // a known prefix is the whole value
    }
    return SQLRSCompareKeyRows(a, b, ctx->rows, ctx->columns, nullptr, 1);
}

// Takes rows over. The index keeps a pointer to the context member, so the context is filled
// before the index is made and this object must stay at its address while the index lives. Only a
// single column starts in hashed mode, because only there does a known prefix identify the whole
// row.
void SQLRSSeenRows::Reset(SQLRSKeyRows* rows, int32_t n) {
    buffer.reset(rows);
    context = {rows, n};
    index.reset(new SortedIndex(SQLRSRowCompare, &context));
    hash.Clear();
    hashed = n == 1;
}

// Returns true and keeps the row when it is new, false when an equal row is held already. For a
// single column with the values 5, 7, 5, all with known prefixes, the first two go into the hash
// and the third is found there. A later value without a prefix moves both rows into the index,
// which then serves every row until Clear.
bool SQLRSSeenRows::Add(SQLValueStore* const* row) {
    SQLRSRowKey key{-1, row, context.columns > 0 ? SQLRSOrderPrefix(*row[0]) : 0};
    if (hashed && !key.prefix) IndexHashed();  // a row that only a full comparison finds
    if (hashed ? hash.FindEntry(key.prefix) != nullptr : index->Lookup(&key) != nullptr) return false;
    // The row is appended only after the lookup has failed, so duplicates take no room in the
    // buffer, and before the insert, because the hash and the index refer to a row by its
    // position.
    key.position = buffer->Append(row);
    if (hashed) hash.Insert(key.prefix, key.position);
    else index->Insert(&key, &key.prefix);
    return true;
}

// Moves the hashed rows to the index, for when a row without a prefix arrives. Each key has a
// position but no row pointer. These inserts are decided by prefix alone: hashed mode means one
// column, and each prefix in the hash is nonzero.
void SQLRSSeenRows::IndexHashed() {
    hash.ForEach([this](uint64_t prefix, SQLVSPosition row) {
        SQLRSRowKey key{row, nullptr, prefix};
        index->Insert(&key, &prefix);
    });
    hash.Clear();
    hashed = false;
}

// Needs an earlier Reset, since the buffer and the index are used without a check; callers ask
// Made() first. A single column goes back to hashed mode, even if the last run had to leave it.
void SQLRSSeenRows::Clear() {
    buffer->Clear();
    index->Clear();
    hash.Clear();
    hashed = context.columns == 1;
}

// Takes the list object over: its references are copied into expressions and the list is deleted.
// A null list gives a projection without columns.
SQLRSProject::SQLRSProject(SQLRowSourcePtr child, SQLRSSCValueExprRefPtrList* list, int distinct)
    : SQLRSUnary(std::move(child)), distinct(distinct), count(0) {
    if (list) {
        for (int more = list->First(); more; more = list->Next()) expressions.Append(*list->Current());
        delete list;
    }
}

SQLRSProject::~SQLRSProject() {
    child.reset();
    if (descriptors)
        for (int32_t i = 0; i < count; i++) delete descriptors[i];
    if (seen.Made()) seen.Clear();
}

void SQLRSProject::CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    for (int more = expressions.First(); more; more = expressions.Next())
        expressions.Current()->Get()->CollectColumnRefs(level, mode, refs);
    child->CollectOuterColumnRefs(level, mode, refs);
}

void SQLRSProject::ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    for (int more = expressions.First(); more; more = expressions.Next()) {
        RefPtr<SQLRSSCValueExpr>& e = *expressions.Current();
        SQLRSSCValueExpr* r = e->Substitute(level, columns, parameters);
        if (r != e.Get()) e.SetObject(r);  // the old node deleted itself
    }
    child->ReplaceOuterColumnRefs(level, columns, parameters);
}

// The caller's filters are not handed on: the child is pushed down with a null filter list. The
// parent gets the child in place of this node when PushDownBelow finds the list already delivered
// below.
SQLRowSourcePtr SQLRSProject::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList*) {
    Own(self);
    if (PushDownBelow(hints)) return RemoveSelf(std::move(self));
    return self;
}

// Pushes the child down, offers it the projection, and fits the list to what the child then
// delivers. Returns true when this node has nothing left to compute and may be removed, false when
// it must stay.
bool SQLRSProject::PushDownBelow(SQLHints* hints) {
    SQLRowSource* c = child.get();
    child = c->PushDownFilters(std::move(child), hints, nullptr);
    // Counted before PushProject, which may change the child's columns; the old indexes in L and
    // in expressions are checked against this count.
    int32_t n = child->GetNumCols();
    SQLRSSCValueExprRefPtrList L;
    for (int more = expressions.First(); more; more = expressions.Next()) L.Append(*expressions.Current());
    int d = distinct;
    c = child.get();
    child = c->PushProject(std::move(child), L, d);
    // A d still at 1 means that the child removes the duplicates itself. A child that declines
    // sets d to 0, as this class's own PushProject does, and the DISTINCT stays here.
    if (distinct == 1 && d == 1) distinct = 0;

    // A DISTINCT that is still to be done here rules removal out, even if the child delivers
    // exactly this list.
    if (distinct == 0 && L.Count() == expressions.Count()) {
        bool identity = true;
        int moreL = L.First();
        for (int more = expressions.First(); more && moreL; more = expressions.Next(), moreL = L.Next())
            if (!expressions.Current()->Get()->Equals(L.Current()->Get())) identity = false;
        if (identity) {
            // The child computes the list: the node stands for its columns
            // now (it stays when a caller that holds it cannot let it go).
            int32_t i = 0;
            for (int more = expressions.First(); more && i < child->GetNumCols(); more = expressions.Next(), i++)
                expressions.SetCurrent(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*child->GetColumnDescriptor(i), i, 0)));
            return true;
        }
    }

    // Re-express the list over the child's new output. The references in L
    // still count the child's columns as they were before (n): position maps
    // such a column to the entry of L, which is its column now.
    std::vector<int32_t> position(static_cast<size_t>(n > 0 ? n : 0), -1);
    std::vector<SQLRSSCValueExpr*> entries;
    for (int more = L.First(); more; more = L.Next()) {
        SQLRSSCValueExpr* e = L.Current()->Get();
        entries.push_back(e);
        if (!e->IsColumnRef()) continue;
        SQLRSSCColumnRef* r = static_cast<SQLRSSCColumnRef*>(e);
        if (r->GetOuterLevel() == 0 && r->GetColumnIndex() >= 0 && r->GetColumnIndex() < n)
            position[static_cast<size_t>(r->GetColumnIndex())] = static_cast<int32_t>(entries.size() - 1);
    }
    // Suppose the child had five columns and L came back as columns 1 and 3. Then position[1] is 0
    // and position[3] is 1, and an expression adding columns 1 and 3 becomes one adding columns 0
    // and 1.
    for (int more = expressions.First(); more; more = expressions.Next()) {
        RefPtr<SQLRSSCValueExpr>& e = *expressions.Current();
        List<SQLRSSCColumnRef*> refs;
        e->CollectColumnRefs(0, 1, refs);
        bool all = true;
        for (int m = refs.First(); m; m = refs.Next()) {
            int32_t col = (*refs.Current())->GetColumnIndex();
            if (col < 0 || col >= n || position[static_cast<size_t>(col)] < 0) all = false;
        }
        // Each column that the expression reads is still delivered, so it is kept and only its
        // indexes move. An expression without such references, a constant for example, also comes
        // here and stays as it is.
        if (all) {
            for (int m = refs.First(); m; m = refs.Next())
                (*refs.Current())->SetColumnIndex(position[static_cast<size_t>((*refs.Current())->GetColumnIndex())]);
            continue;
        }
        // At least one column read here is no longer delivered, so the child must compute the
        // whole expression as one of its entries. The expression is replaced by a reference to
        // that output column; finding no equal entry is an internal error.
        int32_t found = -1;
        for (size_t k = 0; k < entries.size() && found < 0; k++)
            if (entries[k]->Equals(e.Get())) found = static_cast<int32_t>(k);
        if (found < 0) sql_internal_error(__FILE__, __LINE__, "Unexpected message SQLRSProject::PushDownFilters");
        expressions.SetCurrent(
            RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*child->GetColumnDescriptor(found), found, 0)));
    }
    return false;
}

void SQLRSProject::OptimizeNode() {
    for (int more = expressions.First(); more; more = expressions.Next())
        expressions.Current()->Get()->OptimizeSubqueries();
    child->OptimizeNode();
}

// Declines the filter: the whole condition goes back in rest, and the caller has to apply it above
// this node.
SQLRowSourcePtr SQLRSProject::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) {
    rest = std::move(condition);
    return self;
}

// A projection below a join (a peer's tree) has no filter or nullify to
// give up: nothing is pulled.
SQLRowSourcePtr SQLRSProject::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    return SQLRSPullNoFilter(std::move(self), condition);
}
SQLRowSourcePtr SQLRSProject::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    return SQLRSPullNoNullify(std::move(self), columns, condition);
}

// Translates the sort keys to the child's columns and offers them there. On 1 the specs have been
// consumed; on 0 they still belong to the caller and are unchanged. DISTINCT is no obstacle, since
// FetchDistinct returns first occurrences in the child's order.
int SQLRSProject::PushSort(SQLSortSpecList* specs, int& placement) {
    // Each output column's child column; -1 an integer constant (sorting by
    // it changes nothing), -2 any other expression.
    std::vector<int32_t> source;
    for (int more = expressions.First(); more; more = expressions.Next()) {
        SQLRSSCValueExpr* e = expressions.Current()->Get();
        if (e->IsColumnRef() && static_cast<SQLRSSCColumnRef*>(e)->GetOuterLevel() == 0)
            source.push_back(static_cast<SQLRSSCColumnRef*>(e)->GetColumnIndex());
        else source.push_back(e->IsIntegerConst() ? -1 : -2);
    }
    std::unique_ptr<SQLSortSpecList> mapped(new SQLSortSpecList());
    std::vector<int32_t> taken;
    // For a list of column 4, the constant 7, column 4 and column 2, source is 4, -1, 4, 2.
    // Sorting by all four outputs in turn asks the child for columns 4 and 2 only: the constant
    // orders nothing, and a repeated column is already decided by its first key.
    for (int more = specs->First(); more; more = specs->Next()) {
        SQLSortSpec s = *specs->Current();
        int32_t c = s.columnId >= 0 && s.columnId < static_cast<int32_t>(source.size()) ? source[static_cast<size_t>(s.columnId)] : -2;
        // A computed column, an outer reference or an id out of range has no child column to sort
        // by, so the whole sort is declined; leaving out just this key would give another order.
        if (c == -2) return 0;
        if (c == -1 || std::find(taken.begin(), taken.end(), c) != taken.end()) continue;
        taken.push_back(c);
        s.columnId = c;
        mapped->Append(s);
    }
    // All keys were constants or there were none: any order satisfies the sort, so it is accepted
    // without asking the child, and placement is left as it came.
    if (mapped->Count() == 0) {
        delete specs;
        return 1;
    }
    if (!child->PushSort(mapped.get(), placement)) return 0;
    mapped.release();  // the child owns it
    delete specs;
    return 1;
}

SQLRowSourcePtr SQLRSProject::PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) {
    accepted = 0;
    return self;
}

// Declines a projection from above: the list is replaced by plain references to this node's
// columns and d is set to 0, so the parent keeps its own DISTINCT. In the parent's PushDownBelow
// each column then maps to itself, and a parent that only repeats these columns in order finds an
// identity and drops out.
SQLRowSourcePtr SQLRSProject::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& d) {
    list.Clear();
    int32_t n = GetNumCols();
    for (int32_t i = 0; i < n; i++)
        list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*GetColumnDescriptor(i), i, 0)));
    d = 0;
    return self;
}

SQLRowSourcePtr SQLRSProject::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                          pSQLRSSCSearchCondList*, int& combined) {
    // A subtree on one database whose fetches create joins combines; the
    // projected subtree counts as one table.
    Own(self);
    combined = 0;
    SQLDatabaseInstance* one = SQLTreeDBInstance(child.get());
    if (!one || !one->CreatesJoins()) return self;
    // The child's own table count is received here and not passed on, because the caller is to see
    // one table however many were joined below.
    int32_t own = 0;
    SQLRowSource* c = child.get();
    child = c->CombineJoin(std::move(child), instance, own, nullptr, combined);
    if (combined) tables = 1;
    return self;
}

SQLRowSourcePtr SQLRSProject::CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other,
                                         SQLRSSCSearchCond* condition, int& created) {
    return SQLRSOfferAfterPushDown(std::move(self), created, [&](SQLRowSource* x, SQLRowSourcePtr r) {
        return x->CreateJoin(std::move(r), joinType, other, condition, created);
    });
}

SQLRowSourcePtr SQLRSProject::CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                                  SQLRSSCSearchCond* condition, int& created) {
    // The caller holds this node: it goes only when the child takes the
    // join; refused, it stays (an identity over its child, removed by the
    // push-down later).
    Own(self);
    created = 0;
    // A list still computed here, or a DISTINCT still applied here, has to run before the join.
    // The child is therefore offered the join only when this node has become an identity.
    if (!PushDownBelow(nullptr)) return self;
    SQLRowSource* c = child.get();
    child = c->CreateLeftOuterJoin(std::move(child), joinType, other, condition, created);
    if (!created) return self;
    return RemoveSelf(std::move(self));
}

SQLRowSourcePtr SQLRSProject::DoClone(SQLCloneMap* map) {
    SQLRowSourcePtr c = child->Clone(map);
    SQLRSSCValueExprRefPtrList* list = new SQLRSSCValueExprRefPtrList();
    try {
        for (int more = expressions.First(); more; more = expressions.Next())
            list->Append(RefPtr<SQLRSSCValueExpr>(expressions.Current()->Get()->Clone(map)));
    } catch (...) {
        delete list;
        throw;
    }
    return SQLRowSourcePtr(new SQLRSProject(std::move(c), list, distinct));
}

// The child is prepared first, because the expressions get their value stores with the child as
// the current level. The new arrays are built in locals and moved into the members only after
// every GetValueStore has succeeded.
int SQLRSProject::DoPrepare(SQLPrepareContext& context) {
    child->Prepare(context);
    int32_t n = expressions.Count();
    std::unique_ptr<SQLRSSCValueExpr*[]> e(new SQLRSSCValueExpr*[n > 0 ? n : 1]);
    std::unique_ptr<SQLValueStore*[]> stores(new SQLValueStore*[n > 0 ? n : 1]);
    {
        SQLChildLevel level(context, child.get());
        int32_t i = 0;
        for (int more = expressions.First(); more; more = expressions.Next(), i++) {
            e[i] = expressions.Current()->Get();
            stores[i] = e[i]->GetValueStore(context);
        }
    }
    // Descriptors may exist already, as DoGetColumnDescriptor also works before a prepare. They
    // are freed by the count they were built with, so this comes before count takes its new value.
    if (descriptors)
        for (int32_t i = 0; i < count; i++) delete descriptors[i];
    descriptors.reset();
    count = n;
    childRows.Drop();
    plannedRows = 0;
    evaluate = std::move(e);
    program.Clear();
    for (int32_t i = 0; i < n; i++) program.Append(evaluate[i]);
    valueStores = std::move(stores);
    if (distinct) {
        // The array starts zeroed, so that the cleanup after a failure halfway can delete all n
        // entries, the unfilled ones being null.
        ColumnDescriptor** columns = new ColumnDescriptor*[n > 0 ? n : 1]();
        try {
            for (int32_t i = 0; i < n; i++) columns[i] = new ColumnDescriptor(*DoGetColumnDescriptor(i));
        } catch (...) {
            for (int32_t i = 0; i < n; i++) delete columns[i];
            delete[] columns;
            throw;
        }
        seen.Reset(new SQLRSKeyRows(new SQLVSBuffer(static_cast<uint32_t>(n), columns), n), n);
    }
    return 0;
}

// The first request builds the descriptors of all columns and later ones read the cache. The
// member is set only once every descriptor is complete, so a failure leaves nothing half built and
// the next request starts again.
ColumnDescriptor* SQLRSProject::DoGetColumnDescriptor(int32_t i) {
    if (!descriptors) {
        int32_t n = expressions.Count();
        std::unique_ptr<ColumnDescriptor*[]> d(new ColumnDescriptor*[n > 0 ? n : 1]());
        try {
            int32_t k = 0;
            for (int more = expressions.First(); more; more = expressions.Next(), k++) {
                d[k] = new ColumnDescriptor();
                expressions.Current()->Get()->GetColumnDescriptor(*d[k]);
            }
        } catch (...) {
            for (int32_t k = 0; k < n; k++) delete d[k];
            throw;
        }
        count = n;
        descriptors = std::move(d);
    }
    return descriptors[i];
}

// Call it once for each evaluated row: Add records the values, so asking again about the same row
// would answer that it is a duplicate.
bool SQLRSProject::FirstOccurrence() {
    try {
        return seen.Add(valueStores.get());
    } catch (const SQLException&) {
        throw;  // temporary-file and data errors reach the statement
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        sql_internal_error(__FILE__, __LINE__, "Unexpected exception");
    }
}

// Rows left from an earlier execution are dropped and plannedRows goes to 0 with them; otherwise
// DoFetch could return rows of the old block. The rows in seen are not touched here but in
// DoBreak.
void SQLRSProject::DoExec() {
    childRows.Drop();
    plannedRows = 0;
    child->Exec();
}

int32_t SQLRSProject::DoSkipRows(int32_t n) {
    // With DISTINCT, child rows and result rows do not match one to one: child values 5, 5, 7 give
    // two rows. The skip is therefore not passed down.
    if (distinct) return -1;
    // One child row gives one result row, so nothing is evaluated. To skip 10 with 4 rows still
    // held, 4 are passed over here and the child skips 6; if it has only 5 left, the result is 9.
    int32_t k = childRows.Skip(n);  // the rows taken first
    return k == n ? k : k + child->SkipRows(n - k);
}

// A planned block's next row in line; any other row out of line.
int SQLRSProject::DoFetch() {
    // If a block of 4 rows was planned at its row 0, that row was returned through FetchRow. Rows
    // 1 to 3 are returned here without asking the child, and at 4 the plan is used up and FetchRow
    // goes on.
    const int32_t j = childRows.FirstUnread();
    if (j < plannedRows) {
        childRows.Pass(1);
        program.RunPlanned(j);
        return 1;
    }
    return FetchRow();
}

int SQLRSProject::FetchRow() {
    plannedRows = 0;  // the planned block, if any, is read: Next takes the next one
    if (distinct) return FetchDistinct();
    if (!childRows.Next(*child)) return 0;
    Evaluate();
    return 1;
}

// Tries to plan the program for the whole block that holds the current row. If that works,
// plannedRows opens the short path in DoFetch for the block's remaining rows; if not, the program
// runs for this row alone and the block's serial is noted in unplanned.
void SQLRSProject::PlanAndEvaluate() {
    uint64_t s = childRows.Serial();
    // DISTINCT keeps each row it returns: its DoFetch has no planned road
    if (!distinct && childRows.Row() >= 0 && program.Plan(childRows.Block(), valueStores.get(), count)) {
        plannedRows = childRows.Block().rows;
        program.RunPlanned(childRows.Row());
    } else {
        unplanned = s;
        program.Run();
    }
}

// Reads on until a row's values are new, so one call may use up many child rows; 0 comes back only
// when the child has no more. Child values 3, 3, 8 give 3 on the first call and 8 on the second.
int SQLRSProject::FetchDistinct() {
    for (;;) {
        if (!childRows.Next(*child)) return 0;
        Evaluate();
        if (FirstOccurrence()) return 1;
    }
}

int SQLRSProject::DoBreak() {
    childRows.Drop();
    plannedRows = 0;
    // This is where DISTINCT forgets its rows between executions; without it a new run would drop
    // every row that the last one returned. Made() covers a break before the first prepare, when
    // there is no buffer to clear.
    if (distinct && seen.Made()) seen.Clear();
    for (int more = expressions.First(); more; more = expressions.Next()) expressions.Current()->Get()->Reset();
    return child->Break();
}

void SQLRSProject::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSProject(") << NewLine << Indent;
    if (distinct) log << String("distinct") << NewLine;
    log << String("Projection list: ");
    bool first = true;
    for (int more = expressions.First(); more; more = expressions.Next()) {
        if (!first) log << String(", ");
        first = false;
        expressions.Current()->Get()->Print();
    }
    log << NewLine << String("Child: ");
    child->Print();
    log << Unindent << String(")") << NewLine;
}

void SQLRSProject::AcceptChildren(SQLVisitor& visitor) {
    AcceptChild(visitor);
    for (int more = expressions.First(); more; more = expressions.Next()) expressions.Current()->Get()->Accept(visitor);
    visitor.Visit(this);
    StandForChild(visitor);
}

// The output is the child's first n columns followed by the extension's expressions, without
// DISTINCT. n must not exceed the child's column count.
SQLRSProjectExtension::SQLRSProjectExtension(SQLRowSourcePtr c, SQLRSSCValueExprRefPtrList* extension, int32_t n)
    : SQLRSProject(std::move(c), extension, 0), passThrough(n) {
    // Runs backwards because each reference is put at the front: for n = 3, prepending 2, 1, 0
    // leaves 0, 1, 2 ahead of the extension. The descriptors are read through child, since c has
    // been moved from.
    for (int32_t i = n - 1; i >= 0; i--)
        expressions.Prepend(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*child->GetColumnDescriptor(i), i, 0)));
}

void SQLRSProjectExtension::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSProjectExtension: ");
    SQLRSProject::DoPrint();
}
