// SQLRSUnion: the union and merge rows, duplicate removal, the column types
// and the union's rewrites.
#include "sql/rowsource/sqlrsunion.h"

#include <cassert>

#include <new>

#include "sql/common/sqlexception.h"
#include "sql/common/sqlinternalerror.h"
#include "sql/common/sqllogger.h"
#include "sql/common/sqlsettings.h"
#include "sql/exectree/sqldbinstance.h"
#include "sql/exectree/sqlrsvisitors.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/rowsource/sqlrsrowutil.h"
#include "sql/rowsource/sqlrssort.h"
#include "sql/rowsource/sqlrsrefuse.h"

// The constructor only takes over the two children and the ALL flag. Descriptors follow on first
// demand, the value stores in DoPrepare, and the merge state only if PushSort runs, so without
// PushSort sortSpecs is null and merge is 0.
SQLRSUnion::SQLRSUnion(SQLRowSourcePtr l, SQLRowSourcePtr r, int all)
    : left(std::move(l)), right(std::move(r)), all(all) {}

// Fixes the order of release: the seen rows, then left, then right. Member destruction alone would
// let right go before left. After PushDownFilters has merged the children both pointers are null
// and the resets do nothing.
SQLRSUnion::~SQLRSUnion() {
    if (seen.Made()) seen.Clear();
    left.reset();
    right.reset();
}

void SQLRSUnion::CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    left->CollectOuterColumnRefs(level, mode, refs);
    right->CollectOuterColumnRefs(level, mode, refs);
}

bool SQLRSUnion::RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) {
    // Both sides must reject, because the rows of a side that does not would still come out of the
    // union. The right side is asked only when the left one has said yes.
    return left->RejectsAllOnNullifiedCols(level, ranges) && right->RejectsAllOnNullifiedCols(level, ranges);
}

void SQLRSUnion::ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    left->ReplaceOuterColumnRefs(level, columns, parameters);
    right->ReplaceOuterColumnRefs(level, columns, parameters);
}

// Offers the same filter list to both children, then tries to fold the union into one statement.
// The result is either this node or the left child standing in its place, so the caller must go on
// with the returned pointer.
SQLRowSourcePtr SQLRSUnion::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) {
    Own(self);
    // The raw pointer names the node to call while std::move(left) hands its ownership to the same
    // call. The child may return another node, which then takes its slot.
    SQLRowSource* c = left.get();
    left = c->PushDownFilters(std::move(left), hints, filters);
    c = right.get();
    right = c->PushDownFilters(std::move(right), hints, filters);
    // Two subtrees of one database merge into one statement: the left one
    // takes the right one over (and deletes it).
    SQLDatabaseInstance* l = SQLTreeDBInstance(left.get());
    SQLDatabaseInstance* r = SQLTreeDBInstance(right.get());
    // Without a database instance on both sides, or with two different ones, the union stays and
    // combines the rows itself.
    if (!l || !r || !SQLDatabaseInstance::IsSame(r, l)) return self;
    if (SQLRowSource* merged = right->CreateUnion(left.get(), all)) {
        // Released, not reset: the right subtree now belongs to the left one, and deleting it here
        // as well would free it twice.
        right.release();
        // Taken out before self goes at the end of the call, since the union's destructor would
        // otherwise delete the node being returned.
        SQLRowSourcePtr keep = std::move(left);
        assert(keep.get() == merged);
        (void)merged;
        return keep;
    }
    return self;
}

void SQLRSUnion::OptimizeNode() {
    left->OptimizeNode();
    right->OptimizeNode();
}

void SQLRSUnion::PushHints(SQLHints* hints) {
    left->PushHints(hints);
    right->PushHints(hints);
}

SQLRowSourcePtr SQLRSUnion::PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) {
    // The whole condition goes back as the rest, so the caller still has to apply it above the
    // union.
    rest = std::move(condition);
    return self;
}

// A union below a join (a peer's tree) has no filter or nullify of its own
// to give up: nothing is pulled.
SQLRowSourcePtr SQLRSUnion::PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) {
    return SQLRSPullNoFilter(std::move(self), condition);
}

SQLRowSourcePtr SQLRSUnion::PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) {
    return SQLRSPullNoNullify(std::move(self), columns, condition);
}

namespace {

// True as soon as one key column of this side is not known to be free of NULLs; an unknown
// nullability counts as nullable. The walk moves the cursor of specs, so it must not run inside
// another walk of the same list.
bool MayBeNull(SQLRowSource* side, SQLSortSpecList* specs) {
    for (int more = specs->First(); more; more = specs->Next())
        if (side->GetColumnDescriptor(specs->Current()->columnId)->nullable != TV_FALSE) return true;
    return false;
}

// A copy of the specs for one side: the language only where that side's
// column is a multi-language column.
SQLSortSpecList* SideSpecs(SQLRowSource* side, SQLSortSpecList* specs) {
    SQLSortSpecList* copy = specs->Copy();
    for (int more = copy->First(); more; more = copy->Next()) {
        SQLSortSpec* s = copy->Current();
        if (s->language >= 0 && side->GetColumnDescriptor(s->columnId)->type != ZSQL_ML_STRING) s->language = -1;
    }
    return copy;
}

}  // namespace

// Turns the union into a merge. Each side gets its own copy of the specs, and a side that cannot
// deliver the order gets a sort node above it, so the request is always accepted. On return the
// union owns specs, and placement tells the caller where the NULLs come.
int SQLRSUnion::PushSort(SQLSortSpecList* specs, int& placement) {
    bool leftNulls = MayBeNull(left.get(), specs), rightNulls = MayBeNull(right.get(), specs);
    std::unique_ptr<SQLSortSpecList> leftList(SideSpecs(left.get(), specs));
    std::unique_ptr<SQLSortSpecList> rightList(SideSpecs(right.get(), specs));
    int want = placement;
    std::unique_ptr<SQLSortSpecList> leftSort, rightSort;  // a sort node is needed above the side

    // A side whose key columns cannot hold NULLs is asked with 4, and its answer never changes
    // want. When a side that may hold NULLs answers 4, no place is settled for them, and it gets a
    // sort node although it accepted the specs.
    int p = leftNulls ? want : 4;
    if (!left->PushSort(leftList.get(), p)) {
        leftSort = std::move(leftList);
    } else {
        // A node that accepts the specs owns them, as this method does itself at its end, so the
        // copy must not be deleted here too.
        leftList.release();
        if (leftNulls && p != 4) want = p;
        else if (leftNulls && p == 4) leftSort.reset(specs->Copy());
    }
    p = rightNulls ? want : 4;
    if (!right->PushSort(rightList.get(), p)) {
        rightSort = std::move(rightList);
    } else {
        rightList.release();
        // the right side's NULLs come where it put them: the merge follows
        if (rightNulls && p != 4) want = p;
        else if (rightNulls && p == 4) rightSort.reset(specs->Copy());
    }
    // If no side settled the placement, 4 becomes 2. Only 1 puts NULLs before the data: with 4
    // coming in and no nullable key, want is 2, nullsAfterData is 1 and the caller gets 2 back.
    if (want == 4) want = 2;
    nullsAfterData = want == 1 ? 0 : 1;
    // The sort nodes are made only now because the right side may still have changed want. Both
    // inputs must place NULLs as the merge comparison does, or the merged rows come out of order.
    if (leftSort) left.reset(new SQLRSSort(std::move(left), leftSort.release(), nullsAfterData));
    if (rightSort) right.reset(new SQLRSSort(std::move(right), rightSort.release(), nullsAfterData));
    merge = 1;
    sortSpecs.reset(specs);
    placement = want;
    return 1;
}

SQLRowSourcePtr SQLRSUnion::PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) {
    // Refused, because one group can have rows in both children; the grouping has to be done above
    // the union.
    accepted = 0;
    return self;
}

SQLRowSourcePtr SQLRSUnion::PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) {
    // The caller's list is replaced by one plain reference for each union column, in column order,
    // which is what the union delivers. No duplicate removal is taken over either.
    list.Clear();
    int32_t n = GetNumCols();
    for (int32_t i = 0; i < n; i++)
        list.Append(RefPtr<SQLRSSCValueExpr>(new SQLRSSCColumnRef(*GetColumnDescriptor(i), i, 0)));
    distinct = 0;
    return self;
}

bool SQLRSUnion::RowSetIsPrepared() {
    if (left->RowSetIsPrepared() && right->RowSetIsPrepared()) {
        // Remembered for the execution: NextUnionRow then fetches from the right child along with
        // the left one, and DoSkipRows declines.
        preparesResult = 1;
        return true;
    }
    return false;
}

// Succeeds only if both children combine and their instances are the same. The instances handed
// back by the children are owned here: on success the left one passes to the caller and the right
// one is deleted, otherwise both are deleted.
SQLRowSourcePtr SQLRSUnion::CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                        pSQLRSSCSearchCondList*, int& combined) {
    Own(self);
    SQLDatabaseInstance *l = nullptr, *r = nullptr;
    int32_t countL = 0, countR = 0;
    int combinedL = 0, combinedR = 0;
    SQLRowSource* c = left.get();
    left = c->CombineJoin(std::move(left), l, countL, nullptr, combinedL);
    c = right.get();
    try {
        right = c->CombineJoin(std::move(right), r, countR, nullptr, combinedR);
    } catch (...) {
        // The left child's instance is held by a raw pointer, so it has to be freed by hand when
        // the right child throws.
        delete l;
        throw;
    }
    if (combinedL && combinedR && SQLDatabaseInstance::IsSame(r, l)) {
        delete r;
        instance = l;
        tables = countL;
        combined = 1;
    } else {
        delete l;
        delete r;
        combined = 0;
    }
    return self;
}

// The lambda offers the join to whichever node the helper passes in. Since created is captured by
// reference, that node's answer reaches the caller directly.
SQLRowSourcePtr SQLRSUnion::CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other,
                                       SQLRSSCSearchCond* condition, int& created) {
    return SQLRSOfferAfterPushDown(std::move(self), created, [&](SQLRowSource* x, SQLRowSourcePtr r) {
        return x->CreateJoin(std::move(r), joinType, other, condition, created);
    });
}

SQLRowSourcePtr SQLRSUnion::CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                                SQLRSSCSearchCond* condition, int& created) {
    return SQLRSOfferAfterPushDown(std::move(self), created, [&](SQLRowSource* x, SQLRowSourcePtr r) {
        return x->CreateLeftOuterJoin(std::move(r), joinType, other, condition, created);
    });
}

SQLRowSourcePtr SQLRSUnion::DoClone(SQLCloneMap* map) {
    SQLRowSourcePtr l = left->Clone(map);
    SQLRowSourcePtr r = right->Clone(map);
    return SQLRowSourcePtr(new SQLRSUnion(std::move(l), std::move(r), all));
}

// Works out each union column from the two child columns at the same position. The list is built
// aside and moved in at the end, so an exception leaves descriptors empty and the next demand
// starts again.
void SQLRSUnion::BuildDescriptors() {
    int32_t n = left->GetNumCols();
    std::vector<std::unique_ptr<ColumnDescriptor>> d;
    for (int32_t i = 0; i < n; i++) {
        const ColumnDescriptor& l = *left->GetColumnDescriptor(i);
        const ColumnDescriptor& r = *right->GetColumnDescriptor(i);
        int32_t type = l.type;
        if (l.type != r.type) {
            // The OR of the two type codes makes the test independent of which side has which
            // type. A pair of types matched by neither test keeps the left side's type.
            if ((l.type | r.type) == (ZSQL_INTEGER | ZSQL_REAL)) type = ZSQL_REAL;
            else if ((l.type | r.type) == (ZSQL_STRING | ZSQL_ML_STRING)) type = ZSQL_ML_STRING;
        }
        // An undeclared length on either side makes the result undeclared; otherwise the larger
        // one wins, so 10 and 20 give 20.
        uint32_t length = (l.length == 0xFFFFFFFFu || r.length == 0xFFFFFFFFu) ? 0xFFFFFFFFu
                                                                             : (l.length > r.length ? l.length : r.length);
        int32_t depth = l.depth > r.depth ? l.depth : r.depth;
        int nullable = TruthOr(static_cast<TruthValue>(l.nullable), static_cast<TruthValue>(r.nullable));
        int multiByte = 0, lengthKind = 1;
        if (type == ZSQL_STRING) {
            multiByte = l.multiByte || r.multiByte;
            lengthKind = l.lengthKind > r.lengthKind ? l.lengthKind : r.lengthKind;
        }
        d.emplace_back(new ColumnDescriptor());
        d.back()->Init("", type, length, multiByte, lengthKind, nullable, depth);
    }
    descriptors = std::move(d);
    descriptorCount = n;
}

ColumnDescriptor* SQLRSUnion::DoGetColumnDescriptor(int32_t i) {
    if (descriptors.empty() && left->GetNumCols() > 0) BuildDescriptors();
    return descriptors[static_cast<size_t>(i)].get();
}

int SQLRSUnion::DoPrepare(SQLPrepareContext& context) {
    if (descriptors.empty()) BuildDescriptors();
    // The children are prepared before their store addresses are read below. Those addresses are
    // kept for the whole execution, so each child must go on delivering its rows in the same
    // stores.
    left->Prepare(context);
    right->Prepare(context);
    int32_t n = left->GetNumCols();
    if (right->GetNumCols() != n) throw SQLExInvalidExecTree(String("union children of different widths"));
    values.reset(new SQLValueStore[n > 0 ? n : 1]);
    valuePointers.assign(static_cast<size_t>(n), nullptr);
    leftStores.assign(static_cast<size_t>(n), nullptr);
    rightStores.assign(static_cast<size_t>(n), nullptr);
    for (int32_t i = 0; i < n; i++) {
        if (descriptors[static_cast<size_t>(i)]->depth > 1)
            values[i].SetArray(static_cast<uint32_t>(descriptors[static_cast<size_t>(i)]->depth));
        valuePointers[static_cast<size_t>(i)] = &values[i];
        leftStores[static_cast<size_t>(i)] = left->GetValueStoreAddr(i);
        rightStores[static_cast<size_t>(i)] = right->GetValueStoreAddr(i);
    }
    columnCount = n;
    // Cleared first, so that preparing again does not append the merge keys a second time.
    leftKeys.clear();
    rightKeys.clear();
    keys.clear();
    if (merge) {
        for (int more = sortSpecs->First(); more; more = sortSpecs->Next()) {
            const SQLSortSpec& s = *sortSpecs->Current();
            if (s.columnId < 0 || s.columnId >= n) throw SQLExInvalidExecTree(String("merge key outside the union"));
            // The keys point at the children's stores, not the union's own: the merge has to
            // compare both waiting rows before either is copied. Column ids count from 0, as the
            // range check above requires.
            leftKeys.push_back(leftStores[static_cast<size_t>(s.columnId)]);
            rightKeys.push_back(rightStores[static_cast<size_t>(s.columnId)]);
            keys.push_back({s.language, s.direction});
        }
    }
    if (!all) {
        std::vector<const ColumnDescriptor*> d;
        for (auto& p : descriptors) d.push_back(p.get());
        // Rows are remembered by the union's column types, because duplicates are looked for after
        // conversion.
        seen.Reset(new SQLRSKeyRows(SQLRSNewBuffer(n, d.data()), n), n);
    }
    useColumnLength = SQLSettings::Instance()->UseColumnLengthForStrings();
    return 0;
}

int SQLRSUnion::DoSetMaxRows(int32_t n) {
    left->SetMaxRows(n);
    return right->SetMaxRows(n);
}

void SQLRSUnion::DoExec() {
    left->Exec();
    try {
        right->Exec();
    } catch (...) {
        // The left child is already running when the right one fails, so it is stopped before the
        // error goes on.
        left->Break();
        throw;
    }
    // Forgets rows held from an earlier run; the first fetch asks the children again.
    leftState = rightState = NEEDS_ROW;
}

void SQLRSUnion::Convert(SQLValueStore& own, const SQLValueStore& v, const ColumnDescriptor& d) {
    if (v.IsNull()) {
        own.SetNull();
        return;
    }
    bool declared = d.length != 0xFFFFFFFFu;
    switch (d.type) {
    case ZSQL_STRING:
    case ZSQL_ML_STRING:
        // A plain string entering a multi-language column needs a language, so it gets the
        // undetermined one, "und".
        if (d.type == ZSQL_ML_STRING && v.GetType() == ZSQL_STRING) own.SetMLString("und  ", v.GetString(), v.GetLength());
        else own.Copy(v);
        // The copied value may have another type than the column declares, and only strings are
        // padded.
        if (own.GetType() != ZSQL_STRING && own.GetType() != ZSQL_ML_STRING) break;
        if (useColumnLength && declared) own.PadToWidth(d.length);
        else if (!useColumnLength && declared && own.GetLength() < d.length) own.PadWithBlanks(d.length - own.GetLength());
        break;
    case ZSQL_REAL:
        if (v.GetType() == ZSQL_INTEGER || v.GetType() == ZSQL_REAL) own.SetReal(v.GetReal());
        else own.Copy(v);
        break;
    case ZSQL_RAW:
        own.Copy(v);
        if (own.GetType() == ZSQL_RAW && declared && own.GetLength() < d.length) own.AppendZeros(d.length - own.GetLength());
        break;
    default: own.Copy(v);
    }
}

void SQLRSUnion::TakeRow(SQLValueStore* const* side) {
    for (int32_t i = 0; i < columnCount; i++) {
        const ColumnDescriptor& d = *descriptors[static_cast<size_t>(i)];
        const SQLValueStore& v = *side[i];
        SQLValueStore& own = values[i];
        if (d.type == ZSQL_INTEGER && d.depth <= 1 && v.FlagWord() == SQLValueStore::kIntegerWord) {
            own.SetInteger(v.GetInteger());  // Convert's copy of an integer, in line
            continue;
        }
        if (d.depth > 1) {
            uint32_t n = static_cast<uint32_t>(d.depth);
            // The own store is made an array again only when it is not one of the right size,
            // which keeps its elements for reuse from row to row.
            if (own.GetType() != ZSQL_ARRAY || own.GetLength() != n) own.SetArray(n);
            for (uint32_t j = 0; j < n; j++) {
                if (v.GetType() == ZSQL_ARRAY) {
                    if (j < v.GetLength()) Convert(own.GetElement(j), v.GetElement(j), d);
                    else own.GetElement(j).SetNull();
                } else {
                    // A single value from a side without an array fills each element: depths 1 and
                    // 3 give depth 3, and the value is converted three times.
                    Convert(own.GetElement(j), v, d);
                }
            }
        } else {
            Convert(own, v, d);
        }
    }
}

// Each side is a small state machine: a fetched row stays in its child's stores until TakeRow
// copies it, and only then is the side marked as needing another. With merge keys 1, 3 on the left
// and 2 on the right, 1 is taken, 2 stays held and beats 3, then 3 follows. Once both sides are
// exhausted, further calls return 0 without touching the children.
int SQLRSUnion::NextUnionRow() {
    if (leftState == NEEDS_ROW) leftState = left->Fetch() ? HOLDS_ROW : EXHAUSTED;
    // A plain UNION ALL leaves the right child alone until the left one is exhausted. A merge
    // needs both rows to compare.
    if (rightState == NEEDS_ROW && (leftState == EXHAUSTED || merge || preparesResult))
        rightState = right->Fetch() ? HOLDS_ROW : EXHAUSTED;
    if (leftState == EXHAUSTED) {
        if (rightState == EXHAUSTED) return 0;
        rightState = NEEDS_ROW;
        TakeRow(rightStores.data());
        return 1;
    }
    if (merge && rightState != EXHAUSTED) {
        int c = SQLSortKeyCompare(leftKeys.data(), rightKeys.data(), static_cast<int32_t>(keys.size()), keys.data(),
                                  nullsAfterData);
        // Only a strictly smaller right row goes first, so on equal keys the left rows come before
        // the right ones.
        if (c > 0) {
            rightState = NEEDS_ROW;
            TakeRow(rightStores.data());
            return 1;
        }
    }
    leftState = NEEDS_ROW;
    TakeRow(leftStores.data());
    return 1;
}

int SQLRSUnion::NextDistinctRow() {
    for (;;) {
        if (!NextUnionRow()) return 0;
        try {
            // Add returns false for a row already seen, and the loop goes on to the next. The
            // whole converted row counts, not just the merge keys, so integer 1 and real 1.0 are
            // one row in a real column.
            if (!seen.Add(valuePointers.data())) continue;
        } catch (const SQLException&) {
            throw;  // temporary-file and data errors reach the statement
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            sql_internal_error(__FILE__, __LINE__, "Unexpected exception");
        }
        return 1;
    }
}

int SQLRSUnion::DoFetch() { return all ? NextUnionRow() : NextDistinctRow(); }

int32_t SQLRSUnion::DoSkipRows(int32_t n) {
    // Skipping in the children would count duplicates and break the merge
    // order: those unions skip by fetching.
    if (!all || merge || preparesResult) return -1;
    int32_t k = left->SkipRows(n);
    if (k < n) k += right->SkipRows(n - k);
    return k;
}

int SQLRSUnion::DoBreak() {
    // Drops the remembered rows, which would otherwise be taken for duplicates in the next run.
    // Made is checked because a union broken before DoPrepare has no such store yet.
    if (!all && seen.Made()) seen.Clear();
    left->Break();
    return right->Break();
}

void SQLRSUnion::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSUnion (") << NewLine << Indent;
    log << String("All: ") << (all == 1) << NewLine;
    log << String("Merge sort: ") << (merge == 1) << NewLine;
    // The specs exist only after PushSort, so they are read only for a merge.
    if (merge) {
        log << String("Sort Specs: ");
        bool first = true;
        for (int more = sortSpecs->First(); more; more = sortSpecs->Next()) {
            if (!first) log << String(",");
            first = false;
            sortSpecs->Current()->Print();
        }
        log << NewLine << String("Sorts NULLs after data: ") << (nullsAfterData == 1) << NewLine;
    }
    log << String("Prepares result: ") << (preparesResult == 1) << NewLine;
    log << String("LeftRS: ");
    left->Print();
    log << String("RightRS: ");
    right->Print();
    log << Unindent << String(")") << NewLine;
}

void SQLRSUnion::AcceptChildren(SQLVisitor& visitor) {
    left->Accept(visitor);
    // Each child leaves itself on the visitor's stack. Both are popped before the union is visited
    // and pushed, so the parent finds exactly one entry for this subtree.
    visitor.Pop();
    right->Accept(visitor);
    visitor.Pop();
    visitor.Visit(this);
    visitor.Push(this);
}
