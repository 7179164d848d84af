// SQLRowSource: the base of every node that produces rows. The public
// operations of SQLExecTree are template methods here: each writes the
// execution trace (mask bit 0x4, lines "[n]..."), keeps state, limits and
// counters, and calls the node's Do... hook. A row is never passed as a
// value: after a Fetch that returns 1 it lives in the node's value stores
// (GetValueStoreAddr), which the parent learned at prepare time.
//
// Rewrites (the optimizer operations) take the receiver over in self and
// return the node that now stands in its place; the caller stores the
// result where its old pointer was. A node that removes itself hands its
// child out and lets self go. Conditions move the same way: what a
// receiver does not take comes back in rest.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/common/interval.h"
#include "sql/common/list.h"
#include "sql/common/sqllogger.h"
#include "sql/exectree/sqlexectree.h"
#include "sql/exectree/sqlrsblock.h"
#include "sql/expr/sqlsearchcond.h"

class SQLRowSource;
class SQLHints;
class SQLDatabaseInstance;
class SQLSortSpecList;
class SQLGroupColumns;
class SQLGroupSpecList;
class SQLSimplifyInfo;
class SQLRSFetch;
class SQLRSSCValueExprRefPtrList;
class SQLRSNatStatement;
class SQLQPTranslation;
class SQLNatTranslation;
struct QpSubquery;

typedef std::unique_ptr<SQLRowSource> SQLRowSourcePtr;
typedef std::unique_ptr<SQLRSSCSearchCond> SQLSearchCondPtr;

// Row-source kind codes (GetKind).
enum SQLRowSourceKind : int {
    SQL_RS_PREPARE = 0,
    SQL_RS_SORT = 1,
    SQL_RS_PROJECT = 2,
    SQL_RS_PROJECT_EXTENSION = 3,
    SQL_RS_GROUP = 4,
    SQL_RS_FILTER = 5,
    SQL_RS_NULLIFY = 6,
    SQL_RS_JOIN = 7,
    SQL_RS_COMPNR_JOIN = 8,
    SQL_RS_CLONER = 9,
    SQL_RS_UNION = 11,
    SQL_RS_CONST_LEFT_OUTER_JOIN = 12,
    SQL_RS_QDB_FETCH = 14,
    SQL_RS_NAT_FETCH = 15,
    SQL_RS_HINTS = 17,
};

// Row-source states.
enum : int32_t { SQL_RS_BUILT = 1, SQL_RS_PREPARED = 2, SQL_RS_ATTACHED = 3, SQL_RS_EXECUTED = 4 };

class SQLRowSource : public SQLExecTree {
public:
    SQLRowSource();
    ~SQLRowSource() override;

    // --- SQLExecTree ---
    void Accept(SQLVisitor& visitor) override;
    std::unique_ptr<SQLExecTree> Optimize(std::unique_ptr<SQLExecTree> self) override;
    int Prepare(SQLPrepareContext& context) override;
    void Attach(int32_t sessionId) override;
    int32_t GetNumCols() override { return DoGetNumCols(); }
    ColumnDescriptor* GetColumnDescriptor(int32_t i) override { return DoGetColumnDescriptor(i); }
    SQLValueStore* GetValueStoreAddr(int32_t i) override { return DoGetValueStoreAddr(i); }
    int SetMaxRows(int32_t n) override;
    void SetTimeOut(int32_t deadline) override;
    void SetBufferSize(int32_t n) override;
    int32_t Exec() override;
    // Final, so that a parent's call of its child's Fetch goes straight to
    // the road of every row: no trace, no deadline, below the row limit.
    int Fetch() final {
        if (rowsFetched < plainRows && !SQLLogger::Instance()->Traces(SQL_TRACE_EXEC)) {
            int r = DoFetch();
            rowsFetched++;
            return r;
        }
        return FetchChecked();
    }
    // The block road: up to n rows at once, handed out in place in block
    // and counted as so many Fetch calls. 0 when the road is not taken
    // (traces on, a deadline, the row limit reached, a node that has no rows
    // in place, the end of its rows): the caller then fetches one row with
    // Fetch, and the rows after it too unless the node set block.later. A
    // failing row throws as Fetch would; the rows before it come in an
    // earlier block.
    int32_t FetchBlock(SQLRSBlock& block, int32_t n) {
        block.later = false;
        int64_t room = plainRows - rowsFetched;
        if (room <= 0 || SQLLogger::Instance()->Traces(SQL_TRACE_EXEC)) return 0;
        int32_t m = DoFetchBlock(block, n < room ? n : static_cast<int32_t>(room));
        rowsFetched += m;
        return m;
    }
    int32_t SkipRows(int32_t n) override;
    int Break() override;
    void Close() override;
    void Print() override;

    // --- tree walks over conditions and expressions ---
    virtual void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) = 0;
    virtual bool RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) = 0;
    virtual void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) = 0;

    // --- optimizer ---
    // The tree simplification pass (sql/optimize): a node learns which of its
    // columns its parent uses and answers its renumbering in info. This
    // default (the leaves) keeps every column and renumbers nothing.
    virtual SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo*) { return self; }
    virtual SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints,
                                            pSQLRSSCSearchCondList* filters) = 0;
    virtual void OptimizeNode() = 0;
    virtual void PushHints(SQLHints* hints) = 0;
    virtual SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) = 0;
    virtual SQLRowSourcePtr PullFilter(SQLRowSourcePtr self, SQLSearchCondPtr& condition) = 0;
    virtual SQLRowSourcePtr PullNullify(SQLRowSourcePtr self, intList*& columns, SQLSearchCondPtr& condition) = 0;
    // 1: the subtree takes over the ordering and the sort list.
    virtual int PushSort(SQLSortSpecList* specs, int& placement) = 0;
    virtual SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns* columns, SQLGroupSpecList* specs,
                                      int& accepted) = 0;
    virtual SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) = 0;
    virtual bool RowSetIsPrepared() = 0;
    virtual SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                        pSQLRSSCSearchCondList* conditions, int& combined) = 0;
    // The join and union dispatches; a plain row source refuses them.
    virtual SQLRowSourcePtr CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                                SQLRSSCSearchCond* condition, int& created);
    virtual SQLRowSourcePtr CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other,
                                       SQLRSSCSearchCond* condition, int& created);
    virtual SQLRowSourcePtr CreateConstLeftOuterJoin(SQLRowSourcePtr self, SQLRSSCSearchCond* condition);
    virtual SQLRowSource* CreateUnionWithFetch(SQLRSFetch*, int) { return nullptr; }
    virtual SQLRowSource* CreateUnion(SQLRowSource*, int) { return nullptr; }

    // --- translations: refused (NULL) until those layers exist ---
    virtual void createTokenString() {}
    virtual SQLRSNatStatement* createNatSubquery(SQLNatTranslation*) { return nullptr; }
    virtual QpSubquery* createQPsubquery(SQLQPTranslation*) { return nullptr; }

    virtual int GetKind() = 0;
    // The slot of owned child i (0, 1) of an operator, so that a node can be
    // put between it and its parent before the tree is prepared; NULL past
    // the last child and for leaves (a cloner's template is no child).
    virtual SQLRowSourcePtr* ChildSlot(int) { return nullptr; }
    SQLRowSourcePtr Clone(SQLCloneMap* map) { return DoClone(map); }

    int32_t GetState() const { return state; }
    void SetState(int32_t s) { state = s; }
    int32_t GetMaxRows() const { return maxRows; }
    int32_t GetDeadline() const { return deadline; }
    void SetDeadline(int32_t d) {
        deadline = d;
        SetPlainRows();
    }
    int64_t RowsFetched() const { return rowsFetched; }
    int32_t SequenceId() const { return sequenceId; }

    // Writes the trace prefix "[n]" (or "[sn]" in-process) when bit 0x4 is on.
    void TracePrefix();
    // The prefix, text and a new line, when bit 0x4 is on.
    void Trace(const char* text);

protected:
    virtual SQLRowSourcePtr DoClone(SQLCloneMap* map) = 0;
    virtual int DoPrepare(SQLPrepareContext& context) = 0;
    virtual int32_t DoGetNumCols() = 0;
    virtual ColumnDescriptor* DoGetColumnDescriptor(int32_t i) = 0;
    virtual SQLValueStore* DoGetValueStoreAddr(int32_t i) = 0;
    virtual int DoSetMaxRows(int32_t n) = 0;
    virtual void DoExec() = 0;
    virtual int DoFetch() = 0;
    // DoFetch while the execution trace is on (DoFetch itself then runs
    // only with it off): DoFetch unless the node traces more per row.
    virtual int DoFetchTraced() { return DoFetch(); }
    // FetchBlock's rows: none unless the node keeps rows in place.
    virtual int32_t DoFetchBlock(SQLRSBlock&, int32_t) { return 0; }
    virtual int32_t DoSkipRows(int32_t n) = 0;  // -1: skip by fetching
    virtual int DoBreak() = 0;
    virtual void DoPrint() = 0;
    virtual void AcceptChildren(SQLVisitor& visitor) = 0;

    // Fetch with its traces, deadline and row limit.
    int FetchChecked();
    // Deadline test of Fetch and SkipRows: 313 once the deadline has passed.
    void CheckDeadline();
    // Asserts that self holds this node (the rewrite convention).
    void Own(const SQLRowSourcePtr& self) const;

private:
    int32_t state;
    int32_t maxRows;
    int32_t deadline;
    int64_t rowsFetched;  // DoFetch calls since Exec: past 2^31 on a long run
    int32_t sequenceId;
    // Fetch's short road serves rowsFetched below this: none with a
    // deadline, else those below the row limit.
    int32_t plainRows;
    void SetPlainRows() { plainRows = deadline != 0 ? 0 : maxRows < 0 ? INT32_MAX : maxRows; }
};

// 1 when the driver runs in the client's process (the in-process
// transport): the trace prefix is then "[s".
int SQLRowSourceInProcess(void);

// Prepares expressions or a condition over child's current row: the
// child's store addresses and the child pushed on the context for the life
// of the object.
class SQLChildLevel {
public:
    SQLChildLevel(SQLPrepareContext& context, SQLRowSource* child);
    SQLChildLevel(const SQLChildLevel&) = delete;
    SQLChildLevel& operator=(const SQLChildLevel&) = delete;
    ~SQLChildLevel();

private:
    SQLPrepareContext& context;
};

// Optimize of a subtree that stays a row source (a subquery): the new root.
SQLRowSourcePtr SQLOptimizeRowSource(SQLRowSourcePtr tree);
