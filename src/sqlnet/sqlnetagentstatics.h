// The network agent's process-wide objects: the statement registry, the
// reply and pending-packet token strings, the preallocated out-of-memory
// exception and the new-handler in force before the agent's. They are made
// by SQLNetAgentInitStatics (the agent's first request) and released by
// SQLNetAgentCleanupStatics in a fixed order at exit, never by C++ static
// destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "sql/common/hashtable.h"
#include "sql/common/sqlexception.h"
#include "sql/common/sqloutofmemory.h"  // SQLNetAgentOutOfMemory, the new-handler installed
#include "sql/exectree/sqlrowsource.h"
#include "sqlnet/sqlnetagentstatement.h"
#include "sqlnet/sqlnetworkrowset.h"
#include "sqlnet/sqltokenstring.h"

// One registered statement.
struct NetStmt {
    int32_t state = 0;    // 0 prepared, 1 attached, 2 a binding failed, 3 executed (a query's result open)
    int32_t isQuery = 1;  // 0 for a delete or update tree
    std::unique_ptr<SQLNetAgentStatement> statement;
    std::unique_ptr<SQLNetworkRowSet> rowSet;           // queries only
    std::unique_ptr<SQLValueStore*[]> columnMap;        // queries only: the tree's output stores
    SQLRowSource* rows = nullptr;  // queries only: the tree, which may hand out blocks of rows
    bool rowByRow = false;         // the tree hands out no more blocks in this execution
};

typedef HashTable<int32_t, NetStmt*> NetStmtRegistry;

struct SQLNetAgentStatics {
    NetStmtRegistry* registry = nullptr;       // statement id -> statement, 769 buckets
    SQLTokenString* reply = nullptr;           // handed to the driver server; kept between requests
    SQLTokenString* pending = nullptr;         // the packets saved for the missing-dictionaries replay
    SQLException* outOfMemory = nullptr;       // "QP501", 501, "Out of memory"
    std::new_handler previousHandler = nullptr;
    int initialised = 0;
};

// The agent's objects (valid after SQLNetAgentInitStatics).
SQLNetAgentStatics& SQLNetAgent();
// Makes the objects once, installs the new-handler and registers the
// clean-up at exit; later calls do nothing.
void SQLNetAgentInitStatics();
// In order: the statements still registered, the schema cache, the
// statement registry,
// the preallocated exception, the two token strings; the previous
// new-handler is put back.
void SQLNetAgentCleanupStatics();
