// The validation of a tree that the reader built: the reader records each
// operator node with its operands (SQLTreeChecks), and
// SQLRSLookupColDescsVisitor, walking the tree bottom-up, gives every column
// reference its descriptor and checks each recorded node's operand types
// against the operations' tables before any parent asks for a descriptor.
// A tree that does not fit is SQLExInvalidExecTree (QP999); the process
// never reaches an internal-error stop for it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sql/common/array.h"
#include "sql/common/hashtable.h"
#include "sql/common/sqlvisitor.h"

class SQLRSSCValueExpr;
class SQLRowSource;

// One recorded node: its token and its operands in reading order (NULL for
// an absent optional operand).
struct SQLTreeCheck {
    int token = 0;
    int32_t rowLength = 0;            // values per row of a comparison or BETWEEN
    SQLRowSource* subquery = nullptr; // of IN (subquery)
    Array<SQLRSSCValueExpr*> operands;
};

class SQLTreeChecks {
public:
    SQLTreeChecks();
    SQLTreeChecks(const SQLTreeChecks&) = delete;
    SQLTreeChecks& operator=(const SQLTreeChecks&) = delete;
    ~SQLTreeChecks();

    // A new record for node (the address of its most derived class).
    SQLTreeCheck& Add(const void* node, int token);
    // Checks node's operands when it was recorded; else nothing.
    void Check(const void* node);

private:
    // A node's key: its distance from the first node recorded, so that
    // where the heap lies in the address space (it moves from run to run)
    // does not choose the buckets.
    int64_t Key(const void* node);

    HashTable<int64_t, SQLTreeCheck*> records;
    std::vector<std::unique_ptr<SQLTreeCheck>> owned;  // in the order recorded
    const char* anchor = nullptr;                      // the first node recorded
};

// Gives column references the descriptors of the columns they name (the
// row-source stack entry -level from the top) and, with checks, validates
// every recorded node as the walk leaves it.
class SQLRSLookupColDescsVisitor : public SQLVisitor {
public:
    explicit SQLRSLookupColDescsVisitor(SQLTreeChecks* checks = nullptr) : checks(checks) {}

    // A reference in a join's condition names a column of the join (its
    // left columns, then its right ones), as the join's Prepare binds it,
    // though the walk has both children on the stack there. A reference
    // inside a join's right child does not see the left child: the join
    // prepares both children over the levels that stand below it.
    void Visit(SQLRSSCColumnRef* ref) override;
    void VisitRowSource(SQLRowSource* rs) override;
    void Visit(SQLRSJoin* join) override;
    // Every output column has a value type (the row buffers store them).
    void Visit(SQLRSProject* project) override;
    // A cloner's template is visited in its place.
    void Visit(SQLRSCloner* cloner) override;
    // Language keys over multi-language columns, set functions over the
    // types they accumulate.
    void Visit(SQLRSGroup* group) override;
    // Both children of the same width, each column of types that convert.
    void Visit(SQLRSUnion* u) override;
    void Visit(SQLRSSCComparison* n) override { Check(n); }
    void Visit(SQLRSSCBetween* n) override { Check(n); }
    void Visit(SQLRSSCInSet* n) override { Check(n); }
    void Visit(SQLRSSCInSubquery* n) override { Check(n); }
    void Visit(SQLRSSCAdd* n) override { Check(n); }
    void Visit(SQLRSSCSubtract* n) override { Check(n); }
    void Visit(SQLRSSCMultiply* n) override { Check(n); }
    void Visit(SQLRSSCDivide* n) override { Check(n); }
    void Visit(SQLRSSCModulo* n) override { Check(n); }
    void Visit(SQLRSSCConcatenate* n) override { Check(n); }
    void Visit(SQLRSSCIndexing* n) override { Check(n); }
    void Visit(SQLRSSCSubstr* n) override { Check(n); }
    void Visit(SQLRSSCTrim* n) override { Check(n); }
    void Visit(SQLRSSCReinterpretCast* n) override { Check(n); }
    void Visit(SQLRSSCCase* n) override { Check(n); }
    void Visit(SQLRSSCFunction* n) override { Check(n); }  // CONVERT_TZ
    void Visit(SQLRSSCExtract* n) override { Check(n); }
    void Visit(SQLRSSCFold* n) override { Check(n); }
    void Visit(SQLRSSCMLOneLang* n) override { Check(n); }
    void Visit(SQLRSSCMLLangOf* n) override { Check(n); }
    void Visit(SQLRSSCMLCheckInLang* n) override { Check(n); }

private:
    void Check(const void* node) {
        if (checks) checks->Check(node);
    }
    SQLTreeChecks* checks;
    // joins whose walk has begun, innermost last, each with the column
    // references of its condition and whether the walk of its right child
    // has begun (its left child then stands on the stack, but is no level
    // of the right child's references)
    struct OpenJoin {
        SQLRSJoin* join;
        std::vector<SQLRSSCColumnRef*> refs;
        bool rightWalked;
    };
    std::vector<OpenJoin> openJoins;
};
