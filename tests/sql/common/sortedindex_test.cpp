// SortedIndex: order, lookups, duplicates and misses through splits of
// leaves and inner nodes (enough keys for three levels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sql/common/sortedindex.h"

namespace {

// Keys are 8 bytes, most significant first: the default comparator's order.
void Key(uint64_t v, unsigned char out[8]) {
    for (int i = 0; i < 8; i++) out[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

}  // namespace

TEST(SortedIndex, OrderLookupsDuplicatesAndMisses) {
    SortedIndex index(nullptr, nullptr);
    std::vector<uint64_t> keys;
    for (uint64_t i = 0; i < 20000; i++) keys.push_back((i * 7919) % 20011 * 2);  // even, unique
    unsigned char k[8];
    for (uint64_t v : keys) {
        Key(v, k);
        uint64_t value = v + 1;
        index.Insert(k, &value);
    }
    EXPECT_EQ(index.Count(), 20000);
    Key(keys[123], k);
    uint64_t dummy = 0;
    EXPECT_THROW(index.Insert(k, &dummy), SLExDuplicate);
    EXPECT_EQ(index.Count(), 20000);
    for (uint64_t v : {keys[0], keys[9999], keys[19999]}) {
        Key(v, k);
        uint64_t found;
        memcpy(&found, index.Find(k), 8);
        EXPECT_EQ(found, v + 1);
    }
    Key(3, k);  // odd: never inserted
    EXPECT_THROW(index.Find(k), SLExNotExists);

    std::sort(keys.begin(), keys.end());
    SortedIndex::Iterator it(&index);
    size_t n = 0;
    bool ordered = true;
    for (int more = it.First(); more; more = it.Next(), n++) {
        Key(keys[n], k);
        if (memcmp(it.Entry()->key, k, 8) != 0) ordered = false;
    }
    EXPECT_EQ(n, keys.size());
    EXPECT_TRUE(ordered);
    index.Clear();
    EXPECT_EQ(it.First(), 0);
}
