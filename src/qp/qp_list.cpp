// The query processor's list: insertion in front, a cursor over the link
// cells, deletion of the current element.
#include <cassert>

#include "platform/mem/mem.h"
#include "qp/qp_func.h"

// Elements are reached through a cursor that holds the address of a link cell, not of a node, so
// qp_list_delete_current can unhook a node without searching for its predecessor. The started
// field tells whether the element at the cursor was already visited. After a deletion it is 0, and
// qp_list_next then returns the successor without moving: in A, B, C, deleting B makes the next
// call return C.
int qp_list_create(int32_t mem_id, QpList** out) {
    auto* list = static_cast<QpList*>(mal_alloc(sizeof(QpList), MAL_BY_ID | MAL_TRACKED | MAL_ZERO, mem_id));
    if (!list) return -1;
    list->mem_id = mem_id;
    list->cursor = &list->head;
    *out = list;
    return 0;
}

int qp_list_insert(QpList* list, void* data) {
    auto* node =
        static_cast<QpListNode*>(mal_alloc(sizeof(QpListNode), MAL_BY_ID | MAL_TRACKED, list->mem_id));
    if (!node) return -1;
    bool was_empty = list->head == nullptr;
    node->data = data;
    node->next = list->head;
    list->head = node;
    // With started set and A current, inserting B moves the cursor to B's next field, which still
    // leads to A.
    if (list->cursor == &list->head && !was_empty) {
        // The current element stays the same.
        if (list->started) list->cursor = &node->next;
        else list->started = 1;
    }
    return 0;
}

void* qp_list_first(QpList* list) {
    list->cursor = &list->head;
    list->started = 1;
    return list->head ? list->head->data : nullptr;
}

void* qp_list_next(QpList* list) {
    if (*list->cursor) {
        if (list->started) list->cursor = &(*list->cursor)->next;
        else list->started = 1;
    }
    return *list->cursor ? (*list->cursor)->data : nullptr;
}

int qp_list_delete_current(QpList* list) {
    QpListNode* node = *list->cursor;
    if (!node || !list->started) return -1;
    *list->cursor = node->next;
    mal_free(node);
    list->started = 0;
    return 0;
}

void qp_list_free(QpList* list) {
    if (!list) return;
    for (QpListNode* n = list->head; n;) {
        // The link is read before its node is freed; the data pointers are not freed.
        QpListNode* next = n->next;
        mal_free(n);
        n = next;
    }
    mal_free(list);
}
