// LIKE in two dialects over Vmc text, through the platform's pattern
// programs: ANSI (% _ and a one-byte escape) and regular expressions
// (anchored at both ends). A constant pattern is compiled once for the
// life of the node; any other on every evaluation.
#pragma once

#include <memory>

#include "sql/expr/sqlsearchcond.h"
#include "sql/expr/sqlvalueexpr.h"

class SQLRSSCLike : public SQLRSSCSearchCond {
public:
    enum : int { MODE_REGEXP = 0, MODE_ANSI = 1 };  // any value but 0 is ANSI
    enum : int32_t { WORK_BUFFER = 16384 };

    // escape may be NULL.
    SQLRSSCLike(SQLRSSCValueExpr* value, SQLRSSCValueExpr* pattern, SQLRSSCValueExpr* escape, int mode);
    ~SQLRSSCLike() override;
    SQLRSSCValueExpr* Value() const { return value; }
    SQLRSSCValueExpr* Pattern() const { return pattern; }
    SQLRSSCValueExpr* Escape() const { return escape; }
    int Mode() const { return mode; }

    SQLRSSCSearchCond* Clone(SQLCloneMap* map) override;
    void AttachContext(SQLPrepareContext& context) override;
    TruthValue Evaluate() override;
    void Reset() override;
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& visitor) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    TruthValue PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) override;
    SQLRSSCSearchCond* OptimizeSubqueries() override;
    SQLRSSCSearchCond* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;

    // How often a pattern was compiled (each compile of a constant pattern
    // is kept for the node's life).
    int32_t Compilations() const { return compilations; }

private:
    // The escape's byte (0 without one); 319 unless it is one byte long.
    // False for a NULL escape.
    bool EscapeByte(int* escapeByte);
    // Compiles the pattern's text into buffer; its length. 325 or 215 when
    // it does not compile.
    int32_t Compile(char* buffer, const char* text, int escapeByte);

    SQLRSSCValueExpr* value;    // owned
    SQLRSSCValueExpr* pattern;  // owned
    SQLValueStore* valueStore;
    SQLValueStore* patternStore;
    int patternIsConstant;
    std::unique_ptr<char[]> compiledPattern;  // owned, kept for the node's life
    SQLRSSCValueExpr* escape;  // owned, or NULL
    SQLValueStore* escapeStore;
    int mode;
    int32_t compilations;
};
