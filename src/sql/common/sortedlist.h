// SortedList: a binary-searched array of 16-byte entries (an 8-byte key and
// an 8-byte value), kept in comparator order; it indexes row positions of
// row buffers. It starts with 1000 entries and grows by 30 % when full; each
// allocated entry is preset to the words 1, 0, 1, 0. Without AllowDuplicates
// an equal key throws SLExDuplicate; a missing key throws SLExNotExists.
#pragma once

#include <cstdint>

#include "sql/common/sqlcontainerex.h"

struct SortedListEntry {
    unsigned char key[8];
    unsigned char value[8];
};

class SortedList {
public:
    // key: 8 bytes; the result is negative, 0 or positive as key sorts
    // before, with or after the entry's key.
    typedef int (*CompareFn)(const void* key, const SortedListEntry* entry, void* user);
    enum { INITIAL_CAPACITY = 1000 };

    SortedList();
    SortedList(CompareFn cmp, void* user);
    SortedList(const SortedList&) = delete;
    SortedList& operator=(const SortedList&) = delete;
    ~SortedList();

    void Init(CompareFn cmp, void* user);
    void AllowDuplicates() { flags |= 1; }
    void Insert(const void* key, const void* value);
    // The index where Insert puts a key among count entries of which
    // smaller compare below it and the next equal ones equal to it (with
    // duplicates allowed): the equal entry its search meets, which it goes
    // ahead of, or the end of the smaller ones when there is none.
    static int64_t SearchPlace(int64_t count, int64_t smaller, int64_t equal);
    // The value of an entry whose key compares equal.
    void* Find(const void* key) const;

    int32_t Count() const { return count; }
    int32_t Capacity() const { return capacity; }
    const SortedListEntry* EntryAt(int32_t i) const { return &entries[i]; }

    // The 8 key bytes as unsigned bytes, the first most significant: -1, 0, 1.
    static int DefaultCompare(const void* key, const SortedListEntry* entry, void* user);

private:
    int32_t count;
    int32_t capacity;
    SortedListEntry* entries;
    uint32_t flags;  // bit 0: duplicate keys allowed
    CompareFn comparator;
    void* userData;
};

class SortedListIterator {
public:
    explicit SortedListIterator(SortedList* l) : list(l), index(-1) {}
    int First();
    int Next();
    const unsigned char* Key() const;
    unsigned char* Value() const;
    int32_t Index() const { return index; }

private:
    SortedList* list;
    int32_t index;  // -1 when not positioned
};
