// SQLRSConstLeftOuterJoin: a LEFT OUTER join whose left side is one
// constant row without columns. It returns the child rows that satisfy its
// condition or, when there is none, exactly one row of NULLs. Its columns
// are the child's, all nullable. The rewrites (condition into the child,
// projection, combination into the fetch below) are in
// sql/optimize/sqlconstlojrewrite.cpp.
#pragma once

#include <memory>
#include <vector>

#include "sql/rowsource/sqlrsunary.h"

class SQLRSConstLeftOuterJoin : public SQLRSUnary {
public:
    SQLRSConstLeftOuterJoin(SQLRowSourcePtr child, SQLSearchCondPtr condition);
    ~SQLRSConstLeftOuterJoin() override;

    int GetKind() override { return SQL_RS_CONST_LEFT_OUTER_JOIN; }
    void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    bool RejectsAllOnNullifiedCols(int32_t, List<Interval<int>>&) override { return false; }
    void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;

    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    void OptimizeNode() override;
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) override;
    int PushSort(SQLSortSpecList* specs, int& placement) override { return child->PushSort(specs, placement) ? 1 : 0; }
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                pSQLRSSCSearchCondList* conditions, int& combined) override;

    SQLRSSCSearchCond* Condition() const { return condition.get(); }
    // Made by a child that cannot take the join (a grouping or union over
    // a fetch): it stays with the layer and combines no further.
    void KeepWithLayer() { keptWithLayer = true; }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &ownStores[i]; }
    int DoSetMaxRows(int32_t) override { return 0; }
    void DoExec() override;
    int DoFetch() override;
    int32_t DoSkipRows(int32_t) override { return -1; }
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

    void DropDescriptors() { descriptors.clear(); }

private:
    SQLSearchCondPtr condition;  // none once it was moved into the child
    std::vector<std::unique_ptr<ColumnDescriptor>> descriptors;  // cached copies, nullable
    std::unique_ptr<SQLValueStore[]> ownStores;  // the output row
    std::vector<SQLValueStore*> childStores;
    int32_t count = 0;
    int32_t loopState = 0;  // 0 done, 1 executed and no row yet, 2 a row returned
    bool keptWithLayer = false;
};
