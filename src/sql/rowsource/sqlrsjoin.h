// SQLRSJoin: joins two row sources by a nested loop. For each row of the
// outer side it binds the outer-reference parameters of the inner side and
// executes the inner side again; LEFT and RIGHT OUTER joins add a
// NULL-extended row for an outer row without partner. A FULL OUTER join
// reads the right side once per execution into a row buffer, keeps a match
// mark per right row and returns the unmatched right rows at the end.
//
// Output columns: the left child's, then the right child's. The outer side
// (the loop side, the preserved side of an outer join) is the right child
// for RIGHT OUTER, the left child otherwise.
//
// A part of the inner side that runs operators of the layer (joins,
// unions, groupings, sorts) and reads none of the join's parameters is not
// run again per outer row: a kept prepare put over it at Prepare keeps its
// rows through one execution of the join (let go at Exec and Break), so
// that a nest of joins costs the sum of its levels, not their product.
//
// The rewrites (filters into the children, the condition into the inner
// side as a parameterized filter, projections, LEFT to INNER, combination
// into one fetch) are in sql/optimize/sqljoinrewrite.cpp.
#pragma once

#include <memory>
#include <vector>

#include "sql/exectree/sqlrowsource.h"
#include "sql/value/sqlparameter.h"
#include "sql/value/sqlvsbuffer.h"

class SQLRSPrepare;

enum SQLJoinType : int {
    SQL_INNER_JOIN = 0,
    SQL_LEFT_OUTER_JOIN = 1,
    SQL_RIGHT_OUTER_JOIN = 2,
    SQL_FULL_OUTER_JOIN = 3,
};

class SQLRSJoin : public SQLRowSource {
public:
    SQLRSJoin(int joinType, SQLRowSourcePtr left, SQLRowSourcePtr right, SQLSearchCondPtr condition);
    ~SQLRSJoin() override;

    int GetKind() override { return SQL_RS_JOIN; }
    void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    bool RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) override;
    void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;

    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    void OptimizeNode() override;
    void PushHints(SQLHints* hints) override;
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) override;
    int PushSort(SQLSortSpecList* specs, int& placement) override;
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    bool RowSetIsPrepared() override { return false; }
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                pSQLRSSCSearchCondList* conditions, int& combined) override;

    int JoinType() const { return joinType; }
    SQLRowSource* Left() const { return left.get(); }
    SQLRowSource* Right() const { return right.get(); }
    SQLRowSourcePtr* ChildSlot(int i) override { return i == 0 ? &left : i == 1 ? &right : nullptr; }
    // The inner side's slot (the one executed again per outer row).
    int InnerSlot() const { return joinType == SQL_RIGHT_OUTER_JOIN ? 0 : 1; }
    SQLRSSCSearchCond* Condition() const { return condition.get(); }
    // The outer-reference parameters and, at the same positions, the join
    // output columns that supply them.
    List<SQLParameter*>& Parameters() { return parameters; }
    intList& OuterRefIds() { return outerRefIds; }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    int32_t DoGetNumCols() override { return left->GetNumCols() + right->GetNumCols(); }
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override;
    int DoSetMaxRows(int32_t n) override;
    void DoExec() override;
    int DoFetch() override;
    int32_t DoSkipRows(int32_t) override { return -1; }
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

    // The dump of the type, the children and the condition; extra writes
    // the lines a subclass adds after the type.
    void PrintBody(const char* className, void (*extra)(SQLRSJoin*));
    // Drops the cached descriptors (columns were renumbered).
    void DropDescriptors() { descriptors.clear(); }
    // The outer side, the inner side and the offset of the outer side's
    // columns in the join's output.
    SQLRowSource* OuterSide() const { return joinType == SQL_RIGHT_OUTER_JOIN ? right.get() : left.get(); }
    SQLRowSourcePtr& InnerSidePtr() { return joinType == SQL_RIGHT_OUTER_JOIN ? left : right; }
    SQLRowSourcePtr& OuterSidePtr() { return joinType == SQL_RIGHT_OUTER_JOIN ? right : left; }
    int32_t OuterOffset() const { return joinType == SQL_RIGHT_OUTER_JOIN ? left->GetNumCols() : 0; }
    // The join gives its children and condition away.
    void Release(SQLRowSourcePtr& l, SQLRowSourcePtr& r, SQLSearchCondPtr& c);

    int joinType;
    SQLRowSourcePtr left;
    SQLRowSourcePtr right;
    SQLSearchCondPtr condition;         // none once it was moved into the inner side
    List<SQLParameter*> parameters;     // owned: the inner side's outer-reference parameters
    intList outerRefIds;                // per parameter, the join column that supplies it

private:
    // Makes every store NULL; an ARRAY store keeps its elements, each NULL.
    static void MakeNull(SQLValueStore* stores, int32_t from, int32_t to);
    int FetchNested();
    int FetchFull();
    // Copies the current row of the buffer's right part into the own stores.
    void TakeBufferedRight(SQLValueStore* row);

    // Puts a kept prepare over each greatest part of the inner side that
    // runs operators and reads none of this join's parameters; the kept
    // rows are let go at Exec and Break.
    void KeepParts(SQLRowSourcePtr& slot);
    void ForgetKeptParts();

    std::vector<std::unique_ptr<ColumnDescriptor>> descriptors;  // cached copies, built on demand
    std::vector<SQLRSPrepare*> keptParts;        // owned by the tree: the inner side's kept parts
    std::unique_ptr<SQLValueStore[]> ownStores;  // LEFT, RIGHT: the inner columns; FULL: all
    int32_t ownCount = 0;
    std::vector<SQLValueStore*> innerStores;     // the sources of the own stores
    std::vector<SQLValueStore*> parameterSources;  // per parameter, the outer side's store
    int32_t loopState = 0;  // 0 done, 1 next outer row, 2 outer row without partner yet, 3 with one
    // FULL OUTER: the right rows of this execution, their number, a match
    // mark per row (kept beside the buffer, so scanning it writes nothing)
    // and the row cursor of the final pass.
    std::unique_ptr<SQLVSBuffer> rightRows;
    std::vector<uint8_t> matched;
    int64_t scanIndex = 0;
};
