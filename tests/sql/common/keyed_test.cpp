// HashTable, SkipList and SortedList: bucket counts, hidden duplicates, hit
// ratios; skip-list modes, split and merge with live iterators; sorted-list
// order, duplicates and the growth from 1000 to 1300 entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "sql/common/hashtable.h"
#include "sql/common/skiplist.h"
#include "sql/common/sortedlist.h"

namespace {

// Exercises three keyed containers through their public calls: a chained hash table with a
// built-in cursor, a skip list walked by separate iterators, and a sorted array of entries keyed
// by 8 bytes. Walks share one pattern, in which First and Next return 0 when there is nothing to
// stand on. The skip-list tests concentrate on iterators that must follow their nodes through
// Split, Merge and deletion of the list. Larger tests use computed or fixed-seed keys, so a
// failure can be repeated.
TEST(HashTable, BucketCounts) {
    // The count is the smallest size on offer that is not below the wanted one: 13 stays 13, 14
    // goes to 23. 805306357 is the top size, so larger wishes get fewer buckets than they asked
    // for.
    const struct {
        int32_t wanted, buckets;
    } cases[] = {{0, 13},   {2, 13},          {13, 13},         {14, 23},        {20, 23},
                 {54, 97},  {200, 383},       {600, 769},       {805306357, 805306357},
                 {805306358, 805306357}, {0x7FFFFFFF, 805306357}};
    for (const auto& c : cases) EXPECT_EQ(HashTableBucketCount(c.wanted), c.buckets) << c.wanted;
    HashTable<int32_t, int> t(600, HashIntKey, EqualIntKey);
    EXPECT_EQ(t.Size(), 769);
}

TEST(HashTable, LaterInsertHidesTheEarlierOne) {
    HashTable<String, int> t(200, HashStringKey, EqualStringKey);
    EXPECT_EQ(t.HitRatio(), 0.0);
    t.Insert(String("ttqtx010"), 1);
    t.Insert(String("ttqtx010"), 2);
    EXPECT_EQ(*t.Find(String("ttqtx010")), 2);
    t.Remove(String("ttqtx010"));
    EXPECT_EQ(*t.Find(String("ttqtx010")), 1);
    t.Remove(String("ttqtx010"));
    EXPECT_THROW(t.Find(String("ttqtx010")), HashExNotExists);
    EXPECT_THROW(t.Remove(String("ttqtx010")), HashExNotExists);
    // Remove counts as a lookup just as Find does: two of each hit, then one of each throws.
    // Inserts don't count.
    EXPECT_DOUBLE_EQ(t.HitRatio(), 4.0 / 6.0);  // 6 lookups, 4 hits
}

TEST(HashTable, IterationVisitsEveryEntryOnce) {
    HashTable<int32_t, int> t(20, HashIntKey, EqualIntKey);  // 23 buckets
    EXPECT_EQ(t.First(), 0);
    std::vector<int> want;
    for (int i = 0; i < 60; i++) {  // chains in many buckets
        // With 60 entries in 23 buckets at least one chain holds three or more, so Next has to
        // follow chains as well as step between buckets.
        t.Insert(i * 7, i);
        want.push_back(i);
    }
    std::vector<int> seen;
    for (int ok = t.First(); ok; ok = t.Next()) {
        seen.push_back(*t.Current());
        EXPECT_EQ(*t.CurrentKey(), *t.Current() * 7);
    }
    // The walk follows buckets, not keys, so the values are sorted first; an entry met twice or
    // missed would still show.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, want);
    *t.Find(14) = 100;  // Find gives the stored value's address
    EXPECT_EQ(*t.Find(14), 100);
}

typedef SkipList<int32_t, int> IntSkipList;
typedef SkipListIterator<int32_t, int> IntSkipIter;

std::vector<int32_t> Keys(IntSkipList* l) {
    std::vector<int32_t> keys;
    IntSkipIter it(l);
    for (int ok = it.First(); ok; ok = it.Next()) keys.push_back(*it.Key());
    return keys;
}

TEST(SkipList, InsertModes) {
    IntSkipList plain;
    plain.Insert(5, 1);
    EXPECT_THROW(plain.Insert(5, 2), SkipListExDuplicate);
    EXPECT_EQ(*plain.Find(5), 1);
    EXPECT_THROW(plain.Find(6), SkipListExNotExists);

    // The two nulls stand for the comparator and its user data, which leaves the default ascending
    // order.
    IntSkipList replace(nullptr, nullptr, IntSkipList::REPLACE);
    replace.Insert(5, 1);
    replace.Insert(5, 2);
    EXPECT_EQ(Keys(&replace), (std::vector<int32_t>{5}));
    EXPECT_EQ(*replace.Find(5), 2);

    IntSkipList dups(nullptr, nullptr, IntSkipList::ALLOW_DUPLICATES);
    dups.Insert(5, 1);
    dups.Insert(3, 0);
    dups.Insert(5, 2);  // behind the equal key
    std::vector<int> values;
    IntSkipIter it(&dups);
    for (int ok = it.First(); ok; ok = it.Next()) values.push_back(*it.Value());
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
}

TEST(SkipList, ManyKeysStayOrderedAndFindable) {
    IntSkipList l;
    std::vector<int32_t> want;
    for (int i = 0; i < 2000; i++) {
        // 7919 and 2000 have no common factor, so no key repeats, which the default mode would
        // reject. For i = 1 the key is 1919 - 1000 = 919.
        int32_t k = (i * 7919) % 2000 - 1000;  // a permutation of -1000..999
        l.Insert(k, k * 2);
        want.push_back(k);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Keys(&l), want);
    for (int32_t k : {-1000, -1, 0, 500, 999}) EXPECT_EQ(*l.Find(k), k * 2);
    EXPECT_GT(l.Level(), 0);
    EXPECT_LE(l.Level(), 16);
}

// Descending order through the comparator and its user data.
int Descending(const int32_t& a, const int32_t& b, void* user) {
    // Counting through the pointer proves that the list hands the user data on to the comparator.
    ++*static_cast<int*>(user);
    return a > b ? -1 : a < b ? 1 : 0;
}

TEST(SkipList, ComparatorAndTransform) {
    int calls = 0;
    IntSkipList l(Descending, &calls);
    for (int32_t k : {1, 3, 2}) l.Insert(k, 0);
    EXPECT_EQ(Keys(&l), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_GT(calls, 0);
    // Adding the same amount to each key keeps their relative order, which the later Find relies
    // on.
    l.Transform([](int32_t k) { return k + 10; });
    EXPECT_EQ(Keys(&l), (std::vector<int32_t>{13, 12, 11}));
    EXPECT_NO_THROW(l.Find(12));
}

TEST(SkipList, SplitAndMergeCarryLiveIterators) {
    // On the heap because the list is deleted below while the three iterators are still alive.
    auto* left = new IntSkipList;
    for (int32_t k = 0; k < 100; k++) left->Insert(k, k);
    IntSkipIter low(left), high(left), idle(left);
    low.First();  // key 0
    high.First();
    while (*high.Key() != 60) high.Next();

    // Keys from 50 up move to the new list, the split key included, so each side gets 50 entries.
    IntSkipList* right = left->Split(50);
    EXPECT_EQ(Keys(left).size(), 50u);
    EXPECT_EQ(Keys(right).front(), 50);
    EXPECT_EQ(high.Owner(), right);  // it stands on a moved node
    EXPECT_EQ(low.Owner(), left);
    EXPECT_EQ(idle.Owner(), left);  // not positioned: stays
    ASSERT_TRUE(high.Next());
    EXPECT_EQ(*high.Key(), 61);  // continues in the new list
    EXPECT_THROW(left->Find(50), SkipListExNotExists);
    EXPECT_EQ(*right->Find(99), 99);
    for (int i = 0; i < 49; i++) low.Next();
    EXPECT_EQ(*low.Key(), 49);
    EXPECT_EQ(low.Next(), 0);  // the old list ends below the split key

    IntSkipList* empty = left->Split(1000);  // above every key
    EXPECT_TRUE(Keys(empty).empty());
    EXPECT_EQ(Keys(left).size(), 50u);
    left->Merge(empty);

    // The shift turns 50..99 into 150..199, still above the 49 that ends left, so the joined list
    // stays ordered. The iterator on 61 now reads 161.
    right->Transform([](int32_t k) { return k + 100; });
    left->Merge(right);  // right is deleted; high now walks left
    EXPECT_EQ(high.Owner(), left);
    EXPECT_EQ(*high.Key(), 161);
    ASSERT_TRUE(high.Next());
    EXPECT_EQ(*high.Key(), 162);
    std::vector<int32_t> keys = Keys(left);
    ASSERT_EQ(keys.size(), 100u);
    EXPECT_EQ(keys[49], 49);
    EXPECT_EQ(keys[50], 150);
    EXPECT_EQ(*left->Find(199), 99);
    // 120 falls between 49 and 150, right at the seam of the merge.
    left->Insert(120, 0);  // links stay sound on every level
    EXPECT_EQ(*left->Find(120), 0);
    EXPECT_EQ(Keys(left).size(), 101u);
    // The iterators are destroyed only at the end of the test, so the list must detach them now;
    // otherwise they would refer to freed memory.
    delete left;  // the iterators outlive it and stand nowhere
    EXPECT_EQ(high.Owner(), nullptr);
    EXPECT_EQ(high.Next(), 0);
}

// Splits and merges at random keys, checked against std::map: every key
// stays findable through the upper levels, and the order holds.
TEST(SkipList, RandomSplitsAndMergesKeepEveryLevelSound) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; round++) {
        // 300 draws from 1000 keys can repeat. REPLACE keeps the last value, as the assignment to
        // the map does.
        auto* l = new IntSkipList(nullptr, nullptr, IntSkipList::REPLACE);
        std::map<int32_t, int> want;
        for (int i = 0; i < 300; i++) {
            int32_t k = static_cast<int32_t>(rng() % 1000);
            l->Insert(k, i);
            want[k] = i;
        }
        // Keys end at 999 but the split point can reach 1099, so a round may split off an empty
        // list.
        int32_t at = static_cast<int32_t>(rng() % 1100);
        IntSkipList* right = l->Split(at);
        for (const auto& [k, v] : want) EXPECT_EQ(*(k < at ? l : right)->Find(k), v);
        // at - 2000 lies between -2000 and -901, below all drawn keys, and 5000 lies above them.
        // Each new key thus belongs to its own half, and the merge still joins ordered lists.
        l->Insert(at - 2000, -1);  // both halves take inserts on every level
        right->Insert(5000, -2);
        l->Merge(right);
        want[at - 2000] = -1;
        want[5000] = -2;
        std::vector<int32_t> keys;
        for (const auto& kv : want) keys.push_back(kv.first);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(Keys(l), keys);
        for (const auto& [k, v] : want) EXPECT_EQ(*l->Find(k), v) << k;
        delete l;
    }
}

TEST(SkipList, MapIsInReplaceMode) {
    SkipListMap<int> m;
    m.Map().Insert(2, 1);
    m.Map().Insert(2, 5);
    m.Map().Insert(1, 0);
    // Iterator() has to give the same iterator on each call, since the walk continues across
    // separate calls.
    ASSERT_TRUE(m.Iterator().First());
    EXPECT_EQ(*m.Iterator().Key(), 1);
    ASSERT_TRUE(m.Iterator().Next());
    EXPECT_EQ(*m.Iterator().Value(), 5);
    EXPECT_EQ(m.Iterator().Next(), 0);
}

// Keys as 8 bytes, most significant first.
struct Key8 {
    unsigned char b[8];
    explicit Key8(uint64_t v) {
        // The first byte gets the top 8 bits (shift 56), the last the lowest (shift 0). Comparing
        // such keys byte by byte then agrees with comparing the numbers.
        for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
    }
};

uint64_t KeyValue(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | p[i];
    return v;
}

TEST(SortedList, PresetEntriesAndDefaultOrder) {
    SortedList l;
    EXPECT_EQ(l.Capacity(), 1000);
    // The 16 bytes expected in a slot that no insert has filled, checked on the last one.
    const uint32_t preset[4] = {1, 0, 1, 0};
    EXPECT_EQ(memcmp(l.EntryAt(999), preset, 16), 0);
    // Unsigned bytes, the first most significant: 0x80.. sorts after 0x7f..
    for (uint64_t v : {0x8000000000000000ull, 0x7F00000000000000ull, 0x00000000000000FFull, 0ull}) {
        Key8 k(v);
        // k ends with each pass, yet its bytes are read back after the loop, so the checks depend
        // on the list keeping its own.
        l.Insert(k.b, k.b);
    }
    SortedListIterator it(&l);
    std::vector<uint64_t> keys;
    for (int ok = it.First(); ok; ok = it.Next()) keys.push_back(KeyValue(it.Key()));
    EXPECT_EQ(keys, (std::vector<uint64_t>{0, 0xFF, 0x7F00000000000000ull, 0x8000000000000000ull}));
    EXPECT_EQ(it.Index(), -1);
    Key8 k(0xFF);
    EXPECT_EQ(KeyValue(static_cast<unsigned char*>(l.Find(k.b))), 0xFFu);
    EXPECT_THROW(l.Insert(k.b, k.b), SLExDuplicate);
    Key8 missing(5);
    EXPECT_THROW(l.Find(missing.b), SLExNotExists);
    SortedList empty;
    SortedListIterator none(&empty);
    EXPECT_EQ(none.First(), 0);
    EXPECT_EQ(none.Index(), -1);
}

TEST(SortedList, DuplicatesWhenAllowed) {
    SortedList l;
    l.AllowDuplicates();
    for (uint64_t value : {1, 2, 3}) {
        Key8 k(7), v(value);
        l.Insert(k.b, v.b);
    }
    EXPECT_EQ(l.Count(), 3);
    Key8 k(7);
    // Which of the equal entries Find meets is left open; any of the three values passes.
    uint64_t found = KeyValue(static_cast<unsigned char*>(l.Find(k.b)));
    EXPECT_TRUE(found >= 1 && found <= 3);
}

// Where an insert of a key with duplicates allowed lands, among keys of a
// few values, is the place SearchPlace gives from the counts of smaller and
// equal entries alone.
TEST(SortedList, SearchPlaceIsWhereAnInsertLands) {
    for (uint64_t values : {1, 2, 3, 7}) {
        SortedList l;
        l.AllowDuplicates();
        uint64_t seed = values;
        for (uint64_t i = 0; i < 600; i++) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // The low bits of such a generator repeat after short periods, so the key is taken
            // from the high ones.
            const uint64_t key = (seed >> 33) % values;
            // Counted before the insert, when the list holds i entries. Order alone would allow
            // any place from smaller to smaller + equal: with 2 smaller and 3 equal, 2 to 5.
            // SearchPlace must name the exact one.
            int64_t smaller = 0, equal = 0;
            for (int32_t e = 0; e < l.Count(); e++) {
                const uint64_t at = KeyValue(l.EntryAt(e)->key);
                smaller += at < key;
                equal += at == key;
            }
            Key8 k(key), v(i);
            l.Insert(k.b, v.b);
            // The value i is unique, so it finds the new entry among equal keys, and the scan must
            // end.
            int32_t landed = 0;
            while (KeyValue(l.EntryAt(landed)->value) != i) landed++;
            ASSERT_EQ(SortedList::SearchPlace(int64_t(i), smaller, equal), landed) << values << " " << i;
        }
    }
}

TEST(SortedList, The1001stInsertGrowsTo1300) {
    SortedList l;
    std::vector<uint64_t> want;
    for (int i = 0; i < 1001; i++) {
        uint64_t v = (static_cast<uint64_t>(i) * 7919) % 1001;  // a permutation
        Key8 k(v), val(v + 1);
        l.Insert(k.b, val.b);
        want.push_back(v);
        // Filling the last slot does not grow the list yet: capacity is still 1000 after the
        // 1000th insert (i = 999).
        EXPECT_EQ(l.Capacity(), i < 1000 ? 1000 : 1300) << i;
    }
    std::sort(want.begin(), want.end());
    SortedListIterator it(&l);
    std::vector<uint64_t> keys;
    for (int ok = it.First(); ok; ok = it.Next()) {
        keys.push_back(KeyValue(it.Key()));
        EXPECT_EQ(KeyValue(it.Value()), KeyValue(it.Key()) + 1);
    }
    EXPECT_EQ(keys, want);
    const uint32_t preset[4] = {1, 0, 1, 0};
    EXPECT_EQ(memcmp(l.EntryAt(1299), preset, 16), 0);  // the new entries are preset
}

// Descending keys through the comparator, with user data.
int DescendingEntry(const void* key, const SortedListEntry* e, void* user) {
    // The address is only compared, never dereferenced.
    EXPECT_EQ(user, reinterpret_cast<void*>(0x1234));
    return -SortedList::DefaultCompare(key, e, nullptr);
}

TEST(SortedList, ComparatorAndUserData) {
    SortedList l(DescendingEntry, reinterpret_cast<void*>(0x1234));
    for (uint64_t v : {1, 3, 2}) {
        Key8 k(v);
        l.Insert(k.b, k.b);
    }
    SortedListIterator it(&l);
    it.First();
    EXPECT_EQ(KeyValue(it.Key()), 3u);
}

}  // namespace
