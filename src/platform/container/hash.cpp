// The intrusive text-keyed hash table: creation, ordered insertion, lookup
// with duplicate chains, removal by address and whole-table iteration.
#include "platform/container/hash.h"

#include <cassert>
#include <cstring>

#include "platform/mem/mem.h"

namespace {

constexpr uint32_t first_byte_buckets = 128;
constexpr uint32_t key_rules = HASH_KEY_PTR | HASH_KEY_INLINE | HASH_KEY_FN;

// The chain pointer inside an element; memcpy since its declared type is the caller's.
void* link_of(const AlHashTable* t, const void* element)
{
    void* next;
    memcpy(&next, static_cast<const char*>(element) + t->link_offset, sizeof next);
    return next;
}

void set_link(const AlHashTable* t, void* element, void* next)
{
    memcpy(static_cast<char*>(element) + t->link_offset, &next, sizeof next);
}

const char* key_of(const AlHashTable* t, const void* element, int key_is_ptr)
{
    const char* key;
    if (key_is_ptr || (t->flags & HASH_KEY_PTR))
        memcpy(&key, static_cast<const char*>(element) + t->key_offset, sizeof key);
    else if (t->flags & HASH_KEY_INLINE)
        key = static_cast<const char*>(element) + t->key_offset;
    else
        key = t->key_fn(element);
    assert(key);
    return key;
}

// Two bytes at a time: add the even byte, multiply by the odd one; the first
// byte is counted twice. With HASH_FIRST_BYTE only the first byte.
uint32_t bucket_of(const AlHashTable* t, const char* key)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
    uint32_t h = p[0];
    if (!(t->flags & HASH_FIRST_BYTE)) {
        for (; *p; p += 2) {
            h += p[0];
            if (!p[1])
                break;
            h *= p[1];
        }
    }
    return h % t->bucket_count;
}

// Place in a bucket: the element before (null at the head) and the one there.
struct Place {
    uint32_t bucket;
    void* prev;
    void* at;
};

// Place of the first element whose key is >= key (at null: end of the chain).
Place place_for(const AlHashTable* t, const char* key)
{
    Place p{bucket_of(t, key), nullptr, nullptr};
    p.at = t->buckets[p.bucket];
    while (p.at && strcmp(key_of(t, p.at, 0), key) < 0) {
        p.prev = p.at;
        p.at = link_of(t, p.at);
    }
    return p;
}

// Makes the pointer that leads to p.at lead to `element` instead.
void relink(const AlHashTable* t, const Place& p, void* element)
{
    if (p.prev)
        set_link(t, p.prev, element);
    else
        t->buckets[p.bucket] = element;
}

// Byte distance of a field from the sample, if it fits a 32-bit offset.
bool offset_in(const void* field, const void* sample, int32_t* out)
{
    ptrdiff_t d = static_cast<const char*>(field) - static_cast<const char*>(sample);
    if (d < INT32_MIN || d > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(d);
    return true;
}

// Visits every element in iteration order, reading the link before the call.
// Stops when fn answers 0 and gives 0; else the last answer, 1 when none.
template <typename Fn>
int visit(const AlHashTable* t, Fn fn)
{
    int result = 1;
    if (!t)
        return result;
    for (uint32_t i = 0; i < t->bucket_count; i++) {
        for (void* e = t->buckets[i]; e;) {
            void* next = link_of(t, e);
            result = fn(e);
            if (result == 0)
                return 0;
            e = next;
        }
    }
    return result;
}

}  // namespace

AlHashTable* hash_create(uint32_t flags, const void* link_field, const void* key_field,
                         const void* sample, uint32_t bucket_count, hash_alloc_fn alloc)
{
    uint32_t rule = flags & key_rules;
    if (rule != HASH_KEY_PTR && rule != HASH_KEY_INLINE && rule != HASH_KEY_FN)
        return nullptr;
    if (flags & HASH_FIRST_BYTE)
        bucket_count = first_byte_buckets;
    if (bucket_count == 0)
        return nullptr;
    int32_t link_offset, key_offset = 0;
    if (!offset_in(link_field, sample, &link_offset))
        return nullptr;
    if (rule != HASH_KEY_FN && !offset_in(key_field, sample, &key_offset))
        return nullptr;

    size_t size = sizeof(AlHashTable) + size_t{bucket_count} * sizeof(void*);
    void* block;
    if (flags & HASH_OWN_ALLOC) {
        if (!alloc)
            return nullptr;
        block = alloc(size);
    } else {
        if (size > INT32_MAX)
            return nullptr;
        block = mal_alloc(static_cast<int32_t>(size), MAL_DEFAULT | MAL_TRACKED | MAL_ZERO);
    }
    if (!block)
        return nullptr;

    AlHashTable* t = static_cast<AlHashTable*>(block);
    t->flags = flags & ~uint32_t{HASH_OWN_ALLOC};
    t->link_offset = link_offset;
    t->bucket_count = bucket_count;
    t->key_offset = key_offset;
    t->key_fn = rule == HASH_KEY_FN ? reinterpret_cast<hash_key_fn>(const_cast<void*>(key_field)) : nullptr;
    t->buckets = reinterpret_cast<void**>(t + 1);
    memset(t->buckets, 0, size_t{bucket_count} * sizeof(void*));
    return t;
}

void hash_insert(AlHashTable* table, void* element)
{
    assert(table && element);
    // Stop at the first key >= the new one, so equal keys go newest first.
    Place p = place_for(table, key_of(table, element, 0));
    set_link(table, element, p.at);
    relink(table, p, element);
}

void hash_remove(AlHashTable* table, void* element)
{
    assert(table && element);
    Place p{bucket_of(table, key_of(table, element, 0)), nullptr, nullptr};
    for (p.at = table->buckets[p.bucket]; p.at; p.prev = p.at, p.at = link_of(table, p.at)) {
        if (p.at == element) {
            relink(table, p, link_of(table, element));
            return;
        }
    }
}

void* hash_find(const AlHashTable* table, const char* key, int key_is_ptr)
{
    assert(table);
    if (!key)
        return nullptr;
    for (void* e = table->buckets[bucket_of(table, key)]; e; e = link_of(table, e)) {
        int cmp = strcmp(key_of(table, e, key_is_ptr), key);
        if (cmp >= 0)
            return cmp == 0 ? e : nullptr;
    }
    return nullptr;
}

void* hash_lookup(const AlHashTable* table, const char* key) { return hash_find(table, key, 0); }

void* hash_lookup_ptr(const AlHashTable* table, const char* key) { return hash_find(table, key, 1); }

void* hash_find_key(const AlHashTable* table, const char* key) { return hash_find(table, key, 0); }

void* hash_next_equal(const AlHashTable* table, const void* element, int key_is_ptr)
{
    assert(table && element);
    void* next = link_of(table, element);
    if (next && strcmp(key_of(table, next, key_is_ptr), key_of(table, element, key_is_ptr)) == 0)
        return next;
    return nullptr;
}

void* hash_next_dup(const AlHashTable* table, const void* element) { return hash_next_equal(table, element, 0); }

void* hash_next_dup_ptr(const AlHashTable* table, const void* element)
{
    return hash_next_equal(table, element, 1);
}

void* hash_next(const AlHashTable* table, const void* element, int32_t* index)
{
    assert(table && index);
    void* e;
    if (!element) {
        *index = 0;
        e = table->buckets[0];
    } else {
        if (*index < 0 || static_cast<uint32_t>(*index) >= table->bucket_count)
            return nullptr;
        e = link_of(table, element);
    }
    while (!e) {
        if (static_cast<uint32_t>(++*index) >= table->bucket_count)
            return nullptr;
        e = table->buckets[*index];
    }
    return e;
}

int hash_walk(const AlHashTable* table, hash_walk_fn fn, void* user)
{
    if (!fn)
        return 1;
    return visit(table, [&](void* e) { return fn(e, user); });
}

int hash_apply(const AlHashTable* table, hash_apply_fn fn)
{
    if (!fn)
        return 0;
    visit(table, [&](void* e) {
        fn(e);
        return 1;
    });
    return 1;
}

int32_t hash_count(const AlHashTable* table)
{
    int32_t n = 0;
    visit(table, [&](void*) {
        n++;
        return 1;
    });
    return n;
}

void hash_destroy(AlHashTable* table)
{
    if (table)
        mal_free(table);
}
