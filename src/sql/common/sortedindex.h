// SortedIndex: the ordered index of the grouping and of duplicate removal
// when the rows outgrow memory. It keeps the 16-byte entries of SortedList
// (an 8-byte key, an 8-byte value) in comparator order, but in a B+-tree:
// a lookup or an insertion costs O(log n) comparisons and moves at most one
// node's entries, so n insertions stay O(n log n). Keys are unique: an equal
// key throws SLExDuplicate, a missing one SLExNotExists (as SortedList).
// The comparator only ever compares a probe against a stored entry.
#pragma once

#include <cstdint>

#include "sql/common/sortedlist.h"

class SortedIndex {
public:
    typedef SortedList::CompareFn CompareFn;
    enum { NODE_ENTRIES = 64 };

    SortedIndex(CompareFn cmp, void* user);
    SortedIndex(const SortedIndex&) = delete;
    SortedIndex& operator=(const SortedIndex&) = delete;
    ~SortedIndex();

    // The stored key is the probe's first 8 bytes.
    void Insert(const void* probe, const void* value);
    // The value of the entry equal to the probe (SLExNotExists when none).
    void* Find(const void* probe) const;
    // The same, NULL when there is none: the lookup of the hot loops.
    void* Lookup(const void* probe) const;
    // The entry equal to the probe, NULL when there is none.
    const SortedListEntry* LookupEntry(const void* probe) const;
    void Clear();
    int64_t Count() const { return count; }

    struct Node;
    // Walks the entries in order; invalid once the index changes.
    class Iterator {
    public:
        explicit Iterator(const SortedIndex* index) : index(index), leaf(nullptr), slot(0) {}
        int First();
        int Next();
        const SortedListEntry* Entry() const;

    private:
        const SortedIndex* index;
        Node* leaf;
        int32_t slot;
    };

private:
    struct Split {
        SortedListEntry separator;
        Node* right;
    };
    // Position of the first entry of node that sorts after the probe; throws
    // SLExDuplicate on an equal entry.
    int32_t UpperBound(const Node* node, const void* probe) const;
    bool InsertInto(Node* node, const void* probe, const SortedListEntry& entry, Split& split);
    static void Free(Node* node);

    CompareFn comparator;
    void* userData;
    Node* root;
    int64_t count;
};
