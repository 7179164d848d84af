// The helpers of the materialising operators: rows, index rows, run
// merges, buffers, conjuncts and the key-row comparator.
#include "sql/rowsource/sqlrsrowutil.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "sql/cond/sqlconnective.h"
#include "sql/rowsource/sqlrsproject.h"
#include "sql/value/sqlvalueorder.h"

// Rows are stored, merged, hashed and compared here for operators that must hold rows back. Key
// rows fill chunks in memory first and then a buffer, and the sign of a key tells which of the two
// holds the row. A run merge is filled run by run; Start then builds a loser tree over the runs
// that are not empty, and Pop advances the winning run. The prefix map hashes 64-bit prefixes,
// with 0 reserved for an empty entry. The comparators walk the key columns in order and stop at
// the first difference.
void SQLRSRow::Init(int32_t n) {
    values.reset(new SQLValueStore[n > 0 ? n : 1]);
    pointers.reset(new SQLValueStore*[n > 0 ? n : 1]);
    for (int32_t i = 0; i < n; i++) pointers[i] = &values[i];
}

SQLRSKeyRows::SQLRSKeyRows(SQLVSBuffer* b, int32_t n)
    : buffer(b), columns(n), memoryRows(b->CacheSize()), copies(0) {}

SQLRSKeyRows::~SQLRSKeyRows() { Clear(); }

void SQLRSKeyRows::Clear() {
    // The chunks stay allocated and are filled again from copy 0, so keys handed out before must
    // not be used afterwards.
    copies = 0;
    buffer->Clear();
}

SQLVSPosition SQLRSKeyRows::Append(SQLValueStore* const* values, int32_t copied) {
    if (copies >= memoryRows) return buffer->Append(values);
    int32_t n = columns;
    if (copies / CHUNK_ROWS >= static_cast<int64_t>(chunks.size()))
        chunks.emplace_back(new SQLValueStore[static_cast<size_t>(CHUNK_ROWS) * static_cast<size_t>(n > 0 ? n : 1)]);
    SQLValueStore* row = &chunks[static_cast<size_t>(copies / CHUNK_ROWS)][static_cast<size_t>(copies % CHUNK_ROWS) * static_cast<size_t>(n)];
    for (int32_t i = 0; i < copied; i++) row[i].Copy(*values[i]);
    copies++;
    // Taken after the increment, the first copy gets key -1, which leaves 0 free for a buffer
    // position. Copy 256 gets -257, and Get turns that back into chunk 1, row 0.
    return -copies;
}

SQLValueStore* SQLRSKeyRows::Get(SQLVSPosition key) {
    if (key >= 0) return buffer->Get(key);
    int64_t i = -key - 1;
    return &chunks[static_cast<size_t>(i / CHUNK_ROWS)][static_cast<size_t>(i % CHUNK_ROWS) * static_cast<size_t>(columns)];
}

SQLValueStore* SQLRSKeyRows::GetForUpdate(SQLVSPosition key) {
    return key >= 0 ? buffer->GetForUpdate(key) : Get(key);
}

SQLRSRunMerge::SQLRSRunMerge(SQLVSBuffer* b, int32_t width, CompareFn compare, const void* user)
    : buffer(b), width(width), compare(compare), user(user) {}

void SQLRSRunMerge::Clear() {
    heads.clear();
    tree.clear();
    rows.clear();
    runStart.clear();
    buffer->Clear();
}

inline bool SQLRSRunMerge::Before(int32_t a, int32_t b) const {
    const Head& x = heads[static_cast<size_t>(a)];
    const Head& y = heads[static_cast<size_t>(b)];
    // With y done, x wins if it still has a row; with both done the lower head wins, so the order
    // stays total. Neither row is looked at once its run is done.
    if (y.at >= y.end) return x.at < x.end || a < b;
    if (x.at >= x.end) return false;
    int32_t from = 0;
    int c = prefixOf ? SQLRSComparePrefixes(x.key, y.key, keyCount, from) : SQL_RS_UNDECIDED;
    if (c == SQL_RS_UNDECIDED) c = compare(x.row.values.get(), y.row.values.get(), from, user);
    return c != 0 ? c < 0 : a < b;
}

void SQLRSRunMerge::Load(Head& h) {
    SQLValueStore* row = buffer->Get(rows[static_cast<size_t>(h.at)]);
    // The row is copied because the stores from Get last only until the buffer is read again,
    // while the heads of all runs must stay comparable together.
    for (int32_t i = 0; i < width; i++) h.row[i].Copy(row[i]);
    if (prefixOf) prefixOf(h.row.values.get(), user, h.key);
}

void SQLRSRunMerge::Start() {
    heads.clear();
    tree.clear();
    size_t count = 0;
    for (size_t r = 0; r < runStart.size(); r++) {
        int64_t end = r + 1 < runStart.size() ? runStart[r + 1] : static_cast<int64_t>(rows.size());
        if (runStart[r] < end) count++;
    }
    heads.resize(count);
    for (size_t r = 0, h = 0; r < runStart.size(); r++) {
        int64_t end = r + 1 < runStart.size() ? runStart[r + 1] : static_cast<int64_t>(rows.size());
        // An empty run gets no head, yet the remaining heads keep run order, which is what breaks
        // ties between equal rows.
        if (runStart[r] >= end) continue;
        Head& head = heads[h++];
        head.at = runStart[r];
        head.end = end;
        head.row.Init(width);
        Load(head);
    }
    if (count == 0) return;
    // Each node plays the winners of its children: it keeps the loser and
    // passes the winner up.
    const int32_t k = static_cast<int32_t>(count);
    // Leaves sit at k + h. With three heads they are nodes 3, 4 and 5: node 2 plays heads 1 and 2,
    // then node 1 plays that winner against head 0.
    std::vector<int32_t> winner(2 * count);
    for (int32_t h = 0; h < k; h++) winner[static_cast<size_t>(k + h)] = h;
    tree.assign(count, 0);
    for (int32_t i = k - 1; i >= 1; i--) {
        int32_t a = winner[static_cast<size_t>(2 * i)], b = winner[static_cast<size_t>(2 * i + 1)];
        bool aFirst = Before(a, b);
        winner[static_cast<size_t>(i)] = aFirst ? a : b;
        tree[static_cast<size_t>(i)] = aFirst ? b : a;
    }
    tree[0] = winner[k > 1 ? 1 : static_cast<size_t>(k)];
}

void SQLRSRunMerge::Pop() {
    assert(!heads.empty());
    int32_t w = tree[0];
    Head& h = heads[static_cast<size_t>(w)];
    assert(h.at < h.end);
    // A run that has ended keeps its old row in the head, but Before tests the position first and
    // so ranks it last.
    if (++h.at < h.end) Load(h);
    // The new row plays the losers on its way up.
    const int32_t k = static_cast<int32_t>(heads.size());
    // Only the nodes above the winner's leaf can change. For head 2 of three, (2 + 3) / 2 gives
    // node 2, then node 1; a single head plays no node.
    for (int32_t node = (w + k) / 2; node >= 1; node /= 2) {
        int32_t& loser = tree[static_cast<size_t>(node)];
        if (Before(loser, w)) std::swap(loser, w);
    }
    tree[0] = w;
}

void SQLRSPrefixMap::Free::operator()(uint64_t* p) const { ::operator delete[](p, std::align_val_t(64)); }

void SQLRSPrefixMap::SetPayloadWords(int32_t words) {
    // A new stride changes where each entry lies, so the table is dropped and the next Insert
    // allocates one.
    slots.reset();
    capacity = mask = 0;
    count = 0;
    stride = 2 + static_cast<size_t>(words > 0 ? words : 0);
}

// Probes linearly from the home slot without looking for an equal prefix. It needs a free entry to
// stop at, which the load limit in Insert guarantees.
uint64_t* SQLRSPrefixMap::Place(uint64_t prefix) {
    size_t i = Home(prefix);
    while (slots[i * stride] != 0) i = (i + 1) & mask;
    return &slots[i * stride];
}

void SQLRSPrefixMap::Grow() {
    // The capacity stays a power of two, as the mask and shift require: 64 entries give mask 63
    // and shift 58, so the top six bits of the product pick the slot.
    size_t n = capacity ? capacity * 2 : 64;
    std::unique_ptr<uint64_t[], Free> old(std::move(slots));
    size_t was = capacity;
    slots.reset(static_cast<uint64_t*>(::operator new[](n * stride * sizeof(uint64_t), std::align_val_t(64))));
    std::fill(slots.get(), slots.get() + n * stride, 0);
    capacity = n;
    mask = n - 1;
    shift = 64 - __builtin_ctzll(n);
    for (size_t i = 0; i < was; i++) {
        const uint64_t* e = &old[i * stride];
        if (e[0]) std::copy(e, e + stride, Place(e[0]));
    }
}

uint64_t* SQLRSPrefixMap::Insert(uint64_t prefix, SQLVSPosition row) {
    assert(prefix != 0 && !FindEntry(prefix));
    // At capacity 64 the 48th entry still fits (192 against 192) and the 49th doubles the table. A
    // map without a table has capacity 0 and grows at once.
    if ((count + 1) * 4 > static_cast<int64_t>(capacity) * 3) Grow();  // at most three quarters full
    uint64_t* e = Place(prefix);
    e[0] = prefix;
    e[1] = static_cast<uint64_t>(row);
    count++;
    // The payload pointer holds only until a later Insert grows the table and moves the entries.
    return e + 2;
}

void SQLRSPrefixMap::Clear() {
    if (count) std::fill(slots.get(), slots.get() + capacity * stride, 0);  // the room stays for the next execution
    count = 0;
}

SQLVSBuffer* SQLRSNewBuffer(int32_t n, const ColumnDescriptor* const* descriptors) {
    // The array starts out null, so if a descriptor copy throws, the cleanup can delete all n
    // places, filled or not.
    ColumnDescriptor** columns = new ColumnDescriptor*[n > 0 ? n : 1]();
    try {
        for (int32_t i = 0; i < n; i++) columns[i] = new ColumnDescriptor(*descriptors[i]);
        return new SQLVSBuffer(static_cast<uint32_t>(n), columns);
    } catch (...) {
        for (int32_t i = 0; i < n; i++) delete columns[i];
        delete[] columns;
        throw;
    }
}

SQLRSSCSearchCond* SQLRSJoinConjuncts(pSQLRSSCSearchCondList& conjuncts) {
    if (conjuncts.Count() == 0) return nullptr;
    if (conjuncts.Count() == 1) {
        conjuncts.First();
        SQLRSSCSearchCond* c = *conjuncts.Current();
        // Clearing the list does not delete the conditions, so the one returned stays alive and
        // passes to the caller.
        conjuncts.Clear();
        return c;
    }
    pSQLRSSCSearchCondList* list = new pSQLRSSCSearchCondList();
    for (int more = conjuncts.First(); more; more = conjuncts.Next()) list->Append(*conjuncts.Current());
    conjuncts.Clear();
    return new SQLRSSCAnd(list);
}

void SQLRSDeleteConjuncts(pSQLRSSCSearchCondList& conjuncts) {
    for (int more = conjuncts.First(); more; more = conjuncts.Next()) delete *conjuncts.Current();
    conjuncts.Clear();
}

namespace {

int CompareKeyValue(const SQLValueStore& x, const SQLValueStore& y, int nullsAfter) {
    if (x.GetType() == ZSQL_ARRAY && y.GetType() == ZSQL_ARRAY) {
        uint32_t m = x.GetLength(), n = y.GetLength();
        for (uint32_t j = 0; j < m && j < n; j++) {
            int r = SQLValueOrderNulls(x.GetElement(j), y.GetElement(j), nullsAfter);
            if (r != 0) return r;
        }
        // When the shared elements are equal the shorter array comes first: {1, 2} sorts before
        // {1, 2, 3}.
        return m < n ? -1 : (m > n ? 1 : 0);
    }
    if (x.GetType() == ZSQL_INTEGER && y.GetType() == ZSQL_INTEGER && !x.IsNull() && !y.IsNull())
        return x.GetInteger() < y.GetInteger() ? -1 : (x.GetInteger() > y.GetInteger() ? 1 : 0);
    return SQLValueOrderNulls(x, y, nullsAfter);
}

}  // namespace

int SQLRSCompareKeyRows(const void* a, const SortedListEntry* b, SQLRSKeyRows* buffer, int32_t n,
                        const SQLSortKey* keys, int nullsAfter) {
    const SQLRSRowKey* key = static_cast<const SQLRSRowKey*>(a);
    SQLVSPosition pb;
    memcpy(&pb, b->key, sizeof pb);
    // Row a from the buffer first when it is buffered: b, read last, is the
    // newest row of the cache and stays while a is compared.
    std::unique_ptr<SQLValueStore*[]> fromBuffer;
    SQLValueStore* const* rowA = key->stores;
    if (!rowA) {
        SQLValueStore* row = buffer->Get(key->position);
        fromBuffer.reset(new SQLValueStore*[n > 0 ? n : 1]);
        for (int32_t i = 0; i < n; i++) fromBuffer[i] = &row[i];
        rowA = fromBuffer.get();
    }
    SQLValueStore* rowB = buffer->Get(pb);
    for (int32_t i = 0; i < n; i++) {
        int r = CompareKeyValue(*rowA[i], rowB[i], nullsAfter);
        // A descending key flips the whole result, the place of NULLs included: with nullsAfter 1,
        // they come first in that column.
        if (r != 0) return keys && keys[i].direction == 1 ? -r : r;
    }
    return 0;
}

int SQLRSCompareKeyValues(const SQLValueStore* a, const SQLValueStore* b, int32_t n, const SQLSortKey* keys,
                          int nullsAfter) {
    for (int32_t i = 0; i < n; i++) {
        int r = CompareKeyValue(a[i], b[i], nullsAfter);
        if (r != 0) return keys && keys[i].direction == 1 ? -r : r;
    }
    return 0;
}
