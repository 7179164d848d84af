// The network agent's process-wide objects and the out-of-memory handler.
#include "sql/network/sqlnetagentstatics.h"

#include "sql/expr/sqltextcontent.h"

#include <unistd.h>

#include <cstdlib>

#include "dbs/err/dbs_errno.h"
#include "sql/schema/sqlschema.h"

SQLNetAgentStatics& SQLNetAgent() {
    static SQLNetAgentStatics statics;  // plain pointers: nothing is destroyed with it
    return statics;
}

void SQLNetAgentOutOfMemory() {
    static const char line[] = "sqlnetagentstatement: Memory: Out of memory!\n";
    dbs_errno = 501;
    ssize_t written = write(2, line, sizeof line - 1);
    (void)written;
    throw std::bad_alloc();
}

void SQLNetAgentCleanupStatics() {
    SQLNetAgentStatics& s = SQLNetAgent();
    if (!s.initialised) return;
    // The statements still registered go first: their trees hold schemas.
    for (int more = s.registry->First(); more; more = s.registry->Next()) delete *s.registry->Current();
    TextContentContext::Release();
    SQLSchemaCache::Free();
    delete s.registry;
    s.registry = nullptr;
    delete s.outOfMemory;
    s.outOfMemory = nullptr;
    delete s.reply;
    s.reply = nullptr;
    delete s.pending;
    s.pending = nullptr;
    std::set_new_handler(s.previousHandler);
    s.initialised = 0;
}
