// lock_apply: the replace-and-split walk over a descriptor's lock list, and
// the commit and rollback that end every lock operation.
#include <cassert>
#include <cerrno>
#include <cstdlib>

#include "platform/host/last_error.h"
#include "platform/lock/lock_internal.h"

namespace {

lock_node* node_new(int type, uint64_t start, uint64_t end, int wait) {
    assert(start < end);
    lock_node* n = static_cast<lock_node*>(calloc(1, sizeof(lock_node)));
    if (!n) return nullptr;
    n->state = LOCK_NODE_NEW;
    n->type = static_cast<int16_t>(type);
    n->start = start;
    n->length = end == LOCK_END_OF_FILE ? 0 : end - start;
    n->wait = wait;
    return n;
}

// Links n before pos (at the end of the list when pos is null).
void link_before(fd_lock_rec* rec, lock_node* pos, lock_node* n) {
    n->next = pos;
    n->prev = pos ? pos->prev : rec->last;
    if (n->prev)
        n->prev->next = n;
    else
        rec->first = n;
    if (pos)
        pos->prev = n;
    else
        rec->last = n;
}

void unlink_free(fd_lock_rec* rec, lock_node* n) {
    if (n->prev)
        n->prev->next = n->next;
    else
        rec->first = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        rec->last = n->prev;
    free(n);
}

// Inserts a new node [start, end) before pos; false when out of memory.
bool insert(fd_lock_rec* rec, lock_node* pos, int type, uint64_t start, uint64_t end, int wait) {
    lock_node* n = node_new(type, start, end, wait);
    if (!n) {
        al_set_error(ENOMEM);
        return false;
    }
    link_before(rec, pos, n);
    return true;
}

}  // namespace

uint64_t lock_node_end(const lock_node* node) {
    return node->length == 0 ? LOCK_END_OF_FILE : node->start + node->length;
}

int lock_apply(fd_lock_rec* rec, int type, uint64_t start, uint64_t end, int wait) {
    assert(start < end);
    const bool unlock = type == AL_F_UNLCK;
    lock_node* n = rec->first;
    for (; n; n = n->next) {
        assert(n->state == LOCK_NODE_HELD);
        const uint64_t n_end = lock_node_end(n);
        if (n_end <= start) continue;
        if (start < n->start) {
            if (end <= n->start) break;
            // The gap before n.
            if (!unlock && !insert(rec, n, type, start, n->start, wait)) return -1;
            start = n->start;
        }
        if (n->type == type) {
            if (n_end >= end) return 0;  // covered
            start = n_end;
            continue;
        }
        // n has the other type: give it up and keep what lies outside the request.
        n->state = LOCK_NODE_RELEASED;
        n->wait = 0;
        if (n->start < start && !insert(rec, n, n->type, n->start, start, 0)) return -1;
        const uint64_t overlap_end = n_end < end ? n_end : end;
        if (!unlock && !insert(rec, n, type, start, overlap_end, wait)) return -1;
        if (n_end > end) return insert(rec, n, n->type, end, n_end, 0) ? 0 : -1;
        start = n_end;
        if (start >= end) return 0;
    }
    if (!unlock && !insert(rec, n, type, start, end, wait)) return -1;
    return 0;
}

void lock_commit(fd_lock_rec* rec) {
    for (lock_node *n = rec->first, *next; n; n = next) {
        next = n->next;
        if (n->state == LOCK_NODE_RELEASED)
            unlink_free(rec, n);
        else
            n->state = LOCK_NODE_HELD;
    }
}

void lock_rollback(fd_lock_rec* rec) {
    for (lock_node *n = rec->first, *next; n; n = next) {
        next = n->next;
        if (n->state == LOCK_NODE_NEW)
            unlink_free(rec, n);
        else
            n->state = LOCK_NODE_HELD;
    }
}

void lock_list_clear(fd_lock_rec* rec) {
    while (rec->first) unlink_free(rec, rec->first);
}
