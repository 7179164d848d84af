// Copies of texts and bytes: the shared empty text, tracked copies and the
// packed string area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mem_test_util.h"

using mt::header;

// Untracked or global empty copies share one static text, and so do requests without a valid pool,
// even for "abc". Callers therefore get a readable string in these cases, but not necessarily
// their own copy.
TEST(MemStrings, EmptyText) {
    mt::Id a;
    char* shared = mal_strdup("", MAL_BY_ID, a.id);
    EXPECT_EQ(shared, mal_empty_text);
    EXPECT_EQ(mal_strdup("", MAL_DEFAULT), shared);
    EXPECT_EQ(mal_strdup("", MAL_GLOBAL | MAL_TRACKED), shared) << "tracked but global";
    EXPECT_EQ(mal_strdup("abc", 0), shared) << "no pool";
    EXPECT_EQ(mal_strdup("abc", MAL_BY_ID, 0x0ABCDEF), shared) << "unknown id";

    // A tracked copy outside the global pool gets its own block even when empty, because its
    // caller may free it.
    char* fresh = mal_strdup("", MAL_DEFAULT | MAL_TRACKED);
    char* fresh2 = mal_strdup_dflt("");
    EXPECT_NE(fresh, shared);
    EXPECT_NE(fresh, fresh2);
    EXPECT_EQ(*fresh, 0);
    // The terminator alone is 1 byte, rounded up to 8, and the size field includes the header.
    EXPECT_EQ(header(fresh)->size, 8 + MAL_HDR) << "a 1-byte block";
    mal_free(fresh);
    mal_free(fresh2);
}

TEST(MemStrings, PackedAreaAndTrackedCopies) {
    mt::Id a(4096);
    char* s1 = mal_strdup("hello", MAL_BY_ID, a.id);
    char* s2 = mal_strdup("world!", MAL_BY_ID, a.id);
    EXPECT_STREQ(s1, "hello");
    EXPECT_STREQ(s2, "world!");
    EXPECT_EQ(s2, s1 + 6) << "packed without alignment";
    // The area starts with 256 bytes; "hello" takes 6 and "world!" 7 with their terminators,
    // leaving 243.
    EXPECT_EQ(a.g()->str_room, 256u - 13);

    // A text longer than the room gets a new area; the area after the old one
    // simply extends it.
    std::string long_text(600, 'q');
    // This needs 601 bytes and only 243 are left.
    char* s3 = mal_strdup(long_text.c_str(), MAL_BY_ID, a.id);
    EXPECT_EQ(long_text, s3);
    EXPECT_EQ(s3, s2 + 7) << "the new area followed the old one";

    // An area that does not follow: the old rest becomes a free block.
    a.untracked(8);
    // The 8 bytes just taken lie directly behind the string area, so the next area cannot join it.
    uint32_t rest = a.g()->str_room;
    ASSERT_GT(rest, 40u);
    std::string more(rest + 10, 'r');
    char* s4 = mal_strdup(more.c_str(), MAL_BY_ID, a.id);
    EXPECT_EQ(more, s4);
    ASSERT_NE(a.g()->free_list, nullptr);
    // Up to 8 bytes of the rest may be lost, as packed text can end at an odd address while blocks
    // are aligned.
    EXPECT_GE(a.g()->free_list->size, rest - 8);

    char* t = mal_strdup_cat(6, "tracked", MAL_BY_ID | MAL_TRACKED, a.id);
    EXPECT_STREQ(t, "tracked");
    // The category sits in the top four bits of the header word, above the 28-bit id.
    EXPECT_EQ(header(t)->word0 >> 28, 6u);
    EXPECT_EQ(a.g()->used, header(t));
    // A packed text has no header to record category 6 in, so the pending value must be cleared
    // all the same.
    mal_strdup_cat(6, "packed", MAL_BY_ID, a.id);
    EXPECT_EQ(mal_proc.pending_category, 0u) << "no category left over for the next allocation";
    mal_free(t);
}

TEST(MemStrings, Memdup) {
    mt::Id a;
    // The zero bytes inside show that the copy goes by length and does not stop like a text copy.
    const char bytes[5] = {1, 0, 2, 0, 3};
    void* p = mal_memdup(3, bytes, 5, MAL_BY_ID | MAL_TRACKED, a.id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, bytes, 5), 0);
    EXPECT_EQ(header(p)->word0 >> 28, 3u);
    void* q = mal_memdup_plain(bytes, 5, MAL_BY_ID, a.id);
    EXPECT_EQ(memcmp(q, bytes, 5), 0);
    // Zero and negative lengths give null, unlike mal_strdup, which falls back to the shared empty
    // text.
    EXPECT_EQ(mal_memdup_plain(bytes, 0, MAL_BY_ID, a.id), nullptr);
    EXPECT_EQ(mal_memdup(3, bytes, -2, MAL_BY_ID, a.id), nullptr);
    EXPECT_EQ(mal_memdup_plain(bytes, 5, MAL_BY_GROUP | MAL_TRACKED, 0), nullptr) << "no pool argument";
}
