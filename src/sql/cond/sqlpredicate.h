// The predicates on values: row-value comparison, BETWEEN, IN (value list)
// and IS NULL. Operands are owned expressions; the store arrays are the
// operands' value stores, taken at AttachContext.
#pragma once

#include <memory>

#include "sql/expr/sqlexprlist.h"
#include "sql/expr/sqlsearchcond.h"

// left compOper right through SQLValueStore::Compare; an operator above 5
// is an internal error.
TruthValue CompareValues(const SQLValueStore* left, int compOper, const SQLValueStore* right);

// x compOper y for an operator of 0 to 5.
inline bool SQLIntegersHold(int op, int32_t x, int32_t y) {
    // The last operator shares the default label, so a number out of range would be taken as >=.
    // SQLCompareStores checks the range before it calls.
    switch (op) {
    case EQUAL: return x == y;
    case NOT_EQUAL: return x != y;
    case LESS_THAN: return x < y;
    case GREATER_THAN: return x > y;
    case LESS_THAN_OR_EQUAL: return x <= y;
    default: return x >= y;
    }
}

// CompareValues with two integers compared in line.
inline TruthValue SQLCompareStores(const SQLValueStore* l, int op, const SQLValueStore* r) {
    // The short path needs both sides to be ZSQL_INTEGER; a mixed pair, such as an integer against
    // a string, goes to SQLValueStore::Compare.
    if (l->GetType() == ZSQL_INTEGER && r->GetType() == ZSQL_INTEGER) {
        // Tested before GetInteger, so the content of a NULL store never takes part: NULL = NULL
        // is UNKNOWN, not TRUE. This also comes before the operator check, so a bad operator goes
        // unreported when a side is NULL.
        if (l->IsNull() || r->IsNull()) return TV_UNKNOWN;
        if (op >= EQUAL && op <= GREATER_THAN_OR_EQUAL)
            return SQLIntegersHold(op, l->GetInteger(), r->GetInteger()) ? TV_TRUE : TV_FALSE;
    }
    return CompareValues(l, op, r);  // an operator outside 0 to 5 is the internal error
}

// Compares two rows of equal length; a plain a < b is a row of one. The order of use is
// construction, AttachContext, then Evaluate as often as needed. The operator is checked only in
// evaluation, not when the node is built.
class SQLRSSCComparison : public SQLRSSCSearchCond {
public:
    // Row values of different lengths, or empty ones, are an invalid tree
    // (the lists are deleted).
    SQLRSSCComparison(pSQLRSSCValueExprList* left, pSQLRSSCValueExprList* right, int compOper);
    ~SQLRSSCComparison() override;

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
    // n splits the column numbers between the two sides of a join; the columns below it must be on
    // the left of the comparison.
    bool IsSimpleJoinCondition(int n) override;
    int GetCompOper() const { return compOper; }
    // The node keeps ownership. A caller that walks the list moves its cursor.
    pSQLRSSCValueExprList* Left() const { return left; }
    pSQLRSSCValueExprList* Right() const { return right; }
    // The operands bound by AttachContext.
    const SQLExprListStores& LeftStores() const { return leftStores; }
    // Element i belongs with element i of LeftStores, as the constructor refuses rows of different
    // lengths.
    const SQLExprListStores& RightStores() const { return rightStores; }

private:
    pSQLRSSCValueExprList* left;   // owned
    pSQLRSSCValueExprList* right;  // owned, as long as left
    int compOper;
    SQLExprListStores leftStores;
    SQLExprListStores rightStores;
};

// Tests value >= low AND value <= high on rows of one common length. The value list is held once
// but evaluated again for the upper bound, unless the lower bound was already FALSE.
class SQLRSSCBetween : public SQLRSSCSearchCond {
public:
    // Takes over the three lists, and deletes them before throwing when they are empty or differ
    // in length, so the caller must not delete them after a failure.
    SQLRSSCBetween(pSQLRSSCValueExprList* value, pSQLRSSCValueExprList* low, pSQLRSSCValueExprList* high);
    ~SQLRSSCBetween() override;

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

private:
    // The ordering walk of value against bound with op (>= or <=).
    TruthValue Bound(SQLExprListStores& bound, int op);

public:
    pSQLRSSCValueExprList* Value() const { return value; }
    pSQLRSSCValueExprList* Low() const { return low; }
    pSQLRSSCValueExprList* High() const { return high; }

private:

    pSQLRSSCValueExprList* value;  // owned
    pSQLRSSCValueExprList* low;    // owned
    pSQLRSSCValueExprList* high;   // owned
    // The three arrays run in parallel, and the count of this one decides whether Bound takes the
    // single-pair path.
    SQLExprListStores valueStores;
    SQLExprListStores lowStores;
    SQLExprListStores highStores;
};

// An OR of equality tests of one expression against a list. Unlike the row predicates, the left
// side is a single value, so there are no lengths to match.
class SQLRSSCInSet : public SQLRSSCSearchCond {
public:
    // Takes over both arguments without a check, which is why an empty set is a legal node.
    SQLRSSCInSet(SQLRSSCValueExpr* value, pSQLRSSCValueExprList* set);
    SQLRSSCValueExpr* Value() const { return value; }
    pSQLRSSCValueExprList* Set() const { return set; }
    ~SQLRSSCInSet() override;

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

private:
    SQLRSSCValueExpr* value;     // owned
    pSQLRSSCValueExprList* set;  // owned, may be empty
    SQLValueStore* valueStore;   // borrowed
    // Evaluation takes the expressions and their stores from here by index, so it does not move
    // the cursor of set.
    SQLExprListStores setStores;
};

// Turns NULL into a plain answer: it gives TRUE or FALSE and never UNKNOWN, unlike the other
// predicates here.
class SQLRSSCIsNull : public SQLRSSCSearchCond {
public:
    // The store pointer stays null until AttachContext; Evaluate reads through it without a test.
    explicit SQLRSSCIsNull(SQLRSSCValueExpr* value) : value(value), valueStore(nullptr) {}
    SQLRSSCValueExpr* Value() const { return value; }
    const SQLValueStore* ValueStore() const { return valueStore; }  // bound by AttachContext
    ~SQLRSSCIsNull() override { delete value; }

    // The copy's store pointer is null again, so a clone must be attached before it is evaluated.
    SQLRSSCSearchCond* Clone(SQLCloneMap* map) override { return new SQLRSSCIsNull(value->Clone(map)); }
    void AttachContext(SQLPrepareContext& context) override { valueStore = value->GetValueStore(context); }
    TruthValue Evaluate() override;
    void Reset() override { value->Reset(); }
    void EstimateCost(double& a, double& b) override { value->EstimateCost(a, b); }
    void Accept(SQLVisitor& visitor) override;
    void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) override {
        value->CollectColumnRefs(level, mode, refs);
    }
    TruthValue PossibleTruthValues(int32_t level, List<Interval<int>>& ranges) override;
    SQLRSSCSearchCond* OptimizeSubqueries() override;
    SQLRSSCSearchCond* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) override;
    void Print() override;

private:
    SQLRSSCValueExpr* value;   // owned
    // Belongs to the value expression, so it must not be deleted here. After Substitute has
    // replaced the value, AttachContext has to bind it anew.
    SQLValueStore* valueStore;  // borrowed
};
