// SQLRSSort: reading the child into sorted runs, the merge, and the sort's
// place in the optimizer.
#include "sql/rowsource/sqlrssort.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"

SQLRSSort::SQLRSSort(SQLRowSourcePtr c, SQLSortSpecList* s, int nulls)
    : SQLRSUnary(std::move(c)), specs(s ? s : new SQLSortSpecList()), nullsAfterData(nulls) {
    std::vector<int32_t> seen;
    for (int more = specs->First(); more; more = specs->Next()) {
        int32_t id = specs->Current()->columnId;
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) specs->RemoveCurrent();
        else seen.push_back(id);
    }
}

SQLRSSort::~SQLRSSort() {
    Reset();
    child.reset();
}

SQLRowSourcePtr SQLRSSort::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) {
    Own(self);
    SQLRowSource* c = child.get();
    child = c->PushDownFilters(std::move(child), hints, filters);
    int placement = 4;
    if (child->PushSort(specs.get(), placement)) {
        specs.release();  // the child owns the list now
        return RemoveSelf(std::move(self));
    }
    return self;
}

SQLRowSourcePtr SQLRSSort::PushFilter(SQLRowSourcePtr, SQLSearchCondPtr, SQLSearchCondPtr&) {
    Unexpected("SQLRSSort", "PushFilter");
}
SQLRowSourcePtr SQLRSSort::PullFilter(SQLRowSourcePtr, SQLSearchCondPtr&) { Unexpected("SQLRSSort", "PullFilter"); }
SQLRowSourcePtr SQLRSSort::PullNullify(SQLRowSourcePtr, intList*&, SQLSearchCondPtr&) {
    Unexpected("SQLRSSort", "PullNullify");
}
int SQLRSSort::PushSort(SQLSortSpecList*, int&) { Unexpected("SQLRSSort", "PushSort"); }
SQLRowSourcePtr SQLRSSort::PushGroup(SQLRowSourcePtr, SQLGroupColumns*, SQLGroupSpecList*, int&) {
    Unexpected("SQLRSSort", "PushGroup");
}
SQLRowSourcePtr SQLRSSort::PushProject(SQLRowSourcePtr, SQLRSSCValueExprRefPtrList&, int&) {
    Unexpected("SQLRSSort", "PushProject");
}
SQLRowSourcePtr SQLRSSort::CombineJoin(SQLRowSourcePtr, SQLDatabaseInstance*&, int32_t&, pSQLRSSCSearchCondList*,
                                       int&) {
    Unexpected("SQLRSSort", "CombineJoin");
}

SQLRowSourcePtr SQLRSSort::DoClone(SQLCloneMap*) {
    throw SQLException("QP000", 215, String("Unexpected message SQLRSSort::DoClone"));
}

int SQLRSSort::DoPrepare(SQLPrepareContext& context) {
    child->Prepare(context);
    int32_t n = child->GetNumCols();
    Reset();
    values.reset(new SQLValueStore[n > 0 ? n : 1]);
    columnCount = n;
    keyColumns.clear();
    keys.clear();
    std::vector<char> isKey(static_cast<size_t>(n > 0 ? n : 0), 0);
    for (int more = specs->First(); more; more = specs->Next()) {
        const SQLSortSpec& s = *specs->Current();
        if (s.columnId < 0 || s.columnId >= n) throw SQLExInvalidExecTree(String("sort key outside the child's columns"));
        keyColumns.push_back(s.columnId);
        keys.push_back({s.language, s.direction});
        isKey[static_cast<size_t>(s.columnId)] = 1;
    }
    keyCount = static_cast<int32_t>(keyColumns.size());
    restColumns.clear();
    for (int32_t i = 0; i < n; i++)
        if (!isKey[static_cast<size_t>(i)]) restColumns.push_back(i);

    std::vector<const ColumnDescriptor*> d;
    keyStores.clear();
    for (int32_t c : keyColumns) {
        keyStores.push_back(child->GetValueStoreAddr(c));
        d.push_back(child->GetColumnDescriptor(c));
    }
    keyBuffer.reset(SQLRSNewBuffer(keyCount, d.data()));
    d.clear();
    restStores.clear();
    for (int32_t c : restColumns) {
        restStores.push_back(child->GetValueStoreAddr(c));
        d.push_back(child->GetColumnDescriptor(c));
    }
    restBuffer.reset(restColumns.empty() ? nullptr : SQLRSNewBuffer(static_cast<int32_t>(restColumns.size()), d.data()));

    runCapacity = keyBuffer->CacheSize() > MIN_RUN_ROWS ? keyBuffer->CacheSize() : MIN_RUN_ROWS;
    run.clear();
    runRest.clear();
    order.clear();
    cursor = -1;
    return 0;
}

void SQLRSSort::DoExec() {
    mustRead = 1;
    child->Exec();
}

int SQLRSSort::Compare(SQLValueStore* const* a, SQLValueStore* const* b) const {
    return SQLSortKeyCompare(a, b, keyCount, keys.data(), nullsAfterData);
}

void SQLRSSort::SortRun() {
    order.resize(static_cast<size_t>(runFill));
    for (int32_t i = 0; i < runFill; i++) order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [this](int32_t x, int32_t y) {
        return Compare(run[static_cast<size_t>(x)].Stores(), run[static_cast<size_t>(y)].Stores()) < 0;
    });
}

void SQLRSSort::FlushRun() {
    SortRun();
    runStart.push_back(static_cast<int64_t>(entries.size()));
    for (int32_t i : order) {
        SQLVSPosition k = keyBuffer->Append(run[static_cast<size_t>(i)].Stores());
        entries.push_back({k, runRest[static_cast<size_t>(i)]});
    }
    runFill = 0;
}

void SQLRSSort::ReadAll() {
    Reset();
    while (child->Fetch()) {
        if (runFill == runCapacity) FlushRun();
        if (static_cast<size_t>(runFill) == run.size()) {
            run.emplace_back();
            run.back().Init(keyCount);
            runRest.push_back(1);
        }
        SQLRSRow& slot = run[static_cast<size_t>(runFill)];
        for (int32_t k = 0; k < keyCount; k++) slot[k].Copy(*keyStores[static_cast<size_t>(k)]);
        runRest[static_cast<size_t>(runFill)] = restBuffer ? restBuffer->Append(restStores.data()) : 1;
        runFill++;
    }
    if (runStart.empty()) {
        inMemory = 1;
        SortRun();
    } else if (runFill > 0) {
        FlushRun();
    }
    mustRead = 0;
}

void SQLRSSort::LoadHead(Head& h) {
    SQLValueStore* row = keyBuffer->Get(entries[static_cast<size_t>(h.at)].key);
    for (int32_t k = 0; k < keyCount; k++) h.keys[k].Copy(row[k]);
}

bool SQLRSSort::HeadAfter(const std::unique_ptr<Head>& a, const std::unique_ptr<Head>& b) const {
    int c = Compare(a->keys.Stores(), b->keys.Stores());
    return c != 0 ? c > 0 : a->run > b->run;
}

void SQLRSSort::StartWalk() {
    walking = 1;
    cursor = -1;
    if (inMemory) return;
    heap.clear();
    for (size_t r = 0; r < runStart.size(); r++) {
        int64_t end = r + 1 < runStart.size() ? runStart[r + 1] : static_cast<int64_t>(entries.size());
        if (runStart[r] >= end) continue;
        std::unique_ptr<Head> h(new Head());
        h->at = runStart[r];
        h->end = end;
        h->run = static_cast<int32_t>(r);
        h->keys.Init(keyCount);
        LoadHead(*h);
        heap.push_back(std::move(h));
    }
    auto after = [this](const std::unique_ptr<Head>& a, const std::unique_ptr<Head>& b) { return HeadAfter(a, b); };
    std::make_heap(heap.begin(), heap.end(), after);
}

void SQLRSSort::CopyRest(SQLVSPosition rest) {
    if (!restBuffer) return;
    SQLValueStore* row = restBuffer->Get(rest);
    for (size_t j = 0; j < restColumns.size(); j++) values[restColumns[j]].Copy(row[j]);
}

bool SQLRSSort::NextRow() {
    if (inMemory) {
        if (cursor + 1 >= static_cast<int64_t>(order.size())) return false;
        cursor++;
        int32_t slot = order[static_cast<size_t>(cursor)];
        SQLRSRow& r = run[static_cast<size_t>(slot)];
        for (int32_t k = 0; k < keyCount; k++) values[keyColumns[static_cast<size_t>(k)]].Copy(r[k]);
        CopyRest(runRest[static_cast<size_t>(slot)]);
        return true;
    }
    if (heap.empty()) return false;
    auto after = [this](const std::unique_ptr<Head>& a, const std::unique_ptr<Head>& b) { return HeadAfter(a, b); };
    std::pop_heap(heap.begin(), heap.end(), after);
    Head& h = *heap.back();
    for (int32_t k = 0; k < keyCount; k++) values[keyColumns[static_cast<size_t>(k)]].Copy(h.keys[k]);
    CopyRest(entries[static_cast<size_t>(h.at)].rest);
    if (++h.at < h.end) {
        LoadHead(h);
        std::push_heap(heap.begin(), heap.end(), after);
    } else {
        heap.pop_back();
    }
    return true;
}

int SQLRSSort::DoFetch() {
    if (mustRead) {
        ReadAll();
        walking = 0;
    }
    if (!walking) StartWalk();
    if (NextRow()) return 1;
    // The end: a further fetch without an Exec starts from the first row.
    walking = 0;
    cursor = -1;
    return 0;
}

void SQLRSSort::Reset() {
    heap.clear();
    entries.clear();
    runStart.clear();
    order.clear();
    runFill = 0;
    inMemory = 0;
    walking = 0;
    cursor = -1;
    if (keyBuffer) keyBuffer->Clear();
    if (restBuffer) restBuffer->Clear();
}

int SQLRSSort::DoBreak() {
    Reset();
    return child->Break();
}

void SQLRSSort::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSSort(") << NewLine << Indent;
    for (int more = specs->First(); more; more = specs->Next()) {
        specs->Current()->Print();
        log << NewLine;
    }
    log << String("Sorts NULLs after data: ") << (nullsAfterData == 1) << NewLine << String("Child: ");
    child->Print();
    log << Unindent << String(")") << NewLine;
}

void SQLRSSort::AcceptChildren(SQLVisitor& visitor) {
    AcceptChild(visitor);
    visitor.Visit(this);
    StandForChild(visitor);
}
