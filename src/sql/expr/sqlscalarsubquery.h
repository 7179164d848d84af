// SQLRSSCScalarSubquery: the value of column 0 of a subquery's single row;
// NULL (or an ARRAY of NULLs for an array column) without a row, and a
// cardinality violation (21000) for a second row. A subquery that does not
// depend on the enclosing row runs once per execution: its value, or its
// failure, stays until Reset. Of a subquery that does, the parts that read
// no enclosing row keep their rows until Reset (SQLKeptParts), and a run
// with the inputs of the last one keeps its value (SQLSubqueryInputs).
#pragma once

#include "sql/exectree/sqlrowsource.h"
#include "sql/expr/sqlsubqueryinputs.h"
#include "sql/expr/sqlvalueexpr.h"
#include "sql/rowsource/sqlrsprepare.h"

class SQLRSSCScalarSubquery : public SQLRSSCValueExpr {
public:
    explicit SQLRSSCScalarSubquery(SQLRowSourcePtr rowSource)
        : rowSource(std::move(rowSource)), isConstant(0), evaluationState(NOT_EVALUATED) {}

    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& visitor) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override {
        rowSource->CollectOuterColumnRefs(level + 1, mode, refs);
    }
    void GetColumnDescriptor(ColumnDescriptor& result) override;
    TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) override;
    void OptimizeSubqueries() override { rowSource = SQLOptimizeRowSource(std::move(rowSource)); }
    SQLValueStore* GetValueStore(SQLPrepareContext& context) override;
    void Evaluate() override;
    void Reset() override {
        evaluationState = NOT_EVALUATED;
        inputs.Forget();
        keptParts.Forget();
    }
    bool Equals(SQLRSSCValueExpr* other) override { return other == this || other->EqualsScalarSubquery(this); }
    bool EqualsScalarSubquery(SQLRSSCScalarSubquery* other) override { return other == this; }
    bool IsScalarSubquery() override { return true; }
    SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override {
        rowSource->ReplaceOuterColumnRefs(level + 1, columns, parameters);
        return this;
    }
    void Print() override;
    SQLRSSCValueExpr* Clone(SQLCloneMap* map) override { return new SQLRSSCScalarSubquery(rowSource->Clone(map)); }

    SQLRowSource* GetRowSource() const { return rowSource.get(); }
    int IsConstantSubquery() const { return isConstant; }

private:
    enum { NOT_EVALUATED = 0, EVALUATED = 1, TOO_MANY_ROWS = 2 };
    // Runs the subquery into resultValue; the caller breaks it off.
    void Run();

    SQLRowSourcePtr rowSource;  // column 0 is the value
    SQLValueStore resultValue;
    int isConstant;       // depends on no row of the level it is evaluated at
    int evaluationState;  // since the last Reset
    SQLKeptParts keptParts;  // of a correlated subquery: what reads no enclosing row
    SQLSubqueryInputs inputs;  // of a correlated subquery: its value kept while they stay the same
};
