// The helpers of the materialising operators (sort, union, group,
// DISTINCT): rows of owned stores, the rows an index compares, sorted runs
// and their merge, buffers over copied descriptors, conjuncts, and the
// key-row comparator of the indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sql/common/sortedlist.h"
#include "sql/exectree/sqlrowsource.h"
#include "sql/expr/sqlsearchcond.h"
#include "sql/rowsource/sqlsortspec.h"
#include "sql/value/sqlvsbuffer.h"

// n owned stores and the array of their addresses (the form the buffers and
// comparators take).
struct SQLRSRow {
    void Init(int32_t n);
    SQLValueStore& operator[](int32_t i) { return values[i]; }
    SQLValueStore* const* Stores() const { return pointers.get(); }

    std::unique_ptr<SQLValueStore[]> values;
    std::unique_ptr<SQLValueStore*[]> pointers;
};

// A new buffer over copies of the n descriptors.
SQLVSBuffer* SQLRSNewBuffer(int32_t n, const ColumnDescriptor* const* descriptors);

// The rows an index compares (group keys, distinct rows) and the rows it
// points at (accumulators): as many as the
// buffer's cache holds stay as copies in memory, where a comparison costs no
// buffer lookup; the rest go to the buffer, which spills to its file. The
// key of a row: a buffer position (>= 0), or -(copy number + 1).
class SQLRSKeyRows {
public:
    SQLRSKeyRows(SQLVSBuffer* buffer, int32_t columns);  // takes the buffer of rows that wide over
    SQLRSKeyRows(const SQLRSKeyRows&) = delete;
    SQLRSKeyRows& operator=(const SQLRSKeyRows&) = delete;
    ~SQLRSKeyRows();

    SQLVSPosition Append(SQLValueStore* const* values) { return Append(values, columns); }
    // As Append, but a row kept in memory takes only its first copied
    // values: its other stores hold what they held until the caller sets
    // them (a row of the buffer takes them all).
    SQLVSPosition Append(SQLValueStore* const* values, int32_t copied);
    // The row's stores, side by side.
    SQLValueStore* Get(SQLVSPosition key);
    // As Get; a buffered row is written back when it leaves memory.
    SQLValueStore* GetForUpdate(SQLVSPosition key);
    void Clear();
    SQLVSBuffer* Buffer() const { return buffer.get(); }
    // True when the next row would go to the buffer.
    bool Full() const { return copies >= memoryRows; }
    // True when the rows in the buffer fill what its file keeps in memory:
    // a further row would be read back from the file itself.
    bool PastFileCache() const { return Full() && buffer->EndOffset() >= SQLVSPages::CAPACITY; }

private:
    enum { CHUNK_ROWS = 256 };
    std::unique_ptr<SQLVSBuffer> buffer;
    int32_t columns;
    int64_t memoryRows;  // copies at most
    int64_t copies;      // copies in use
    std::vector<std::unique_ptr<SQLValueStore[]>> chunks;
};

// The order prefixes of a row's first two sort keys (0: unknown): two known
// prefixes of a key that differ order the rows as the key does, in unsigned
// order; equal ones are equal keys when both are whole (the key is one
// value the prefix stands for).
struct SQLRSKeyPrefixes {
    uint64_t p0 = 0, p1 = 0;
    bool whole0 = false, whole1 = false;
};
// What SQLRSComparePrefixes returns when the rows' stores must decide.
const int SQL_RS_UNDECIDED = 2;
// x against y over n keys by their prefixes: -1 or 1 when the prefixes
// order them, 0 when they are equal keys, else SQL_RS_UNDECIDED and from is
// the first key whose stores must be compared (the keys before are equal).
inline int SQLRSComparePrefixes(const SQLRSKeyPrefixes& x, const SQLRSKeyPrefixes& y, int32_t n, int32_t& from) {
    from = 0;
    if (!x.p0 || !y.p0) return SQL_RS_UNDECIDED;
    if (x.p0 != y.p0) return x.p0 < y.p0 ? -1 : 1;
    if (!x.whole0 || !y.whole0) return SQL_RS_UNDECIDED;
    from = 1;
    if (n == 1) return 0;
    if (x.p1 && y.p1) {
        if (x.p1 != y.p1) return x.p1 < y.p1 ? -1 : 1;
        if (x.whole1 && y.whole1 && n == 2) return 0;
    }
    return SQL_RS_UNDECIDED;
}

// Sorted runs of rows in one buffer and their merge: each run is appended
// in order; the merge keeps the current row of every run in a tournament
// (loser) tree and hands out the smallest (equal rows in run order). Used
// by the sort and, for its spilled groups, by the grouping.
class SQLRSRunMerge {
public:
    // -1, 0 or 1 for two rows of width stores side by side, compared from
    // key from on (the keys before are equal).
    typedef int (*CompareFn)(const SQLValueStore* a, const SQLValueStore* b, int32_t from, const void* user);
    // A row's key prefixes, worked out once when the row becomes a run's
    // current one.
    typedef void (*PrefixFn)(const SQLValueStore* row, const void* user, SQLRSKeyPrefixes& into);

    SQLRSRunMerge(SQLVSBuffer* buffer, int32_t width, CompareFn compare, const void* user);  // takes the buffer over
    // Rows are ordered by their prefixes over keys keys where they decide.
    void UsePrefixes(PrefixFn fn, int32_t keys) {
        prefixOf = fn;
        keyCount = keys;
    }
    SQLRSRunMerge(const SQLRSRunMerge&) = delete;
    SQLRSRunMerge& operator=(const SQLRSRunMerge&) = delete;

    void BeginRun() { runStart.push_back(static_cast<int64_t>(rows.size())); }
    void Append(SQLValueStore* const* values) { rows.push_back(buffer->Append(values)); }
    int32_t RunCount() const { return static_cast<int32_t>(runStart.size()); }
    void Clear();  // no runs

    void Start();  // the merge begins with the first row of every run
    // The smallest current row, NULL when every run is done.
    const SQLValueStore* Top() const {
        if (heads.empty()) return nullptr;
        const Head& h = heads[static_cast<size_t>(tree[0])];
        return h.at < h.end ? h.row.values.get() : nullptr;
    }
    void Pop();  // the top's run moves on
    // The top's row number (rows count from 0 in the order appended); Top
    // must not be NULL.
    int64_t TopIndex() const { return heads[static_cast<size_t>(tree[0])].at; }
    // Its prefixes (UsePrefixes), the same condition.
    const SQLRSKeyPrefixes& TopPrefixes() const { return heads[static_cast<size_t>(tree[0])].key; }
    // The stores of row number i, good until the buffer is read again.
    const SQLValueStore* RowAt(int64_t i) { return buffer->Get(rows[static_cast<size_t>(i)]); }
    int64_t RowCount() const { return static_cast<int64_t>(rows.size()); }

private:
    struct Head {  // the current row of a run that is not empty, heads in run order
        int64_t at, end;
        SQLRSKeyPrefixes key;
        SQLRSRow row;
    };
    // Head a's row comes before head b's: a done run after every row, equal rows in run order.
    bool Before(int32_t a, int32_t b) const;
    void Load(Head& h);

    std::unique_ptr<SQLVSBuffer> buffer;
    int32_t width;
    CompareFn compare;
    const void* user;
    PrefixFn prefixOf = nullptr;
    int32_t keyCount = 0;
    std::vector<SQLVSPosition> rows;
    std::vector<int64_t> runStart;  // run r holds rows[runStart[r]] up to the next start
    std::vector<Head> heads;
    // tree[0] the head of the smallest row; tree[i] (0 < i < heads) the
    // loser at node i, whose children are nodes 2i and 2i + 1, node
    // heads + h standing for head h.
    std::vector<int32_t> tree;
};

// The conjuncts joined into one condition (moved out of the list): NULL
// for none, the single one, else a new And of them in list order.
SQLRSSCSearchCond* SQLRSJoinConjuncts(pSQLRSSCSearchCondList& conjuncts);
// Deletes the conditions of the list and empties it.
void SQLRSDeleteConjuncts(pSQLRSSCSearchCondList& conjuncts);

// A join offered to a node that may turn into one fetch (a projection, a
// union): the node runs its own push-down first; when another node took its
// place, the offer goes to that node (offer(node, owner)), else created := 0.
template <class Offer>
SQLRowSourcePtr SQLRSOfferAfterPushDown(SQLRowSourcePtr self, int& created, Offer offer) {
    SQLRowSource* me = self.get();
    SQLRowSourcePtr r = me->PushDownFilters(std::move(self), nullptr, nullptr);
    if (r.get() != me) {
        SQLRowSource* x = r.get();
        return offer(x, std::move(r));
    }
    created = 0;
    return r;
}

// Key row a (a key of the index: the stores, or a stored row's key)
// against the stored row of entry b, over n columns: NULLs equal to each other
// and after every value when nullsAfter is 1; arrays element by element;
// column i negated when keys[i] is descending (keys may be NULL).
int SQLRSCompareKeyRows(const void* a, const SortedListEntry* b, SQLRSKeyRows* rows, int32_t n,
                        const SQLSortKey* keys, int nullsAfter);
// An 8-byte summary of a value that orders as the comparators above do
// (NULLs after values) and, where known, stands for the whole value: NULL
// and INTEGER values have one, any other value 0 (unknown: the rows must be
// compared).
const uint64_t SQL_RS_NULL_PREFIX = 1ull << 63;  // the prefix of every NULL
inline uint64_t SQLRSIntegerPrefix(int32_t v) { return (1ull << 32) | (static_cast<uint32_t>(v) ^ 0x80000000u); }
inline uint64_t SQLRSOrderPrefix(const SQLValueStore& v) {
    if (v.GetType() == ZSQL_ARRAY) return 0;
    if (v.IsNull()) return SQL_RS_NULL_PREFIX;
    if (v.GetType() != ZSQL_INTEGER) return 0;
    return SQLRSIntegerPrefix(v.GetInteger());
}

// The value of a prefix that stands for the whole value (NULL or INTEGER).
inline void SQLRSPrefixValue(uint64_t prefix, SQLValueStore& into) {
    if (prefix == SQL_RS_NULL_PREFIX) into.SetNull();
    else into.SetInteger(static_cast<int32_t>(static_cast<uint32_t>(prefix) ^ 0x80000000u));
}

// Rows found by a one-column key whose order prefix is the whole value
// (SQLRSOrderPrefix): an open-addressing hash from the prefix to the row's
// key, so that a lookup costs one probe instead of a search of the ordered
// index. The ordered index stays the authority for order. An entry may
// carry some 64-bit words of its user's beside the row (the grouping keeps
// its running accumulators there), so that a hit mostly touches one cache
// line.
class SQLRSPrefixMap {
public:
    SQLRSPrefixMap() = default;
    SQLRSPrefixMap(const SQLRSPrefixMap&) = delete;
    SQLRSPrefixMap& operator=(const SQLRSPrefixMap&) = delete;

    // Words carried by every entry from now on; the map is emptied.
    void SetPayloadWords(int32_t words);
    // The table as it is: its lookups keep what they read of it in
    // registers, where a loop's stores of 64-bit words could otherwise be
    // the map's own fields. Good until the next Insert, Clear or
    // SetPayloadWords.
    class Table {
    public:
        // The entry of the prefix (not 0), or NULL: {prefix, row, payload words}.
        uint64_t* FindEntry(uint64_t prefix) const {
            if (!slots) return nullptr;
            for (size_t i = Home(prefix);; i = (i + 1) & mask) {
                uint64_t* e = &slots[i * stride];
                if (e[0] == prefix) return e;
                if (e[0] == 0) return nullptr;
            }
        }
        // Starts loading the entry where a lookup of the prefix begins.
        void Prefetch(uint64_t prefix) const {
            if (slots) __builtin_prefetch(&slots[Home(prefix) * stride]);
        }

    private:
        friend class SQLRSPrefixMap;
        Table(uint64_t* slots, size_t mask, size_t stride, int shift) : slots(slots), mask(mask), stride(stride), shift(shift) {}
        // The product's top bits: a run of keys lands in distinct slots.
        size_t Home(uint64_t prefix) const { return static_cast<size_t>((prefix * 0x9E3779B97F4A7C15ull) >> shift); }
        uint64_t* slots;
        size_t mask, stride;
        int shift;
    };
    Table Now() const { return Table(slots.get(), mask, stride, shift); }
    uint64_t* FindEntry(uint64_t prefix) const { return Now().FindEntry(prefix); }
    void Prefetch(uint64_t prefix) const { Now().Prefetch(prefix); }
    // The row of the prefix, or NULL.
    const SQLVSPosition* Find(uint64_t prefix) const {
        const uint64_t* e = FindEntry(prefix);
        return e ? reinterpret_cast<const SQLVSPosition*>(e + 1) : nullptr;
    }
    // A new entry (the prefix is not in the map); its payload, zeroed.
    uint64_t* Insert(uint64_t prefix, SQLVSPosition row);
    void Clear();
    int64_t Count() const { return count; }
    size_t Bytes() const { return capacity * stride * sizeof(uint64_t); }  // what the entries take
    static uint64_t Prefix(const uint64_t* entry) { return entry[0]; }
    static SQLVSPosition Row(const uint64_t* entry) { return static_cast<SQLVSPosition>(entry[1]); }
    static uint64_t* Payload(uint64_t* entry) { return entry + 2; }
    static const uint64_t* Payload(const uint64_t* entry) { return entry + 2; }
    // f(entry) for every entry, in no order.
    template <class F>
    void ForEachEntry(F f) const {
        for (size_t i = 0; i < capacity; i++)
            if (slots[i * stride]) f(static_cast<const uint64_t*>(&slots[i * stride]));
    }
    // f(prefix, row) for every entry, in no order.
    template <class F>
    void ForEach(F f) const {
        ForEachEntry([&f](const uint64_t* e) { f(Prefix(e), Row(e)); });
    }

private:
    struct Free {
        void operator()(uint64_t* p) const;
    };
    size_t Home(uint64_t prefix) const { return Now().Home(prefix); }
    uint64_t* Place(uint64_t prefix);  // the empty entry that takes the prefix
    void Grow();
    std::unique_ptr<uint64_t[], Free> slots;  // capacity entries of stride words, on cache-line boundaries
    size_t capacity = 0;
    size_t stride = 2;
    size_t mask = 0;
    int shift = 63;  // 64 - log2(capacity)
    int64_t count = 0;
};

// The same rule over two rows of stores that lie side by side.
int SQLRSCompareKeyValues(const SQLValueStore* a, const SQLValueStore* b, int32_t n, const SQLSortKey* keys,
                          int nullsAfter);
