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
// past its cache. Where the groups are found by that hash and every set
// function is an integer or real one (or a COUNT), the running
// accumulators stay packed in the group's hash entry; the group row's
// accumulator stores are filled from them when the row is produced or
// written to a run, or when a value of another type turns packing off.
// Where the child hands rows out many at once and the key and every
// argument are integer columns of it, those rows go into their groups read
// where the child keeps them, without a store being set.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "sql/common/sortedindex.h"
#include "sql/rowsource/sqlrschildrows.h"
#include "sql/rowsource/sqlrsgroupspec.h"
#include "sql/rowsource/sqlrsrowutil.h"
#include "sql/rowsource/sqlrsunary.h"
#include "sql/rowsource/sqlsortspec.h"

struct SQLRSRowKey;

// A hashed group's entry and its key's prefix.
typedef std::pair<uint64_t, const uint64_t*> SQLRSHashedEntry;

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
    bool RejectsAllOnNullifiedCols(int32_t level, List<Interval<int>>& ranges) override;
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
    void ProduceHashed(const uint64_t* entry);  // a group of prefixRows
    void ProducePacked(const uint64_t* entry);  // the same, from its packed words
    void SortHashed();   // ordered := the rows of prefixRows in key order
    void IndexHashed();  // the rows of prefixRows go into the index
    void ClearRows();
    // The child's next row, its key expressions and arguments evaluated.
    bool NextChildRow() {
        if (!childRows.Next(*child)) return false;
        for (auto& e : keyExpressions) e->Evaluate();
        for (SQLRSSCValueExpr* a : evaluated) a->Evaluate();
        return true;
    }
    // A new group of key: its row (the key stores, then the accumulators),
    // found through prefixRows (answered: its entry's payload) or the index.
    // While packing, a row kept in memory takes only the key: its
    // accumulators are set when the packed words are unpacked.
    uint64_t* AddGroup(SQLRSRowKey& key, SQLValueStore* const* row);
    void FlushRun();   // the groups in memory as one run, in key order
    bool NextMerged();  // the next group of the runs into the output
    // Adds the partial accumulators of a later run to those of an earlier one.
    void Combine(SQLValueStore* into, const SQLValueStore* later);
    // The key columns of two run rows (key columns, then accumulators).
    static int CompareRunKeys(const SQLValueStore* a, const SQLValueStore* b, const void* group);
    // The same as the run merge asks it (without prefixes: from every key).
    static int MergeRunKeys(const SQLValueStore* a, const SQLValueStore* b, int32_t, const void* group) {
        return CompareRunKeys(a, b, group);
    }

    // Packed accumulators (sqlrsgrouppacked.cpp): one 64-bit word each, two
    // for a real one, in the payload of the group's prefixRows entry.
    struct Packed {
        int32_t op;    // PACK_COUNT_ALL ...
        int32_t word;  // its first payload word
        int32_t arg;   // its argument in packedArgs; -1 for COUNT(*)
        const SQLValueStore* argument;  // none for COUNT(*)
    };
    // An argument read for each row: MIN, MAX and SUM check its type
    // (ZSQL_INTEGER or ZSQL_REAL); 0 for one that only COUNT reads.
    struct PackedArg {
        const SQLValueStore* store;
        int32_t type;
    };
    struct PackedBlock;
    struct StoreValues;
    void PlanPacked();  // packed := the accumulators' packed form, if they all have one
    // Child rows into their groups' packed accumulators (a new group made
    // as it comes), until a row whose key has no prefix or a value of
    // another type than its op's: packing stops and true is answered, that
    // row still to be taken; false at the child's end. Past a small map the
    // rows come a block at a time, so that the lookups of their entries
    // overlap.
    bool ConsumePacked();
    // The current child row's key prefix, or 0 when the row does not pack;
    // with values, its argument values and NULL flags go there.
    uint64_t PackedPrefix(uint64_t* values = nullptr, uint32_t* nulls = nullptr) const;
    // A new group of prefix; its words. The key is the child's store
    // (current: the row just read), else it is made from the prefix.
    uint64_t* AddPacked(uint64_t prefix, bool current);
    // Child rows into the block until it is full (BLOCK_FULL), the child
    // ends (BLOCK_END) or a row ends it: a NULL key is the block's last row
    // (BLOCK_FULL); a row that does not pack is left out (BLOCK_UNPACKED).
    enum : int { BLOCK_FULL, BLOCK_END, BLOCK_UNPACKED };
    int FillBlock(PackedBlock& block);
    void PackBlock(const PackedBlock& block);  // the block's rows into their groups
    // Where packedInPlace, the child's rows that lie in a block in place go
    // into their groups read there: false when the block does not hold the
    // key and every argument (the rows are then read through the stores).
    bool PackInPlace(const SQLRSBlock& block, int32_t from);
    template <bool BigEndian>
    void PackInPlace(const SQLRSBlock& block, int32_t from, const int32_t* key, const int32_t* const* args);
    template <bool BigEndian>
    struct InPlaceValues;
    // One row's argument values (the child's stores or a block's row) into
    // a group's words.
    template <class Values>
    static void Pack(const Packed* begin, const Packed* end, uint64_t* words, const Values& values);
    void Unpack(const uint64_t* words, SQLValueStore* into) const;  // as accumulator stores
    static void UnpackOne(const Packed& p, const uint64_t* words, SQLValueStore& into);
    void UnpackAll();  // the group rows take their accumulators; packing stops
    // The row of a group of prefixRows (its key, then its accumulators):
    // made of its prefix and packed words, or read.
    SQLValueStore* HashedRow(const uint64_t* entry);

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
    // an output that shows a group column again: (its position, the
    // position that shows the column first)
    std::vector<std::pair<int32_t, int32_t>> keyRepeats;
    std::vector<SQLValueStore*> keyStores;   // per group column: the current row's key value
    std::vector<SQLSortKey> keyOrder;        // per group column: the pushed direction

    std::vector<Accumulator> accumulators;
    // The output of a set function: its first accumulator; AVG divides
    // that SUM by the COUNT after it.
    struct AccOutput {
        int32_t output;
        int32_t acc;
        bool average;
    };
    std::vector<AccOutput> accOutputs;  // in output order
    std::vector<SQLValueStore*> current;  // the accumulators being updated
    SQLRSRow initial, working;

    std::unique_ptr<SortedIndex> index;
    // One key column whose values are known by their prefixes: the groups
    // are found through prefixRows alone (not in the index) and sorted once.
    SQLRSPrefixMap prefixRows;
    int hashed = 0;                     // 1: the groups are in prefixRows
    std::vector<const uint64_t*> ordered;  // the entries of the hashed groups in key order, for the walk
    std::vector<SQLRSHashedEntry> sorting[2];  // the sort of the hashed groups
    size_t orderedAt = 0;
    int walkOrdered = 0;                // 1: the walk goes through ordered
    std::unique_ptr<SortedIndex::Iterator> cursor;
    std::unique_ptr<SQLRSRunMerge> runs;  // spilled groups: key columns, then accumulators
    SQLRSRow merged;                      // the group being combined
    std::vector<SQLValueStore*> appendRow;  // a new group: the key stores, then the working accumulators
    int cursorValid = 0;
    std::vector<SQLRSSCValueExpr*> evaluated;  // the arguments evaluated for each row, once each
    std::vector<Packed> packed;
    std::vector<PackedArg> packedArgs;  // each argument once
    int32_t packedWords = 0;
    int packable = 0;  // 1: every accumulator has a packed form
    // 1: packable, the key a child column and every argument one of
    // integers (or only counted): the rows of a block can be read in place.
    int packedInPlace = 0;
    std::vector<const int32_t*> inPlaceArgs;  // per packed argument: its block column
    SQLRSChildRows childRows;
    int packing = 0;  // 1: the accumulators of the hashed groups are packed
    SQLRSRow unpacked;  // one packed group's row
    std::vector<SQLValueStore*> packedRow;  // a packed group's row: its key, then the initial accumulators
    SQLValueStore blockKey;  // the integer key of a new group met in a block
    SQLVSPosition singleRow = -1;  // without group columns: the one group row
    SQLRSGroupCompareContext compareContext{nullptr, 0, nullptr, 1, 0};
};
