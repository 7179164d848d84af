// AlHashTable: an intrusive hash table keyed by text. Elements are chained
// through a pointer field inside each element; every bucket is kept in
// ascending key order, equal keys newest first. The table is one block (the
// record followed by its buckets) holding only absolute pointers and offsets,
// so it may live in shared memory built through the caller's allocator.
#pragma once

#include <cstddef>
#include <cstdint>

// hash_create flags.
enum : uint32_t {
    HASH_FIRST_BYTE = 0x01, // hash is the key's first byte; 128 buckets
    HASH_KEY_PTR = 0x02,    // element holds a pointer to its key at the key offset
    HASH_KEY_INLINE = 0x04, // element holds its key text inline at the key offset
    HASH_KEY_FN = 0x08,     // key comes from the key callback
    HASH_OWN_ALLOC = 0x10,  // creation option: block from the caller's allocator (never stored)
};

// Returns the key text of an element (tables with HASH_KEY_FN).
typedef const char* (*hash_key_fn)(const void* element);
// Caller's allocator: returns `size` zero-filled bytes, or null.
typedef void* (*hash_alloc_fn)(size_t size);
// hash_walk callback: 0 stops the walk.
typedef int (*hash_walk_fn)(void* element, void* user);
// hash_apply function: its result is ignored.
typedef int (*hash_apply_fn)(void* element);

struct AlHashTable {
    uint32_t flags;        // HASH_FIRST_BYTE and exactly one of KEY_PTR, KEY_INLINE, KEY_FN
    int32_t link_offset;   // byte position of the chain pointer inside an element
    uint32_t bucket_count; // fixed at creation, never 0
    int32_t key_offset;    // byte position of the key pointer or inline key (0 with KEY_FN)
    hash_key_fn key_fn;    // key callback (only with KEY_FN)
    void** buckets;        // bucket_count heads lying right behind this record; empty = null
};

// Creates a table. link_field and key_field are addresses inside `sample`;
// with HASH_KEY_FN key_field is the hash_key_fn itself. HASH_FIRST_BYTE forces
// 128 buckets. With HASH_OWN_ALLOC the block comes from `alloc`, else from
// mal_alloc. Null when the allocation fails, the bucket count is 0, not exactly
// one key rule is given or a position lies outside 32-bit range.
AlHashTable* hash_create(uint32_t flags, const void* link_field, const void* key_field,
                         const void* sample, uint32_t bucket_count, hash_alloc_fn alloc);

// Links the element in at its place in key order; duplicates allowed.
void hash_insert(AlHashTable* table, void* element);
// Unlinks that very element (by address) from the bucket of its present key.
// The element's own link is left as it was; an absent element changes nothing.
void hash_remove(AlHashTable* table, void* element);

// First element whose key equals `key`, or null. A non-zero key_is_ptr reads
// every element's key as the text pointer at the key offset.
void* hash_find(const AlHashTable* table, const char* key, int key_is_ptr);
void* hash_lookup(const AlHashTable* table, const char* key);     // key_is_ptr 0
void* hash_lookup_ptr(const AlHashTable* table, const char* key); // key_is_ptr 1
void* hash_find_key(const AlHashTable* table, const char* key);   // as hash_lookup

// The element after `element` in its bucket when its key is equal, else null.
void* hash_next_equal(const AlHashTable* table, const void* element, int key_is_ptr);
void* hash_next_dup(const AlHashTable* table, const void* element);
void* hash_next_dup_ptr(const AlHashTable* table, const void* element);

// Iterates the whole table: null element starts over at bucket 0; *index is
// the caller's bucket index between calls. Null at the end. The given element
// must still be linked.
void* hash_next(const AlHashTable* table, const void* element, int32_t* index);

// Calls fn(element, user) for every element; the callback may unlink or free
// the element it is given. 0 from a callback stops at once and gives 0;
// otherwise the last callback's result, or 1 when nothing was called.
int hash_walk(const AlHashTable* table, hash_walk_fn fn, void* user);
// Calls fn(element) for every element; 0 when fn is null, else 1.
int hash_apply(const AlHashTable* table, hash_apply_fn fn);
// Number of elements, counted by a walk.
int32_t hash_count(const AlHashTable* table);
// Releases a table made by mal_alloc; elements are left alone.
void hash_destroy(AlHashTable* table);
