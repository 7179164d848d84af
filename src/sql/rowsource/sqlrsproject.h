// SQLRSProject: computes the select list over each child row; with DISTINCT
// it returns each distinct row once, remembering the rows returned in a row
// buffer with a sorted index. SQLRSProjectExtension passes the child's first
// n columns through and appends further expressions.
#pragma once

#include <memory>
#include <vector>

#include "sql/common/sortedindex.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlexprprogram.h"
#include "sql/rowsource/sqlrschildrows.h"
#include "sql/rowsource/sqlrsrowutil.h"
#include "sql/rowsource/sqlrsunary.h"
#include "sql/value/sqlvsbuffer.h"

class SQLRSKeyRows;

// The comparator context of a DISTINCT index: the rows and the column count.
struct SQLRSRowCompareContext {
    SQLRSKeyRows* rows;
    int32_t columns;
};

// A key of a DISTINCT index: a buffered row's position (the 8 bytes the
// index keeps), or the current row when stores is set. prefix orders the
// first column without reading the row (SQLRSOrderPrefix); a DISTINCT index
// keeps it as the entry's value.
struct SQLRSRowKey {
    SQLVSPosition position;
    SQLValueStore* const* stores;
    uint64_t prefix = 0;
};

// -1, 0 or 1: row a (a key) against the buffered row of entry b. NULLs are
// equal to each other and sort after every value; arrays compare element
// by element. Two known prefixes that differ decide without the row.
int SQLRSRowCompare(const void* a, const SortedListEntry* b, void* context);

// The rows that a duplicate removal (DISTINCT, UNION) has returned so far,
// kept in a buffer of rows. They are found by an ordered index over the
// buffer, or, while every row has a one-column key known by its prefix
// (SQLRSOrderPrefix: NULL or INTEGER), by a hash of the prefixes alone,
// which reads no row back; the first row whose prefix is unknown moves the
// hashed rows into the index.
class SQLRSSeenRows {
public:
    // Takes the buffer over, its rows n columns wide; none seen.
    void Reset(SQLRSKeyRows* rows, int32_t n);
    bool Made() const { return buffer != nullptr; }
    // True, with the row appended to the buffer, when no equal row was seen.
    bool Add(SQLValueStore* const* row);
    // Forgets the rows (the buffer emptied).
    void Clear();

private:
    void IndexHashed();

    std::unique_ptr<SQLRSKeyRows> buffer;
    std::unique_ptr<SortedIndex> index;
    SQLRSRowCompareContext context{nullptr, 0};
    SQLRSPrefixMap hash;
    bool hashed = false;  // the rows are in hash, not in index
};

class SQLRSProject : public SQLRSUnary {
public:
    // Takes the expressions over (their references are moved out of list).
    SQLRSProject(SQLRowSourcePtr child, SQLRSSCValueExprRefPtrList* expressions, int distinct);
    ~SQLRSProject() override;

    int GetKind() override { return SQL_RS_PROJECT; }
    void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;

    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    void OptimizeNode() override;
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr, SQLSearchCondPtr&) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr, intList*&, SQLSearchCondPtr&) override;
    int PushSort(SQLSortSpecList* specs, int& placement) override;
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                pSQLRSSCSearchCondList* conditions, int& combined) override;
    SQLRowSourcePtr CreateJoin(SQLRowSourcePtr self, int joinType, SQLRowSource* other, SQLRSSCSearchCond* condition,
                               int& created) override;
    SQLRowSourcePtr CreateLeftOuterJoin(SQLRowSourcePtr self, int joinType, SQLRSFetch* other,
                                        SQLRSSCSearchCond* condition, int& created) override;

    int IsDistinct() const { return distinct; }
    SQLRSSCValueExprRefPtrList& Expressions() { return expressions; }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    int32_t DoGetNumCols() override { return expressions.Count(); }
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return valueStores[i]; }
    int32_t DoSkipRows(int32_t n) override;
    // With DISTINCT the child's rows are not the node's: n child rows may
    // hold fewer distinct ones, so the child is not limited.
    int DoSetMaxRows(int32_t n) override { return distinct ? 0 : child->SetMaxRows(n); }
    void DoExec() override;
    int DoFetch() override;
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

    SQLRSSCValueExprRefPtrList expressions;  // entry i computes output column i

    // Drops the cached output descriptors (columns were removed).
    void DropDescriptors();

private:
    // The projection offered to the child after the child's own push-down,
    // the list re-expressed over its new output; true when the projection is
    // then an identity over the child (and may go).
    bool PushDownBelow(SQLHints* hints);
    // True when the current row was not returned before (it is then kept).
    bool FirstOccurrence();
    // DoFetch past a planned block's rows.
    __attribute__((noinline)) int FetchRow();
    // DoFetch with DISTINCT: the next row not returned before.
    __attribute__((noinline)) int FetchDistinct();
    // The expressions over the row Next gave: a block's rows computed at
    // once where the program can (DoFetch then hands out the others).
    void Evaluate() {
        if (childRows.Serial() == unplanned) program.Run();
        else PlanAndEvaluate();
    }
    // Evaluate on the first row of a block or of the rows by Fetch.
    __attribute__((noinline)) void PlanAndEvaluate();

    int distinct;
    int32_t count;                                   // expressions, from prepare on
    std::unique_ptr<SQLRSSCValueExpr*[]> evaluate;   // the expressions by position
    SQLExprProgram program;                          // their evaluation per row
    std::unique_ptr<SQLValueStore*[]> valueStores;   // per output column
    std::unique_ptr<ColumnDescriptor*[]> descriptors;  // owned, built on first demand
    SQLRSSeenRows seen;  // DISTINCT: the rows returned so far
    SQLRSChildRows childRows;  // the child's rows, many at once where it can
    int32_t plannedRows = 0;   // the rows of the child's block the program planned (0: none)
    uint64_t unplanned = 0;    // the serial of the child's rows it runs row by row
};

class SQLRSProjectExtension : public SQLRSProject {
public:
    SQLRSProjectExtension(SQLRowSourcePtr child, SQLRSSCValueExprRefPtrList* extension, int32_t n);
    int GetKind() override { return SQL_RS_PROJECT_EXTENSION; }
    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    int32_t PassThrough() const { return passThrough; }

protected:
    void DoPrint() override;

private:
    int32_t passThrough;
};
