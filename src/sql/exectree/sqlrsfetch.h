// SQLRSFetch: the base of the leaves that reach stored data (the fetches
// through the query processor and through native statements). It adds the
// operations that session attachment, time-outs, database-instance checks
// and the constant/variable analysis of expressions ask of a leaf. A fetch
// has no children: its walk visits it as a fetch and pushes it on the
// visitor's row-source stack.
#pragma once

#include <cstdint>

#include "sql/exectree/sqlrowsource.h"

class SQLDatabaseInstance;
class SQLParameter;

class SQLRSFetch : public SQLRowSource {
public:
    // The buffer-size visitor's reaction: a fetch keeps no row buffer of its
    // own (and walks no tree again).
    void SetBufferSize(int32_t) override {}
    virtual void DoSetTimeOut(int32_t deadline) = 0;
    virtual bool OperatesOnThisDBInstance(SQLDatabaseInstance* instance) = 0;
    virtual SQLDatabaseInstance* GetDBInstance() = 0;
    virtual void DoAttach(int32_t sessionId) = 0;
    virtual void DoDetach() = 0;
    // Whether the result depends on outer references at the visitor's
    // depth, and whether it is independent of every parameter and outer
    // reference.
    virtual bool IsVariable(int32_t depth) = 0;
    virtual bool IsConstant(int32_t depth) = 0;
    // Whether the fetch's statement reads the parameter; a fetch that
    // cannot tell answers true when it reads any.
    virtual bool ReadsParameter(const SQLParameter*) { return !IsConstant(0); }

protected:
    void AcceptChildren(SQLVisitor& visitor) override;
    // CreateJoin of a fetch that merges with its own kind: the other side is
    // asked to take this fetch in (CreateLeftOuterJoin); other stays the
    // caller's unless the merge happened.
    SQLRowSourcePtr OfferJoinToOther(SQLRowSourcePtr self, int joinType, SQLRowSource* other,
                                     SQLRSSCSearchCond* condition, int& created);
};
