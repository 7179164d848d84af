// SQLRSNatStmt: the database driver's native statement, as the native fetch
// drives it: Prepare (text), then per execution BindParameters (when the
// text has markers), DefineOutput, Execute, and Fetch until it returns a
// value other than 1. Execute may throw SQLExReprepareRequested to ask for
// a new text. The driver installs the factory that makes them.
#pragma once

#include <cstdint>

#include "sql/common/array.h"
#include "sql/common/sqlutil.h"

class SQLParameter;
class SQLValueStore;
struct dbs_session;

class SQLRSNatStmt {
public:
    virtual ~SQLRSNatStmt() {}
    // text is valid only during the call.
    virtual void Prepare(const char* text) = 0;
    virtual void Execute() = 0;
    // 1: the next row is in the defined output stores.
    virtual int Fetch() = 0;
    virtual void Break() = 0;
    // The parameters in marker order.
    virtual void BindParameters(Array<SQLParameter*>& parameters) = 0;
    // One descriptor and target store per buffer.
    virtual void DefineOutput(Array<ColumnDescriptor>& descriptors, Array<SQLValueStore*>& targets) = 0;

    // The driver's statement for the session; without an installed
    // factory the process stops ("SQLRSNatStmt::CreateStmt() not implemented").
    static SQLRSNatStmt* CreateStmt(dbs_session* session);
};

typedef SQLRSNatStmt* (*SQLRSNatStmtCreator)(dbs_session* session);
// Installs the driver's statement factory (NULL removes it); the old one.
SQLRSNatStmtCreator SQLRSNatSetStmtCreator(SQLRSNatStmtCreator creator);
