// The network agent's process-wide objects and their clean-up at exit.
#include "sqlnet/sqlnetagentstatics.h"

#include "sql/expr/sqltextcontent.h"

#include <cstdlib>

#include "sql/schema/sqlschema.h"

SQLNetAgentStatics& SQLNetAgent() {
    static SQLNetAgentStatics statics;  // plain pointers: nothing is destroyed with it
    return statics;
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
