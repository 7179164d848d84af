// SortedList insertion, lookup and growth, and its iterator.
#include "sql/common/sortedlist.h"

#include <cassert>
#include <cstring>

namespace {

// Keeps entries sorted in one array and finds places in it by halving. Insert opens a gap at the
// place found, either by shifting the tail or while copying into a larger array. SearchPlace
// replays that search from counts alone, so its midpoints must stay the same as Insert's. The
// iterator holds an index and no pointer into the array, so it survives growth, though an
// insertion ahead of it shifts what it stands on.
SortedListEntry* NewEntries(int32_t n) {
    SortedListEntry* e = new SortedListEntry[n];
    static const uint32_t preset[4] = {1, 0, 1, 0};
    for (int32_t i = 0; i < n; i++) memcpy(&e[i], preset, sizeof preset);
    return e;
}

}  // namespace

SortedList::SortedList()
    : count(0), capacity(INITIAL_CAPACITY), entries(NewEntries(INITIAL_CAPACITY)), flags(0),
      comparator(DefaultCompare), userData(nullptr) {}

SortedList::SortedList(CompareFn cmp, void* user) : SortedList() { Init(cmp, user); }

SortedList::~SortedList() { delete[] entries; }

void SortedList::Init(CompareFn cmp, void* user) {
    comparator = cmp ? cmp : DefaultCompare;
    userData = user;
}

int SortedList::DefaultCompare(const void* key, const SortedListEntry* entry, void*) {
    int c = memcmp(key, entry->key, 8);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int64_t SortedList::SearchPlace(int64_t count, int64_t smaller, int64_t equal) {
    int64_t low = 0, high = count, middle = high / 2;
    while (low < high) {
        // One unsigned comparison tests smaller <= middle < smaller + equal, since a middle below
        // smaller wraps to a huge value. With count 10, smaller 3 and equal 4, middle starts at 5;
        // 5 - 3 = 2 is below 4, so 5 is returned.
        if (static_cast<uint64_t>(middle - smaller) < static_cast<uint64_t>(equal)) break;
        // the way the search goes is not to be guessed: no branch
        const bool right = middle < smaller;
        low = right ? middle + 1 : low;
        high = right ? high : middle;
        middle = (low + high) / 2;
    }
    return middle;
}

void SortedList::Insert(const void* key, const void* value) {
    int32_t low = 0, high = count, middle = high / 2;
    while (low < high) {
        int c = comparator(key, &entries[middle], userData);
        if (c == 0) {
            // middle stays on the equal entry, so the new one lands ahead of it. Equal keys
            // therefore do not keep their order of insertion.
            if (flags & 1) break;
            throw SLExDuplicate();
        }
        if (c < 0)
            high = middle;
        else
            low = middle + 1;
        middle = (low + high) / 2;
    }
    if (count < capacity) {
        memmove(&entries[middle + 1], &entries[middle], sizeof(SortedListEntry) * (count - middle));
    } else {
        // The capacity goes 1000, 1300, 1690. The fraction is cut off, so a capacity of 3 or less
        // would not grow at all.
        int32_t cap = static_cast<int32_t>(capacity * 1.3);
        SortedListEntry* fresh = NewEntries(cap);
        memcpy(fresh, entries, sizeof(SortedListEntry) * middle);
        memcpy(&fresh[middle + 1], &entries[middle], sizeof(SortedListEntry) * (count - middle));
        delete[] entries;
        entries = fresh;
        capacity = cap;
    }
    memcpy(entries[middle].key, key, 8);
    memcpy(entries[middle].value, value, 8);
    count++;
}

void* SortedList::Find(const void* key) const {
    int32_t low = 0, high = count;
    while (low < high) {
        int32_t middle = (low + high) / 2;
        int c = comparator(key, &entries[middle], userData);
        if (c == 0) return entries[middle].value;
        if (c < 0)
            high = middle;
        else
            low = middle + 1;
    }
    throw SLExNotExists();
}

int SortedListIterator::First() {
    index = list->Count() > 0 ? 0 : -1;
    return index >= 0;
}

int SortedListIterator::Next() {
    if (index < 0) return 0;
    // Past the last entry the index returns to -1, and Next keeps answering 0 until First is
    // called again.
    index = index + 1 < list->Count() ? index + 1 : -1;
    return index >= 0;
}

const unsigned char* SortedListIterator::Key() const {
    assert(index >= 0);
    return list->EntryAt(index)->key;
}

unsigned char* SortedListIterator::Value() const {
    assert(index >= 0);
    return const_cast<unsigned char*>(list->EntryAt(index)->value);
}
