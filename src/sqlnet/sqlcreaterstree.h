// SQLCreateRSTree: the tree reader. It reads a statement's execution tree
// from a Prepare packet (prefix order: a node's token, its own data, its
// operands, a row source's child last) and builds the SQL layer's row
// sources, search conditions and value expressions, or a data-changing
// tree. Every builder owns what it has read: on an exception nothing is
// left behind.
//
// Bounds: every item is read within the packet (SQLTokenString); nesting
// is at most MAX_DEPTH nodes deep, an index hint has at most 4 key parts,
// counts below their minimum and company numbers outside 0..999 are an
// invalid tree, and so is a Prepare below other than hints. After a query tree is read, SQLRSLookupColDescsVisitor gives
// every column reference its descriptor and checks every operator's
// operand types (sqltreecheck.h), so no peer's tree reaches an
// internal-error stop.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/exectree/sqlrowsource.h"
#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlvalueexpr.h"

class SQLTokenString;
class SQLNetAgentStatement;
class SQLTreeChecks;
class SQLRSSCFunction;

// The index hint of a table leaf: at most 4 key parts.
struct IndexHint {
    int32_t keyPartCount;
    unsigned char keyParts[4];
    int32_t direction;  // 0 none, 1 ascending, 2 descending
};

typedef std::unique_ptr<SQLRSSCValueExpr> SQLValueExprPtr;

class SQLCreateRSTree {
public:
    enum : int32_t { MAX_DEPTH = 200 };

    // The root: a row source for a query (its column references looked up
    // and its types checked), a delete or update tree otherwise.
    static std::unique_ptr<SQLExecTree> Build(SQLTokenString& request, SQLNetAgentStatement& statement);

    SQLCreateRSTree(SQLTokenString& request, SQLNetAgentStatement& statement, SQLTreeChecks& checks);
    SQLCreateRSTree(const SQLCreateRSTree&) = delete;
    SQLCreateRSTree& operator=(const SQLCreateRSTree&) = delete;

    SQLRowSourcePtr ReadRowSource();
    SQLSearchCondPtr ReadSearchCond();  // NULL for SQLNWTNull
    SQLValueExprPtr ReadValueExpr();    // NULL for SQLNWTNull

private:
    // --- row sources ---
    SQLRowSourcePtr ReadProject();
    SQLRowSourcePtr ReadPrepare();
    SQLRowSourcePtr ReadSort();
    SQLRowSourcePtr ReadGroup();
    SQLRowSourcePtr ReadFilter();
    SQLRowSourcePtr ReadConstLeftOuterJoin();
    SQLRowSourcePtr ReadJoin();
    SQLRowSourcePtr ReadTable();
    SQLRowSourcePtr ReadUnion();
    SQLRowSourcePtr ReadHints();
    std::unique_ptr<SQLExecTree> ReadDelete();
    std::unique_ptr<SQLExecTree> ReadUpdate();
    // --- conditions ---
    SQLSearchCondPtr ReadConnective(int token);
    SQLSearchCondPtr ReadNot();
    SQLSearchCondPtr ReadComparison(int token);
    SQLSearchCondPtr ReadBetween();
    SQLSearchCondPtr ReadInSet();
    SQLSearchCondPtr ReadLike(int token);
    SQLSearchCondPtr ReadInSubquery();
    SQLSearchCondPtr ReadExists();
    SQLSearchCondPtr ReadIsNull();
    // --- expressions ---
    // Arithmetic, concatenation and indexing: two operands.
    SQLValueExprPtr ReadBinary(int token);
    SQLValueExprPtr ReadSubstr();
    SQLValueExprPtr ReadTrim();
    SQLValueExprPtr ReadReinterpretCast();
    SQLValueExprPtr ReadColRef();
    SQLValueExprPtr ReadParameterRef();
    SQLValueExprPtr ReadScalarSubquery();
    SQLValueExprPtr ReadConstant(int token);
    SQLValueExprPtr ReadSimpleCase();
    SQLValueExprPtr ReadSearchedCase();
    SQLValueExprPtr ReadCoalesce();
    SQLValueExprPtr ReadTextContent();
    SQLValueExprPtr ReadPTFunc();
    SQLValueExprPtr ReadFunction(int token);

    // --- pieces ---
    SQLValueExprPtr ReadRequiredExpr();
    SQLSearchCondPtr ReadRequiredCond();
    // A bs2 (or bs4) count of at least min.
    int32_t ReadCount(bool wide, int32_t min);
    // A bs2 (or bs4) language index: an active data language of the
    // process, 63 the undetermined one, or -1 (no language) when none is
    // allowed. Anything else would index past the language tables.
    int32_t ReadLanguage(bool wide, bool none);
    // n required expressions into an owned list (NULL never).
    pSQLRSSCValueExprList* ReadExprList(int32_t n);
    // args: a bs2 count and the arguments of f.
    void ReadArguments(SQLRSSCFunction& f);
    // A table name (its first 8 bytes, NUL-ended) and a company number.
    void ReadTableName(char name[9], int32_t* compnr);
    [[noreturn]] void UnknownToken(int token);

    // The nesting of the node being read.
    struct Depth {
        explicit Depth(SQLCreateRSTree& reader);
        ~Depth() { reader.depth--; }
        SQLCreateRSTree& reader;
    };

    // A subquery's row source: its own tree, where a Prepare may stand again.
    SQLRowSourcePtr ReadSubquery();

    SQLTokenString& request;
    SQLNetAgentStatement& statement;
    SQLTreeChecks& checks;
    int32_t depth;
    // 1 while the row source being read may be a Prepare: at the root of the
    // statement or of a subquery, with only hints between. The optimizer asks
    // a Prepare nothing that a node above it would (a push-down, "is the row
    // set prepared"), so a Prepare anywhere else is an invalid tree.
    int32_t prepareHere;
};

// "Database driver cannot handle SQL statement (unknown network token %d)"
// (QP511): also the answer for a node kind this agent does not build.
[[noreturn]] void SQLNetUnknownToken(int token);
