// SQLRSPrepare: reading the child into the buffer, fetching and skipping
// from it.
#include "sql/rowsource/sqlrsprepare.h"

#include "sql/common/sqllogger.h"

SQLRSPrepare::SQLRSPrepare(SQLRowSourcePtr child)
    : SQLRSDecliningUnary(std::move(child)), first(1), allRead(0), columnCount(0) {}

SQLRSPrepare::~SQLRSPrepare() {
    if (buffer) buffer->Clear();
}

SQLRowSourcePtr SQLRSPrepare::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints,
                                              pSQLRSSCSearchCondList* filters) {
    Own(self);
    SQLRowSource* c = child.get();
    child = c->PushDownFilters(std::move(child), hints, filters);
    if (child->RowSetIsPrepared()) return RemoveSelf(std::move(self));
    return self;
}

// Every row is read before the first is returned: a prepare above this one
// adds nothing.
bool SQLRSPrepare::RowSetIsPrepared() { return true; }

SQLRowSourcePtr SQLRSPrepare::DoClone(SQLCloneMap* map) { return SQLRowSourcePtr(new SQLRSPrepare(child->Clone(map))); }

int SQLRSPrepare::DoPrepare(SQLPrepareContext& context) {
    child->Prepare(context);
    int32_t n = child->GetNumCols();
    std::unique_ptr<SQLValueStore[]> v(new SQLValueStore[n > 0 ? n : 1]);
    std::unique_ptr<SQLValueStore*[]> stores(new SQLValueStore*[n > 0 ? n : 1]);
    ColumnDescriptor** columns = new ColumnDescriptor*[n > 0 ? n : 1]();
    std::unique_ptr<SQLVSBuffer> b;
    try {
        for (int32_t i = 0; i < n; i++) {
            stores[i] = child->GetValueStoreAddr(i);
            columns[i] = new ColumnDescriptor(*child->GetColumnDescriptor(i));
        }
    } catch (...) {
        for (int32_t i = 0; i < n; i++) delete columns[i];
        delete[] columns;
        throw;
    }
    b.reset(new SQLVSBuffer(static_cast<uint32_t>(n), columns));
    columnCount = n;
    values = std::move(v);
    childStores = std::move(stores);
    buffer = std::move(b);
    positions.Clear();
    return 0;
}

void SQLRSPrepare::DoExec() {
    first = 1;
    allRead = 0;
    child->Exec();
}

void SQLRSPrepare::ReadAll() {
    // Rows without columns hold nothing to keep: only their count matters.
    while (child->Fetch()) positions.Append(columnCount ? buffer->Append(childStores.get()) : SQLVSPosition(0));
    allRead = 1;
}

bool SQLRSPrepare::NextPosition() {
    if (first) {
        first = 0;
        return positions.First() != 0;
    }
    return positions.Next() != 0;
}

int SQLRSPrepare::DoFetch() {
    if (!allRead) ReadAll();
    if (!NextPosition()) return 0;
    if (columnCount == 0) return 1;
    SQLValueStore* row = buffer->Get(*positions.Current());
    for (int32_t i = 0; i < columnCount; i++) values[i].Copy(row[i]);
    return 1;
}

int32_t SQLRSPrepare::DoSkipRows(int32_t n) {
    if (!allRead) {
        int32_t r = child->SkipRows(n);
        if (r == n) ReadAll();
        else allRead = 1;
        return r;
    }
    if (!NextPosition()) return 0;
    int32_t removed = 0;
    while (removed < n && positions.HasCurrent()) {
        positions.RemoveCurrent();
        removed++;
        if (removed < n) positions.Next();
    }
    return removed;
}

int SQLRSPrepare::DoBreak() {
    positions.Clear();
    if (buffer) buffer->Clear();
    return child->Break();
}

void SQLRSPrepare::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSPrepare(") << NewLine << Indent << String("Child: ");
    child->Print();
    log << Unindent << String(")") << NewLine;
}

void SQLRSPrepare::AcceptChildren(SQLVisitor& visitor) {
    AcceptChild(visitor);
    visitor.Visit(this);
    StandForChild(visitor);
}
