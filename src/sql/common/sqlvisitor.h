// SQLVisitor: the base of every walk over an execution tree (row sources,
// their search conditions and value expressions). Each node's Accept walks
// its children and then calls the Visit overload of its own class; the base
// answers every visit with nothing. The visitor carries the subquery depth
// and a bounded stack of row sources whose walk is complete and whose
// parent has not been visited yet; a tree that would need more than
// STACK_SIZE entries is an invalid tree (SQLExInvalidExecTree).
#pragma once

#include <cstdint>

class SQLRowSource;
class SQLRSFetch;
class SQLRSFilter;
class SQLRSNullify;
class SQLRSSort;
class SQLRSGroup;
class SQLRSProject;
class SQLRSPrepare;
class SQLRSJoin;
class SQLRSCloner;
class SQLRSConstLeftOuterJoin;
class SQLRSUnion;
class SQLRSHints;
class SQLRSSCAnd;
class SQLRSSCOr;
class SQLRSSCNot;
class SQLRSSCComparison;
class SQLRSSCBetween;
class SQLRSSCInSet;
class SQLRSSCLike;
class SQLRSSCIsNull;
class SQLRSSCExists;
class SQLRSSCInSubquery;
class SQLRSSCAdd;
class SQLRSSCSubtract;
class SQLRSSCMultiply;
class SQLRSSCDivide;
class SQLRSSCModulo;
class SQLRSSCConcatenate;
class SQLRSSCIndexing;
class SQLRSSCFunction;
class SQLRSSCCast;
class SQLRSSCExtract;
class SQLRSSCFold;
class SQLRSSCSubstr;
class SQLRSSCTrim;
class SQLRSSCReinterpretCast;
class SQLRSSCStringConst;
class SQLRSSCRawConst;
class SQLRSSCIntegerConst;
class SQLRSSCRealConst;
class SQLRSSCDateConst;
class SQLRSSCTimestampConst;
class SQLRSSCColumnRef;
class SQLRSSCParameterRef;
class SQLRSSCScalarSubquery;
class SQLRSSCCase;
class SQLRSSCTextContent;
class SQLRSSCPTFunc;
class SQLRSSCMLOneLang;
class SQLRSSCMLLangOf;
class SQLRSSCMLCheckInLang;

class SQLVisitor {
public:
    enum { STACK_SIZE = 10 };

    SQLVisitor() : depth(0), stackCount(0) {}
    SQLVisitor(const SQLVisitor&) = delete;
    SQLVisitor& operator=(const SQLVisitor&) = delete;
    virtual ~SQLVisitor() {}

    // Traversal questions. CASE, CAST and the multi-language functions walk
    // their operands only on a non-zero answer; a scalar subquery is walked
    // only when SkipSubqueries answers 0.
    virtual int VisitCaseOperands() { return 1; }
    virtual int VisitCastArgument() { return 1; }
    virtual int VisitMLArguments() { return 1; }
    virtual int SkipSubqueries() { return 0; }

    // Every row source, first, before its children.
    virtual void VisitRowSource(SQLRowSource*) {}
    // One overload per node class; the comment names the classes that call it.
    virtual void Visit(SQLRSFetch*) {}  // SQLRSNatFetch, SQLRSQDBFetch
    virtual void Visit(SQLRSFilter*) {}
    virtual void Visit(SQLRSNullify*) {}
    virtual void Visit(SQLRSSort*) {}
    virtual void Visit(SQLRSGroup*) {}
    virtual void Visit(SQLRSProject*) {}  // SQLRSProject, SQLRSProjectExtension
    virtual void Visit(SQLRSPrepare*) {}
    virtual void Visit(SQLRSJoin*) {}  // SQLRSJoin, SQLRSCompnrJoin
    virtual void Visit(SQLRSCloner*) {}
    virtual void Visit(SQLRSConstLeftOuterJoin*) {}
    virtual void Visit(SQLRSUnion*) {}
    virtual void Visit(SQLRSHints*) {}
    virtual void Visit(SQLRSSCAnd*) {}
    virtual void Visit(SQLRSSCOr*) {}
    virtual void Visit(SQLRSSCNot*) {}
    virtual void Visit(SQLRSSCComparison*) {}
    virtual void Visit(SQLRSSCBetween*) {}
    virtual void Visit(SQLRSSCInSet*) {}
    virtual void Visit(SQLRSSCLike*) {}
    virtual void Visit(SQLRSSCIsNull*) {}
    virtual void Visit(SQLRSSCExists*) {}
    virtual void Visit(SQLRSSCInSubquery*) {}
    virtual void Visit(SQLRSSCAdd*) {}
    virtual void Visit(SQLRSSCSubtract*) {}
    virtual void Visit(SQLRSSCMultiply*) {}
    virtual void Visit(SQLRSSCDivide*) {}
    virtual void Visit(SQLRSSCModulo*) {}
    virtual void Visit(SQLRSSCConcatenate*) {}
    virtual void Visit(SQLRSSCIndexing*) {}
    virtual void Visit(SQLRSSCFunction*) {}  // SQLRSSCFunction, SQLRSSCConvertTZ
    virtual void Visit(SQLRSSCCast*) {}
    virtual void Visit(SQLRSSCExtract*) {}
    virtual void Visit(SQLRSSCFold*) {}
    virtual void Visit(SQLRSSCSubstr*) {}
    virtual void Visit(SQLRSSCTrim*) {}
    virtual void Visit(SQLRSSCReinterpretCast*) {}
    virtual void Visit(SQLRSSCStringConst*) {}
    virtual void Visit(SQLRSSCRawConst*) {}
    virtual void Visit(SQLRSSCIntegerConst*) {}
    virtual void Visit(SQLRSSCRealConst*) {}
    virtual void Visit(SQLRSSCDateConst*) {}
    virtual void Visit(SQLRSSCTimestampConst*) {}
    virtual void Visit(SQLRSSCColumnRef*) {}
    virtual void Visit(SQLRSSCParameterRef*) {}
    virtual void Visit(SQLRSSCScalarSubquery*) {}
    virtual void Visit(SQLRSSCCase*) {}  // simple and searched CASE, COALESCE
    virtual void Visit(SQLRSSCTextContent*) {}
    virtual void Visit(SQLRSSCPTFunc*) {}
    virtual void Visit(SQLRSSCMLOneLang*) {}
    virtual void Visit(SQLRSSCMLLangOf*) {}
    virtual void Visit(SQLRSSCMLCheckInLang*) {}

    // Subquery nesting of the node being visited.
    int32_t Depth() const { return depth; }
    void IncDepth() { depth++; }
    void DecDepth();

    // The row-source stack: a leaf pushes itself, a node with one child
    // replaces the top entry, one with two children the two top entries.
    void Push(SQLRowSource* rs);
    void ReplaceTop(SQLRowSource* rs);
    void ReplaceTopTwo(SQLRowSource* rs);
    void Pop();
    int32_t StackCount() const { return stackCount; }
    // Entry i from the top (0 = the top); i below StackCount().
    SQLRowSource* StackEntry(int32_t i) const;

private:
    int32_t depth;
    SQLRowSource* stack[STACK_SIZE];
    int32_t stackCount;  // 0 to STACK_SIZE
};
