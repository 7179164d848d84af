// SQLRSPrepare: materialises its child's whole result in a row buffer
// before it returns the first row; the rows come back in arrival order from
// its own value stores.
//
// A kept prepare (SQLKeptParts) stands over a part of a correlated subquery
// that reads nothing of the enclosing rows: it keeps the rows across the
// subquery's executions until Forget, and reads its child only as far as a
// run asks, so a run that stops early reads no more (and meets no failure
// more) than the child alone would. The child stays executing between the
// runs (until Forget, or its failure), so that a later run that reads
// further goes on where the child stopped.
#pragma once

#include <memory>

#include "sql/rowsource/sqlrsrefuse.h"
#include "sql/value/sqlvsbuffer.h"

// Positions of buffered rows, in arrival order, with a cursor.
typedef List<SQLVSPosition> SQLVSBufferIdList;

class SQLKeptParts;

class SQLRSPrepare : public SQLRSDecliningUnary {
    friend class SQLKeptParts;

public:
    explicit SQLRSPrepare(SQLRowSourcePtr child);
    ~SQLRSPrepare() override;

    // A prepare that keeps its rows across executions (see above).
    static SQLRowSourcePtr Kept(SQLRowSourcePtr child);
    // The kept rows are let go: the next execution reads the child again.
    void Forget();
    bool IsKept() const { return kept; }

    int GetKind() override { return SQL_RS_PREPARE; }
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    bool RowSetIsPrepared() override;

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &values[i]; }
    int DoSetMaxRows(int32_t n) override;
    void DoExec() override;
    int DoFetch() override;
    int32_t DoSkipRows(int32_t n) override;
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

private:
    void ReadAll();
    // The cursor on the next position as a fetch moves it; false at the end.
    bool NextPosition();
    int FetchKept();

    std::unique_ptr<SQLValueStore[]> values;  // the current row returned to the parent
    int32_t first;    // 1 until the first row after an Exec has been returned
    int32_t allRead;  // 1 when the child's rows of this execution are in the buffer
    int32_t columnCount;
    std::unique_ptr<SQLVSBuffer> buffer;
    std::unique_ptr<SQLValueStore*[]> childStores;
    SQLVSBufferIdList positions;
    // Kept mode: the rows in the buffer, those returned in this execution,
    // and whether the child is executing (and is to be broken by Forget).
    bool kept = false;
    int32_t keptRows = 0;
    int32_t returned = 0;
    bool childOpen = false;
};

// True when the subtree runs an operator of the layer (a join, a union, a
// grouping, a sort, a prepare) and holds no cloner: running it again costs
// more than reading its kept rows.
bool SQLRSRunsOperator(SQLRowSource* r);

// The kept prepares put into a correlated subquery: Keep walks the
// subquery's root before it is prepared and puts one above each greatest
// part that reads no row outside itself and runs an operator of the layer
// (a join, a union, a grouping, a sort); Forget lets their rows go when the
// subquery's owner is broken off (a new execution may see other data and
// parameters).
class SQLKeptParts {
public:
    void Keep(SQLRowSourcePtr& root) { Walk(root, false); }
    void Forget();
    int32_t Count() const { return nodes.Count(); }

private:
    void Walk(SQLRowSourcePtr& slot, bool underParameters);
    List<SQLRSPrepare*> nodes;  // owned by the tree
};
