// AlList: a plain doubly linked list of separately allocated nodes with a
// cursor that may unlink the node it stands on and still move on. The list
// never owns its elements.
#pragma once

#include <cstdint>

struct AlListNode {
    AlListNode* next;
    AlListNode* prev;
    void* element; // read by callers from the cursor node
};

struct AlList {
    AlListNode* head;
    AlListNode* tail;
    AlListNode* cursor;
    int32_t cursor_unlinked; // 1: the cursor node is unlinked and still to be freed
    int32_t count;           // number of linked nodes
};

// An empty list, or null when the allocation fails.
AlList* list_create(void);
// A new node with the element at the head / the tail: 0, or -1 when the node
// cannot be allocated.
int list_prepend(AlList* list, void* element);
int list_append(AlList* list, void* element);
// Frees a pending unlinked cursor node, then cursor to the head: 1 when there
// is one, else 0.
int list_first(AlList* list);
// Cursor to the successor of the cursor node (also of an unlinked one, which
// is freed then): 1 when there is one, else 0. The cursor must stand on a node.
int list_next(AlList* list);
// Unlinks the cursor node; it stays the cursor until the next list_first,
// list_next or list_free frees it.
void list_unlink_current(AlList* list);
// Moves all nodes of `other` behind the tail of `list` and frees `other`.
void list_concat(AlList* list, AlList* other);
// Frees a pending unlinked node, every node and the record; not the elements.
void list_free(AlList* list);
