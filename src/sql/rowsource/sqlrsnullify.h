// SQLRSNullify: the NULL extension of an outer join whose join was handed
// to a fetch or split up: for each child row it evaluates its condition and,
// unless it is TRUE, sets the listed child columns to NULL (an array column
// keeps its element count, each element NULL). Other columns pass through.
#pragma once

#include <memory>
#include <vector>

#include "sql/rowsource/sqlrsunary.h"

class SQLRSNullify : public SQLRSUnary {
public:
    // Takes the column ids and the condition over.
    SQLRSNullify(SQLRowSourcePtr child, intList* columnIds, SQLSearchCondPtr condition);
    ~SQLRSNullify() override;

    int GetKind() override { return SQL_RS_NULLIFY; }
    void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    void OptimizeNode() override;
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr, SQLSearchCondPtr&) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) override;
    int PushSort(SQLSortSpecList* specs, int& placement) override;
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns* columns, SQLGroupSpecList* specs,
                              int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*&, int32_t&, pSQLRSSCSearchCondList*,
                                int& combined) override;

    intList* ColumnIds() const { return columnIds.get(); }
    SQLRSSCSearchCond* Condition() const { return condition.get(); }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return columnStores[static_cast<size_t>(i)]; }
    void DoExec() override;
    int DoFetch() override;
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

private:
    bool IsNullified(int32_t column) const;
    // The nullified ids as ranges of consecutive ids.
    void Ranges(List<Interval<int>>& ranges) const;
    bool ReferencesNullified(SQLRSSCSearchCond* c) const;

    std::unique_ptr<intList> columnIds;
    std::unique_ptr<SQLValueStore[]> values;    // per nullified column, in list order
    std::vector<uint32_t> arrayLengths;         // per nullified column: elements, or 0
    std::vector<SQLValueStore*> columnStores;   // per child column: where it is read
    std::vector<SQLValueStore*> childStores;    // per nullified column
    SQLSearchCondPtr condition;
    int first = 0;
};
