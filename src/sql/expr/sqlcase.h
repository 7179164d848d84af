// CASE expressions: the simple CASE (CASE x WHEN v THEN r ... ELSE e END),
// the searched CASE (CASE WHEN condition THEN r ...) and COALESCE, over a
// shared base that holds the WHEN clauses and the result description (the
// type the results share; INTEGER with REAL gives REAL, STRING with
// ML_STRING gives ML_STRING).
#pragma once

#include "sql/expr/sqlsearchcond.h"
#include "sql/expr/sqlvalueexpr.h"

// One WHEN clause: a value (simple CASE) or a condition (searched CASE), and
// the result; for COALESCE only the result (the argument). Owns all three.
struct WhenClause {
    WhenClause(SQLRSSCValueExpr* whenValue, SQLRSSCValueExpr* thenResult)
        : whenValue(whenValue), thenResult(thenResult) {}
    WhenClause(SQLRSSCSearchCond* condition, SQLRSSCValueExpr* thenResult)
        : condition(condition), thenResult(thenResult) {}
    explicit WhenClause(SQLRSSCValueExpr* thenResult) : thenResult(thenResult) {}
    WhenClause(const WhenClause&) = delete;
    WhenClause& operator=(const WhenClause&) = delete;
    ~WhenClause() {
        delete whenValue;
        delete condition;
        delete thenResult;
    }

    SQLRSSCValueExpr* whenValue = nullptr;
    SQLRSSCSearchCond* condition = nullptr;
    SQLRSSCValueExpr* thenResult = nullptr;
    SQLValueStore* whenValueStore = nullptr;
    SQLValueStore* thenResultStore = nullptr;
};

class SQLRSSCCase : public SQLRSSCValueExpr {
public:
    // Takes the operand (or NULL), the clauses (the list and the clauses it
    // points to) and the else (or NULL).
    SQLRSSCCase(SQLRSSCValueExpr* operand, List<WhenClause*>* clauses, SQLRSSCValueExpr* elseExpr);
    ~SQLRSSCCase() override;
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& v) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void OptimizeSubqueries() override;
    SQLValueStore* GetValueStore(SQLPrepareContext& context) override;
    void Evaluate() override {}
    void Reset() override;
    bool Equals(SQLRSSCValueExpr* other) override { return other == this; }
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override {}
    // Only the subclasses clone: "QP000" 215 "Unexpected message SQLRSCase::Clone".
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override;

    int ResultType();  // 0 while the results share no single type
    SQLRSSCValueExpr* Operand() const { return operand; }
    List<WhenClause*>& WhenClauses() const { return *whenClauses; }
    SQLRSSCValueExpr* Else() const { return elseExpr; }

protected:
    void ComputeResultDescriptor();
    // Copies value (cast to the result type) into the result, or NULL.
    void TakeResult(SQLValueStore* value);
    void SetResultNull();
    void TakeThen(WhenClause* c);  // the clause matched
    void TakeElse();               // no clause matched
    void PrintClausesAndElse();
    // Deep copies of the clauses (deleted again when a step throws).
    List<WhenClause*>* CloneWhenClauses(SQLCloneMap* map);
    static SQLRSSCValueExpr* CloneOrNull(SQLRSSCValueExpr* e, SQLCloneMap* map) { return e ? e->Clone(map) : nullptr; }
    void PrintPart(SQLRSSCValueExpr* e);

    SQLRSSCValueExpr* operand;       // simple CASE only
    List<WhenClause*>* whenClauses;  // owned, with the clauses
    SQLRSSCValueExpr* elseExpr;
    SQLValueStore resultValue;
    SQLValueStore* operandValue = nullptr;
    SQLValueStore* elseValue = nullptr;
    int type = 0, depth = 1, length = 0, multiByte = 0, fixed = 1, nullable = TV_FALSE;
};

class SQLRSSCSimpleCase : public SQLRSSCCase {
public:
    SQLRSSCSimpleCase(SQLRSSCValueExpr* operand, List<WhenClause*>* clauses, SQLRSSCValueExpr* elseExpr)
        : SQLRSSCCase(operand, clauses, elseExpr) {}
    void Evaluate() override;
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override;
};

class SQLRSSCSearchedCase : public SQLRSSCCase {
public:
    SQLRSSCSearchedCase(List<WhenClause*>* clauses, SQLRSSCValueExpr* elseExpr) : SQLRSSCCase(nullptr, clauses, elseExpr) {}
    void Evaluate() override;
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override;
};

class SQLRSSCCoalesce : public SQLRSSCCase {
public:
    explicit SQLRSSCCoalesce(List<WhenClause*>* clauses) : SQLRSSCCase(nullptr, clauses, nullptr) {}
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void Evaluate() override;
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override;
};
