// Blocks: pool selection, tracked and untracked lengths, splitting, the
// carve area, chunk release, tidy, realloc and statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mem_test_util.h"

using mt::header;

// Allocates and frees through the public calls and then looks straight at the allocator's own
// records: block headers, used and free lists, the carve area, chunks and category figures. Most
// tests work in an id of their own, whose group a.g() returns, so that other allocations do not
// disturb the figures. The order of calls matters, because freeing the last carved block gives it
// back to the carve area and not to the free list. Small guard blocks are therefore allocated
// after the blocks under test.
TEST(MemBlocks, PoolSelectionAndLengths) {
    mt::Id a;
    EXPECT_EQ(mal_alloc(8, MAL_TRACKED), nullptr) << "no pool flag";
    EXPECT_EQ(mal_alloc(8, MAL_BY_ID | MAL_TRACKED, 0x0ABCDEF), nullptr) << "unknown id";
    EXPECT_EQ(mal_alloc(8, MAL_BY_GROUP | MAL_TRACKED, 0, nullptr), nullptr);
    EXPECT_EQ(a.untracked(0), nullptr);
    EXPECT_EQ(a.untracked(-1), nullptr);
    EXPECT_EQ(a.tracked(-1), nullptr);

    void* zero = a.tracked(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(header(zero)->size, MAL_HDR) << "a length-0 tracked block is a bare header";

    // The first pool bit decides; 0x04 with id 0 is the default pool.
    void* g = mal_alloc(8, MAL_GLOBAL | MAL_DEFAULT | MAL_TRACKED);
    // A new tracked block becomes the head of its pool's used list, so the head tells which pool
    // served the request.
    EXPECT_EQ(mal_global_pool.used, header(g));
    void* d = mal_alloc(8, MAL_BY_ID | MAL_TRACKED, 0);
    EXPECT_EQ(mal_default_pool.used, header(d));
    void* p = mal_alloc(8, MAL_BY_GROUP | MAL_TRACKED, 0, a.g());
    EXPECT_EQ(a.g()->used, header(p));
    mal_free(d);

    for (int32_t len : {1, 7, 8, 13, 100, 1000, 40000}) {
        void* t = a.tracked(len, MAL_ZERO);
        void* u = a.untracked(len);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 8, 0u) << len;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(u) % 8, 0u) << len;
        // Lengths round up to a multiple of 8 before the header is added: 13 becomes (13 + 7) & ~7
        // = 16.
        EXPECT_EQ(header(t)->size, ((len + 7) & ~7) + MAL_HDR) << len;
        EXPECT_EQ(memchr(t, 1, static_cast<size_t>(len)), nullptr) << "zeroed " << len;
        memset(u, 0x5A, static_cast<size_t>(len));
    }
}

// A freed block is split only when more than 32 bytes would remain.
TEST(MemBlocks, SplitLeavesRemainderOnlyAbove32Bytes) {
    // The header size cancels out, so the remainders are 200 - 104 = 96, 64 - 56 = 8, 64 - 32 = 32
    // and 64 - 24 = 40. The third case sits exactly on the limit and must not split.
    struct Case {
        int32_t first, second;
        bool split;
    } cases[] = {{200, 100, true}, {64, 56, false}, {64, 32, false}, {64, 24, true}};
    for (const Case& c : cases) {
        mt::Id a;
        void* first = a.tracked(c.first);
        // Without this block, first would be the last one carved and its free would leave the free
        // list empty.
        void* guard = a.tracked(8);
        // Saved now, because a split rewrites the size in the header.
        uint32_t size = header(first)->size;
        mal_free(first);
        ASSERT_EQ(a.g()->free_list, header(first));
        void* again = a.tracked(c.second);
        EXPECT_EQ(again, first) << c.first << "/" << c.second;
        uint32_t need = static_cast<uint32_t>((c.second + 7) & ~7) + MAL_HDR;
        if (c.split) {
            EXPECT_EQ(header(again)->size, need);
            ASSERT_NE(a.g()->free_list, nullptr);
            EXPECT_EQ(a.g()->free_list->size, size - need);
        } else {
            EXPECT_EQ(header(again)->size, size) << "the whole block, header keeps its size";
            EXPECT_EQ(a.g()->free_list, nullptr);
        }
        mal_free(guard);
    }
}

TEST(MemBlocks, FreeingLastCarvedBlockReturnsItToCarveArea) {
    mt::Id a;
    void* keep = a.tracked(40);
    void* last = a.tracked(100);
    uint32_t room = a.g()->carve_room;
    mal_free(last);
    // The carve pointer goes back to the block's header, not to its data, and the room grows by
    // the full size with the header. The header can still be read because keep holds the chunk.
    EXPECT_EQ(a.g()->carve, mt::addr(header(last)));
    EXPECT_EQ(a.g()->carve_room, room + header(last)->size);
    EXPECT_EQ(a.g()->free_list, nullptr);
    mal_free(keep);
}

TEST(MemBlocks, ReverseFreeOfOneChunkIdReleasesTheChunk) {
    mt::Id a;
    std::vector<void*> blocks;
    for (int i = 0; i < 20; ++i) blocks.push_back(a.tracked(50 + i * 10));
    ASSERT_EQ(mt::chunk_count(a.g()), 1);
    // Taken before the frees, since afterwards the group no longer points to the chunk.
    mal_chunk* chunk = a.g()->chunks;
    size_t size = chunk->size;
    // Going backwards, each free hits the block carved last, so the carve area grows back until
    // the chunk is empty. The condition tests i before lowering it, so the body sees 19 down to 0.
    for (size_t i = blocks.size(); i-- > 0;) mal_free(blocks[i]);
    EXPECT_EQ(a.g()->chunks, nullptr);
    EXPECT_EQ(a.g()->carve, nullptr);
    EXPECT_EQ(a.g()->carve_room, 0u);
    EXPECT_TRUE(mt::in_free_region(chunk, size));
    EXPECT_NE(a.tracked(10), nullptr);
    EXPECT_EQ(mt::chunk_count(a.g()), 1) << "the next allocation starts a new chunk";
}

TEST(MemBlocks, FreeMergesWithTheHeadOfTheFreeList) {
    mt::Id a;
    void* b0 = a.tracked(64);
    void* b1 = a.tracked(64);
    void* b2 = a.tracked(64);
    void* guard = a.tracked(8);
    uint32_t s = header(b0)->size;
    // The middle block goes first and becomes the head. Each later free touches the head on one
    // side, so the single free block grows from s to 2s to 3s.
    mal_free(b1);
    mal_free(b0);  // b0 ends where the head b1 begins
    EXPECT_EQ(a.g()->free_list, header(b0));
    EXPECT_EQ(header(b0)->size, 2 * s);
    mal_free(b2);  // the head ends where b2 begins
    EXPECT_EQ(a.g()->free_list, header(b0));
    EXPECT_EQ(header(b0)->size, 3 * s);
    EXPECT_EQ(mt::free_count(a.g()), 1);
    mal_free(guard);
}

// Fragments are tidied (sorted and merged) only when the free bytes exceed
// the block size plus the request.
TEST(MemBlocks, TidyMergesFragmentsForALargeRequest) {
    for (bool enough : {true, false}) {
        mt::Id a(8192);
        void* b[8];
        for (void*& p : b) p = a.tracked(400);
        void* guard = a.tracked(8);
        // In this order no block touches the one freed just before it, which is the head of the
        // list, so nothing merges and eight fragments remain.
        for (int i : {0, 2, 4, 6, 1, 3, 5, 7}) mal_free(b[i]);
        ASSERT_EQ(mt::free_count(a.g()), 8);
        // The fragments hold 8 * (400 + 24) = 3392 bytes. With block size 1024 the limit is 1024 +
        // 2000 = 3024 and they are tidied; with 8192 it is 10192 and they are left alone. The size
        // changes only now, so that the eight blocks were carved under the larger one.
        mal_set_blocksize(a.id, enough ? 1024 : 8192);
        void* big = a.tracked(2000);
        if (enough) {
            EXPECT_EQ(big, b[0]) << "served from the merged fragments";
            ASSERT_EQ(mt::free_count(a.g()), 1);
            EXPECT_EQ(a.g()->free_list->size, 8 * (400 + MAL_HDR) - header(big)->size);
        } else {
            EXPECT_NE(big, b[0]);
            EXPECT_EQ(mt::free_count(a.g()), 8);
        }
        mal_free(guard);
    }
}

TEST(MemBlocks, Realloc) {
    mt::Id a;
    char* p = static_cast<char*>(a.tracked(200));
    memset(p, 'x', 200);
    void* guard = a.tracked(8);
    EXPECT_EQ(mal_realloc(p, 50), p) << "shrinking keeps the pointer";
    // 50 rounds up to 56. The tail is 200 - 56 = 144 bytes, above the 32-byte limit, so it is
    // split off.
    EXPECT_EQ(header(p)->size, 56 + MAL_HDR);
    ASSERT_NE(a.g()->free_list, nullptr) << "the tail went to the free list";
    EXPECT_EQ(a.g()->stats->cats[0].current, 56 + MAL_HDR + header(guard)->size);

    char* q = static_cast<char*>(mal_realloc(p, 5000));
    ASSERT_NE(q, p);
    EXPECT_EQ(header(q)->word0 & MAL_ID_MASK, static_cast<uint32_t>(a.id));
    // The copy takes the rounded 56 bytes, not the 50 asked for, and bytes 50 to 55 still hold the
    // old fill. The grown part is zeroed.
    for (int i = 0; i < 56; ++i) ASSERT_EQ(q[i], 'x') << i;
    for (int i = 56; i < 5000; ++i) ASSERT_EQ(q[i], 0) << i;
    EXPECT_EQ(a.g()->stats->cats[0].moved, 1u);

    void* fresh = mal_realloc(nullptr, 30);
    EXPECT_EQ(mal_default_pool.used, header(fresh));
    // A negative length fails without freeing the block, which is why fresh can still be freed
    // below.
    EXPECT_EQ(mal_realloc(fresh, -1), nullptr);
    mal_free(fresh);
}

TEST(MemBlocks, CategoriesAndPendingCategory) {
    mt::Id a;
    void* p = mal_alloc_cat(5, 100, MAL_BY_ID | MAL_TRACKED, a.id);
    mem_cat_stats* cats = a.g()->stats->cats;
    // The category sits in the top four bits of word0; the id is in the bits under MAL_ID_MASK.
    EXPECT_EQ(header(p)->word0 >> 28, 5u);
    EXPECT_EQ(cats[5].current, 104 + MAL_HDR);
    EXPECT_EQ(cats[5].tracked, 1u);
    void* q = a.tracked(10);
    EXPECT_EQ(header(q)->word0 >> 28, 0u) << "the pending category lasts one allocation";
    mal_set_category(7);
    // Fails for want of a pool flag. If category 7 stayed pending, the next allocation would be
    // counted under it.
    EXPECT_EQ(mal_alloc(10, MAL_TRACKED), nullptr);
    EXPECT_EQ(mal_proc.pending_category, 0u) << "reset on the failing path too";
    mal_alloc_cat(9, 20, MAL_BY_ID, a.id);
    EXPECT_EQ(cats[9].untracked, 1u);
    // An untracked block counts without a header: 20 rounded up to 24.
    EXPECT_EQ(cats[9].current, 24u);
    mal_free(p);
    EXPECT_EQ(cats[5].current, 0u);
    EXPECT_EQ(cats[5].tracked, 0u);
    // Freeing lowers the current figures, but the peak stays.
    EXPECT_EQ(cats[5].peak, 104 + MAL_HDR);
    void* obj = mal_alloc_obj(12, a.id, 4);
    EXPECT_EQ(header(obj)->word0 >> 28, 4u);
}

TEST(MemBlocks, LargeRequestGetsItsOwnChunk) {
    mt::Id a(1024);
    void* small = a.tracked(100);
    void* big = a.tracked(100000);
    // The chunk made for the large request is at the head of the list, and is far bigger than the
    // id's block size of 1024.
    EXPECT_GE(a.g()->chunks->size, 100000u + MAL_HDR);
    memset(big, 1, 100000);
    mal_free(small);
    mal_free(big);
}
