// SQLRSGroup: GROUP BY and the set functions MIN, MAX, SUM, AVG,
// COUNT(expression) and COUNT(*). Its first fetch after Exec reads every
// child row and keeps one row per group (its key columns, then its
// accumulators), found through an ordered index over the keys (a B+-tree
// whose entries carry an order prefix of the key, so that a lookup mostly
// decides without reading rows), and updates the accumulators in place. The
// group rows past the buffer cache go to the row buffer, which spills to its
// temporary file through the file's block cache; when a new group would pass
// what that cache holds, the groups so far are written in key order to the
// run buffer as one run, and the index starts again empty. Then each fetch
// returns the next group in key order: from the index, or merged from the
// runs, where the partial accumulators of one key are combined. So the
// number of groups is not bounded by memory, and no lookup reads the file
// past its cache.
#pragma once

#include <memory>
#include <vector>

#include "sql/common/sortedindex.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlrsrowutil.h"
#include "sql/rowsource/sqlrsunary.h"
#include "sql/rowsource/sqlsortspec.h"

// The comparator data of the group index.
struct SQLRSGroupCompareContext {
    SQLRSKeyRows* keyRows;
    int32_t columns;
    const SQLSortKey* keys;  // per group column: its pushed direction, or NULL
    int nullsAfterData;
    int prefixed;  // 1: the keys' order prefixes (SQLRSOrderPrefix) order as the keys do
};

// Probe (an SQLRSRowKey: its stores, or a stored row's position) against the
// stored group row of the entry, whose value is the row's order prefix:
// -1, 0 or 1.
int SQLRSGroupCompare(const void* probe, const SortedListEntry* entry, void* context);

class SQLRSGroup : public SQLRSUnary {
public:
    // Takes both lists over.
    SQLRSGroup(SQLRowSourcePtr child, SQLGroupColumns* columns, SQLGroupSpecList* specs);
    ~SQLRSGroup() override;

    int GetKind() override { return SQL_RS_GROUP; }
    SQLRowSourcePtr SimplifyTree(SQLRowSourcePtr self, SQLSimplifyInfo* info) override;
    void CollectOuterColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    void ReplaceOuterColumnRefs(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    void OptimizeNode() override;
    SQLRowSourcePtr PushFilter(SQLRowSourcePtr self, SQLSearchCondPtr condition, SQLSearchCondPtr& rest) override;
    SQLRowSourcePtr PullFilter(SQLRowSourcePtr, SQLSearchCondPtr&) override;
    SQLRowSourcePtr PullNullify(SQLRowSourcePtr, intList*&, SQLSearchCondPtr&) override;
    int PushSort(SQLSortSpecList* specs, int& placement) override;
    SQLRowSourcePtr PushGroup(SQLRowSourcePtr self, SQLGroupColumns*, SQLGroupSpecList*, int& accepted) override;
    SQLRowSourcePtr PushProject(SQLRowSourcePtr self, SQLRSSCValueExprRefPtrList& list, int& distinct) override;
    bool RowSetIsPrepared() override { return true; }
    SQLRowSourcePtr CombineJoin(SQLRowSourcePtr self, SQLDatabaseInstance*& instance, int32_t& tables,
                                pSQLRSSCSearchCondList* conditions, int& combined) override;

    SQLGroupColumns* GroupColumns() const { return columns.get(); }
    SQLGroupSpecList* Specifications() const { return specs.get(); }
    SQLSortSpecList* SortSpecs() const { return sortSpecs.get(); }
    int NullsAfterData() const { return nullsAfterData; }
    int64_t GroupCount() const { return (index ? index->Count() : 0) + prefixRows.Count(); }
    // Runs written by the last consumption (0: every group stayed in memory).
    int32_t RunCount() const { return runs ? runs->RunCount() : 0; }

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    int32_t DoGetNumCols() override { return specs->Count(); }
    ColumnDescriptor* DoGetColumnDescriptor(int32_t i) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &output[i]; }
    int DoSetMaxRows(int32_t) override { return 0; }
    void DoExec() override;
    int DoFetch() override;
    int32_t DoSkipRows(int32_t) override { return -1; }
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

private:
    // One accumulator: AVG has a SUM and a COUNT accumulator.
    struct Accumulator {
        int32_t kind;         // SQL_GROUP_SET_FUNCTION or SQL_GROUP_COUNT_ALL
        int32_t setFunction;  // MIN, MAX, SUM or COUNT
        SQLRSSCValueExpr* argument;  // none for COUNT(*)
        SQLValueStore* argumentStore;
    };

    void BuildDescriptors();
    void Consume();
    void Accumulate(SQLValueStore* const* accumulators);
    void Update(SQLVSPosition row);  // the group row's accumulators take the current child row
    void Produce(const SQLValueStore* key, const SQLValueStore* acc);
    void ProduceEntry(const SortedListEntry* entry);
    void ProduceRow(SQLVSPosition row);
    void SortHashed();   // ordered := the rows of prefixRows in key order
    void IndexHashed();  // the rows of prefixRows go into the index
    void ClearRows();
    void FlushRun();   // the groups in memory as one run, in key order
    bool NextMerged();  // the next group of the runs into the output
    // Adds the partial accumulators of a later run to those of an earlier one.
    void Combine(SQLValueStore* into, const SQLValueStore* later);
    // The key columns of two run rows (key columns, then accumulators).
    static int CompareRunKeys(const SQLValueStore* a, const SQLValueStore* b, const void* group);

    std::unique_ptr<SQLGroupColumns> columns;
    std::vector<std::unique_ptr<SQLRSSCValueExpr>> keyExpressions;  // one per language group column
    std::unique_ptr<SQLGroupSpecList> specs;
    std::unique_ptr<SQLSortSpecList> sortSpecs;
    int nullsAfterData = 1;

    SQLRSRow output;
    int32_t outputCount = 0;
    std::vector<std::unique_ptr<ColumnDescriptor>> descriptors;  // output descriptors, built on first demand
    int firstFetch = 0;

    std::unique_ptr<SQLRSKeyRows> groupRows;  // one row per group: key columns, then accumulators
    std::vector<int32_t> keyOutput;          // per group column: its output position or -1
    std::vector<SQLValueStore*> keyStores;   // per group column: the current row's key value
    std::vector<SQLSortKey> keyOrder;        // per group column: the pushed direction

    std::vector<Accumulator> accumulators;
    std::vector<SQLValueStore*> current;  // the accumulators being updated
    SQLRSRow initial, working;

    std::unique_ptr<SortedIndex> index;
    // One key column whose values are known by their prefixes: the groups
    // are found through prefixRows alone (not in the index) and sorted once.
    SQLRSPrefixMap prefixRows;
    int hashed = 0;                     // 1: the groups are in prefixRows
    std::vector<SQLVSPosition> ordered;  // the hashed groups in key order, for the walk
    size_t orderedAt = 0;
    int walkOrdered = 0;                // 1: the walk goes through ordered
    std::unique_ptr<SortedIndex::Iterator> cursor;
    std::unique_ptr<SQLRSRunMerge> runs;  // spilled groups: key columns, then accumulators
    SQLRSRow merged;                      // the group being combined
    std::vector<SQLValueStore*> appendRow;  // a new group: the key stores, then the working accumulators
    int cursorValid = 0;
    SQLVSPosition singleRow = -1;  // without group columns: the one group row
    SQLRSGroupCompareContext compareContext{nullptr, 0, nullptr, 1, 0};
};
