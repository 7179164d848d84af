// The plain list: insertion at either end, a cursor that survives unlinking
// its own node, joining and release.
#include "platform/container/list.h"

#include <cassert>

#include "platform/mem/mem.h"

namespace {

// Builds and edits a doubly linked list in which removal at the cursor takes two steps.
// list_unlink_current takes the node out of the chain but keeps its memory and its own links, so
// that list_next can still read the successor from it. The cursor_unlinked flag records that this
// node is still to be freed, and drop_unlinked does so on behalf of list_first, list_next and
// list_free.
constexpr uint32_t block_flags = MAL_DEFAULT | MAL_TRACKED | MAL_ZERO;

AlListNode* new_node(void* element)
{
    // The zeroed block starts with both links null, so list_prepend and list_append set only the
    // link that faces the old end.
    auto* node = static_cast<AlListNode*>(mal_alloc(sizeof(AlListNode), block_flags));
    if (node)
        node->element = element;
    return node;
}

// Frees the cursor node if it was unlinked and not yet freed.
void drop_unlinked(AlList* list)
{
    if (list->cursor_unlinked) {
        mal_free(list->cursor);
        list->cursor_unlinked = 0;
        list->cursor = nullptr;
    }
}

}  // namespace

AlList* list_create(void) { return static_cast<AlList*>(mal_alloc(sizeof(AlList), block_flags)); }

int list_prepend(AlList* list, void* element)
{
    assert(list);
    AlListNode* node = new_node(element);
    if (!node)
        return -1;
    node->next = list->head;
    if (list->head)
        list->head->prev = node;
    else
        list->tail = node;
    list->head = node;
    list->count++;
    return 0;
}

int list_append(AlList* list, void* element)
{
    assert(list);
    AlListNode* node = new_node(element);
    if (!node)
        return -1;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    list->count++;
    return 0;
}

int list_first(AlList* list)
{
    assert(list);
    drop_unlinked(list);
    list->cursor = list->head;
    return list->cursor != nullptr;
}

int list_next(AlList* list)
{
    assert(list && list->cursor);
    // The successor is read first because drop_unlinked may free the node that holds it.
    AlListNode* next = list->cursor->next;
    drop_unlinked(list);
    list->cursor = next;
    return next != nullptr;
}

void list_unlink_current(AlList* list)
{
    assert(list && list->cursor && !list->cursor_unlinked && list->count > 0);
    AlListNode* node = list->cursor;
    // The tests are independent: a sole node passes the first two and leaves head and tail null, a
    // middle node only the last two.
    if (node == list->tail)
        list->tail = node->prev;
    if (node == list->head)
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    if (node->prev)
        node->prev->next = node->next;
    list->count--;
    list->cursor_unlinked = 1;
}

void list_concat(AlList* list, AlList* other)
{
    assert(list);
    if (!other)
        return;
    if (!list->head) {
        list->head = other->head;
        list->tail = other->tail;
    } else if (other->head) {
        list->tail->next = other->head;
        other->head->prev = list->tail;
        list->tail = other->tail;
    }
    list->count += other->count;
    // With its ends cleared, list_free finds no nodes to walk and releases only the record and a
    // pending unlinked node.
    other->head = other->tail = nullptr;
    list_free(other);
}

void list_free(AlList* list)
{
    if (!list)
        return;
    drop_unlinked(list);
    for (AlListNode* n = list->head; n;) {
        AlListNode* next = n->next;
        mal_free(n);
        n = next;
    }
    mal_free(list);
}
