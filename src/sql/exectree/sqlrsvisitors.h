// The tree-wide operations of SQLRowSource as visitors: attach, detach,
// time-out and buffer size. Each reacts to every row source; the fetches,
// the cloner and the text content add their own reactions where they are
// declared.
#pragma once

#include <cstdint>

#include "sql/common/sqlvisitor.h"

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
    int32_t size;  // handed to every fetch's own SetBufferSize
};
