// The lock list of a descriptor: applying a request to it, then committing
// or rolling the change back. Nodes come from the run-time library's heap,
// not from the platform allocator, which itself locks through this code.
#pragma once

#include <cstdint>

#include "platform/lock/lock.h"

// The end of a range to the end of the file: after every bounded end.
constexpr uint64_t LOCK_END_OF_FILE = UINT64_MAX;

// start + length, or LOCK_END_OF_FILE for a length of 0.
uint64_t lock_node_end(const lock_node* node);

// Walks rec's list with the request [start, end) of type (AL_F_UNLCK,
// AL_F_RDLCK, AL_F_WRLCK): the nodes it replaces become LOCK_NODE_RELEASED,
// the ranges it makes (the request's parts and the kept heads and tails of
// replaced nodes) are inserted in order as LOCK_NODE_NEW. Every node is held
// on entry. 0, or -1 (ENOMEM) with the new nodes still in the list.
int lock_apply(fd_lock_rec* rec, int type, uint64_t start, uint64_t end, int wait);
// Drops the released nodes; the new ones become held.
void lock_commit(fd_lock_rec* rec);
// Drops the new nodes; the released ones are held again.
void lock_rollback(fd_lock_rec* rec);
// Frees every node of rec.
void lock_list_clear(fd_lock_rec* rec);
