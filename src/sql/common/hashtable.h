// HashTable<K,V>: a chained hash table whose bucket count is the first
// prime of a fixed table that is at least the wanted size. Inserts go to the
// head of their chain without a check for an equal key, so a later insert
// hides an earlier one until it is removed. Find and Remove count lookups
// and hits (HitRatio). A missing key throws HashExNotExists. Removing the
// node the built-in iteration stands on ends that iteration.
#pragma once

#include <cassert>
#include <cstdint>

#include "sql/common/sqlcontainerex.h"
#include "sql/common/sqlcrc32.h"
#include "sql/common/sqlstring.h"

// The first prime of the table that is >= wanted, else the last (805306357).
int32_t HashTableBucketCount(int32_t wanted);

template <class K, class V>
class HashTable {
    struct Node {
        K key;
        V value;
        Node* next;
    };

public:
    typedef uint32_t (*HashFn)(const K& key);
    typedef int (*EqualFn)(const K& a, const K& b);

    HashTable(int32_t wanted, HashFn h, EqualFn eq)
        : size(BucketCount(wanted)), equality(eq), hash(h), lookups(0), hits(0), iterNode(nullptr),
          iterBucket(0) {
        buckets = new Node*[size]();
    }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    ~HashTable() {
        for (int32_t b = 0; b < size; b++) {
            Node* n = buckets[b];
            while (n) {
                Node* next = n->next;
                delete n;
                n = next;
            }
        }
        delete[] buckets;
    }

    static int32_t BucketCount(int32_t wanted) { return HashTableBucketCount(wanted); }

    void Insert(const K& key, const V& value) {
        Node*& chain = buckets[Bucket(key)];
        chain = new Node{key, value, chain};
    }
    V* Find(const K& key) {
        lookups++;
        for (Node* n = buckets[Bucket(key)]; n; n = n->next)
            if (equality(key, n->key)) {
                hits++;
                return &n->value;
            }
        throw HashExNotExists();
    }
    void Remove(const K& key) {
        lookups++;
        for (Node** link = &buckets[Bucket(key)]; *link; link = &(*link)->next)
            if (equality(key, (*link)->key)) {
                Node* n = *link;
                if (n == iterNode) iterNode = nullptr;  // the iteration ends there
                *link = n->next;
                delete n;
                hits++;
                return;
            }
        throw HashExNotExists();
    }

    int First() {
        iterBucket = 0;
        iterNode = nullptr;
        return Advance();
    }
    int Next() {
        if (!iterNode) return 0;
        if (iterNode->next) {
            iterNode = iterNode->next;
            return 1;
        }
        iterBucket++;
        iterNode = nullptr;
        return Advance();
    }
    V* Current() const {
        assert(iterNode);
        return &iterNode->value;
    }
    const K* CurrentKey() const {
        assert(iterNode);
        return &iterNode->key;
    }

    double HitRatio() const { return lookups ? static_cast<double>(hits) / lookups : 0.0; }
    int32_t Size() const { return size; }

private:
    int32_t Bucket(const K& key) const { return static_cast<int32_t>(hash(key) % uint32_t(size)); }
    // Stands on the first node of the first non-empty bucket from iterBucket.
    int Advance() {
        for (; iterBucket < size; iterBucket++)
            if (buckets[iterBucket]) {
                iterNode = buckets[iterBucket];
                return 1;
            }
        iterNode = nullptr;
        return 0;
    }

    Node** buckets;
    int32_t size;
    EqualFn equality;
    HashFn hash;
    int32_t lookups;
    int32_t hits;
    Node* iterNode;
    int32_t iterBucket;
};

// Hash and equality functions of the instances.
inline uint32_t HashIntKey(const int32_t& key) { return static_cast<uint32_t>(key); }
inline int EqualIntKey(const int32_t& a, const int32_t& b) { return a == b; }
inline uint32_t HashStringKey(const String& key) { return key.Hash(); }
inline int EqualStringKey(const String& a, const String& b) { return a == b; }
// Address keys: SQLCrc32 of the key's bytes, equal when the bytes are.
template <class P>
uint32_t HashAddressKey(P* const& key) {
    return SQLCrc32(&key, sizeof key);
}
template <class P>
int EqualAddressKey(P* const& a, P* const& b) {
    return a == b;
}
