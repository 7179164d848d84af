// SQLRSSort: returns its child's rows ordered by a list of sort keys (ORDER
// BY). Its first fetch after an execution reads every child row into a run
// of rows in memory, key columns first. A run that fills is sorted and
// appended, in its order, to the run buffer (an SQLVSBuffer, which spills to
// a temporary file past its cache); when the child ends, the runs are merged
// on the fly by a loser tree of their current rows. So past the buffer cache
// the sort stays O(N log N), comparisons never read the file, and each row
// is read back once, in run order. A child that fits in one run is sorted
// and returned from memory; a run whose keys are all whole prefixes is
// radix sorted. Runs keep equal keys in arrival order; the walk then hands
// out each set of rows with equal keys in the order that inserting the
// rows one after the other into a sorted index by binary search gives,
// each ahead of the equal row its search meets (SortedList::SearchPlace):
// the places follow from the counts of smaller and equal rows at each
// arrival, so no row is moved and the sort stays O(N log N).
#pragma once

#include <memory>
#include <vector>

#include "platform/container/place_counts.h"
#include "platform/vmc/vmc.h"
#include "sql/rowsource/sqlrsrowutil.h"
#include "sql/rowsource/sqlrsrefuse.h"
#include "sql/rowsource/sqlsortspec.h"

class SQLRSSort : public SQLRSDecliningUnary {
public:
    // Takes the specs; a spec whose column occurs in an earlier one is dropped.
    SQLRSSort(SQLRowSourcePtr child, SQLSortSpecList* specs, int nullsAfterData);
    ~SQLRSSort() override;

    int GetKind() override { return SQL_RS_SORT; }
    SQLRowSourcePtr PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) override;
    bool RowSetIsPrepared() override { return true; }

    SQLSortSpecList* Specs() const { return specs.get(); }
    int NullsAfterData() const { return nullsAfterData; }
    // Runs written to the run buffer by the last read (0: sorted in memory).
    int32_t RunCount() const { return runs ? runs->RunCount() : 0; }

    // Rows of one run: the run buffer's cache size, and at least this many.
    enum { MIN_RUN_ROWS = 256 };

protected:
    SQLRowSourcePtr DoClone(SQLCloneMap* map) override;
    int DoPrepare(SQLPrepareContext& context) override;
    SQLValueStore* DoGetValueStoreAddr(int32_t i) override { return &values[i]; }
    int DoSetMaxRows(int32_t) override { return 0; }
    void DoExec() override;
    int DoFetch() override;
    int32_t DoSkipRows(int32_t) override { return -1; }
    int DoBreak() override;
    void DoPrint() override;
    void AcceptChildren(SQLVisitor& visitor) override;

private:
    void ReadAll();
    void SortRun();          // order := the run's slots in key order
    void FlushRun();         // appends the sorted run to the run buffer
    void StartRun();         // an empty run
    void StartWalk();        // the first row comes next
    bool NextRow();          // the next row into the value stores
    // A row's place in the child's order by its reference: a slot in
    // memory, else a merged row's number.
    int64_t ArrivalOf(int64_t ref) const { return inMemory ? ref : arrivals[static_cast<size_t>(ref)]; }
    // The merge's next row's number (equal: only when its keys are those of
    // the set's first row); false at the end or when they differ.
    bool NextMerged(bool equal, int64_t& ref);
    void PlaceGroup();       // groupOrder := group's members in the index's order
    const SQLValueStore* GroupRow(size_t t);
    void KeepGroupRow(size_t t, const SQLValueStore* row);
    void PlaceEqualRows();   // in memory: order's sets of equal rows so
    void MarkSame(size_t i, bool equal) {
        same[i] = equal;
        anySame = anySame || equal;
    }
    void Output(const SQLValueStore* row);  // a row in slot order into the value stores
    void Reset();            // forgets the rows of the execution
    SQLValueStore* Slot(int32_t i) const {
        return &run[static_cast<size_t>(i / CHUNK_ROWS)][static_cast<size_t>(i % CHUNK_ROWS) * static_cast<size_t>(columnCount)];
    }
    // Rows in slot order, compared from key from on.
    int Compare(const SQLValueStore* a, const SQLValueStore* b, int32_t from) const {
        return SQLSortKeyCompare(a + from, b + from, keyCount - from, keys.data() + from, nullsAfterData);
    }
    // The first two keys' order prefixes of a row in slot order: unsigned
    // order is the key's order (direction and NULL placement applied).
    void Prefixes(const SQLValueStore* row, SQLRSKeyPrefixes& into) const {
        into.p0 = keyCount > 0 ? KeyPrefix(row[0], 0, into.whole0) : 0;
        into.p1 = keyCount > 1 ? KeyPrefix(row[1], 1, into.whole1) : 0;
        if (keyCount <= 1) into.whole1 = false;
    }
    // Key k's prefix of v (0 unknown); whole: equal whole prefixes are equal keys.
    uint64_t KeyPrefix(const SQLValueStore& v, int32_t k, bool& whole) const {
        const SQLSortKey& key = keys[static_cast<size_t>(k)];
        if (v.FlagWord() == SQLValueStore::kIntegerWord && !textKey[static_cast<size_t>(k)] && key.language < 0) {
            whole = true;  // an integer: the common key
            const uint64_t p = SQLRSIntegerPrefix(v.GetInteger());
            return key.direction == 1 ? ~p : p;
        }
        return OtherKeyPrefix(v, k, whole);
    }
    uint64_t OtherKeyPrefix(const SQLValueStore& v, int32_t k, bool& whole) const;
    uint64_t TextPrefix(const SQLValueStore& v, bool& wide) const;
    unsigned WideRank(VmcChar c) const;
    static void RowPrefixes(const SQLValueStore* row, const void* sort, SQLRSKeyPrefixes& into) {
        static_cast<const SQLRSSort*>(sort)->Prefixes(row, into);
    }
    static int CompareRows(const SQLValueStore* a, const SQLValueStore* b, int32_t from, const void* sort) {
        return static_cast<const SQLRSSort*>(sort)->Compare(a, b, from);
    }

    std::unique_ptr<SQLSortSpecList> specs;
    int nullsAfterData;
    int32_t columnCount = 0;
    std::unique_ptr<SQLValueStore[]> values;  // the row returned to the parent
    int mustRead = 0;
    int32_t keyCount = 0;
    std::vector<SQLSortKey> keys;
    std::vector<int32_t> slotColumns;          // the child column of each slot column: keys, then the rest ascending
    std::vector<SQLValueStore*> childStores;   // the child's stores in slot order
    std::unique_ptr<SQLRSRunMerge> runs;       // the sorted runs past one in memory

    // The run being formed: up to runCapacity rows of columnCount stores, in
    // chunks of CHUNK_ROWS rows allocated as the run grows.
    enum { CHUNK_ROWS = 256 };
    int32_t runCapacity = 0;
    int32_t runFill = 0;
    std::vector<std::unique_ptr<SQLValueStore[]>> run;
    std::vector<int32_t> order;
    // A run's slot with the prefixes of its first two keys.
    struct Keyed : SQLRSKeyPrefixes {
        int32_t slot;
    };
    std::vector<Keyed> keyed;  // the run's slots in arrival order
    std::vector<uint8_t> same;  // in memory: order[i] has the keys of order[i - 1]
    bool anySame = false;
    bool runWhole = false;     // 1 or 2 keys, and every row's are whole prefixes
    // A slot and its key for the radix sort: the bits of the prefixes that vary.
    struct RadixEntry {
        uint64_t key;
        int32_t slot;
    };
    std::vector<RadixEntry> radixEntries;  // the entries, then as many to sort through
    std::vector<uint64_t> radixWords;      // the same, key and slot in one word
    std::vector<uint32_t> radixCounts;
    // order := keyed by (p0, p1) (p1 when words is 2), ties in slot order;
    // false when the prefixes' bits that vary do not fit one word.
    bool RadixSort(int words);
    // Text keys: a text's prefix is the collation ranks of its first
    // characters (textRank, per byte, worked out per read).
    std::vector<char> textKey;  // per key: a ZSQL_STRING column
    int textRanks = 0;          // 1: textRank holds the ranks of the current collation
    int ranksDistinct = 0;      // 1: no two one-byte characters weigh the same
    unsigned char textRank[256] = {};
    std::vector<uint32_t> rankWeights;  // the one-byte characters' distinct weights and 0, ascending: rank r at r - 1
    void RankBytes();
    std::vector<SQLValueStore*> appendRow;  // a slot's addresses for the buffer

    // Sets of equal rows: the rows handed out before, by arrival place; the
    // current set (from the runs) and its order.
    std::vector<int64_t> arrivals;  // of each merged row: its place in the child's order
    int64_t rowCount = 0;           // rows read, runs and memory
    AlPlaceSet arrived;
    std::vector<int64_t> group;  // references, in arrival order
    size_t groupAt = 0;          // of groupOrder
    std::vector<int32_t> groupOffsets, groupOrder;
    SQLRSRow groupKey;  // from the runs: the set's key values and prefixes
    SQLRSKeyPrefixes groupPrefixes;

    int inMemory = 0;     // 1: the rows are the single run in memory
    int walking = 0;      // 1: a walk has started and has not ended
    int64_t cursor = -1;  // in memory: the entry of order returned last
};
