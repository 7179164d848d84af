// SQLExecTree: the abstract statement that the network agent drives through
// one fixed sequence (optimize, prepare, attach, limits, exec, fetch, break,
// close). Query trees are row sources; update and delete trees are not.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/common/sqlutil.h"
#include "sql/common/sqlvisitor.h"
#include "sql/value/sqlvaluestore.h"

class SQLPrepareContext;

class SQLExecTree {
public:
    SQLExecTree() {}
    SQLExecTree(const SQLExecTree&) = delete;
    SQLExecTree& operator=(const SQLExecTree&) = delete;

    virtual void Accept(SQLVisitor& visitor) = 0;
    // Rewrites the tree handed over in self (this); the new root.
    virtual std::unique_ptr<SQLExecTree> Optimize(std::unique_ptr<SQLExecTree> self) = 0;
    virtual int Prepare(SQLPrepareContext& context) = 0;
    virtual void Attach(int32_t sessionId) = 0;
    virtual int32_t GetNumCols() = 0;
    virtual ColumnDescriptor* GetColumnDescriptor(int32_t i) = 0;
    virtual SQLValueStore* GetValueStoreAddr(int32_t i) = 0;
    virtual int SetMaxRows(int32_t n) = 0;           // -1: no limit
    virtual void SetTimeOut(int32_t deadline) = 0;   // absolute seconds, 0: none
    virtual void SetBufferSize(int32_t n) = 0;
    virtual int32_t Exec() = 0;                      // rows processed, 0 for queries
    virtual int Fetch() = 0;                         // 1 a row, 0 no more
    virtual int32_t SkipRows(int32_t n) = 0;
    virtual int Break() = 0;
    virtual void Close() = 0;
    virtual void Print() = 0;
    virtual ~SQLExecTree() {}
};
