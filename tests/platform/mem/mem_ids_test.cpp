// Memory ids: numbers, names, block sizes, reset, delete and recycling,
// usage figures, and the entry-point table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mem_test_util.h"
#include "platform/mem/mem_diag.h"
#include "support/child.h"

using mt::header;

TEST(MemIds, NumbersNamesAndErrors) {
    int32_t a = mal_new_id(0, 0, nullptr, nullptr);
    // an empty format, through a pointer, which carries no format check
    int32_t (*const new_id)(int32_t, int32_t, mal_cat_name_fn, const char*, ...) = mal_new_id;
    int32_t b = new_id(0, 0, nullptr, "");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b) << "id 0 always yields a fresh number";
    EXPECT_EQ(mal_new_id(a, 0, nullptr, "again"), 0) << "an existing id";
    EXPECT_STREQ(mal_find_id(a)->name, "<none>");
    EXPECT_EQ(mal_find_id(a)->name, mal_find_id(b)->name) << "the shared \"<none>\"";

    int32_t c = mal_new_id(0, 0, nullptr, "conn %d/%s", 42, "x");
    EXPECT_STREQ(mal_find_id(c)->name, "conn 42/x");
    int32_t d = mal_new_named_id("named", 0);
    EXPECT_STREQ(mal_find_id(d)->name, "named");

    // Id 0 is refused here just like an unknown number. It is left out of the block size check
    // below because mal_set_blocksize takes 0 as the default pool.
    for (int32_t bad : {0, 0x0ABCDEF}) {
        EXPECT_EQ(mal_del_id(bad), -1) << bad;
        EXPECT_EQ(mal_reset_id(bad), -1) << bad;
    }
    EXPECT_EQ(mal_set_blocksize(0x0ABCDEF, 1), -1);
    EXPECT_EQ(mal_id_usage(0x0ABCDEF), -1);
    // An unknown id reads as not in use rather than as an error, so 0 from this call does not
    // prove that the id exists.
    EXPECT_EQ(mal_id_in_use(0x0ABCDEF), 0);
    for (int32_t id : {a, b, c, d}) EXPECT_EQ(mal_del_id(id), 0);
    EXPECT_EQ(mal_del_id(a), -1) << "deleted";
}

// The size is rounded up to a multiple of 1024 with 1024 as the minimum, so 1025 becomes 2048 and
// 0 becomes 1024. Creation and mal_set_blocksize must agree on this.
TEST(MemIds, BlockSizesRoundUpTo1024) {
    struct Case {
        int32_t given;
        uint32_t expect;
    } cases[] = {{0, 1024}, {1, 1024}, {1024, 1024}, {1025, 2048}, {65536, 65536}};
    for (const Case& c : cases) {
        mt::Id a(c.given);
        EXPECT_EQ(a.g()->blocksize, c.expect) << c.given;
        EXPECT_EQ(mal_set_blocksize(a.id, c.given), 0);
        EXPECT_EQ(a.g()->blocksize, c.expect) << c.given;
    }
    // The default pool is shared by the whole process, so its block size is put back at the end
    // for the tests that follow.
    uint32_t saved = mal_default_pool.blocksize;
    EXPECT_EQ(mal_set_blocksize(0, 65536), 0);
    EXPECT_EQ(mal_default_pool.blocksize, 65536u);
    mal_default_pool.blocksize = saved;
}

TEST(MemIds, ResetKeepsTheOldestChunkWhollyFree) {
    // Two ids taking chunks in turn, so that a's chunks do not touch.
    mt::Id a(1024), other(1024);
    // Each round takes over 500 bytes from a, about 15000 in all, far more than one 1024-byte
    // chunk holds.
    for (int i = 0; i < 30; ++i) {
        a.tracked(300);
        a.untracked(200);
        mal_strdup("some text", MAL_BY_ID, a.id);
        other.untracked(600);
    }
    // With a single chunk the oldest would also be the newest, and the checks below could not tell
    // which one the reset keeps.
    ASSERT_GT(mt::chunk_count(a.g()), 1);
    // New chunks go to the front of the list, so the tail is the oldest.
    mal_chunk* oldest = a.g()->chunks;
    while (oldest->next) oldest = oldest->next;
    EXPECT_EQ(mal_id_in_use(a.id), 1);

    EXPECT_EQ(mal_reset_id(a.id), 0);
    mem_group* g = a.g();
    EXPECT_EQ(g->chunks, oldest);
    EXPECT_EQ(oldest->next, nullptr);
    // Carving restarts directly behind the chunk header, with all the rest of the chunk as room.
    // The used list, the free list and the string area are dropped with it, although no block was
    // freed singly.
    EXPECT_EQ(g->carve, mt::addr(oldest) + MAL_CHUNK_HDR);
    EXPECT_EQ(g->carve_room, oldest->size - MAL_CHUNK_HDR);
    EXPECT_EQ(g->used, nullptr);
    EXPECT_EQ(g->free_list, nullptr);
    EXPECT_EQ(g->str_room, 0u);
    EXPECT_EQ(mal_id_in_use(a.id), 0);
    // The kept chunk's own header still counts as usage, so a reset id reports MAL_CHUNK_HDR and
    // not 0.
    EXPECT_EQ(mal_id_usage(a.id), static_cast<int32_t>(MAL_CHUNK_HDR));
    for (int cat = 0; cat < MAL_CATEGORIES; ++cat) EXPECT_EQ(g->stats->cats[cat].current, 0u);
    void* p = a.tracked(100);
    EXPECT_EQ(header(p), reinterpret_cast<mal_block_header*>(mt::addr(oldest) + MAL_CHUNK_HDR));

    // An id that never allocated has no chunk to keep. Its reset still succeeds and leaves the
    // carve pointer null.
    mt::Id empty;
    EXPECT_EQ(mal_reset_id(empty.id), 0);
    EXPECT_EQ(empty.g()->carve, nullptr);
}

TEST(MemIds, DeletedRecordIsRecycledCleared) {
    int32_t a = mal_new_id(0, 4096, nullptr, "first");
    mem_group* rec = mal_find_id(a);
    mal_alloc(100, MAL_BY_ID | MAL_TRACKED, a);
    // The chunk's address and size are taken before the delete, because afterwards the memory
    // belongs to the global free regions.
    mal_chunk* chunk = rec->chunks;
    size_t size = chunk->size;
    EXPECT_EQ(mal_del_id(a), 0);
    EXPECT_EQ(mal_find_id(a), nullptr);
    EXPECT_TRUE(mt::in_free_region(chunk, size)) << "its chunks became global free regions";

    int32_t b = mal_new_id(0, 0, nullptr, "second");
    mem_group* again = mal_find_id(b);
    // The same record serves the next new id, so a mem_group pointer kept across a delete may
    // later describe a different id.
    EXPECT_EQ(again, rec);
    EXPECT_EQ(again->chunks, nullptr);
    EXPECT_EQ(again->used, nullptr);
    // The first id asked for 4096. Seeing 1024 here shows that the recycled record did not keep
    // the old setting.
    EXPECT_EQ(again->blocksize, 1024u);
    EXPECT_STREQ(again->name, "second");
    EXPECT_EQ(mal_id_usage(b), 0);
    mal_del_id(b);
}

TEST(MemIds, UsageFigures) {
    mt::Id a;
    EXPECT_EQ(mal_id_usage(a.id), 0);
    void* p = a.tracked(100);
    a.untracked(16);
    // The tracked 100 bytes round up to 104 and carry a block header. The untracked 16 bytes have
    // none, and the chunk header is counted once.
    EXPECT_EQ(mal_id_usage(a.id), static_cast<int32_t>(MAL_CHUNK_HDR + 104 + MAL_HDR + 16));
    EXPECT_EQ(a.g()->total, a.g()->chunks->size);
    mal_free(p);
    // The usage field only holds the last computed sum. It is zeroed by the free, so the next
    // mal_id_usage call has to count again and leaves out the freed 104 bytes and their header.
    EXPECT_EQ(a.g()->usage, 0u) << "a free clears the cache";
    EXPECT_EQ(mal_id_usage(a.id), static_cast<int32_t>(MAL_CHUNK_HDR + 16));
}

// Generated numbers wrap before the header's 28-bit id field overflows and
// skip numbers in use; numbers beyond the field are refused.
TEST(MemIds, NumbersNeverAlias) {
    // Runs in a child process because taking the top number moves the id generator for the whole
    // process, and the ids made here are not deleted.
    zt::ChildResult r = zt::run_in_child([] {
        // This number needs 29 bits. Cut to 28 it would become 1 and alias that id.
        EXPECT_EQ(mal_new_id(0x10000001, 0, nullptr, nullptr), 0);
        EXPECT_EQ(mal_new_id(-5, 0, nullptr, nullptr), 0);
        // Makes sure that 1 is taken, so the search for the expected number can start at 2.
        // Creating it unconditionally would return 0 if it already existed.
        if (!mal_find_id(1)) {
            EXPECT_EQ(mal_new_id(1, 0, nullptr, "one"), 1);
        }
        int32_t top = mal_new_id(MAL_ID_MAX, 0, nullptr, "top");
        EXPECT_EQ(top, MAL_ID_MAX);
        // The first unused number must be found before the next id is made, since that call
        // occupies it.
        int32_t expect = 2;
        while (mal_find_id(expect)) ++expect;
        int32_t next = mal_new_id(0, 0, nullptr, "next");
        EXPECT_EQ(next, expect) << "wrapped past the top, skipped the numbers in use";
        // mal_free gets no id and must find the owner through the block header. Both ids dropping
        // to unused shows that the highest number survives being stored there.
        void* a = mal_alloc(10, MAL_BY_ID | MAL_TRACKED, top);
        void* b = mal_alloc(10, MAL_BY_ID | MAL_TRACKED, next);
        mal_free(a);
        mal_free(b);
        EXPECT_EQ(mal_id_in_use(top), 0);
        EXPECT_EQ(mal_id_in_use(next), 0);
        // A failed expectation in the child is passed to the parent as exit code 3.
        if (::testing::Test::HasFailure()) _exit(3);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(MemIds, XmlNames) {
    // The second hook supplies the location "here" and the first turns it into a number, here its
    // length. That gives "proc 4" and "loc here" in the name below.
    mal_set_xml_name_hooks([](const char* loc) { return static_cast<int>(strlen(loc)); },
                           []() -> const char* { return "here"; });
    int32_t x = mal_new_id(0, 0, nullptr, "xml:");
    EXPECT_STREQ(mal_find_id(x)->name, "xml:proc 4:loc here");
    // Without hooks the name stays as given. Clearing them also keeps them from affecting later
    // tests.
    mal_set_xml_name_hooks(nullptr, nullptr);
    int32_t y = mal_new_id(0, 0, nullptr, "xml:");
    EXPECT_STREQ(mal_find_id(y)->name, "xml:");
    mal_del_id(x);
    mal_del_id(y);
}

TEST(MemIds, EntryPointTable) {
    // The table has 59 entries, 0 to 58, and ends with a null. Callers use fixed positions, so an
    // inserted or moved entry breaks these checks.
    for (int i = 0; i < 59; ++i) EXPECT_NE(list_of_alloc_symbols[i], nullptr) << i;
    EXPECT_EQ(list_of_alloc_symbols[59], nullptr);
    auto is = [](int i, auto f) { return list_of_alloc_symbols[i] == reinterpret_cast<mal_symbol>(f); };
    EXPECT_TRUE(is(3, m_help));
    EXPECT_TRUE(is(6, mal_alloc));
    EXPECT_TRUE(is(16, mal_new_id));
    EXPECT_TRUE(is(24, overleap_m_help));
    EXPECT_TRUE(is(35, mal_strdup_cat_dbg));
    EXPECT_TRUE(is(53, mal_new_named_id_dbg));
    // Several positions deliberately hold the same function.
    for (int i : {10, 45, 54}) EXPECT_TRUE(is(i, mal_free)) << i;
    for (int i : {17, 49, 56}) EXPECT_TRUE(is(i, mal_reset_id)) << i;
    for (int i : {42, 52}) EXPECT_TRUE(is(i, mal_alloc_obj)) << i;
    for (int i : {41, 48}) EXPECT_EQ(reinterpret_cast<int (*)()>(list_of_alloc_symbols[i])(), 1) << i;
    for (int i : {50, 51}) EXPECT_EQ(reinterpret_cast<int (*)()>(list_of_alloc_symbols[i])(), 0) << i;
    EXPECT_EQ(reinterpret_cast<intptr_t (*)(intptr_t)>(list_of_alloc_symbols[47])(77), 77);
    // These entries are only called, with no result to check; returning is enough.
    for (int i : {0, 36, 37, 40, 44, 57, 58}) reinterpret_cast<void (*)()>(list_of_alloc_symbols[i])();
    EXPECT_EQ(mal_set_check_params(1, 2), 0);
}

// The global pool's scratch state: what is made meanwhile goes back whole at
// its end, the pool's own blocks and figures are as before, and rounds of
// the same work take no more memory from the system than the first.
TEST(MemIds, GlobalScratchGivesItsBlocksBack) {
    char* kept = mal_strdup("kept before", MAL_GLOBAL);
    // A copy by value, so its list and carve pointers still show the state before the scratch when
    // the pool is compared after each round.
    const mem_group before = mal_global_pool;
    const size_t in_use = mal_bytes_in_use();
    size_t peak_after_first = 0;
    for (int round = 0; round < 20; ++round) {
        mal_global_scratch_begin();
        for (int i = 0; i < 200; ++i) {
            char* b = static_cast<char*>(mal_alloc(1000 + i, MAL_GLOBAL | MAL_ZERO));
            ASSERT_NE(b, nullptr);
            memset(b, 'x', 1000);
            mal_alloc(64, MAL_GLOBAL | MAL_TRACKED);
            mal_strdup("a text", MAL_GLOBAL);
        }
        // A lower bound from the large blocks alone: 200 of them with at least 1000 bytes each.
        EXPECT_GT(mal_bytes_in_use(), in_use + 200 * 1000);
        mal_global_scratch_end();
        EXPECT_EQ(mal_bytes_in_use(), in_use) << round;
        EXPECT_EQ(mal_global_pool.chunks, before.chunks);
        EXPECT_EQ(mal_global_pool.carve, before.carve);
        EXPECT_EQ(mal_global_pool.used, before.used);
        EXPECT_EQ(mal_global_pool.stats, before.stats);
        size_t peak = 0;
        mal_mem_info(&peak, nullptr, nullptr);
        // The first round may raise the peak. Later rounds must get by with the memory it gave
        // back, so a leak of even one region per round would show up here.
        if (round == 0) peak_after_first = peak;
        EXPECT_EQ(peak, peak_after_first) << round;
    }
    EXPECT_STREQ(kept, "kept before");
    // The pool must still serve allocations after the scratch has ended.
    EXPECT_NE(mal_alloc(16, MAL_GLOBAL), nullptr);
}
