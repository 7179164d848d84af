// Tests of the intrusive hash table: the hash rule, bucket order, duplicate
// chains, removal, iteration and tables built through a caller's allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/container/hash.h"

namespace {

// Runs small tables against hand-worked buckets, orders and counts. The elements are plain structs
// that carry their own link, so a table points into the caller's storage and an item must stay at
// its address while it is linked. Most tests build a table from a throwaway sample whose field
// addresses tell where link and key lie, link items in with hash_insert, and read the result back
// through lookups or contents(). Callbacks report through a user pointer or a file-level counter
// that the test resets before counting.
struct Item {
    Item* next;
    const char* name;
    char text[16];
};

// Fills both key forms, so one item fits a HASH_KEY_PTR table as well as a HASH_KEY_INLINE one.
// name keeps pointing at the caller's string, which must outlive the item; text holds a copy cut
// to 15 characters plus the terminator.
Item item(const char* key)
{
    Item it{};
    it.name = key;
    snprintf(it.text, sizeof it.text, "%s", key);
    return it;
}

AlHashTable* make_table(uint32_t flags, uint32_t buckets)
{
    Item s{};
    // The sample dies on return while the table lives on, so only the positions of link and key
    // within it may matter later. For HASH_KEY_PTR the key position is that of the pointer field,
    // for HASH_KEY_INLINE that of the characters themselves.
    return hash_create(flags, &s.next, (flags & HASH_KEY_INLINE) ? static_cast<const void*>(s.text) : &s.name, &s,
                       buckets, nullptr);
}

// Keys of the whole table in iteration order, with the bucket of each.
std::vector<std::pair<std::string, int32_t>> contents(const AlHashTable* t)
{
    std::vector<std::pair<std::string, int32_t>> out;
    int32_t index = -1;
    // The index goes back in with e, because hash_next continues from that bucket and updates the
    // index when it moves to another.
    for (void* e = hash_next(t, nullptr, &index); e; e = hash_next(t, e, &index))
        out.emplace_back(static_cast<Item*>(e)->name, index);
    return out;
}

TEST(HashTable, HashRuleGivesTheWorkedBuckets)
{
    // The values fit a hash that starts as the first byte, then adds and multiplies by the bytes
    // in turn: "ABCD" gives 65 + 65 = 130, 130 * 66 = 8580, 8580 + 67 = 8647, 8647 * 68 = 587996.
    // With 1 << 20 buckets the modulus changes none of these; with 7 the last becomes 3. The \xff
    // cases need unsigned bytes: 255 + 255 = 510, 510 * 255 = 130050.
    struct Case {
        const char* key;
        uint32_t buckets;
        int32_t bucket;
    } cases[] = {
        {"", 1u << 20, 0},         {"A", 1u << 20, 130},        {"AB", 1u << 20, 8580},
        {"ABC", 1u << 20, 8647},   {"ABCD", 1u << 20, 587996},  {"ABCD", 7, 587996 % 7},
        {"\xff", 1u << 20, 510},   {"\xff\xff", 1u << 20, 130050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        AlHashTable* t = make_table(HASH_KEY_PTR, c.buckets);
        ASSERT_TRUE(t);
        Item it = item(c.key);
        hash_insert(t, &it);
        auto got = contents(t);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].second, c.bucket);
        EXPECT_EQ(hash_lookup(t, c.key), &it);
        hash_destroy(t);
    }
}

TEST(HashTable, FirstByteHashUses128BucketsForLookupsToo)
{
    AlHashTable* t = make_table(HASH_FIRST_BYTE | HASH_KEY_PTR, 5);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->bucket_count, 128u);
    EXPECT_EQ(t->flags, uint32_t{HASH_FIRST_BYTE | HASH_KEY_PTR});
    // "Apple" and "Avocado" share bucket 65, the code of 'A', and come out in key order. 0xe9 is
    // 233 as an unsigned byte, which lands in bucket 105.
    Item a = item("Avocado"), b = item("Apple"), c = item("\xe9t\xe9"), d = item("");
    for (Item* it : {&a, &b, &c, &d})
        hash_insert(t, it);
    auto got = contents(t);
    std::vector<std::pair<std::string, int32_t>> want = {
        {"", 0}, {"Apple", 65}, {"Avocado", 65}, {"\xe9t\xe9", 0xe9 % 128}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(hash_lookup(t, "Avocado"), &a);
    EXPECT_EQ(hash_lookup(t, "\xe9t\xe9"), &c);
    // "Axe" falls into the occupied bucket 65, so the null has to come from comparing whole keys.
    EXPECT_EQ(hash_lookup(t, "Axe"), nullptr);
    hash_destroy(t);
}

TEST(HashTable, BucketKeepsUnsignedKeyOrder)
{
    AlHashTable* t = make_table(HASH_KEY_INLINE, 1);
    // Filled completely before the first insert: growth moves the items, which would break links
    // already made.
    std::vector<Item> items;
    for (const char* k : {"b", "\xc0", "abc", "", "ab", "z", "B"})
        items.push_back(item(k));
    for (Item& it : items)
        hash_insert(t, &it);
    std::vector<std::string> keys;
    for (auto& [k, i] : contents(t))
        keys.push_back(k);
    // A prefix sorts before the longer key. \xc0 is 192 unsigned and follows 'z' (122); as a
    // signed char it would be -64 and come first.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "ab", "abc", "b", "z", "\xc0"}));
    for (Item& it : items)
        EXPECT_EQ(hash_find_key(t, it.text), &it);
    hash_destroy(t);
}

int key_calls;
const char* counted_key(const void* e)
{
    key_calls++;
    return static_cast<const Item*>(e)->name;
}

TEST(HashTable, LookupStopsAtTheFirstGreaterKey)
{
    Item s{};
    // With HASH_KEY_FN the key argument is the function itself, not a position in the sample,
    // hence the cast.
    AlHashTable* t = hash_create(HASH_KEY_FN, &s.next, reinterpret_cast<const void*>(&counted_key), &s, 1, nullptr);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->key_fn, &counted_key);
    Item a = item("a"), c = item("c"), d = item("d"), e = item("e");
    for (Item* it : {&e, &c, &a, &d})
        hash_insert(t, it);
    // Reset after the inserts, so that only the lookup's key fetches are counted.
    key_calls = 0;
    EXPECT_EQ(hash_lookup(t, "b"), nullptr);
    EXPECT_EQ(key_calls, 2);  // "a" passed, "c" ends the search
    EXPECT_EQ(hash_lookup(t, "zz"), nullptr);
    EXPECT_EQ(hash_lookup(t, "d"), &d);
    hash_destroy(t);
}

TEST(HashTable, EqualKeysAreFoundNewestFirst)
{
    AlHashTable* t = make_table(HASH_KEY_PTR, 1);
    Item x1 = item("x"), x2 = item("x"), x3 = item("x"), w = item("w"), y = item("y");
    // A new element goes ahead of older ones with the same key, so the single chain becomes w, x3,
    // x2, x1, y.
    for (Item* it : {&y, &x1, &w, &x2, &x3})
        hash_insert(t, it);
    for (int ptr = 0; ptr < 2; ptr++) {
        void* e = ptr ? hash_lookup_ptr(t, "x") : hash_lookup(t, "x");
        std::vector<void*> seen;
        for (; e; e = ptr ? hash_next_dup_ptr(t, e) : hash_next_dup(t, e))
            seen.push_back(e);
        EXPECT_EQ(seen, (std::vector<void*>{&x3, &x2, &x1}));  // "y" follows but differs
    }
    hash_destroy(t);
}

TEST(HashTable, RemoveTakesThatVeryElement)
{
    AlHashTable* t = make_table(HASH_KEY_PTR, 3);
    Item x1 = item("x"), x2 = item("x"), x3 = item("x"), other = item("x"), q = item("q");
    for (Item* it : {&x1, &x2, &x3, &q})
        hash_insert(t, it);

    hash_remove(t, &other);  // same key, not in the table
    EXPECT_EQ(hash_count(t), 4);

    hash_remove(t, &x2);
    EXPECT_EQ(x2.next, &x1);  // own link left as it was
    EXPECT_EQ(hash_lookup(t, "x"), &x3);
    EXPECT_EQ(hash_next_dup(t, &x3), &x1);
    hash_remove(t, &x3);  // head of the chain
    hash_remove(t, &x1);
    EXPECT_EQ(hash_lookup(t, "x"), nullptr);
    EXPECT_EQ(hash_lookup(t, "q"), &q);
    EXPECT_EQ(hash_count(t), 1);
    hash_destroy(t);
}

TEST(HashTable, NextIteratesBucketsInOrderAndEnds)
{
    AlHashTable* t = make_table(HASH_KEY_PTR, 7);
    int32_t index = 99;
    EXPECT_EQ(hash_next(t, nullptr, &index), nullptr);  // all buckets empty

    Item a = item("A"), b = item("AB"), c = item(""), d = item("B");  // buckets 4, 5, 0, 6
    for (Item* it : {&a, &b, &c, &d})
        hash_insert(t, it);
    std::vector<std::pair<std::string, int32_t>> want = {{"", 0}, {"A", 130 % 7}, {"AB", 8580 % 7}, {"B", 132 % 7}};
    EXPECT_EQ(contents(t), want);

    index = 7;  // out of range
    EXPECT_EQ(hash_next(t, &c, &index), nullptr);
    hash_destroy(t);
}

struct WalkLog {
    int calls = 0;
    int stop_at = 0;
    int answer = 1;
};

// Counts first, then compares, so stop_at = 3 answers 0 on the third call, and stop_at = 0 never
// matches because the count is already 1.
int logged(void* e, void* user)
{
    auto* log = static_cast<WalkLog*>(user);
    (void)e;
    return ++log->calls == log->stop_at ? 0 : log->answer;
}

TEST(HashTable, WalkStopsOnZeroAndGivesTheLastAnswer)
{
    AlHashTable* t = make_table(HASH_KEY_PTR, 5);
    WalkLog log;
    EXPECT_EQ(hash_walk(t, logged, &log), 1);  // empty
    EXPECT_EQ(hash_walk(nullptr, logged, &log), 1);
    EXPECT_EQ(hash_walk(t, nullptr, &log), 1);
    EXPECT_EQ(log.calls, 0);

    std::vector<Item> items;
    for (const char* k : {"a", "b", "c", "d", "e"})
        items.push_back(item(k));
    for (Item& it : items)
        hash_insert(t, &it);

    log = WalkLog{0, 3, 1};
    EXPECT_EQ(hash_walk(t, logged, &log), 0);
    EXPECT_EQ(log.calls, 3);

    // An answer other than 0 or 1 shows that the callback's own value is passed through.
    log = WalkLog{0, 0, 7};
    EXPECT_EQ(hash_walk(t, logged, &log), 7);
    EXPECT_EQ(log.calls, 5);
    EXPECT_EQ(hash_count(t), 5);
    hash_destroy(t);
}

// Frees the element together with its link, so the walk must have read the link before calling
// this.
int free_element(void* e, void* user)
{
    ++*static_cast<int*>(user);
    free(e);
    return 1;
}

TEST(HashTable, WalkMayFreeTheElementItIsGiven)
{
    AlHashTable* t = make_table(HASH_KEY_PTR, 2);
    // The repeated "k" puts two equal keys next to each other in one chain.
    const char* keys[] = {"k", "k", "m", "n", "o", "p"};
    for (const char* k : keys) {
        auto* it = static_cast<Item*>(calloc(1, sizeof(Item)));
        it->name = k;
        hash_insert(t, it);
    }
    int visits = 0;
    EXPECT_EQ(hash_walk(t, free_element, &visits), 1);
    EXPECT_EQ(visits, 6);
    // All elements are freed by now, so destroying the table must not touch them.
    hash_destroy(t);
}

int applied;
int count_apply(void*)
{
    applied++;
    return 0;  // ignored
}

TEST(HashTable, ApplyVisitsEveryElement)
{
    AlHashTable* t = make_table(HASH_KEY_PTR, 3);
    Item a = item("a"), b = item("b"), c = item("c");
    for (Item* it : {&a, &b, &c})
        hash_insert(t, it);
    EXPECT_EQ(hash_apply(t, nullptr), 0);
    applied = 0;
    // Unlike hash_walk, a 0 from the callback does not end the pass; otherwise applied would stay
    // at 1.
    EXPECT_EQ(hash_apply(t, count_apply), 1);
    EXPECT_EQ(applied, 3);
    hash_destroy(t);
}

TEST(HashTable, CreateRefusesBadArguments)
{
    Item s{};
    // A table needs at least one bucket and exactly one way to reach the key: none, or two at
    // once, is refused.
    struct Case {
        uint32_t flags;
        uint32_t buckets;
    } cases[] = {
        {HASH_KEY_PTR, 0}, {0, 7}, {HASH_KEY_PTR | HASH_KEY_INLINE, 7}, {HASH_KEY_PTR | HASH_KEY_FN, 7},
        {HASH_KEY_PTR | HASH_OWN_ALLOC, 7},  // no allocator given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(hash_create(c.flags, &s.next, &s.name, &s, c.buckets, nullptr), nullptr);
    }
}

// A bump allocator over a fixed arena, as a shared segment would serve.
alignas(16) unsigned char arena[4096];
size_t arena_used;
// Sizes are rounded up to 16 to keep later blocks aligned: 20 takes 32. The arena size is itself a
// multiple of 16, so rounding a request that fits cannot push arena_used past the end.
void* arena_alloc(size_t size)
{
    if (arena_used + size > sizeof arena)
        return nullptr;
    void* p = arena + arena_used;
    arena_used += (size + 15) & ~size_t{15};
    return p;  // the arena is static, hence zero-filled
}

TEST(HashTable, CallersAllocatorHoldsTheWholeTable)
{
    arena_used = 0;
    // Link after the key, to show positions come from the sample.
    struct Rec {
        char key[12];
        Rec* link;
    } s{}, r1{"beta", nullptr}, r2{"alpha", nullptr};
    AlHashTable* t = hash_create(HASH_OWN_ALLOC | HASH_KEY_INLINE, &s.link, s.key, &s, 11, arena_alloc);
    ASSERT_TRUE(t);
    unsigned char* base = reinterpret_cast<unsigned char*>(t);
    EXPECT_EQ(base, arena);
    // Header and bucket array come from one request, with the 11 pointers directly behind the
    // header; the sum is rounded as arena_alloc does it.
    EXPECT_EQ(arena_used, (sizeof(AlHashTable) + 11 * sizeof(void*) + 15) & ~size_t{15});
    EXPECT_EQ(reinterpret_cast<unsigned char*>(t->buckets), base + sizeof(AlHashTable));
    // HASH_OWN_ALLOC only steers creation and is not kept in the table's flags.
    EXPECT_EQ(t->flags, uint32_t{HASH_KEY_INLINE});
    EXPECT_EQ(t->bucket_count, 11u);
    hash_insert(t, &r1);
    hash_insert(t, &r2);
    EXPECT_EQ(hash_lookup(t, "alpha"), &r2);
    EXPECT_EQ(hash_lookup(t, "beta"), &r1);
    EXPECT_EQ(hash_count(t), 2);

    arena_used = sizeof arena;  // exhausted
    EXPECT_EQ(hash_create(HASH_OWN_ALLOC | HASH_KEY_INLINE, &s.link, s.key, &s, 11, arena_alloc), nullptr);
}

}  // namespace
