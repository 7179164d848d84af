// EXISTS and IN over a subquery.
#include "sql/cond/sqlsubquerypred.h"

#include <memory>

#include "sql/common/sqllogger.h"
#include "sql/exectree/sqlsubqueryaccept.h"

namespace {

// 1 when the condition depends on the enclosing row or holds a variable node.
bool DependsOnRow(SQLRSSCSearchCond* c) {
    SQLIsVariableVisitor v;
    c->Accept(v);
    return v.result;
}

// The name passed in ends with its opening bracket and the closing one is written here, so the two
// must stay paired; value is null for EXISTS, which tests none.
void PrintSubquery(const char* name, SQLRSSCValueExpr* value, SQLRowSource* source) {
    SQLLogger& log = *SQLLogger::Instance();
    if (log.flags == 0) return;
    log << String(name) << NewLine << Indent;
    if (value) {
        value->Print();
        log << NewLine;
    }
    source->Print();
    log << NewLine << Unindent << String(")") << NewLine;
}

}  // namespace

// --- Exists ---

void SQLRSSCExists::AttachContext(SQLPrepareContext& context) {
    // Keep must come before Prepare, since nodes are put into a tree only while it is unprepared.
    // An EXISTS that reads no enclosing row needs no kept parts, because its whole answer is kept.
    if (DependsOnRow(this)) keptParts.Keep(source);
    source->Prepare(context);
    cacheable = DependsOnRow(this) ? 0 : 1;
}

TruthValue SQLRSSCExists::Evaluate() {
    // One row settles the answer, so at most one Fetch is made. A failed Fetch still gets its
    // Break, which takes the source back to attached, and leaves cached at 0, so the next call
    // runs the subquery again.
    if (cacheable && cached) return cachedAnswer;
    source->Exec();
    TruthValue answer;
    try {
        answer = source->Fetch() ? TV_TRUE : TV_FALSE;
    } catch (...) {
        source->Break();
        throw;
    }
    cachedAnswer = answer;
    if (cacheable) cached = 1;
    source->Break();
    return answer;
}

void SQLRSSCExists::EstimateCost(double& a, double& b) {
    a = DependsOnRow(this) ? 100.0 : 1.0;
    b = 1.0;
}

void SQLRSSCExists::Accept(SQLVisitor& visitor) {
    SQLAcceptSubquery(source.get(), visitor);
    visitor.Visit(this);
}

TruthValue SQLRSSCExists::PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) {
    // The result is a set of truth values joined by bits. EXISTS is never unknown, and when the
    // subquery rejects every row over the nullified columns only FALSE is left. Seen from inside
    // the subquery the enclosing row lies one level further out, hence level + 1.
    return source->RejectsAllOnNullifiedCols(level + 1, ranges) ? TV_FALSE : (TV_FALSE | TV_TRUE);
}

SQLRSSCSearchCond* SQLRSSCExists::OptimizeSubqueries() {
    source = SQLOptimizeRowSource(std::move(source));
    return this;
}

SQLRSSCSearchCond* SQLRSSCExists::Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) {
    source->ReplaceOuterColumnRefs(level + 1, columns, parameters);
    return this;
}

void SQLRSSCExists::Print() { PrintSubquery("Exists(", nullptr, source.get()); }

// --- InSubquery ---

SQLRSSCSearchCond* SQLRSSCInSubquery::Clone(SQLCloneMap* map) {
    // v guards the cloned value while the subquery is cloned and the copy allocated; it lets go
    // only once the copy owns the value.
    std::unique_ptr<SQLRSSCValueExpr> v(value->Clone(map));
    SQLRowSourcePtr s = source->Clone(map);
    SQLRSSCInSubquery* copy = new SQLRSSCInSubquery(v.get(), std::move(s));
    v.release();
    return copy;
}

void SQLRSSCInSubquery::AttachContext(SQLPrepareContext& context) {
    valueStore = value->GetValueStore(context);
    if (DependsOnRow(this)) keptParts.Keep(source);
    source->Prepare(context);
    // Asked for after Prepare; each Fetch then delivers its row in this store, so Evaluate needs
    // just the pointer.
    subqueryStore = source->GetValueStoreAddr(0);
}

TruthValue SQLRSSCInSubquery::Evaluate() {
    value->Evaluate();
    source->Exec();
    TruthValue answer = TV_FALSE;
    try {
        // The first Fetch comes before the null test because an empty subquery gives FALSE even
        // for a NULL value; with a row present, NULL gives UNKNOWN. Otherwise the comparisons are
        // joined by OR: FALSE, UNKNOWN, TRUE ends as TRUE and stops fetching, while FALSE, UNKNOWN
        // and no more rows stays UNKNOWN.
        if (source->Fetch()) {
            if (valueStore->IsNull()) {
                answer = TV_UNKNOWN;
            } else {
                do {
                    answer = TruthOr(answer, valueStore->Compare(*subqueryStore, EQUAL));
                } while (answer != TV_TRUE && source->Fetch());
            }
        }
    } catch (...) {
        source->Break();
        throw;
    }
    source->Break();
    return answer;
}

void SQLRSSCInSubquery::EstimateCost(double& a, double& b) {
    value->EstimateCost(a, b);
    a += DependsOnRow(this) ? 100.0 : 1.0;
    b += 1000.0;
}

void SQLRSSCInSubquery::Accept(SQLVisitor& visitor) {
    value->Accept(visitor);
    SQLAcceptSubquery(source.get(), visitor);
    visitor.Visit(this);
}

void SQLRSSCInSubquery::CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) {
    value->CollectColumnRefs(level, mode, refs);
    source->CollectOuterColumnRefs(level + 1, mode, refs);
}

TruthValue SQLRSSCInSubquery::PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) {
    if (source->RejectsAllOnNullifiedCols(level + 1, ranges)) return TV_FALSE;
    // a NULL value is unknown against rows, but not in a subquery without one
    if (value->GetColumnDependence(level, ranges) == TV_TRUE) return TV_FALSE | TV_UNKNOWN;
    return TV_ALL;
}

SQLRSSCSearchCond* SQLRSSCInSubquery::OptimizeSubqueries() {
    value->OptimizeSubqueries();
    source = SQLOptimizeRowSource(std::move(source));
    return this;
}

SQLRSSCSearchCond* SQLRSSCInSubquery::Substitute(int32_t level, List<int>& columns,
                                                 List<SQLParameter*>& parameters) {
    // Substitute may return another node, so the result is stored. The value belongs to this
    // level, whereas the subquery sees the same columns one level further out.
    value = value->Substitute(level, columns, parameters);
    source->ReplaceOuterColumnRefs(level + 1, columns, parameters);
    return this;
}

void SQLRSSCInSubquery::Print() { PrintSubquery("InSubquery(", value, source.get()); }
