// SQLRSPrepare: materialises its child's whole result in a row buffer
// before it returns the first row; the rows come back in arrival order from
// its own value stores.
#pragma once

#include <memory>

#include "sql/rowsource/sqlrsrefuse.h"
#include "sql/value/sqlvsbuffer.h"

// Positions of buffered rows, in arrival order, with a cursor.
typedef List<SQLVSPosition> SQLVSBufferIdList;

class SQLRSPrepare : public SQLRSDecliningUnary {
public:
    explicit SQLRSPrepare(SQLRowSourcePtr child);
    ~SQLRSPrepare() override;

    int GetKind() override { return SQL_RS_PREPARE; }
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    bool RowSetIsPrepared() override;

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &values[i]; }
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

    std::unique_ptr<SQLValueStore[]> values;  // the current row returned to the parent
    int32_t first;    // 1 until the first row after an Exec has been returned
    int32_t allRead;  // 1 when the child's rows of this execution are in the buffer
    int32_t columnCount;
    std::unique_ptr<SQLVSBuffer> buffer;
    std::unique_ptr<SQLValueStore*[]> childStores;
    SQLVSBufferIdList positions;
};
