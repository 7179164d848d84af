// The sorted list: ordered insertion, removal, cursor moves and release.
#include "platform/container/slist.h"

#include <cassert>

#include "platform/mem/mem.h"

namespace {
// Keeps elements ordered by placing each new node through the compare callback, and gives access
// to them through one cursor held in the list record. slist_add allocates a node and leaves the
// linking to slist_insert. slist_resort and slist_delete both build on slist_remove, which unlinks
// without freeing, so the node can be linked in again or released. Moving or reading at the cursor
// requires that it stands on a node, which slist_valid tells.
constexpr uint32_t node_flags = MAL_DEFAULT | MAL_TRACKED | MAL_ZERO;
}

AlSortedList* slist_create(slist_compare_fn compare, slist_match_fn match, slist_free_fn free)
{
    auto* list = static_cast<AlSortedList*>(mal_alloc(sizeof(AlSortedList), node_flags));
    if (!list)
        return nullptr;
    list->compare = compare;
    list->match = match;
    list->free = free;
    return list;
}

int slist_add(AlSortedList* list, void* element)
{
    assert(list);
    auto* node = static_cast<AlSortedListNode*>(mal_alloc(sizeof(AlSortedListNode), node_flags));
    if (!node)
        return -1;
    node->element = element;
    slist_insert(list, node);
    return 0;
}

void slist_insert(AlSortedList* list, AlSortedListNode* node)
{
    assert(list && node && list->compare);
    AlSortedListNode* at = list->head;
    // Stops at the first node the new element must precede. With a strict less-than compare,
    // adding 5 to 3, 5, 8 passes 3 and the old 5 and stops at 8.
    while (at && !list->compare(node->element, at->element))
        at = at->next;
    node->next = at;
    // When no node was found the new one follows the old tail. A null prev after this means that
    // it becomes the head, which also covers the empty list.
    node->prev = at ? at->prev : list->tail;
    if (node->prev)
        node->prev->next = node;
    else
        list->head = node;
    if (at)
        at->prev = node;
    else
        list->tail = node;
    list->count++;
    list->cursor = node;
}

AlSortedList* slist_remove(AlSortedList* list, AlSortedListNode* node)
{
    assert(list && node && list->count > 0);
    // The sole node is handled apart so that the branches below can rely on a head with a
    // successor and a tail with a predecessor.
    if (list->count == 1) {
        assert(list->head == node);
        list->head = list->tail = list->cursor = nullptr;
        list->count = 0;
        return list;
    }
    if (node == list->head) {
        list->head = node->next;
        list->head->prev = nullptr;
    } else if (node == list->tail) {
        list->tail = node->prev;
        list->tail->next = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
    }
    // The cursor may still point at the removed node here, so a caller that frees the node has to
    // move the cursor, as slist_delete does.
    list->count--;
    return list;
}

void slist_find(AlSortedList* list, const void* key)
{
    assert(list && list->match);
    AlSortedListNode* n = list->head;
    while (n && !list->match(key, n->element))
        n = n->next;
    list->cursor = n;
}

void slist_first(AlSortedList* list) { list->cursor = list->head; }

void slist_last(AlSortedList* list) { list->cursor = list->tail; }

void slist_next(AlSortedList* list)
{
    assert(list->cursor);
    list->cursor = list->cursor->next;
}

void slist_prev(AlSortedList* list)
{
    assert(list->cursor);
    list->cursor = list->cursor->prev;
}

int slist_valid(const AlSortedList* list) { return list->cursor != nullptr; }

void* slist_current(const AlSortedList* list)
{
    assert(list->cursor);
    return list->cursor->element;
}

int32_t slist_count(const AlSortedList* list) { return list->count; }

void slist_resort(AlSortedList* list)
{
    assert(list);
    AlSortedListNode* node = list->cursor;
    if (list->count <= 1 || !node)
        return;
    // The stale links that removal leaves in the node do no harm, since slist_insert overwrites
    // both and sets the cursor to the node again.
    slist_remove(list, node);
    slist_insert(list, node);
}

void slist_delete(AlSortedList* list)
{
    assert(list && list->cursor);
    AlSortedListNode* node = list->cursor;
    // Saved before the node is freed, because the cursor is set from it afterwards; null when the
    // tail is deleted.
    AlSortedListNode* next = node->next;
    slist_remove(list, node);
    slist_free_node(list->free, node);
    list->cursor = next;
}

void slist_free_node(slist_free_fn free_fn, AlSortedListNode* node)
{
    if (!node)
        return;
    if (free_fn)
        free_fn(node->element);
    mal_free(node);
}

void slist_free(AlSortedList* list)
{
    if (!list)
        return;
    for (AlSortedListNode* n = list->head; n;) {
        AlSortedListNode* next = n->next;
        slist_free_node(list->free, n);
        n = next;
    }
    mal_free(list);
}
