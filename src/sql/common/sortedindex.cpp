// SortedIndex: the B+-tree. Leaves hold the entries and are chained for the
// walk; an inner node holds n separators and n + 1 children, separator i
// being a copy of the first entry under child i + 1.
#include "sql/common/sortedindex.h"

#include <cassert>
#include <cstring>

// Keeps unique entries in comparator order in a tree whose leaves all lie at the same depth. An
// insertion descends with UpperBound, which rejects an equal key before any entry has moved; on
// the way back, each full node hands its parent a Split, and the tree gains a level only when the
// root splits. Lookups search on their own, since an equal separator sends them on instead of
// throwing. Both rely on one rule: the entry equal to separator i lies under child i + 1. The
// iterator goes down the leftmost path once, then follows the leaf chain.
struct SortedIndex::Node {
    int32_t leaf;                         // 1 leaf, 0 inner
    int32_t n;                            // entries (leaf) or separators (inner)
    SortedListEntry e[NODE_ENTRIES];      // entries or separators
    Node* child[NODE_ENTRIES + 1];        // inner only
    Node* next;                           // leaf only: the next leaf in order
};

SortedIndex::SortedIndex(CompareFn cmp, void* user)
    : comparator(cmp ? cmp : SortedList::DefaultCompare), userData(user), root(nullptr), count(0) {}

SortedIndex::~SortedIndex() { Free(root); }

void SortedIndex::Free(Node* node) {
    if (!node) return;
    if (!node->leaf)
        for (int32_t i = 0; i <= node->n; i++) Free(node->child[i]);
    delete node;
}

void SortedIndex::Clear() {
    Free(root);
    root = nullptr;
    count = 0;
}

int32_t SortedIndex::UpperBound(const Node* node, const void* probe) const {
    int32_t low = 0, high = node->n;
    while (low < high) {
        int32_t middle = (low + high) / 2;
        int c = comparator(probe, &node->e[middle], userData);
        // A separator is a copy of an entry that is still in a leaf, so meeting an equal one in an
        // inner node already proves the duplicate.
        if (c == 0) throw SLExDuplicate();
        if (c < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

bool SortedIndex::InsertInto(Node* node, const void* probe, const SortedListEntry& entry, Split& split) {
    int32_t at = UpperBound(node, probe);
    SortedListEntry carried = entry;
    Node* carriedChild = nullptr;
    if (!node->leaf) {
        Split below;
        // False means the subtree absorbed the entry and this node stays as it is. True means
        // child at has split, and its new right half must be linked in directly after it.
        if (!InsertInto(node->child[at], probe, entry, below)) return false;
        carried = below.separator;
        carriedChild = below.right;
    }
    if (node->n < NODE_ENTRIES) {
        memmove(&node->e[at + 1], &node->e[at], sizeof(SortedListEntry) * static_cast<size_t>(node->n - at));
        node->e[at] = carried;
        if (!node->leaf) {
            // n still holds the old count here, so children at + 1 to n are n - at pointers.
            // Raising n earlier would move one too many.
            memmove(&node->child[at + 2], &node->child[at + 1], sizeof(Node*) * static_cast<size_t>(node->n - at));
            node->child[at + 1] = carriedChild;
        }
        node->n++;
        return false;
    }
    // Full: split around the middle of the NODE_ENTRIES + 1 entries.
    SortedListEntry all[NODE_ENTRIES + 1];
    Node* kids[NODE_ENTRIES + 2];
    memcpy(all, node->e, sizeof(SortedListEntry) * static_cast<size_t>(at));
    all[at] = carried;
    memcpy(&all[at + 1], &node->e[at], sizeof(SortedListEntry) * static_cast<size_t>(NODE_ENTRIES - at));
    if (!node->leaf) {
        memcpy(kids, node->child, sizeof(Node*) * static_cast<size_t>(at + 1));
        kids[at + 1] = carriedChild;
        memcpy(&kids[at + 2], &node->child[at + 1], sizeof(Node*) * static_cast<size_t>(NODE_ENTRIES - at));
    }
    Node* right = new Node();
    right->leaf = node->leaf;
    // With 64 entries to a node, total is 65 and left is 32. A leaf keeps 32 and passes on 33; an
    // inner node keeps 32, sends one up and passes on 32.
    const int32_t total = NODE_ENTRIES + 1, left = total / 2;
    if (node->leaf) {
        node->n = left;
        memcpy(node->e, all, sizeof(SortedListEntry) * static_cast<size_t>(left));
        right->n = total - left;
        memcpy(right->e, &all[left], sizeof(SortedListEntry) * static_cast<size_t>(right->n));
        // The new leaf must take over the old successor first. In the reverse order it would point
        // to itself and the walk would never end.
        right->next = node->next;
        node->next = right;
        split.separator = right->e[0];
    } else {
        // Separator left moves up; its right child starts the new node.
        node->n = left;
        memcpy(node->e, all, sizeof(SortedListEntry) * static_cast<size_t>(left));
        memcpy(node->child, kids, sizeof(Node*) * static_cast<size_t>(left + 1));
        // all[left] goes into neither half. The new node gets separators 33 to 64 and children 33
        // to 65, one child more than separators.
        right->n = total - left - 1;
        memcpy(right->e, &all[left + 1], sizeof(SortedListEntry) * static_cast<size_t>(right->n));
        memcpy(right->child, &kids[left + 1], sizeof(Node*) * static_cast<size_t>(right->n + 1));
        split.separator = all[left];
    }
    split.right = right;
    return true;
}

void SortedIndex::Insert(const void* probe, const void* value) {
    SortedListEntry entry;
    memcpy(entry.key, probe, 8);
    memcpy(entry.value, value, 8);
    if (!root) {
        // The parentheses zero the node, so n starts at 0 and next at null, which marks the end of
        // the leaf chain.
        root = new Node();
        root->leaf = 1;
    }
    Split split;
    if (InsertInto(root, probe, entry, split)) {
        Node* top = new Node();
        top->leaf = 0;
        top->n = 1;
        top->e[0] = split.separator;
        top->child[0] = root;
        top->child[1] = split.right;
        root = top;
    }
    count++;
}

void* SortedIndex::Find(const void* probe) const {
    void* value = Lookup(probe);
    if (!value) throw SLExNotExists();
    return value;
}

// The result points into the leaf itself. A later Insert may shift or split that leaf and put
// another entry there, and Clear frees it.
void* SortedIndex::Lookup(const void* probe) const {
    const SortedListEntry* e = LookupEntry(probe);
    return e ? const_cast<unsigned char*>(e->value) : nullptr;
}

const SortedListEntry* SortedIndex::LookupEntry(const void* probe) const {
    const Node* node = root;
    while (node) {
        int32_t low = 0, high = node->n;
        while (low < high) {
            int32_t middle = (low + high) / 2;
            int c = comparator(probe, &node->e[middle], userData);
            if (c == 0) {
                if (node->leaf) return &node->e[middle];
                low = middle + 1;  // the equal entry starts child middle + 1
                break;
            }
            if (c < 0)
                high = middle;
            else
                low = middle + 1;
        }
        if (node->leaf) break;
        node = node->child[low];
    }
    return nullptr;
}

int SortedIndex::Iterator::First() {
    leaf = index->root;
    while (leaf && !leaf->leaf) leaf = leaf->child[0];
    slot = 0;
    if (leaf && leaf->n == 0) leaf = nullptr;
    return leaf != nullptr;
}

int SortedIndex::Iterator::Next() {
    if (!leaf) return 0;
    if (++slot >= leaf->n) {
        leaf = leaf->next;
        slot = 0;
    }
    return leaf != nullptr;
}

const SortedListEntry* SortedIndex::Iterator::Entry() const {
    assert(leaf && slot < leaf->n);
    return &leaf->e[slot];
}
