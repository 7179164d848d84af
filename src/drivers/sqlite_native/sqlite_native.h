// The SQLite driver's share of the SQL layer's native road: its native
// statement (SQLRSNatStmt over sqlite3_prepare_v2 / sqlite3_step, values
// bound as parameters, outputs read into the defined value stores) and the
// native SQL factory of its dialect.
#pragma once

struct sqlite3;
class SQLRSNatStmt;
class SQLRSNatStatementFactory;

// Installs the statement creator (a session's connection) and the factory.
void sqlite_native_register(void);
// A native statement on a connection (not owned by the statement).
SQLRSNatStmt* sqlite_native_stmt(sqlite3* db);
// The dialect's factory (one per process).
SQLRSNatStatementFactory* sqlite_native_factory(void);
