// SQLNetAgentStatement: the SQL layer's side of one network statement. It
// owns the execution tree that the tree reader builds from a Prepare
// packet and the table of the statement's parameters (filled by the reader
// for every parameter reference), runs the tree's optimisation and
// preparation for the agent and binds the peer's values to the parameters.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/common/hashtable.h"
#include "sql/exectree/sqlexectree.h"
#include "sql/value/sqlparameter.h"

class SQLTokenString;

typedef HashTable<int32_t, SQLParameter*> SQLParameterTable;

class SQLNetAgentStatement {
public:
    // Builds the tree from the request (its read position ends after the
    // tree); when building throws, the parameters made so far are deleted.
    SQLNetAgentStatement(int32_t kind, SQLTokenString& request);
    SQLNetAgentStatement(const SQLNetAgentStatement&) = delete;
    SQLNetAgentStatement& operator=(const SQLNetAgentStatement&) = delete;
    ~SQLNetAgentStatement();

    // Traces the tree before and after (masks 0x100 and 0x002) and replaces
    // it by its optimised form.
    void Optimize();
    void Prepare(int32_t statementId);
    // The value into the parameter of that id: an id the tree does not use
    // is a protocol error; CheckAndAssign's exception goes on.
    void BindParam(int32_t parameterId, const SQLValueStore& value);

    int32_t GetNumCols() { return tree->GetNumCols(); }
    ColumnDescriptor* GetColumnDescriptor(int32_t i) { return tree->GetColumnDescriptor(i); }
    SQLValueStore* GetValueStoreAddr(int32_t i) { return tree->GetValueStoreAddr(i); }
    int SetMaxRows(int32_t n) { return tree->SetMaxRows(n); }
    void SetTimeOut(int32_t deadline) { tree->SetTimeOut(deadline); }
    void Attach(int32_t sessionId) { tree->Attach(sessionId); }
    int32_t Exec() { return tree->Exec(); }
    int Fetch() { return tree->Fetch(); }
    int32_t SkipRows(int32_t n) { return tree->SkipRows(n); }
    int Break() { return tree->Break(); }
    void Close() { tree->Close(); }

    int32_t Kind() const { return kind; }
    SQLExecTree& Tree() { return *tree; }
    // The reader's access: the parameter of id, or NULL.
    SQLParameter* FindParameter(int32_t id);
    // Takes p over under id.
    void AddParameter(int32_t id, SQLParameter* p);
    int32_t ParameterBuckets() const { return parameters->Size(); }

private:
    void DeleteParameters();

    int32_t kind;
    std::unique_ptr<SQLExecTree> tree;
    std::unique_ptr<SQLParameterTable> parameters;  // owns the parameters
};
