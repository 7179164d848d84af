// SQLRSSort: reading the child into sorted runs, the merge, and the sort's
// place in the optimizer.
#include "sql/rowsource/sqlrssort.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "sql/common/sqlexception.h"
#include "platform/vmc/uni_bridge.h"
#include "platform/vmc/vmc_init.h"
#include "sql/common/sqllogger.h"

SQLRSSort::SQLRSSort(SQLRowSourcePtr c, SQLSortSpecList* s, int nulls)
    : SQLRSDecliningUnary(std::move(c)), specs(s ? s : new SQLSortSpecList()), nullsAfterData(nulls) {
    std::vector<int32_t> seen;
    for (int more = specs->First(); more; more = specs->Next()) {
        int32_t id = specs->Current()->columnId;
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) specs->RemoveCurrent();
        else seen.push_back(id);
    }
}

SQLRSSort::~SQLRSSort() {
    Reset();
    child.reset();
}

SQLRowSourcePtr SQLRSSort::PushDownFilters(SQLRowSourcePtr self, SQLHints* hints, pSQLRSSCSearchCondList* filters) {
    Own(self);
    SQLRowSource* c = child.get();
    child = c->PushDownFilters(std::move(child), hints, filters);
    int placement = 4;
    if (child->PushSort(specs.get(), placement)) {
        specs.release();  // the child owns the list now
        return RemoveSelf(std::move(self));
    }
    return self;
}

// A peer's tree may order the rows of a subquery that the optimizer copies
// (an expression that a join's side computes): the copy sorts as this does.
SQLRowSourcePtr SQLRSSort::DoClone(SQLCloneMap* map) {
    SQLRowSourcePtr c = child->Clone(map);
    return SQLRowSourcePtr(new SQLRSSort(std::move(c), specs->Copy(), nullsAfterData));
}

int SQLRSSort::DoPrepare(SQLPrepareContext& context) {
    child->Prepare(context);
    int32_t n = child->GetNumCols();
    Reset();
    values.reset(new SQLValueStore[n > 0 ? n : 1]);
    columnCount = n;
    keys.clear();
    slotColumns.clear();
    std::vector<char> isKey(static_cast<size_t>(n > 0 ? n : 0), 0);
    for (int more = specs->First(); more; more = specs->Next()) {
        const SQLSortSpec& s = *specs->Current();
        if (s.columnId < 0 || s.columnId >= n) throw SQLExInvalidExecTree(String("sort key outside the child's columns"));
        slotColumns.push_back(s.columnId);
        keys.push_back({s.language, s.direction});
        isKey[static_cast<size_t>(s.columnId)] = 1;
    }
    keyCount = static_cast<int32_t>(keys.size());
    for (int32_t i = 0; i < n; i++)
        if (!isKey[static_cast<size_t>(i)]) slotColumns.push_back(i);

    std::vector<const ColumnDescriptor*> d;
    childStores.clear();
    for (int32_t c : slotColumns) {
        childStores.push_back(child->GetValueStoreAddr(c));
        d.push_back(child->GetColumnDescriptor(c));
    }
    SQLVSBuffer* b = SQLRSNewBuffer(n, d.data());
    // A run holds the buffer cache's rows, and as many as the stores of the
    // file's block cache would: few runs, so the merge reads each run's
    // blocks in turn from that cache.
    int64_t fill = SQLVSPages::CAPACITY / (static_cast<int64_t>(n > 0 ? n : 1) * static_cast<int64_t>(sizeof(SQLValueStore)));
    runCapacity = static_cast<int32_t>(std::max<int64_t>({b->CacheSize(), MIN_RUN_ROWS, fill}));
    runs.reset(new SQLRSRunMerge(b, n, CompareRows, this));
    textKey.assign(static_cast<size_t>(keyCount), 0);
    for (int32_t k = 0; k < keyCount; k++) textKey[static_cast<size_t>(k)] = d[static_cast<size_t>(k)]->type == ZSQL_STRING;
    runs->UsePrefixes(RowPrefixes, keyCount);
    groupKey.Init(keyCount > 0 ? keyCount : 1);
    run.clear();
    appendRow.assign(static_cast<size_t>(n > 0 ? n : 1), nullptr);
    order.clear();
    cursor = -1;
    return 0;
}

void SQLRSSort::DoExec() {
    mustRead = 1;
    child->Exec();
}

void SQLRSSort::RankBytes() {
    textRanks = 0;
    ranksDistinct = 0;
    if (std::find(textKey.begin(), textKey.end(), 1) == textKey.end() || VMCget_store_mode() == VMC_STORE_UTFT)
        return;  // no text key, or ICU collates
    // One-byte characters weigh as the classic collation says; their ranks
    // among those weights (equal weights, equal ranks) order as it does.
    uint32_t weight[256];
    std::vector<uint32_t> distinct;
    for (int c = 1; c < 256; c++) {
        if (c == 0x9B) continue;  // the lead byte of a wide character
        weight[c] = VmcCollWeight(static_cast<VmcChar>(c));
        distinct.push_back(weight[c]);
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    ranksDistinct = distinct.size() == 254;
    // weight 0, that of a wide character the code page does not hold, ranks too
    if (distinct.front() != 0) distinct.insert(distinct.begin(), 0);
    for (int c = 1; c < 256; c++)
        if (c != 0x9B)
            textRank[c] = static_cast<unsigned char>(1 + (std::lower_bound(distinct.begin(), distinct.end(), weight[c]) - distinct.begin()));
    rankWeights = std::move(distinct);
    textRanks = 1;
}

// A wide character's place among the ranks of the one-byte characters (and
// of weight 0): twice the rank of an equal weight, else the odd value
// between the doubled ranks of the weights around it (which it shares with
// the wide characters that weigh between the same two).
unsigned SQLRSSort::WideRank(VmcChar c) const {
    const uint32_t w = VmcCollWeight(c);
    const size_t below = static_cast<size_t>(std::lower_bound(rankWeights.begin(), rankWeights.end(), w) - rankWeights.begin());
    if (below < rankWeights.size() && rankWeights[below] == w) return 2 * static_cast<unsigned>(below + 1);
    return 2 * static_cast<unsigned>(below) + 1;
}

// Bit 62, then 9 bits for each of the first 6 characters, blank-padded:
// twice the rank of a one-byte character, WideRank of a wide one. An odd
// rank does not tell two weights apart, so the characters after it add
// nothing (zero bits). 0 when a NUL or a cut wide character comes among
// them; wide is set when a wide character does.
uint64_t SQLRSSort::TextPrefix(const SQLValueStore& v, bool& wide) const {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(v.GetString());
    const uint32_t n = v.GetLength();
    uint64_t p = 0;
    bool ended = false;  // an odd rank came
    wide = false;
    for (uint32_t k = 0, i = 0; k < 6; k++) {
        unsigned r = 0;
        if (!ended) {
            const unsigned c = i < n ? s[i] : ' ';
            if (c == 0) return 0;
            if (c != 0x9B) {
                r = 2u * textRank[c];
                i++;
            } else {
                if (n - i < 4 || s[i + 1] == 0 || s[i + 2] == 0 || s[i + 3] == 0) return 0;
                r = WideRank(VMCmbs2wc(reinterpret_cast<const VmcString*>(s + i)));
                i += 4;
                wide = true;
                ended = (r & 1) != 0;
            }
        }
        p = p << 9 | r;
    }
    return p | 1ull << 62;
}

uint64_t SQLRSSort::OtherKeyPrefix(const SQLValueStore& v, int32_t k, bool& whole) const {
    whole = false;
    bool wide;
    if (keys[k].language >= 0 || v.GetType() == ZSQL_ARRAY) return 0;
    uint64_t p;
    if (textKey[k]) {
        // Texts and NULLs only: any other value is compared in full.
        if (v.IsNull()) {
            p = SQL_RS_NULL_PREFIX;
            whole = true;
        } else if (v.GetType() != ZSQL_STRING || !textRanks || (p = TextPrefix(v, wide)) == 0) {
            return 0;
        } else {
            whole = ranksDistinct && !wide && v.GetLength() <= 6;  // the ranks are its blank-padded bytes
        }
    } else {
        p = SQLRSOrderPrefix(v);
        if (p == 0) return 0;
        whole = true;
    }
    if (p == SQL_RS_NULL_PREFIX && !nullsAfterData) p = 1;  // NULLs before every value
    return keys[k].direction == 1 ? ~p : p;
}


namespace {

// A run of set bits of a mask: its lowest bit and its width.
struct BitRun {
    int shift, width;
};

// The runs of set bits of mask, lowest first; their count (at most 32).
int BitRuns(uint64_t mask, BitRun* runs) {
    int n = 0;
    while (mask) {
        const int shift = __builtin_ctzll(mask);
        const uint64_t rest = ~(mask >> shift);
        const int width = rest == 0 ? 64 : __builtin_ctzll(rest);
        runs[n++] = {shift, width};
        mask = shift + width >= 64 ? 0 : mask & ~((uint64_t{1} << (shift + width)) - 1);
    }
    return n;
}

// The bits of p under the runs side by side, the lowest run's lowest:
// values that agree outside the runs order as these do.
uint64_t Gather(uint64_t p, const BitRun* runs, int n) {
    uint64_t out = 0;
    for (int i = 0, at = 0; i < n; at += runs[i].width, i++)
        out |= (runs[i].width == 64 ? p : (p >> runs[i].shift) & ((uint64_t{1} << runs[i].width) - 1)) << at;
    return out;
}

// Stable LSD radix sort of the n entries of v by key(entry), bits wide,
// up to 11 bits a pass, through scratch; where the sorted entries are.
template <class Entry, class Key>
Entry* LsdRadix(Entry* v, Entry* scratch, size_t n, int bits, std::vector<uint32_t>& counts, Key key) {
    const int passes = (bits + 10) / 11;
    const int width = passes ? (bits + passes - 1) / passes : 0;
    const size_t values = size_t{1} << width;
    counts.assign(static_cast<size_t>(passes) * values, 0);
    for (size_t i = 0; i < n; i++)
        for (int d = 0; d < passes; d++)
            counts[static_cast<size_t>(d) * values + ((key(v[i]) >> (d * width)) & (values - 1))]++;
    Entry* from = v;
    Entry* to = scratch;
    for (int d = 0; d < passes; d++) {
        uint32_t* c = &counts[static_cast<size_t>(d) * values];
        uint32_t sum = 0;
        for (size_t i = 0; i < values; i++) {
            const uint32_t k = c[i];
            c[i] = sum;
            sum += k;
        }
        const int shift = d * width;
        for (size_t i = 0; i < n; i++) to[c[(key(from[i]) >> shift) & (values - 1)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

}  // namespace

// The bits of (p0, p1) that vary among the run's rows, gathered into one
// word, ordered by a stable LSD radix sort; with the slot beside them in
// one word when they fit, as fewer bytes to move.
bool SQLRSSort::RadixSort(int words) {
    const size_t n = keyed.size();
    uint64_t vary0 = 0, vary1 = 0;
    for (const Keyed& e : keyed) {
        vary0 |= e.p0 ^ keyed[0].p0;
        vary1 |= e.p1 ^ keyed[0].p1;
    }
    if (words < 2) vary1 = 0;
    const int bits0 = __builtin_popcountll(vary0), bits1 = __builtin_popcountll(vary1);
    const int bits = bits0 + bits1;
    if (bits > 64) return false;
    BitRun runs0[32], runs1[32];
    const int count0 = BitRuns(vary0, runs0), count1 = BitRuns(vary1, runs1);
    auto keyOf = [&](const Keyed& e) {
        const uint64_t low = Gather(e.p1, runs1, count1);
        return bits1 == 64 ? low : Gather(e.p0, runs0, count0) << bits1 | low;
    };
    order.resize(n);
    int slotBits = 0;  // slots are below n
    while ((size_t{1} << slotBits) < n) slotBits++;
    if (bits + slotBits <= 64) {
        std::vector<uint64_t>& v = radixWords;
        v.resize(2 * n);
        for (size_t i = 0; i < n; i++) v[i] = keyOf(keyed[i]) << slotBits | static_cast<uint64_t>(keyed[i].slot);
        const uint64_t* sorted =
            LsdRadix(v.data(), v.data() + n, n, bits, radixCounts, [slotBits](uint64_t e) { return e >> slotBits; });
        const uint64_t slotMask = (uint64_t{1} << slotBits) - 1;
        for (size_t i = 0; i < n; i++) order[i] = static_cast<int32_t>(sorted[i] & slotMask);
        if (inMemory)
            for (size_t i = 1; i < n; i++) MarkSame(i, (sorted[i] ^ sorted[i - 1]) >> slotBits == 0);
        return true;
    }
    std::vector<RadixEntry>& v = radixEntries;
    v.resize(2 * n);
    for (size_t i = 0; i < n; i++) v[i] = {keyOf(keyed[i]), keyed[i].slot};
    const RadixEntry* sorted =
        LsdRadix(v.data(), v.data() + n, n, bits, radixCounts, [](const RadixEntry& e) { return e.key; });
    for (size_t i = 0; i < n; i++) order[i] = sorted[i].slot;
    if (inMemory)
        for (size_t i = 1; i < n; i++) MarkSame(i, sorted[i].key == sorted[i - 1].key);
    return true;
}

void SQLRSSort::SortRun() {
    assert(keyed.size() == static_cast<size_t>(runFill));
    const int32_t n = keyCount;
    auto before = [this, n](const Keyed& x, const Keyed& y) {
        int32_t from;
        const int c = SQLRSComparePrefixes(x, y, n, from);
        return (c != SQL_RS_UNDECIDED ? c : Compare(Slot(x.slot), Slot(y.slot), from)) < 0;
    };
    if (inMemory) {
        same.assign(static_cast<size_t>(runFill), 0);
        anySame = false;
    }
    // before orders rows whose keys are all whole prefixes by (p0, p1) alone
    if (runWhole && runFill > 0 && RadixSort(keyCount)) return;
    std::stable_sort(keyed.begin(), keyed.end(), before);
    order.resize(static_cast<size_t>(runFill));
    for (int32_t i = 0; i < runFill; i++) order[static_cast<size_t>(i)] = keyed[static_cast<size_t>(i)].slot;
    if (!inMemory) return;
    for (size_t i = 1; i < keyed.size(); i++) {
        int32_t from;
        int c = SQLRSComparePrefixes(keyed[i - 1], keyed[i], n, from);
        if (c == SQL_RS_UNDECIDED) c = Compare(Slot(keyed[i - 1].slot), Slot(keyed[i].slot), from);
        MarkSame(i, c == 0);
    }
}

// In memory: each set of rows with equal keys put in the index's order.
void SQLRSSort::PlaceEqualRows() {
    if (!anySame) return;
    arrived.Reset(order.size());
    for (size_t p = 0; p < order.size();) {
        size_t end = p + 1;
        while (end < order.size() && same[end]) end++;
        if (end == p + 1) {
            arrived.add(static_cast<size_t>(order[p]));
        } else if (end == p + 2) {
            // a pair: the second's search meets the first (PlaceGroup)
            std::swap(order[p], order[p + 1]);
            arrived.add(static_cast<size_t>(order[p]));
            arrived.add(static_cast<size_t>(order[p + 1]));
        } else {
            group.assign(order.begin() + static_cast<std::ptrdiff_t>(p), order.begin() + static_cast<std::ptrdiff_t>(end));
            PlaceGroup();
            for (size_t i = p; i < end; i++) order[i] = static_cast<int32_t>(group[static_cast<size_t>(groupOrder[i - p])]);
        }
        p = end;
    }
    group.clear();
}

void SQLRSSort::FlushRun() {
    SortRun();
    runs->BeginRun();
    const int64_t before = rowCount - runFill;  // rows of the runs before
    for (int32_t i : order) {
        SQLValueStore* slot = Slot(i);
        for (int32_t c = 0; c < columnCount; c++) appendRow[static_cast<size_t>(c)] = &slot[c];
        runs->Append(appendRow.data());
        arrivals.push_back(before + i);
    }
    StartRun();
}

void SQLRSSort::StartRun() {
    runFill = 0;
    keyed.clear();
    runWhole = keyCount == 1 || keyCount == 2;
}

void SQLRSSort::ReadAll() {
    Reset();
    RankBytes();
    while (child->Fetch()) {
        if (runFill == runCapacity) FlushRun();
        if (runFill / CHUNK_ROWS >= static_cast<int32_t>(run.size()))
            run.emplace_back(new SQLValueStore[static_cast<size_t>(CHUNK_ROWS) * static_cast<size_t>(columnCount > 0 ? columnCount : 1)]);
        SQLValueStore* slot = Slot(runFill);
        for (int32_t c = 0; c < columnCount; c++) slot[c].Copy(*childStores[static_cast<size_t>(c)]);
        // The first two keys worked out once per row, while it is at hand:
        // most comparisons read no store.
        Keyed& e = keyed.emplace_back();
        e.slot = runFill;
        Prefixes(slot, e);
        runWhole = runWhole && e.p0 && e.whole0 && (keyCount == 1 || (e.p1 && e.whole1));
        runFill++;
        rowCount++;
    }
    if (runs->RunCount() == 0) {
        inMemory = 1;
        SortRun();
        PlaceEqualRows();
    } else if (runFill > 0) {
        FlushRun();
    }
    mustRead = 0;
}

void SQLRSSort::StartWalk() {
    walking = 1;
    cursor = -1;
    if (inMemory) return;
    group.clear();
    groupAt = 0;
    arrived.Reset(static_cast<size_t>(rowCount));
    runs->Start();
}

void SQLRSSort::Output(const SQLValueStore* row) {
    for (int32_t c = 0; c < columnCount; c++) values[slotColumns[static_cast<size_t>(c)]].Copy(row[c]);
}

bool SQLRSSort::NextMerged(bool equal, int64_t& ref) {
    const SQLValueStore* top = runs->Top();
    if (!top) return false;
    if (equal) {
        int32_t from = 0;
        int c = SQLRSComparePrefixes(groupPrefixes, runs->TopPrefixes(), keyCount, from);
        if (c == SQL_RS_UNDECIDED) c = Compare(groupKey.values.get(), top, from);
        if (c != 0) return false;
    }
    ref = runs->TopIndex();
    return true;
}

// The rows of a set come in arrival order. Row t of it arrived after
// ArrivalOf rows, of which the rows of the sets handed out before that
// arrived earlier were smaller and t equal: its search's place among
// them, less the smaller ones, is its place among the equal rows then
// stored.
void SQLRSSort::PlaceGroup() {
    const size_t m = group.size();
    groupOffsets.resize(m);
    // The first meets no equal row and lands ahead of the larger ones; a
    // search for a key that one row has always meets that row, so the
    // second goes ahead of the first.
    groupOffsets[0] = groupOffsets[1] = 0;
    for (size_t t = 2; t < m; t++) {
        const int64_t a = ArrivalOf(group[t]);
        const int64_t smaller = arrived.below(static_cast<size_t>(a));
        groupOffsets[t] = static_cast<int32_t>(SortedList::SearchPlace(a, smaller, static_cast<int64_t>(t)) - smaller);
    }
    al_insertion_order(0, groupOffsets.data(), static_cast<int32_t>(m), groupOrder);
    for (int64_t ref : group) arrived.add(static_cast<size_t>(ArrivalOf(ref)));
}

// Member t of the set from the runs: its copy in the run's slots, where
// the set's first rows wait, else the row read back.
const SQLValueStore* SQLRSSort::GroupRow(size_t t) {
    return t < static_cast<size_t>(runCapacity) ? Slot(static_cast<int32_t>(t)) : runs->RowAt(group[t]);
}

void SQLRSSort::KeepGroupRow(size_t t, const SQLValueStore* row) {
    if (t >= static_cast<size_t>(runCapacity)) return;
    SQLValueStore* slot = Slot(static_cast<int32_t>(t));
    for (int32_t c = 0; c < columnCount; c++) slot[c].Copy(row[c]);
}

bool SQLRSSort::NextRow() {
    if (inMemory) {
        if (cursor + 1 >= static_cast<int64_t>(order.size())) return false;
        cursor++;
        Output(Slot(order[static_cast<size_t>(cursor)]));
        return true;
    }
    if (groupAt < group.size()) {
        Output(GroupRow(static_cast<size_t>(groupOrder[groupAt++])));
        return true;
    }
    group.clear();
    groupAt = 0;
    int64_t first = 0;
    if (!NextMerged(false, first)) return false;
    const SQLValueStore* row = runs->Top();
    Output(row);
    for (int32_t k = 0; k < keyCount; k++) groupKey[k].Copy(row[k]);
    groupPrefixes = runs->TopPrefixes();
    runs->Pop();
    // A row whose keys no other row has goes out at once.
    int64_t ref = 0;
    if (!NextMerged(true, ref)) {
        arrived.add(static_cast<size_t>(ArrivalOf(first)));
        return true;
    }
    group.push_back(first);
    KeepGroupRow(0, runs->RowAt(first));
    do {
        KeepGroupRow(group.size(), runs->Top());
        group.push_back(ref);
        runs->Pop();
    } while (NextMerged(true, ref));
    PlaceGroup();
    Output(GroupRow(static_cast<size_t>(groupOrder[groupAt++])));
    return true;
}

int SQLRSSort::DoFetch() {
    if (mustRead) {
        ReadAll();
        walking = 0;
    }
    if (!walking) StartWalk();
    if (NextRow()) return 1;
    // The end: a further fetch without an Exec starts from the first row.
    walking = 0;
    cursor = -1;
    return 0;
}

void SQLRSSort::Reset() {
    if (runs) runs->Clear();
    order.clear();
    arrivals.clear();
    rowCount = 0;
    group.clear();
    groupAt = 0;
    StartRun();
    inMemory = 0;
    walking = 0;
    cursor = -1;
}

int SQLRSSort::DoBreak() {
    Reset();
    return child->Break();
}

void SQLRSSort::DoPrint() {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String("SQLRSSort(") << NewLine << Indent;
    for (int more = specs->First(); more; more = specs->Next()) {
        specs->Current()->Print();
        log << NewLine;
    }
    log << String("Sorts NULLs after data: ") << (nullsAfterData == 1) << NewLine << String("Child: ");
    child->Print();
    log << Unindent << String(")") << NewLine;
}

void SQLRSSort::AcceptChildren(SQLVisitor& visitor) {
    AcceptChild(visitor);
    visitor.Visit(this);
    StandForChild(visitor);
}
