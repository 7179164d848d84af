// SQLRSFilter: passes on the child rows for which its condition is TRUE.
// In the optimizer it carries WHERE conditions down to the fetches and
// remains only for the part that no fetch takes. Its columns are its
// child's.
#pragma once

#include <vector>

#include "sql/cond/sqlcondprogram.h"
#include "sql/rowsource/sqlrschildrows.h"
#include "sql/rowsource/sqlrsunary.h"

class SQLRSFilter : public SQLRSUnary {
public:
    SQLRSFilter(SQLRowSourcePtr child, SQLSearchCondPtr condition);
    ~SQLRSFilter() override;

    int GetKind() override { return SQL_RS_FILTER; }
    void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    bool RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) override;
    void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;

    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    void OptimizeNode() override;
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) override;
    int PushSort(SQLSortSpecList* specs, int& placement) override { return child->PushSort(specs, placement); }
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns* columns, SQLGroupSpecList* specs,
                              int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                pSQLRSSCSearchCondList* conditions, int& combined) override;
    SQLRowSourcePtr CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                        SQLRSSCSearchCond* condition, int& created) override;
    SQLRowSourcePtr CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other, SQLRSSCSearchCond* condition,
                               int& created) override;
    SQLRowSourcePtr CreateConstLeftOuterJoin(SQLRowSourcePtr self, SQLRSSCSearchCond* condition) override;

    SQLRSSCSearchCond* Condition() const { return condition.get(); }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    int DoSetMaxRows(int32_t) override { return 0; }  // a filter cannot tell how many child rows it needs
    void DoExec() override;
    int DoFetch() override;
    int DoFetchTraced() override;
    int32_t DoSkipRows(int32_t) override { return -1; }
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

private:
    // The child takes the condition; true when it took all of it, else the
    // rest is the condition again.
    bool HandConditionToChild();
    // The conjuncts that read no column of the child but an enclosing row
    // and raise no error, taken out of the condition (which may be left
    // empty); NULL when there are none.
    SQLSearchCondPtr TakeEnclosingConjuncts();

    SQLSearchCondPtr condition;  // its level-0 column references read the child's columns
    // From prepare on: the conjuncts that read the child's row, evaluated
    // per row (no steps when none does), and those that read none of it,
    // evaluated once per run at its first row (no steps when there are none).
    SQLCondProgram program, perRun;
    bool runFirst = false;    // the run's conjuncts raise no error: decided at Exec
    bool runPending = false;  // the run's conjuncts wait for its first row
    bool runFails = false;    // they did not hold: the run has no more rows
    bool skipped = false;     // the child was not executed in this run
    // The first row of a run through the run's conjuncts: 1 a passing row,
    // 0 the run's end, -1 a rejected row (the rows go on).
    int FetchFirstOfRun();
    SQLRSChildRows childRows;    // the child's rows, many at once where it can
    // DoFetch past the selected rows: a block's rows selected, or the rows
    // one by one.
    __attribute__((noinline)) int FetchRow();
    // The selected rows stand: no guard, or it holds the integer that they
    // were selected by.
    bool SelectedAgainstNow() const {
        return !guard || (guard->FlagWord() == SQLValueStore::kIntegerWord && guard->GetInteger() == against);
    }
    // The next selected row of the block into the child's stores: 1.
    int TakeSelected() {
        const int32_t j = selected[static_cast<size_t>(selectedAt++)];
        lanes.Put(j);
        childRows.Pass(j + 1 - childRows.FirstUnread());
        return 1;
    }
    // Forgets the selected rows (the rows go on one by one, or from a new block).
    void Unselect() { selectedAt = selectedCount = 0; }
    SQLCondProgram::InPlace plan;  // of the planned block
    uint64_t planned = 0;          // the serial of the child's rows the condition reads in place
    uint64_t rowByRow = 0;         // the serial of those it reads row by row
    std::vector<int32_t> selected;  // the planned block's rows that pass, from selectedAt on not taken
    int32_t selectedAt = 0, selectedCount = 0;  // no rows unless of the child's current block
    SQLRSLanes lanes;                // the planned block's columns into the child's stores
    const SQLValueStore* guard = nullptr;  // the plan's store unless a constant's (or none)
    int32_t against = 0;             // the guard's integer when the rows were selected
};
