// Tests of the sorted list: order and stability, cursor moves, resort,
// deletion and release through the free callback.
#include <gtest/gtest.h>

#include <vector>

#include "platform/container/slist.h"

namespace {

// Keeps timers in a list ordered by expiry and checks the order, the cursor and which elements
// reach the free callback. The list works through three callbacks: earlier places an element,
// has_id finds one, and note_free records the id of each element given up. Each test gets a new
// fixture with five unsorted timers and an empty list, which TearDown releases after the test
// body. ids() reads the order back without disturbing the cursor.
struct Timer {
    uint32_t expiry;
    int id;
};

// Strictly less, so equal expiries answer 0 and a new element is placed behind those already
// there.
int earlier(const void* n, const void* e)
{
    return static_cast<const Timer*>(n)->expiry < static_cast<const Timer*>(e)->expiry;
}

int has_id(const void* key, const void* e) { return *static_cast<const int*>(key) == static_cast<const Timer*>(e)->id; }

// Shared by all tests and also filled by TearDown, which is why SetUp clears it. Nothing is really
// freed, as the timers belong to the fixture or the test.
std::vector<int> freed;
void note_free(void* e) { freed.push_back(static_cast<Timer*>(e)->id); }

// Ids from head to tail, checked against the walk from tail to head; the
// cursor is put back.
std::vector<int> ids(AlSortedList* l)
{
    // Only the pointer is saved and restored, so this also works when the cursor node is no longer
    // in the list.
    AlSortedListNode* cursor = l->cursor;
    std::vector<int> fwd, back;
    for (slist_first(l); slist_valid(l); slist_next(l))
        fwd.push_back(static_cast<Timer*>(slist_current(l))->id);
    for (slist_last(l); slist_valid(l); slist_prev(l))
        back.insert(back.begin(), static_cast<Timer*>(slist_current(l))->id);
    EXPECT_EQ(fwd, back);
    EXPECT_EQ(static_cast<int32_t>(fwd.size()), slist_count(l));
    l->cursor = cursor;
    return fwd;
}

struct SortedList : ::testing::Test {
    Timer t[5] = {{50, 1}, {30, 2}, {50, 3}, {10, 4}, {30, 5}};
    AlSortedList* l = slist_create(earlier, has_id, note_free);

    void add_all()
    {
        for (Timer& x : t) {
            ASSERT_EQ(slist_add(l, &x), 0);
            EXPECT_EQ(slist_current(l), &x);  // cursor on the new node
        }
    }
    void SetUp() override { freed.clear(); }
    void TearDown() override { slist_free(l); }
};

TEST_F(SortedList, EqualKeysKeepInsertionOrder)
{
    EXPECT_EQ(slist_count(l), 0);
    EXPECT_FALSE(slist_valid(l));
    add_all();
    EXPECT_EQ(ids(l), (std::vector<int>{4, 2, 5, 1, 3}));
}

TEST_F(SortedList, FindSetsTheCursor)
{
    add_all();
    int key = 5;
    slist_find(l, &key);
    ASSERT_TRUE(slist_valid(l));
    EXPECT_EQ(slist_current(l), &t[4]);
    slist_prev(l);
    EXPECT_EQ(slist_current(l), &t[1]);
    key = 9;
    slist_find(l, &key);
    EXPECT_FALSE(slist_valid(l));
}

TEST_F(SortedList, ResortMovesTheCursorNode)
{
    Timer only{7, 9};
    slist_add(l, &only);
    slist_resort(l);
    EXPECT_EQ(slist_current(l), &only);
    EXPECT_EQ(ids(l), std::vector<int>{9});
    // The local timer has to leave the list here: TearDown runs after the body, when note_free
    // could no longer read it.
    slist_first(l);
    slist_delete(l);

    add_all();
    int key = 4;
    slist_find(l, &key);
    // Changing the key in place breaks the order until slist_resort moves the cursor node. 40 lies
    // between the 30s (2, 5) and the 50s (1, 3).
    t[3].expiry = 40;  // head now belongs between 5 and 1
    slist_resort(l);
    EXPECT_EQ(slist_current(l), &t[3]);
    EXPECT_EQ(ids(l), (std::vector<int>{2, 5, 4, 1, 3}));
    key = 3;
    slist_find(l, &key);
    t[2].expiry = 0;  // tail to the head
    slist_resort(l);
    EXPECT_EQ(slist_current(l), &t[2]);
    EXPECT_EQ(ids(l), (std::vector<int>{3, 2, 5, 4, 1}));
}

TEST_F(SortedList, DeleteFreesAndMovesOn)
{
    add_all();
    int key = 2;
    slist_find(l, &key);
    slist_delete(l);
    EXPECT_EQ(slist_current(l), &t[4]);  // the follower
    slist_last(l);
    slist_delete(l);
    EXPECT_FALSE(slist_valid(l));  // the tail had no follower
    EXPECT_EQ(freed, (std::vector<int>{2, 3}));
    EXPECT_EQ(ids(l), (std::vector<int>{4, 5, 1}));
}

TEST_F(SortedList, RemoveUnlinksAndLeavesTheCursor)
{
    add_all();  // 4 2 5 1 3
    int key = 5;
    slist_find(l, &key);
    AlSortedListNode* cursor = l->cursor;
    enum Pick { head, tail, second };
    struct Step {
        Pick pick;
        std::vector<int> left;
    } steps[] = {{head, {2, 5, 1, 3}}, {tail, {2, 5, 1}}, {second, {2, 1}}, {head, {1}}};
    for (const Step& s : steps) {
        // The third step picks the second of 2, 5, 1, which is the cursor node. Once it is freed,
        // the saved cursor is only compared, not followed.
        AlSortedListNode* n = s.pick == head ? l->head : s.pick == tail ? l->tail : l->head->next;
        AlSortedListNode* next = n->next;
        EXPECT_EQ(slist_remove(l, n), l);
        EXPECT_EQ(l->cursor, cursor);  // also when the cursor node itself went
        EXPECT_EQ(n->next, next);      // node left as it was
        EXPECT_EQ(ids(l), s.left);
        slist_free_node(note_free, n);
    }
    AlSortedListNode* last = l->head;
    slist_remove(l, last);  // the only node: empty, cursor cleared
    EXPECT_EQ(slist_count(l), 0);
    EXPECT_FALSE(slist_valid(l));
    EXPECT_EQ(l->head, nullptr);
    EXPECT_EQ(l->tail, nullptr);
    // Without a callback only the node goes, so id 1 is absent from freed.
    slist_free_node(nullptr, last);
    EXPECT_EQ(freed, (std::vector<int>{4, 3, 5, 2}));
}

TEST_F(SortedList, FreeHandsEveryElementToTheCallback)
{
    add_all();
    slist_free(l);
    // Keeps TearDown from releasing the same list again.
    l = nullptr;
    EXPECT_EQ(freed, (std::vector<int>{4, 2, 5, 1, 3}));
}

}  // namespace
