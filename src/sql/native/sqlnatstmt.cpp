// The native statement factory hook of the database driver.
#include "sql/native/sqlnatstmt.h"

#include "sql/common/sqlinternalerror.h"

namespace {
// Holds the process-wide factory pointer behind CreateStmt, so SQLRSNatSetStmtCreator has to run
// before the first statement is made; a later swap affects new statements alone.
SQLRSNatStmtCreator creator = nullptr;
}

SQLRSNatStmtCreator SQLRSNatSetStmtCreator(SQLRSNatStmtCreator c) {
    SQLRSNatStmtCreator old = creator;
    creator = c;
    return old;
}

SQLRSNatStmt* SQLRSNatStmt::CreateStmt(dbs_session* session) {
    SQLRSNatStmt* s = creator ? creator(session) : nullptr;
    if (!s) sql_internal_error(__FILE__, __LINE__, "SQLRSNatStmt::CreateStmt() not implemented");
    return s;
}
