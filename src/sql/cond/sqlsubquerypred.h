// The subquery predicates EXISTS (subquery) and value IN (subquery). Each
// owns a whole row-source tree, prepared at AttachContext and run (Exec,
// Fetch as far as needed, Break) at each evaluation. An EXISTS that does not
// depend on the enclosing row keeps its answer until Reset; of one that
// does, the parts that read no enclosing row keep their rows until Reset.
#pragma once

#include "sql/exectree/sqlrowsource.h"
#include "sql/expr/sqlsearchcond.h"
#include "sql/expr/sqlvalueexpr.h"
#include "sql/rowsource/sqlrsprepare.h"

class SQLRSSCExists : public SQLRSSCSearchCond {
public:
    explicit SQLRSSCExists(SQLRowSourcePtr source) : source(std::move(source)), cacheable(0), cached(0),
                                                     cachedAnswer(TV_FALSE) {}
    SQLRowSource* Source() const { return source.get(); }

    SQLRSSCSearchCond* Clone(SQLCloneMap* map) override { return new SQLRSSCExists(source->Clone(map)); }
    void AttachContext(SQLPrepareContext& context) override;
    TruthValue Evaluate() override;
    void Reset() override {
        cached = 0;
        keptParts.Forget();
    }
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& visitor) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override {
        source->CollectOuterColumnRefs(level + 1, mode, refs);
    }
    TruthValue PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) override;
    SQLRSSCSearchCond* OptimizeSubqueries() override;
    SQLRSSCSearchCond* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;
    int IsCacheable() const { return cacheable; }

    // The subquery's root, replaced in place by the tree simplification.
    SQLRowSourcePtr& Source() { return source; }
private:
    SQLRowSourcePtr source;
    int cacheable;
    int cached;
    TruthValue cachedAnswer;
    SQLKeptParts keptParts;  // of a correlated subquery: what reads no enclosing row
};

class SQLRSSCInSubquery : public SQLRSSCSearchCond {
public:
    // The subquery delivers one column.
    SQLRSSCInSubquery(SQLRSSCValueExpr* value, SQLRowSourcePtr source)
        : value(value), source(std::move(source)), valueStore(nullptr), subqueryStore(nullptr) {}
    ~SQLRSSCInSubquery() override { delete value; }
    SQLRSSCValueExpr* Value() const { return value; }
    SQLRowSource* Source() const { return source.get(); }

    SQLRSSCSearchCond* Clone(SQLCloneMap* map) override;
    void AttachContext(SQLPrepareContext& context) override;
    TruthValue Evaluate() override;
    void Reset() override {
        value->Reset();
        keptParts.Forget();
    }
    void EstimateCost(double& a, double& b) override;
    void Accept(SQLVisitor& visitor) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override;
    TruthValue PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) override;
    SQLRSSCSearchCond* OptimizeSubqueries() override;
    SQLRSSCSearchCond* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;

    // The subquery's root, replaced in place by the tree simplification.
    SQLRowSourcePtr& Source() { return source; }
private:
    SQLRSSCValueExpr* value;  // owned
    SQLRowSourcePtr source;
    SQLValueStore* valueStore;     // borrowed
    SQLValueStore* subqueryStore;  // borrowed: the subquery's first column
    SQLKeptParts keptParts;        // what reads no enclosing row
};
