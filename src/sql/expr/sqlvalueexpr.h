// SQLRSSCValueExpr: the base of scalar value expressions. A tree is bound
// once per preparation (GetValueStore, which returns the store that will
// hold the node's value) and then evaluated once per row. Operands are owned
// by the node that holds them; a node caches its operands' store addresses.
// NULL propagates through the stores' NULL flags.
//
// The translations into query-processor and native expressions belong to
// later layers; until they exist every node refuses them (returns NULL),
// which is not an error: the node stays with the layer's own operators.
#pragma once

#include <cstdint>

#include "sql/common/interval.h"
#include "sql/common/list.h"
#include "sql/common/sqlutil.h"
#include "sql/common/sqlvisitor.h"
#include "sql/value/sqlvaluestore.h"

class SQLPrepareContext;
class SQLParameter;
class SQLCloneMap;       // the row-source node map of a clone
struct QPoperand;        // a query-processor operand
class SQLQPTranslation;  // the query-processor translation state
class SQLRSNatValueExpr; // a native SQL node
class SQLNatTranslation; // the native translation state

// The expression classes are declared with the visitor.

class SQLRSSCValueExpr {
public:
    SQLRSSCValueExpr() {}
    SQLRSSCValueExpr(const SQLRSSCValueExpr&) = delete;
    SQLRSSCValueExpr& operator=(const SQLRSSCValueExpr&) = delete;

    virtual void EstimateCost(double& a, double& b) = 0;
    virtual void Accept(SQLVisitor& visitor) = 0;
    // Mode 0: references to levels outside level; mode 1: of exactly level.
    virtual void CollectColumnRefs(int32_t level, int mode, List<SQLRSSCColumnRef*>& refs) = 0;
    virtual void GetColumnDescriptor(ColumnDescriptor& result) = 0;
    // The TruthValue of "the value is NULL" when every column of level whose
    // id lies in one of the ranges is NULL.
    virtual TruthValue GetColumnDependence(int32_t level, List<Interval<int>>& ranges) = 0;
    virtual void OptimizeSubqueries() = 0;
    virtual SQLValueStore* GetValueStore(SQLPrepareContext& context) = 0;
    virtual void Evaluate() = 0;
    virtual void Reset() = 0;
    virtual bool Equals(SQLRSSCValueExpr* other) = 0;

    // Equals callbacks: "is this node equal to that node of the given class".
    virtual bool EqualsAdd(SQLRSSCAdd*) { return false; }
    virtual bool EqualsSubtract(SQLRSSCSubtract*) { return false; }
    virtual bool EqualsMultiply(SQLRSSCMultiply*) { return false; }
    virtual bool EqualsDivide(SQLRSSCDivide*) { return false; }
    virtual bool EqualsModulo(SQLRSSCModulo*) { return false; }
    virtual bool EqualsConcatenate(SQLRSSCConcatenate*) { return false; }
    virtual bool EqualsIndexing(SQLRSSCIndexing*) { return false; }
    virtual bool EqualsSubstr(SQLRSSCSubstr*) { return false; }
    virtual bool EqualsReinterpretCast(SQLRSSCReinterpretCast*) { return false; }
    virtual bool EqualsStringConst(SQLRSSCStringConst*) { return false; }
    virtual bool EqualsRawConst(SQLRSSCRawConst*) { return false; }
    virtual bool EqualsIntegerConst(SQLRSSCIntegerConst*) { return false; }
    virtual bool EqualsRealConst(SQLRSSCRealConst*) { return false; }
    virtual bool EqualsDateConst(SQLRSSCDateConst*) { return false; }
    virtual bool EqualsTimestampConst(SQLRSSCTimestampConst*) { return false; }
    virtual bool EqualsColumnRef(SQLRSSCColumnRef*) { return false; }
    virtual bool EqualsParameterRef(SQLRSSCParameterRef*) { return false; }
    virtual bool EqualsScalarSubquery(SQLRSSCScalarSubquery*) { return false; }
    virtual bool EqualsFunction(SQLRSSCFunction*) { return false; }
    virtual bool EqualsCast(SQLRSSCCast*) { return false; }
    virtual bool EqualsExtract(SQLRSSCExtract*) { return false; }
    virtual bool EqualsFold(SQLRSSCFold*) { return false; }
    virtual bool EqualsMLOneLang(SQLRSSCMLOneLang*) { return false; }
    virtual bool EqualsMLLangOf(SQLRSSCMLLangOf*) { return false; }
    virtual bool EqualsMLCheckInLang(SQLRSSCMLCheckInLang*) { return false; }

    virtual bool IsColumnRef() { return false; }
    virtual bool IsIntegerConst() { return false; }
    virtual bool IsStringConst() { return false; }
    virtual bool IsRawConst() { return false; }
    virtual bool IsParameterRef() { return false; }
    virtual bool IsReserved() { return false; }
    virtual bool IsIndexing() { return false; }
    virtual bool IsMLOneLang() { return false; }
    virtual bool IsScalarSubquery() { return false; }

    // The query-processor operand of the value, NULL when refused (sql/qdb).
    virtual QPoperand* createQPExpr(SQLQPTranslation* translation);
    virtual SQLRSNatValueExpr* createNatValueExpr(SQLNatTranslation*) { return nullptr; }
    virtual void createTokenString() {}
    // Replaces column references of level by parameter references; the node
    // that takes this node's place.
    virtual SQLRSSCValueExpr* Substitute(int32_t level, List<int>& columns, List<SQLParameter*>& parameters) = 0;
    virtual void Print() = 0;
    virtual SQLRSSCValueExpr* Clone(SQLCloneMap* map) = 0;
    virtual ~SQLRSSCValueExpr() {}
};

// The three-valued OR of two NULL-ness answers (or nullable indicators).
inline TruthValue SQLNullOr(TruthValue a, TruthValue b) { return TruthOr(a, b); }

// True when the expression depends on the current row of the visited level.
bool IsVariable(SQLRSSCValueExpr* expression);
// True when its value is the same for every row and execution.
bool IsConstant(SQLRSSCValueExpr* expression);

// Variable: a column reference of the visited row's level (outerLevel +
// depth not above 0) or a fetch leaf variable at the visitor's depth.
class SQLIsVariableVisitor : public SQLVisitor {
public:
    bool result = false;
    using SQLVisitor::Visit;
    void Visit(SQLRSSCColumnRef* ref) override;
    void Visit(SQLRSFetch* fetch) override;
    // A cloner's template is walked too; the cloner's own entry goes again.
    void Visit(SQLRSCloner* cloner) override;
};

// Not constant: a parameter reference, such a column reference, or a fetch
// leaf that is not constant at the visitor's depth.
class SQLIsConstantVisitor : public SQLVisitor {
public:
    bool result = true;
    using SQLVisitor::Visit;
    void Visit(SQLRSSCColumnRef* ref) override;
    void Visit(SQLRSSCParameterRef*) override { result = false; }
    void Visit(SQLRSFetch* fetch) override;
};
