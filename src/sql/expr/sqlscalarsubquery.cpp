// The scalar subquery: binding, evaluation, cost and trace form.
#include "sql/expr/sqlscalarsubquery.h"

#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"
#include "sql/exectree/sqlsubqueryaccept.h"

// Runs a nested query for one value and caches it. GetValueStore prepares the row source and
// decides whether the subquery is constant; Evaluate then runs it once if constant, or again when
// its inputs change. Run fetches at most two rows, the second only to detect a violation.
SQLValueStore* SQLRSSCScalarSubquery::GetValueStore(SQLPrepareContext& context) {
    if (IsVariable(this)) keptParts.Keep(rowSource);
    rowSource->Prepare(context);
    isConstant = IsVariable(this) ? 0 : 1;
    if (!isConstant) inputs.Find(rowSource.get());
    return &resultValue;
}

// A correlated subquery run with the inputs of its last run keeps its value.
void SQLRSSCScalarSubquery::Evaluate() {
    if (isConstant && evaluationState == EVALUATED) return;
    // The violation is remembered, so it is raised again without another run.
    if (isConstant && evaluationState == TOO_MANY_ROWS) throw SQLExCardinalityViolation();
    if (!isConstant && inputs.Same()) return;
    // Dropped before the run, so a failed run leaves no inputs that Same could match.
    inputs.Forget();
    try {
        Run();
    } catch (...) {
        rowSource->Break();
        throw;
    }
    evaluationState = EVALUATED;
    rowSource->Break();
    if (!isConstant) inputs.Keep();
}

void SQLRSSCScalarSubquery::Run() {
    rowSource->Exec();
    if (!rowSource->Fetch()) {
        int32_t depth = rowSource->GetColumnDescriptor(0)->depth;
        if (depth <= 1) {
            resultValue.SetNull();
        } else {
            resultValue.SetArray(uint32_t(depth));
            // No row at depth 3 gives an array of three NULL elements.
            for (int32_t i = 0; i < depth; i++) resultValue.GetElement(uint32_t(i)).SetNull();
        }
        return;
    }
    // Copied before the next Fetch moves the source on.
    resultValue.Copy(*rowSource->GetValueStoreAddr(0));
    if (rowSource->Fetch()) {
        evaluationState = TOO_MANY_ROWS;
        throw SQLExCardinalityViolation();
    }
}

void SQLRSSCScalarSubquery::EstimateCost(double& a, double& b) {
    a = IsVariable(this) ? 100.0 : 1.0;
    b = 0.0;
}

void SQLRSSCScalarSubquery::Accept(SQLVisitor& visitor) {
    if (!visitor.SkipSubqueries()) SQLAcceptSubquery(rowSource.get(), visitor);
    visitor.Visit(this);
}

void SQLRSSCScalarSubquery::GetColumnDescriptor(ColumnDescriptor& result) {
    result = *rowSource->GetColumnDescriptor(0);
    // An empty result yields NULL even if the column itself cannot.
    result.nullable = TV_TRUE;  // 2: may be NULL
}

TruthValue SQLRSSCScalarSubquery::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    // The subquery's rows lie one level deeper.
    return rowSource->RejectsAllOnNullifiedCols(level + 1, ranges) ? TV_TRUE : TV_UNKNOWN;
}

void SQLRSSCScalarSubquery::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    bool on = log.flags != 0;
    if (on) log << String("ScalarSubquery(") << Indent << NewLine;
    rowSource->Print();
    if (on) log << Unindent << NewLine << String(")");
}
