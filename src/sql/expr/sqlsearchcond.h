// SQLRSSCSearchCond: the abstract base of search conditions, the boolean
// nodes of the trees; each evaluates to one TruthValue for the current row.
// Only the interface stands here (what CASE needs of a condition); the
// connectives and predicates derive from it.
#pragma once

#include "sql/common/interval.h"
#include "sql/common/list.h"
#include "sql/common/sqlvisitor.h"
#include "sql/value/sqlvaluetype.h"

class SQLPrepareContext;
class SQLParameter;
class SQLCloneMap;
class SQLRSSCColumnRef;
class SQLQPTranslation;
class SQLNatTranslation;
class SQLRSNatSearchCond;
struct QpEvalNode;

class SQLRSSCSearchCond {
public:
    SQLRSSCSearchCond() {}
    SQLRSSCSearchCond(const SQLRSSCSearchCond&) = delete;
    SQLRSSCSearchCond& operator=(const SQLRSSCSearchCond&) = delete;

    virtual SQLRSSCSearchCond* Clone(SQLCloneMap* map) = 0;
    virtual void AttachContext(SQLPrepareContext& context) = 0;
    virtual TruthValue Evaluate() = 0;
    virtual void Reset() = 0;
    virtual void EstimateCost(double& a, double& b) = 0;
    virtual void Accept(SQLVisitor& visitor) = 0;
    virtual void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) = 0;
    // The truth values the condition can take when every column of level in
    // the ranges is NULL.
    virtual TruthValue PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) = 0;
    virtual SQLRSSCSearchCond* OptimizeSubqueries() = 0;
    virtual void CollectConjuncts(List<SQLRSSCSearchCond*>& conjuncts) { conjuncts.Append(this); }
    virtual void createTokenString() {}
    // The query-processor chain of the condition, NULL when refused
    // (sql/qdb); the native translation is refused (NULL) until it exists.
    virtual QpEvalNode* createQPExpr(SQLQPTranslation* translation);
    virtual SQLRSNatSearchCond* createNatSearchCond(SQLNatTranslation*) { return nullptr; }
    virtual SQLRSSCSearchCond* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) = 0;
    virtual void Print() = 0;
    virtual bool IsSimpleJoinCondition(int) { return false; }
    virtual ~SQLRSSCSearchCond() {}
};

// A list of owned conditions (a conjunct or disjunct list).
typedef List<SQLRSSCSearchCond*> pSQLRSSCSearchCondList;
