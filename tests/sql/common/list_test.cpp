// List, RefPtr, Array and Interval: walks with removal (nodes freed once,
// checked by ASan and LSan), shared cells, and the growth of arrays.
#include <gtest/gtest.h>

#include <vector>

#include "sql/common/array.h"
#include "sql/common/interval.h"
#include "sql/common/list.h"
#include "sql/common/refptr.h"

namespace {

// Counts live objects, so a leak or a double delete shows.
struct Tracked {
    static int live;
    int id;
    explicit Tracked(int i) : id(i) { live++; }
    virtual ~Tracked() { live--; }
};
int Tracked::live = 0;

std::vector<int> Items(List<int>& l) {
    std::vector<int> v;
    for (int ok = l.First(); ok; ok = l.Next()) v.push_back(*l.Current());
    return v;
}

TEST(List, EmptyAndEndOfWalk) {
    intList l;
    EXPECT_EQ(l.First(), 0);
    EXPECT_EQ(l.HasCurrent(), 0);
    l.Append(1);
    l.Prepend(0);
    l.Append(2);
    EXPECT_EQ(Items(l), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(l.HasCurrent(), 0);  // Next past the last node leaves no cursor
    EXPECT_EQ(l.Next(), 0);
}

TEST(List, RemovingDuringAWalk) {
    struct Case {
        const char* what;
        std::vector<int> drop;  // values removed when met
        std::vector<int> left;
    };
    const Case cases[] = {
        {"every element", {1, 2, 3, 4}, {}},
        {"the head", {1}, {2, 3, 4}},
        {"the tail", {4}, {1, 2, 3}},
        {"every other", {2, 4}, {1, 3}},
        {"none", {}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        intList l;
        for (int i = 1; i <= 4; i++) l.Append(i);
        std::vector<int> seen;
        for (int ok = l.First(); ok; ok = l.Next()) {
            int v = *l.Current();
            seen.push_back(v);
            for (int d : c.drop)
                if (d == v) l.RemoveCurrent();
        }
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4})) << c.what;  // the walk goes on behind removals
        EXPECT_EQ(l.Count(), static_cast<int32_t>(c.left.size())) << c.what;
        EXPECT_EQ(Items(l), c.left) << c.what;
        l.Append(9);  // head and tail are consistent afterwards
        std::vector<int> more = c.left;
        more.push_back(9);
        EXPECT_EQ(Items(l), more) << c.what;
    }
}

TEST(List, PendingRemovalIsFreedByFirstClearOrDestructor) {
    {
        List<RefPtr<Tracked>> l;
        l.Append(RefPtr<Tracked>(new Tracked(1)));
        l.Append(RefPtr<Tracked>(new Tracked(2)));
        l.First();
        l.RemoveCurrent();
        EXPECT_EQ(Tracked::live, 2);  // still the cursor node
        l.First();                    // frees it
        EXPECT_EQ(Tracked::live, 1);
        l.RemoveCurrent();  // the last one, freed by the destructor
    }
    EXPECT_EQ(Tracked::live, 0);
    intList l;
    l.Append(1);
    l.First();
    l.RemoveCurrent();
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.First(), 0);
}

TEST(List, ConcatenateMovesNodesAndDeletesTheOther) {
    intList l;
    l.Append(1);
    auto* other = new intList;
    other->Append(2);
    other->Append(3);
    l.Concatenate(other);  // other is gone (LSan would see it otherwise)
    EXPECT_EQ(Items(l), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(l.Count(), 3);
    intList empty;
    auto* more = new intList;
    more->Append(7);
    empty.Concatenate(more);
    EXPECT_EQ(Items(empty), (std::vector<int>{7}));
}

TEST(List, SetCurrentOnRefPtrElements) {
    {
        List<RefPtr<Tracked>> l;
        RefPtr<Tracked> a(new Tracked(1));
        l.Append(a);
        l.Append(a);  // the same cell twice
        EXPECT_EQ(a.Count(), 3);
        l.First();
        l.SetCurrent(*l.Current());  // itself: counted before it is released
        EXPECT_EQ(a.Count(), 3);
        l.SetCurrent(RefPtr<Tracked>(new Tracked(2)));
        EXPECT_EQ(a.Count(), 2);
        a.Release();
        l.First();
        l.Next();
        l.RemoveCurrent();
        l.First();  // frees the node that held the last count of the first object
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(RefPtr, SharingAssignmentAndRelease) {
    {
        RefPtr<Tracked> none;
        EXPECT_EQ(none.Get(), nullptr);
        RefPtr<Tracked> fromNull(nullptr);
        EXPECT_TRUE(fromNull.IsNone());
        RefPtr<Tracked> a(new Tracked(1));
        RefPtr<Tracked> b(a);
        EXPECT_EQ(a.Count(), 2);
        RefPtr<Tracked>& sameA = a;  // through a reference: no warning of a self-assignment
        RefPtr<Tracked>& sameB = b;
        a = sameA;  // self-assignment keeps the count and the object
        EXPECT_EQ(a.Count(), 2);
        b = sameB;
        EXPECT_EQ(a->id, 1);
        RefPtr<Tracked> c(new Tracked(2));
        b = c;  // b leaves a's cell
        EXPECT_EQ(a.Count(), 1);
        EXPECT_EQ(c.Count(), 2);
        auto* replacement = new Tracked(3);
        Tracked* old = c.Get();
        c.SetObject(replacement);  // every holder sees it
        EXPECT_EQ(b->id, 3);
        delete old;
        a.Release();
        EXPECT_TRUE(a.IsNone());
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

std::vector<int32_t> Capacities(int32_t initial, int n) {
    Array<int> a(initial);
    std::vector<int32_t> caps;
    for (int i = 0; i < n; i++) {
        a.Append(i);
        if (caps.empty() || caps.back() != a.Capacity()) caps.push_back(a.Capacity());
    }
    for (int i = 0; i < n; i++) EXPECT_EQ(*a.At(i), i);
    return caps;
}

TEST(Array, Growth) {
    EXPECT_EQ(Capacities(10, 26), (std::vector<int32_t>{10, 13, 16, 20, 26}));
    EXPECT_EQ(Capacities(10, 27), (std::vector<int32_t>{10, 13, 16, 20, 26, 33}));
    EXPECT_EQ(Capacities(1, 20), (std::vector<int32_t>{1, 2, 4, 8, 16, 20}));
    Array<int> fresh;
    EXPECT_EQ(fresh.Capacity(), 0);
}

TEST(Array, RefPtrElementsAcrossGrowthClearAndTruncate) {
    {
        Array<RefPtr<Tracked>> a;
        RefPtr<Tracked> shared(new Tracked(0));
        for (int i = 0; i < 30; i++) a.Append(i % 2 ? shared : RefPtr<Tracked>(new Tracked(i)));
        EXPECT_EQ(shared.Count(), 16);
        EXPECT_EQ(Tracked::live, 16);
        a.Append(*a.At(0));  // an element of the array itself, at a growth step
        EXPECT_EQ((*a.At(30))->id, 0);
        a.Truncate(10);
        EXPECT_EQ(a.Count(), 10);
        EXPECT_EQ(shared.Count(), 6);
        a.Clear();
        EXPECT_EQ(shared.Count(), 1);
        EXPECT_EQ(Tracked::live, 1);
        a.Append(shared);  // the destructor releases what is left
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Interval, ListOfIntervals) {
    List<Interval<int>> l;
    l.Append(Interval<int>(1, 5));
    l.Append(Interval<int>(7, 9));
    l.First();
    l.Next();
    EXPECT_EQ(l.Current()->low, 7);
    EXPECT_EQ(l.Current()->high, 9);
}

}  // namespace
