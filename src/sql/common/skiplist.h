// SkipList<K,V>: an ordered map of levelled nodes (a node reaches the next
// level with probability 1/4, levels 0 to 16) with live iterators: every
// SkipListIterator is registered in its list, holds a reference on the node
// it stands on, and follows its node when Split or Merge moves it to another
// list. Flags: bit 0 allows duplicate keys (a new key goes behind the equal
// ones), bit 1 makes an insert of an existing key replace its value;
// without either a second insert throws SkipListExDuplicate.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>

#include "sql/common/hashtable.h"
#include "sql/common/list.h"
#include "sql/common/sqlcontainerex.h"

// The level of a new node: draws of bits per draw bits from one process-wide
// reservoir fed by rand (15 bits a value); each draw of at least threshold
// (under mask) raises the level by one, up to max level.
int SkipListRandomLevel(int maxLevel, int bitsPerDraw, int mask, int threshold);

// Ascending signed 32-bit integers.
inline int SkipListIntCompare(const int32_t& a, const int32_t& b, void*) {
    return a < b ? -1 : a > b ? 1 : 0;
}

template <class K, class V>
class SkipListIterator;

template <class K, class V>
class SkipList {
    friend class SkipListIterator<K, V>;

public:
    typedef int (*CompareFn)(const K& a, const K& b, void* user);
    enum : uint32_t { ALLOW_DUPLICATES = 0x1, REPLACE = 0x2 };
    enum { MAX_LEVEL = 16 };

    explicit SkipList(CompareFn cmp = nullptr, void* user = nullptr, uint32_t fl = 0)
        : level(0), registry(2, HashAddressKey<SkipListIterator<K, V>>,
                             EqualAddressKey<SkipListIterator<K, V>>),
          flags(fl), maxLevel(MAX_LEVEL), bitsPerDraw(2), drawMask(3), drawThreshold(3),
          comparator(cmp ? cmp : DefaultCompare), userData(user) {
        for (Node*& h : head) h = nullptr;
    }
    SkipList(const SkipList&) = delete;
    SkipList& operator=(const SkipList&) = delete;
    ~SkipList() {
        // Iterators that outlive the list are left standing nowhere.
        if (registry.First()) do {
                SkipListIterator<K, V>* it = *registry.CurrentKey();
                if (it->list == this) it->Detach();
            } while (registry.Next());
        Node* n = head[0];
        while (n) {
            Node* next = n->forward[0];
            FreeNode(n);
            n = next;
        }
    }

    void SetFlags(uint32_t fl) { flags = fl; }
    uint32_t Flags() const { return flags; }
    int Level() const { return level; }

    void Insert(const K& key, const V& value) {
        Node* update[MAX_LEVEL + 1];
        Node* x = nullptr;  // nullptr stands for the head
        for (int i = level; i >= 0; i--) {
            Node* next = Fwd(x, i);
            while (next && comparator(key, next->key, userData) >= 0) {
                x = next;
                next = x->forward[i];
            }
            update[i] = x;
        }
        if (!(flags & ALLOW_DUPLICATES) && x && comparator(x->key, key, userData) == 0) {
            if (!(flags & REPLACE)) throw SkipListExDuplicate();
            x->value = value;
            return;
        }
        int l = SkipListRandomLevel(maxLevel, bitsPerDraw, drawMask, drawThreshold);
        Node* n = NewNode(key, value, l);
        if (l > level) {
            for (int i = level + 1; i <= l; i++) update[i] = nullptr;
            level = l;
        }
        for (int i = l; i >= 0; i--) {
            Node*& link = update[i] ? update[i]->forward[i] : head[i];
            n->forward[i] = link;
            link = n;
        }
    }

    V* Find(const K& key) {
        Node* x = nullptr;
        for (int i = level; i >= 0; i--) {
            Node* next = Fwd(x, i);
            while (next && comparator(key, next->key, userData) > 0) {
                x = next;
                next = x->forward[i];
            }
        }
        Node* c = Fwd(x, 0);
        if (c && comparator(key, c->key, userData) == 0) return &c->value;
        throw SkipListExNotExists();
    }

    // Moves every node whose key is >= key into a new list (same comparator,
    // user data, level and flags), with the iterators that stand on them.
    SkipList* Split(const K& key) {
        std::unique_ptr<SkipList> other(new SkipList(comparator, userData, flags));
        // Iterators to move are found before anything is unlinked.
        List<SkipListIterator<K, V>*> moving;
        if (registry.First()) do {
                SkipListIterator<K, V>* it = *registry.CurrentKey();
                if (it->node && comparator(it->node->key, key, userData) >= 0) moving.Append(it);
            } while (registry.Next());
        for (int ok = moving.First(); ok; ok = moving.Next()) other->registry.Insert(*moving.Current(), 0);

        other->level = level;
        Node* x = nullptr;
        for (int i = level; i >= 0; i--) {
            Node* next = Fwd(x, i);
            while (next && comparator(next->key, key, userData) < 0) {
                x = next;
                next = x->forward[i];
            }
            Node*& link = x ? x->forward[i] : head[i];
            other->head[i] = link;
            link = nullptr;
        }
        for (int ok = moving.First(); ok; ok = moving.Next()) {
            SkipListIterator<K, V>* it = *moving.Current();
            registry.Remove(it);
            it->list = other.get();
        }
        return other.release();
    }

    // Appends every node of other (whose keys all follow this list's) behind
    // this list's last node on every level, takes over its iterators and
    // deletes it.
    void Merge(SkipList* other) {
        assert(other != this);
        Node* last[MAX_LEVEL + 1];
        Node* x = nullptr;
        for (int i = MAX_LEVEL; i >= 0; i--) {
            if (i <= level) {
                Node* next = Fwd(x, i);
                while (next) {
                    x = next;
                    next = x->forward[i];
                }
                last[i] = x;
            } else {
                last[i] = nullptr;
            }
        }
        for (int i = 0; i <= other->level; i++) {
            if (!other->head[i]) continue;
            Node*& link = last[i] ? last[i]->forward[i] : head[i];
            assert(!link);
            link = other->head[i];
            other->head[i] = nullptr;
        }
        if (other->level > level) level = other->level;
        while (other->registry.First()) {
            SkipListIterator<K, V>* it = *other->registry.CurrentKey();
            registry.Insert(it, 0);
            other->registry.Remove(it);
            it->list = this;
        }
        delete other;
    }

    // Replaces every key, in list order, by f(key); f must keep the order.
    template <class F>
    void Transform(F&& f) {
        for (Node* n = head[0]; n; n = n->forward[0]) n->key = f(n->key);
    }

private:
    struct Node {
        int16_t refs;   // iterators standing on the node
        bool deleted;
        K key;
        V value;
        Node** forward;  // level + 1 links
    };

    static int DefaultCompare(const K& a, const K& b, void*) { return a < b ? -1 : b < a ? 1 : 0; }

    Node* Fwd(Node* x, int i) const { return x ? x->forward[i] : head[i]; }

    static Node* NewNode(const K& key, const V& value, int l) {
        Node* n = new Node{0, false, key, value, nullptr};
        try {
            n->forward = new Node*[l + 1]();
        } catch (...) {
            delete n;
            throw;
        }
        return n;
    }
    static void FreeNode(Node* n) {
        delete[] n->forward;
        delete n;
    }

    int level;
    HashTable<SkipListIterator<K, V>*, int> registry;
    uint32_t flags;
    int maxLevel;
    int bitsPerDraw;
    int drawMask;
    int drawThreshold;
    CompareFn comparator;
    void* userData;
    Node* head[MAX_LEVEL + 1];
};

template <class K, class V>
class SkipListIterator {
    friend class SkipList<K, V>;

public:
    explicit SkipListIterator(SkipList<K, V>* l) : list(l), node(nullptr) {
        list->registry.Insert(this, 0);
    }
    SkipListIterator(const SkipListIterator&) = delete;
    SkipListIterator& operator=(const SkipListIterator&) = delete;
    ~SkipListIterator() {
        Drop();
        if (list) try {
                list->registry.Remove(this);
            } catch (const HashExNotExists&) {
            }
    }

    // Stands on the first node; 0 when the list is empty.
    int First() {
        Drop();
        if (!list) return 0;
        Take(list->head[0]);
        return node != nullptr;
    }
    // Stands on the successor; 0 at the end.
    int Next() {
        if (!node) return 0;
        auto* next = node->forward[0];
        Drop();
        Take(next);
        return node != nullptr;
    }
    const K* Key() const {
        assert(node);
        return &node->key;
    }
    V* Value() const {
        assert(node);
        return &node->value;
    }
    // The list the iterator walks now (Split and Merge may change it).
    SkipList<K, V>* Owner() const { return list; }

private:
    typedef typename SkipList<K, V>::Node Node;
    void Take(Node* n) {
        node = n;
        if (node) node->refs++;
    }
    void Drop() {
        if (node) {
            assert(node->refs > 0);
            node->refs--;
        }
        node = nullptr;
    }
    void Detach() {
        node = nullptr;
        list = nullptr;
    }

    SkipList<K, V>* list;
    Node* node;
};

// A skip list of integer keys with the default comparator in replace mode,
// with one iterator over it.
template <class V>
class SkipListMap {
public:
    SkipListMap()
        : list(new SkipList<int32_t, V>(nullptr, nullptr, SkipList<int32_t, V>::REPLACE)),
          iter(list.get()) {}
    SkipList<int32_t, V>& Map() { return *list; }
    SkipListIterator<int32_t, V>& Iterator() { return iter; }

private:
    std::unique_ptr<SkipList<int32_t, V>> list;  // destroyed after the iterator
    SkipListIterator<int32_t, V> iter;
};
