// The tree-wide operations of SQLRowSource as visitors: attach, detach,
// time-out and buffer size. Each reacts to every row source; the fetches,
// the cloner and the text content add their own reactions where they are
// declared.
#pragma once

#include <cstdint>

#include "sql/common/sqlvisitor.h"

class SQLDatabaseInstance;
class SQLRSSCSearchCond;
class SQLRSSCValueExpr;

class SQLAttachVisitor : public SQLVisitor {
public:
    explicit SQLAttachVisitor(int32_t sessionId) : sessionId(sessionId) {}
    void VisitRowSource(SQLRowSource* rs) override;
    void Visit(SQLRSCloner* cloner) override;  // the session of its clones
    void Visit(SQLRSFetch* fetch) override;    // the fetch's own attach
    void Visit(SQLRSSCTextContent* text) override;  // the session it fetches in
    int32_t sessionId;
};

class SQLDetachVisitor : public SQLVisitor {
public:
    void VisitRowSource(SQLRowSource* rs) override;
    void Visit(SQLRSCloner* cloner) override;  // detaches its clones
    void Visit(SQLRSFetch* fetch) override;    // closes the fetch's statement
    void Visit(SQLRSSCTextContent* text) override;
};

class SQLSetTimeOutVisitor : public SQLVisitor {
public:
    explicit SQLSetTimeOutVisitor(int32_t deadline) : deadline(deadline) {}
    void VisitRowSource(SQLRowSource* rs) override;
    void Visit(SQLRSFetch* fetch) override;  // the fetch's statement gets it too
    int32_t deadline;
};

class SQLRSSetBufferSizeVisitor : public SQLVisitor {
public:
    explicit SQLRSSetBufferSizeVisitor(int32_t size) : size(size) {}
    void Visit(SQLRSFetch* fetch) override;  // the fetch's own SetBufferSize
    int32_t size;
};

// Whether every fetch of a tree (or of the subqueries of a condition or an
// expression) reads the given database instance. A cloner's subtree is not
// walked: it counts as another instance; so does a text content that maps
// its company number or works on an instance other than the default one.
class SQLOperatesOnThisDBInstanceVisitor : public SQLVisitor {
public:
    explicit SQLOperatesOnThisDBInstanceVisitor(SQLDatabaseInstance* instance) : instance(instance) {}
    void Visit(SQLRSFetch* fetch) override;
    void Visit(SQLRSCloner* cloner) override;
    void Visit(SQLRSSCTextContent* text) override;
    int GetResult() const { return result; }

private:
    SQLDatabaseInstance* instance;
    int result = 1;
};

// The one database instance that every fetch of a tree reads, or none
// (fetches of different instances, a cloner, no fetch at all).
class SQLGetDBInstanceVisitor : public SQLVisitor {
public:
    void Visit(SQLRSFetch* fetch) override;
    void Visit(SQLRSCloner* cloner) override;
    SQLDatabaseInstance* GetInstance() const { return instance; }  // the fetch's own, not a copy

private:
    int ok = 1;
    SQLDatabaseInstance* instance = nullptr;
};

// The instance of every fetch of tree, when they share one; none otherwise.
SQLDatabaseInstance* SQLTreeDBInstance(SQLRowSource* tree);
// Whether every fetch that x (a condition or an expression) reaches reads
// instance.
bool SQLOperatesOnThisDBInstance(SQLRSSCSearchCond* x, SQLDatabaseInstance* instance);
bool SQLOperatesOnThisDBInstance(SQLRSSCValueExpr* x, SQLDatabaseInstance* instance);
