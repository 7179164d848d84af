// The out-of-memory handler and the preallocated out-of-memory exception.
#include "sql/common/sqloutofmemory.h"

#include <new>

#include "dbsbase/err/dbs_errno.h"
#include "platform/log/log.h"

namespace {
// Made ahead of need because building the exception allocates memory itself, which could fail once
// memory has run out.
SQLException* preallocated = nullptr;
std::new_handler previous = nullptr;
bool installed = false;
}  // namespace

void SQLNetAgentOutOfMemory() {
    dbs_errno = 501;
    log_mesg("sqlnetagentstatement", 37, "Memory", 0, "Out of memory!");
    throw std::bad_alloc();
}

void SQLOutOfMemoryInit() {
    if (!preallocated) preallocated = new SQLException("QP501", 501, String("Out of memory"));
    // The flag keeps a second call from saving this handler as its own predecessor, which Cleanup
    // would then put back.
    if (!installed) {
        previous = std::set_new_handler(SQLNetAgentOutOfMemory);
        installed = true;
    }
}

void SQLOutOfMemoryCleanup() {
    if (installed) {
        std::set_new_handler(previous);
        installed = false;
    }
    delete preallocated;
    // A later call can make the exception anew, but references handed out before the delete are no
    // longer valid.
    preallocated = nullptr;
}

const SQLException& SQLOutOfMemoryException() {
    if (!preallocated) preallocated = new SQLException("QP501", 501, String("Out of memory"));
    return *preallocated;
}
