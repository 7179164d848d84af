// The scalar subquery: binding, evaluation, cost and trace form.
#include "sql/expr/sqlscalarsubquery.h"

#include <algorithm>
#include <cstring>

#include "sql/common/sqlexception.h"
#include "sql/common/sqllogger.h"
#include "sql/exectree/sqlrsfetch.h"
#include "sql/exectree/sqlsubqueryaccept.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/rowsource/sqlrsjoin.h"

namespace {

// The inputs of a subquery that vary between its runs: the stores of the
// column references to an enclosing row and of the parameters that no join
// of the subquery binds; unknown when a fetch leaf reads an enclosing row
// itself, or a cloner or a company-number join stands in it.
class SQLSubqueryInputsVisitor : public SQLVisitor {
public:
    bool known = true;
    std::vector<const SQLValueStore*> stores;
    using SQLVisitor::Visit;
    void Visit(SQLRSSCColumnRef* ref) override {
        if (ref->GetOuterLevel() + Depth() > 0) return;
        if (!ref->CurrentValue()) known = false;
        else stores.push_back(ref->CurrentValue());
    }
    void Visit(SQLRSSCParameterRef* ref) override { used.push_back(ref->GetParameter()); }
    void Visit(SQLRSFetch* fetch) override {
        if (fetch->IsVariable(Depth())) known = false;
    }
    void Visit(SQLRSCloner*) override { known = false; }
    void Visit(SQLRSJoin* join) override {
        if (join->GetKind() != SQL_RS_JOIN) known = false;
        List<SQLParameter*>& p = join->Parameters();
        for (int more = p.First(); more; more = p.Next()) bound.push_back(*p.Current());
    }
    // The stores of the parameters used and bound by no join of the subquery.
    void AddParameters() {
        for (SQLParameter* p : used)
            if (std::find(bound.begin(), bound.end(), p) == bound.end()) stores.push_back(p->GetValueStore());
    }

private:
    std::vector<SQLParameter*> used, bound;
};

}  // namespace

SQLValueStore* SQLRSSCScalarSubquery::GetValueStore(SQLPrepareContext& context) {
    if (IsVariable(this)) keptParts.Keep(rowSource);
    rowSource->Prepare(context);
    isConstant = IsVariable(this) ? 0 : 1;
    inputsKnown = false;
    lastValid = false;
    if (!isConstant) {
        SQLSubqueryInputsVisitor v;
        SQLAcceptSubquery(rowSource.get(), v);
        v.AddParameters();
        inputsKnown = v.known;
        inputs = v.stores;
        lastInputs.assign(inputs.size(), KeptInput());
    }
    return &resultValue;
}

// The same input: both NULL, or integers, reals or texts of the same bytes.
bool SQLRSSCScalarSubquery::SameInputs() const {
    for (size_t i = 0; i < inputs.size(); i++) {
        const SQLValueStore& v = *inputs[i];
        const KeptInput& k = lastInputs[i];
        if (v.IsNull() || k.null) {
            if (v.IsNull() && k.null) continue;
            return false;
        }
        if (v.GetType() != k.type) return false;
        if (k.type == ZSQL_INTEGER && v.GetInteger() != k.i) return false;
        if (k.type == ZSQL_REAL) {
            const double d = v.GetReal();
            if (memcmp(&d, &k.d, sizeof d) != 0) return false;
        }
        if (k.type == ZSQL_STRING &&
            (v.GetLength() != k.s.size() || (v.GetLength() && memcmp(v.GetString(), k.s.data(), v.GetLength()) != 0)))
            return false;
    }
    return true;
}

// Inputs of other types than those are not kept: the next run runs.
void SQLRSSCScalarSubquery::KeepInputs() {
    for (size_t i = 0; i < inputs.size(); i++) {
        const SQLValueStore& v = *inputs[i];
        KeptInput& k = lastInputs[i];
        k.null = v.IsNull();
        if (k.null) continue;
        k.type = v.GetType();
        if (k.type == ZSQL_INTEGER) k.i = v.GetInteger();
        else if (k.type == ZSQL_REAL) k.d = v.GetReal();
        else if (k.type == ZSQL_STRING) k.s.assign(v.GetString(), v.GetString() + v.GetLength());
        else return;
    }
    lastValid = true;
}

// A correlated subquery run with the inputs of its last run keeps its value.
void SQLRSSCScalarSubquery::Evaluate() {
    if (isConstant && evaluationState == EVALUATED) return;
    if (isConstant && evaluationState == TOO_MANY_ROWS) throw SQLExCardinalityViolation();
    if (lastValid && SameInputs()) return;
    lastValid = false;
    try {
        Run();
    } catch (...) {
        rowSource->Break();
        throw;
    }
    evaluationState = EVALUATED;
    rowSource->Break();
    if (inputsKnown) KeepInputs();
}

void SQLRSSCScalarSubquery::Run() {
    rowSource->Exec();
    if (!rowSource->Fetch()) {
        int32_t depth = rowSource->GetColumnDescriptor(0)->depth;
        if (depth <= 1) {
            resultValue.SetNull();
        } else {
            resultValue.SetArray(uint32_t(depth));
            for (int32_t i = 0; i < depth; i++) resultValue.GetElement(uint32_t(i)).SetNull();
        }
        return;
    }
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
    result.nullable = TV_TRUE;  // 2: may be NULL
}

TruthValue SQLRSSCScalarSubquery::GetColumnDependence(int32_t level, List<Interval<int>>& ranges) {
    return rowSource->RejectsAllOnNullifiedCols(level + 1, ranges) ? TV_TRUE : TV_UNKNOWN;
}

void SQLRSSCScalarSubquery::Print() {
    SQLLogger& log = *SQLLogger::Instance();
    bool on = log.flags != 0;
    if (on) log << String("ScalarSubquery(") << Indent << NewLine;
    rowSource->Print();
    if (on) log << Unindent << NewLine << String(")");
}
