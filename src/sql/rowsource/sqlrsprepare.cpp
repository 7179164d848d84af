// SQLRSPrepare: reading the child into the buffer, fetching and skipping
// from it; the kept prepares of correlated subqueries and where they go.
#include "sql/rowsource/sqlrsprepare.h"

#include <cassert>
#include <cstdint>

#include "sql/common/sqllogger.h"
#include "sql/exectree/sqlsubqueryaccept.h"
#include "sql/expr/sqlvalueexpr.h"
#include "sql/rowsource/sqlrsjoin.h"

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

SQLRowSourcePtr SQLRSPrepare::Kept(SQLRowSourcePtr child) {
    SQLRSPrepare* p = new SQLRSPrepare(std::move(child));
    p->kept = true;
    return SQLRowSourcePtr(p);
}

// A kept prepare is put in again where its copy is prepared.
SQLRowSourcePtr SQLRSPrepare::DoClone(SQLCloneMap* map) {
    if (kept) return child->Clone(map);
    return SQLRowSourcePtr(new SQLRSPrepare(child->Clone(map)));
}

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
    keptRows = returned = 0;
    allRead = 0;
    return 0;
}

// A kept child gives every row: a limit counts the rows of one execution.
int SQLRSPrepare::DoSetMaxRows(int32_t n) { return kept ? 0 : child->SetMaxRows(n); }

void SQLRSPrepare::DoExec() {
    if (kept) {
        returned = 0;
        buffer->Rewind();
        return;
    }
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

// The kept rows first; past them the child's further rows, each kept as it
// comes. The child stays open between runs, so a later run that reads
// further goes on where it stopped; a child broken off by a failure runs
// again from its start and passes over the rows kept already.
int SQLRSPrepare::FetchKept() {
    if (returned < keptRows) {
        returned++;
        if (columnCount == 0) return 1;
        SQLValueStore* row = buffer->NextRow();
        assert(row);
        for (int32_t i = 0; i < columnCount; i++) values[i].Copy(row[i]);
        return 1;
    }
    if (allRead) return 0;
    try {
        if (!childOpen) {
            child->Exec();
            childOpen = true;
            if (keptRows > 0 && child->SkipRows(keptRows) < keptRows) {
                allRead = 1;
                return 0;
            }
        }
        if (!child->Fetch()) {
            allRead = 1;
            return 0;
        }
        if (columnCount) buffer->Append(childStores.get());
    } catch (...) {
        childOpen = false;
        child->Break();
        throw;
    }
    assert(keptRows < INT32_MAX);
    keptRows++;
    returned++;
    for (int32_t i = 0; i < columnCount; i++) values[i].Copy(*childStores[i]);
    return 1;
}

void SQLRSPrepare::Forget() {
    assert(kept);
    if (childOpen) {
        childOpen = false;
        child->Break();
    }
    if (buffer) buffer->Clear();
    keptRows = returned = 0;
    allRead = 0;
}

int SQLRSPrepare::DoFetch() {
    if (kept) return FetchKept();
    if (!allRead) ReadAll();
    if (!NextPosition()) return 0;
    if (columnCount == 0) return 1;
    SQLValueStore* row = buffer->Get(*positions.Current());
    for (int32_t i = 0; i < columnCount; i++) values[i].Copy(row[i]);
    return 1;
}

int32_t SQLRSPrepare::DoSkipRows(int32_t n) {
    if (kept) return -1;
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
    if (kept) {
        returned = 0;  // the child is broken off by Forget
        return 0;
    }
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

// --- the kept parts of a correlated subquery ---------------------------------

namespace {

enum { RUNS_OPERATOR = 1, HAS_CLONER = 2 };

// What the row sources of the subtree are (not those of its subqueries).
int Operators(SQLRowSource* r) {
    int k = r->GetKind(), found = 0;
    if (k == SQL_RS_CLONER) return HAS_CLONER;
    if (k == SQL_RS_PREPARE || k == SQL_RS_SORT || k == SQL_RS_GROUP || k == SQL_RS_JOIN || k == SQL_RS_UNION)
        found = RUNS_OPERATOR;
    for (int i = 0; SQLRowSourcePtr* c = r->ChildSlot(i); i++) found |= Operators(c->get());
    return found;
}

}  // namespace

bool SQLRSRunsOperator(SQLRowSource* r) { return Operators(r) == RUNS_OPERATOR; }

namespace {

// True when r reads no column of a row outside itself (walked as a
// subquery of its parent's level) and, under a join that binds parameters,
// no parameter at all.
bool ReadsOnlyItself(SQLRowSource* r, bool underParameters) {
    SQLIsVariableVisitor variable;
    SQLAcceptSubquery(r, variable);
    if (variable.result) return false;
    if (!underParameters) return true;
    SQLIsConstantVisitor constant;
    SQLAcceptSubquery(r, constant);
    return constant.result;
}

}  // namespace

void SQLKeptParts::Walk(SQLRowSourcePtr& slot, bool underParameters) {
    SQLRowSource* r = slot.get();
    int kind = r->GetKind();
    if (kind == SQL_RS_CLONER || (kind == SQL_RS_PREPARE && static_cast<SQLRSPrepare*>(r)->kept)) return;
    if (SQLRSRunsOperator(r) && ReadsOnlyItself(r, underParameters)) {
        slot = SQLRSPrepare::Kept(std::move(slot));
        nodes.Append(static_cast<SQLRSPrepare*>(slot.get()));
        return;
    }
    bool join = kind == SQL_RS_JOIN || kind == SQL_RS_COMPNR_JOIN;
    for (int i = 0; SQLRowSourcePtr* c = r->ChildSlot(i); i++) {
        // the inner side of a join runs again for each of its parameters' values
        bool bound = join && i == static_cast<SQLRSJoin*>(r)->InnerSlot() &&
                     static_cast<SQLRSJoin*>(r)->Parameters().Count() > 0;
        Walk(*c, underParameters || bound);
    }
}

void SQLKeptParts::Forget() {
    for (int more = nodes.First(); more; more = nodes.Next()) (*nodes.Current())->Forget();
}
