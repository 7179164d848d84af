// SQLSubqueryInputs: the inputs of a correlated subquery and their last values.
#include "sql/expr/sqlsubqueryinputs.h"

#include <algorithm>
#include <cstring>

#include "sql/exectree/sqlrsfetch.h"
#include "sql/exectree/sqlsubqueryaccept.h"
#include "sql/expr/sqlexprleaf.h"
#include "sql/rowsource/sqlrsjoin.h"

namespace {

// The column references to an enclosing row and the parameters of a
// subquery; the parameters that its joins bind.
class SQLSubqueryInputsVisitor : public SQLVisitor {
public:
    // Starts true and is only ever cleared, so one unsuitable node anywhere in the subquery is
    // decisive.
    bool known = true;
    std::vector<const SQLValueStore*> stores;
    std::vector<SQLParameter*> used, bound;
    using SQLVisitor::Visit;
    void Visit(SQLRSSCColumnRef* ref) override {
        // A sum above 0 is a column of the subquery's own rows; outer level -1 at depth 1 gives 0,
        // an enclosing row.
        if (ref->GetOuterLevel() + Depth() > 0) return;
        if (!ref->CurrentValue()) known = false;
        else stores.push_back(ref->CurrentValue());
    }
    // Not filtered yet: the join that binds the parameter may be visited later.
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
};

}  // namespace

// Bound parameters can be taken out only after the whole walk. An input found twice is simply
// compared twice.
void SQLSubqueryInputs::Find(SQLRowSource* subquery) {
    SQLSubqueryInputsVisitor v;
    SQLAcceptSubquery(subquery, v);
    for (SQLParameter* p : v.used)
        if (std::find(v.bound.begin(), v.bound.end(), p) == v.bound.end()) v.stores.push_back(p->GetValueStore());
    known = v.known;
    kept = false;
    stores = v.stores;
    values.assign(stores.size(), Value());
}

bool SQLSubqueryInputs::Same() const {
    if (!kept) return false;
    for (size_t i = 0; i < stores.size(); i++) {
        const SQLValueStore& v = *stores[i];
        const Value& k = values[i];
        if (v.IsNull() || k.null) {
            if (v.IsNull() && k.null) continue;
            return false;
        }
        if (v.GetType() != k.type) return false;
        if (k.type == ZSQL_INTEGER && v.GetInteger() != k.i) return false;
        // Compares bits, not numbers: 0.0 and -0.0 differ and cause a new run, while a NaN equals
        // itself.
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

// kept turns true only after the last input is copied, so the return for another type leaves Same
// false. A subquery without inputs keeps its value at once. Texts are copied because the stores
// change with the enclosing row.
void SQLSubqueryInputs::Keep() {
    kept = false;
    if (!known) return;
    for (size_t i = 0; i < stores.size(); i++) {
        const SQLValueStore& v = *stores[i];
        Value& k = values[i];
        k.null = v.IsNull();
        if (k.null) continue;
        k.type = v.GetType();
        if (k.type == ZSQL_INTEGER) k.i = v.GetInteger();
        else if (k.type == ZSQL_REAL) k.d = v.GetReal();
        else if (k.type == ZSQL_STRING) k.s.assign(v.GetString(), v.GetString() + v.GetLength());
        else return;
    }
    kept = true;
}
