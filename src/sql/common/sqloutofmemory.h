// The SQL layer's out-of-memory policy, one for the whole process: the
// new-handler SQLNetAgentOutOfMemory sets the driver error number to 501,
// logs "Out of memory!" and throws std::bad_alloc; blocks of the platform
// allocator that come back NULL go the same way (SQLCheckAlloc). The agent
// answers std::bad_alloc with the preallocated "QP501" exception.
#pragma once

#include "sql/common/sqlexception.h"

// The new-handler (never returns).
[[noreturn]] void SQLNetAgentOutOfMemory();

// Makes the preallocated exception and installs the new-handler, keeping
// the one in force before; a second call changes nothing.
void SQLOutOfMemoryInit();
// Puts the previous new-handler back and frees the preallocated exception.
void SQLOutOfMemoryCleanup();

// "QP501", 501, "Out of memory"; made by SQLOutOfMemoryInit (or on first
// use when it was not called).
const SQLException& SQLOutOfMemoryException();

// block, or the out-of-memory handling when block is NULL.
inline void* SQLCheckAlloc(void* block) {
    if (!block) SQLNetAgentOutOfMemory();
    return block;
}
