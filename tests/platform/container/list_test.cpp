// Tests of the plain list: both ends, a cursor that unlinks its own node and
// moves on, joining and release.
#include <gtest/gtest.h>

#include <vector>

#include "platform/container/list.h"

namespace {

int v[8] = {0, 1, 2, 3, 4, 5, 6, 7};

AlList* make(std::vector<int> values)
{
    AlList* l = list_create();
    EXPECT_TRUE(l);
    for (int x : values)
        EXPECT_EQ(list_append(l, &v[x]), 0);
    return l;
}

// Values from head to tail through the cursor, checked against the links
// from tail to head and the count.
std::vector<int> values(AlList* l)
{
    std::vector<int> fwd, back;
    for (int more = list_first(l); more; more = list_next(l))
        fwd.push_back(*static_cast<int*>(l->cursor->element));
    EXPECT_EQ(l->cursor, nullptr);
    for (AlListNode* n = l->tail; n; n = n->prev)
        back.insert(back.begin(), *static_cast<int*>(n->element));
    EXPECT_EQ(fwd, back);
    EXPECT_EQ(l->count, static_cast<int32_t>(fwd.size()));
    return fwd;
}

// Moves the cursor to the node at position `at`.
void seek(AlList* l, int at)
{
    ASSERT_TRUE(list_first(l));
    for (int i = 0; i < at; i++)
        ASSERT_TRUE(list_next(l));
}

TEST(List, PrependAndAppend)
{
    AlList* l = list_create();
    ASSERT_TRUE(l);
    EXPECT_FALSE(list_first(l));
    EXPECT_EQ(list_prepend(l, &v[2]), 0);
    EXPECT_EQ(list_append(l, &v[3]), 0);
    EXPECT_EQ(list_prepend(l, &v[1]), 0);
    EXPECT_EQ(values(l), (std::vector<int>{1, 2, 3}));
    list_free(l);
}

TEST(List, UnlinkedCursorMovesToItsOldSuccessor)
{
    struct Case {
        int at;
        int next;  // value list_next lands on, -1 for none
        std::vector<int> left;
    } cases[] = {{0, 1, {1, 2, 3}}, {1, 2, {0, 2, 3}}, {3, -1, {0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        AlList* l = make({0, 1, 2, 3});
        seek(l, c.at);
        AlListNode* node = l->cursor;
        list_unlink_current(l);
        EXPECT_EQ(l->cursor, node);
        EXPECT_EQ(l->cursor_unlinked, 1);
        EXPECT_EQ(l->count, 3);
        EXPECT_EQ(list_next(l), c.next >= 0);  // frees the unlinked node
        EXPECT_EQ(l->cursor_unlinked, 0);
        EXPECT_EQ(l->cursor ? l->cursor->element : nullptr, c.next >= 0 ? &v[c.next] : nullptr);
        EXPECT_EQ(values(l), c.left);
        list_free(l);
    }
}

TEST(List, PendingUnlinkedNodeIsFreedOnce)
{
    // list_free right after the unlink
    AlList* l = make({0, 1, 2});
    seek(l, 1);
    list_unlink_current(l);
    list_free(l);

    // list_first after the unlink, then unlinking every node in a walk
    l = make({0, 1, 2});
    seek(l, 2);
    list_unlink_current(l);
    EXPECT_EQ(values(l), (std::vector<int>{0, 1}));
    for (int more = list_first(l); more; more = list_next(l))
        list_unlink_current(l);
    EXPECT_EQ(l->head, nullptr);
    EXPECT_EQ(l->tail, nullptr);
    EXPECT_EQ(values(l), std::vector<int>{});
    list_free(l);

    // the only node
    l = make({5});
    seek(l, 0);
    list_unlink_current(l);
    EXPECT_EQ(l->head, nullptr);
    EXPECT_EQ(l->tail, nullptr);
    EXPECT_FALSE(list_first(l));
    list_free(l);
}

TEST(List, ConcatMovesAllNodes)
{
    struct Case {
        std::vector<int> a, b, joined;
    } cases[] = {
        {{}, {1, 2}, {1, 2}},
        {{1, 2}, {}, {1, 2}},
        {{}, {}, {}},
        {{0, 1, 2}, {3, 4}, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        AlList* a = make(c.a);
        list_concat(a, make(c.b));
        EXPECT_EQ(values(a), c.joined);
        list_free(a);
    }

    // any node of a joined list can be unlinked
    for (int at = 0; at < 5; at++) {
        SCOPED_TRACE(at);
        AlList* a = make({0, 1, 2});
        list_concat(a, make({3, 4}));
        seek(a, at);
        list_unlink_current(a);
        std::vector<int> want = {0, 1, 2, 3, 4};
        want.erase(want.begin() + at);
        EXPECT_EQ(values(a), want);
        list_free(a);
    }
}

TEST(List, ConcatFreesThePendingNodeOfTheOther)
{
    AlList* a = make({0});
    AlList* b = make({1, 2});
    seek(b, 0);
    list_unlink_current(b);
    list_concat(a, b);
    EXPECT_EQ(values(a), (std::vector<int>{0, 2}));
    list_free(a);
}

}  // namespace
