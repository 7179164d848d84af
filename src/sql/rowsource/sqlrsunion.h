// SQLRSUnion: the rows of its left child followed by those of its right
// child (UNION ALL), or each distinct row once (UNION). With a sort pushed
// into it, it merges: both children deliver the sort order and the union
// interleaves them by their current rows. Its columns take a type both
// children convert to (integer with real gives real, string with
// multi-language string gives multi-language string).
#pragma once

#include <memory>
#include <vector>

#include "sql/common/sortedindex.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/rowsource/sqlrsrowutil.h"
#include "sql/rowsource/sqlsortspec.h"

class SQLRSUnion : public SQLRowSource {
public:
    SQLRSUnion(SQLRowSourcePtr left, SQLRowSourcePtr right, int all);
    ~SQLRSUnion() override;

    int GetKind() override { return SQL_RS_UNION; }
    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    bool RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) override;
    void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    void OptimizeNode() override;
    void PushHints(SQLHints* hints) override;
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr, SQLSearchCondPtr&) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr, intList*&, SQLSearchCondPtr&) override;
    int PushSort(SQLSortSpecList* specs, int& placement) override;
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    bool RowSetIsPrepared() override;
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                pSQLRSSCSearchCondList* conditions, int& combined) override;
    SQLRowSourcePtr CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other, SQLRSSCSearchCond* condition,
                               int& created) override;
    SQLRowSourcePtr CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                        SQLRSSCSearchCond* condition, int& created) override;

    SQLRowSource* Left() const { return left.get(); }
    SQLRowSource* Right() const { return right.get(); }
    SQLRowSourcePtr* ChildSlot(int i) override { return i == 0 ? &left : i == 1 ? &right : nullptr; }
    int IsAll() const { return all; }
    int IsMerge() const { return merge; }
    int NullsAfterData() const { return nullsAfterData; }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    int32_t DoGetNumCols() override { return left->GetNumCols(); }
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &values[i]; }
    int DoSetMaxRows(int32_t n) override;
    void DoExec() override;
    int DoFetch() override;
    int32_t DoSkipRows(int32_t n) override;
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

private:
    enum { NEEDS_ROW = 0, HOLDS_ROW = 1, EXHAUSTED = 2 };

    void BuildDescriptors();
    int NextUnionRow();
    int NextDistinctRow();
    // Copies side's current row into the own stores, converted to the
    // union's column types.
    void TakeRow(SQLValueStore* const* side);
    void Convert(SQLValueStore& own, const SQLValueStore& value, const ColumnDescriptor& d);

    SQLRowSourcePtr left, right;
    int all;
    int32_t descriptorCount = 0;
    std::vector<std::unique_ptr<ColumnDescriptor>> descriptors;  // built on first demand
    SQLRSSeenRows seen;  // without ALL: the rows returned so far
    int leftState = NEEDS_ROW, rightState = NEEDS_ROW;
    int32_t columnCount = 0;
    std::unique_ptr<SQLValueStore[]> values;
    std::vector<SQLValueStore*> valuePointers;
    std::vector<SQLValueStore*> leftStores, rightStores;
    std::vector<SQLValueStore*> leftKeys, rightKeys;  // the merge keys' stores of each side
    std::vector<SQLSortKey> keys;
    std::unique_ptr<SQLSortSpecList> sortSpecs;
    int merge = 0;
    int nullsAfterData = 0;
    int preparesResult = 0;
    int useColumnLength = 0;
};
