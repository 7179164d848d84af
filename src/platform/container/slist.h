// AlSortedList: a doubly linked list of separately allocated nodes kept in
// the order of a compare callback, with a cursor and callbacks to match and
// to free elements. The list never copies its elements.
#pragma once

#include <cstdint>

// Non-zero when the new element is to stand before the node's element.
typedef int (*slist_compare_fn)(const void* new_element, const void* node_element);
// Non-zero when the element answers the key.
typedef int (*slist_match_fn)(const void* key, const void* element);
// Releases an element whose node goes.
typedef void (*slist_free_fn)(void* element);

struct AlSortedListNode {
    void* element;
    AlSortedListNode* prev;
    AlSortedListNode* next;
};

struct AlSortedList {
    int32_t count;            // number of linked nodes
    slist_compare_fn compare; // ordering
    slist_match_fn match;     // slist_find's test
    slist_free_fn free;       // or null
    AlSortedListNode* head;
    AlSortedListNode* tail;
    AlSortedListNode* cursor; // null when it stands on nothing
};

// A new empty list, or null when the record cannot be allocated.
AlSortedList* slist_create(slist_compare_fn compare, slist_match_fn match, slist_free_fn free);
// Puts the element in a new node at its place; cursor on it. 0, or -1 when
// the node cannot be allocated.
int slist_add(AlSortedList* list, void* element);
// Links a node in before the first node that compare answers for (else at the
// tail) and sets the cursor to it; equal elements keep their insertion order.
void slist_insert(AlSortedList* list, AlSortedListNode* node);
// Unlinks a node (not freed, links left as they were). The cursor stays,
// except that removing the only node clears it.
AlSortedList* slist_remove(AlSortedList* list, AlSortedListNode* node);
// Cursor to the first node whose element matches the key, else null.
void slist_find(AlSortedList* list, const void* key);
void slist_first(AlSortedList* list);
void slist_last(AlSortedList* list);
// Cursor to the following / preceding node (null past the end); the cursor
// must stand on a node.
void slist_next(AlSortedList* list);
void slist_prev(AlSortedList* list);
int slist_valid(const AlSortedList* list);
void* slist_current(const AlSortedList* list); // cursor must stand on a node
int32_t slist_count(const AlSortedList* list);
// Moves the cursor node to its place again after its sort key changed.
void slist_resort(AlSortedList* list);
// Deletes the cursor node (element to the free callback); the cursor moves
// to the node that followed.
void slist_delete(AlSortedList* list);
// Hands the node's element to free_fn (when given) and frees the node.
void slist_free_node(slist_free_fn free_fn, AlSortedListNode* node);
// Frees every node (elements to the free callback) and the record.
void slist_free(AlSortedList* list);
